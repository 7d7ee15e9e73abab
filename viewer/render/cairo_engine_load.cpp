// MakeCairoPdfWriter and MakePngWriter in the command: the cairo plugin is
// loaded by the first of them and kept for the life of the process (its
// writers and cairo's caches may live until the end).
#include <mutex>
#include <string>
#include <utility>

#include "viewer/render/cairo_engine.h"
#include "viewer/render/plugin.h"
#include "viewer/render/writer_base.h"

namespace scsrender {

namespace {

struct Loaded {
  const CairoEngine* engine = nullptr;
  std::string error;  // why there is none
};

Loaded Load() {
  Loaded loaded;
  using Entry = const CairoEngine* (*)();
  const auto entry =
      reinterpret_cast<Entry>(LoadPlugin(kCairoEngineFile, kCairoEngineSymbol, &loaded.error));
  if (entry != nullptr && (loaded.engine = entry()) == nullptr)
    loaded.error = std::string("cannot load ") + kCairoEngineFile + ": it has no engine";
  if (loaded.engine == nullptr) loaded.error = "no cairo engine: " + loaded.error;
  return loaded;
}

const Loaded& Engine() {
  static const Loaded loaded = Load();
  return loaded;
}

}  // namespace

std::unique_ptr<PageWriter> MakeCairoPdfWriter(ByteSink out, const PdfSettings& settings) {
  const Loaded& loaded = Engine();
  if (loaded.engine == nullptr) return std::make_unique<UnavailableWriter>("PDF", loaded.error);
  return loaded.engine->newPdfWriter(std::move(out), settings);
}

std::unique_ptr<PageWriter> MakePngWriter(PageSinkFactory sinkForPage, int dpi) {
  const Loaded& loaded = Engine();
  if (loaded.engine == nullptr) return std::make_unique<UnavailableWriter>("PNG", loaded.error);
  return loaded.engine->newPngWriter(std::move(sinkForPage), dpi);
}

}  // namespace scsrender
