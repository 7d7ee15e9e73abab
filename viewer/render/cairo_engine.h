// The cairo engine: PNG and cairo's PDF, built as a plugin of its own
// (libscscairo.so) and loaded the first time either is asked for, so that
// text, SVG and our own PDF start without cairo, pixman, libpng and X11.
// The plugin holds its own copy of the glyph layout and the font cache and
// exports one symbol: its table of entries.
#pragma once

#include <memory>

#include "viewer/render/render.h"

namespace scsrender {

struct CairoEngine {
  std::unique_ptr<PageWriter> (*newPdfWriter)(ByteSink out, const PdfSettings& settings);
  std::unique_ptr<PageWriter> (*newPngWriter)(PageSinkFactory sinkForPage, int dpi);
};

// The writers the table points at, in the plugin.
std::unique_ptr<PageWriter> NewCairoPdfWriter(ByteSink out, const PdfSettings& settings);
std::unique_ptr<PageWriter> NewPngWriter(PageSinkFactory sinkForPage, int dpi);

// The plugin's file, found as plugin.h finds plugins.
inline constexpr char kCairoEngineFile[] = "libscscairo.so";
inline constexpr char kCairoEngineSymbol[] = "ScsCairoEngine";

}  // namespace scsrender

// The plugin's one export.
extern "C" const scsrender::CairoEngine* ScsCairoEngine();
