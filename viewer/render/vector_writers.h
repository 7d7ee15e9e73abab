// Our PDF and SVG writers as the command reaches them: a plugin of their
// own (libscsvector.so), loaded the first time either is asked for, so that
// a text conversion starts without what the glyph layout links (HarfBuzz,
// fontconfig, freetype, glib, libdeflate). The plugin holds the writers, the
// glyph layout, the font cache, shaping and subsets, and exports one
// symbol: its table of entries.
//
// Only the command goes through it (vector_writers_load.cpp defines
// MakePdfWriter and MakeSvgWriter there); what links the writers
// themselves, as the server plugin and the tests do, calls them directly.
#pragma once

#include <memory>

#include "viewer/render/render.h"

namespace scsrender {

struct VectorWriters {
  std::unique_ptr<PageWriter> (*newPdfWriter)(ByteSink out, const PdfSettings& settings);
  std::unique_ptr<PageWriter> (*newSvgWriter)(PageSinkFactory sinkForPage,
                                              const SvgSettings& settings);
};

// The plugin's file, found as plugin.h finds plugins.
inline constexpr char kVectorWritersFile[] = "libscsvector.so";
inline constexpr char kVectorWritersSymbol[] = "ScsVectorWriters";

}  // namespace scsrender

// The plugin's one export.
extern "C" const scsrender::VectorWriters* ScsVectorWriters();
