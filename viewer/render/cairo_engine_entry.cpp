// The cairo plugin's table: the one symbol libscscairo.so exports.
#include "viewer/render/cairo_engine.h"

extern "C" [[gnu::visibility("default")]] const scsrender::CairoEngine* ScsCairoEngine() {
  static const scsrender::CairoEngine engine{scsrender::NewCairoPdfWriter, scsrender::NewPngWriter};
  return &engine;
}
