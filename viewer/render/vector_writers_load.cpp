// MakePdfWriter and MakeSvgWriter in the command: the PDF and SVG plugin is
// loaded by the first of them and kept for the life of the process (its
// font cache and the faces it opened may live until the end).
#include <string>
#include <utility>

#include "viewer/render/plugin.h"
#include "viewer/render/vector_writers.h"
#include "viewer/render/writer_base.h"

namespace scsrender {

namespace {

struct Loaded {
  const VectorWriters* writers = nullptr;
  std::string error;  // why there are none
};

Loaded Load() {
  Loaded loaded;
  using Entry = const VectorWriters* (*)();
  const auto entry =
      reinterpret_cast<Entry>(LoadPlugin(kVectorWritersFile, kVectorWritersSymbol, &loaded.error));
  if (entry != nullptr && (loaded.writers = entry()) == nullptr)
    loaded.error = std::string("cannot load ") + kVectorWritersFile + ": it has no writers";
  if (loaded.writers == nullptr) loaded.error = "no PDF and SVG writers: " + loaded.error;
  return loaded;
}

const Loaded& Writers() {
  static const Loaded loaded = Load();
  return loaded;
}

}  // namespace

std::unique_ptr<PageWriter> MakePdfWriter(ByteSink out, const PdfSettings& settings) {
  const Loaded& loaded = Writers();
  if (loaded.writers == nullptr) return std::make_unique<UnavailableWriter>("PDF", loaded.error);
  return loaded.writers->newPdfWriter(std::move(out), settings);
}

std::unique_ptr<PageWriter> MakeSvgWriter(PageSinkFactory sinkForPage, const SvgSettings& settings) {
  const Loaded& loaded = Writers();
  if (loaded.writers == nullptr) return std::make_unique<UnavailableWriter>("SVG", loaded.error);
  return loaded.writers->newSvgWriter(std::move(sinkForPage), settings);
}

std::unique_ptr<PageWriter> MakeSvgWriter(PageSinkFactory sinkForPage) {
  return MakeSvgWriter(std::move(sinkForPage), SvgSettings{});
}

}  // namespace scsrender
