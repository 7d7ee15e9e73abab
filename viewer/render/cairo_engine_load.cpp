// MakeCairoPdfWriter and MakePngWriter in the command: the cairo plugin is
// loaded by the first of them and kept for the life of the process (its
// writers and cairo's caches may live until the end).
#include <string>
#include <utility>

#include "viewer/render/cairo_engine.h"
#include "viewer/render/plugin.h"
#include "viewer/render/writer_base.h"

namespace scsrender {

namespace {

const LoadedTable<CairoEngine>& Engine() {
  static const LoadedTable<CairoEngine> loaded =
      LoadTable<CairoEngine>(kCairoEngineFile, kCairoEngineSymbol, "cairo engine", "engine");
  return loaded;
}

}  // namespace

std::unique_ptr<PageWriter> MakeCairoPdfWriter(ByteSink out, const PdfSettings& settings) {
  const LoadedTable<CairoEngine>& loaded = Engine();
  if (loaded.table == nullptr) return std::make_unique<UnavailableWriter>("PDF", loaded.error);
  return loaded.table->newPdfWriter(std::move(out), settings);
}

std::unique_ptr<PageWriter> MakePngWriter(PageSinkFactory sinkForPage, int dpi) {
  const LoadedTable<CairoEngine>& loaded = Engine();
  if (loaded.table == nullptr) return std::make_unique<UnavailableWriter>("PNG", loaded.error);
  return loaded.table->newPngWriter(std::move(sinkForPage), dpi);
}

}  // namespace scsrender
