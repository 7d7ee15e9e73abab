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

const LoadedTable<VectorWriters>& Writers() {
  static const LoadedTable<VectorWriters> loaded =
      LoadTable<VectorWriters>(kVectorWritersFile, kVectorWritersSymbol, "PDF and SVG writers", "writers");
  return loaded;
}

}  // namespace

std::unique_ptr<PageWriter> MakePdfWriter(ByteSink out, const PdfSettings& settings) {
  const LoadedTable<VectorWriters>& loaded = Writers();
  if (loaded.table == nullptr) return std::make_unique<UnavailableWriter>("PDF", loaded.error);
  return loaded.table->newPdfWriter(std::move(out), settings);
}

std::unique_ptr<PageWriter> MakeSvgWriter(PageSinkFactory sinkForPage, const SvgSettings& settings) {
  const LoadedTable<VectorWriters>& loaded = Writers();
  if (loaded.table == nullptr) return std::make_unique<UnavailableWriter>("SVG", loaded.error);
  return loaded.table->newSvgWriter(std::move(sinkForPage), settings);
}

std::unique_ptr<PageWriter> MakeSvgWriter(PageSinkFactory sinkForPage) {
  return MakeSvgWriter(std::move(sinkForPage), SvgSettings{});
}

}  // namespace scsrender
