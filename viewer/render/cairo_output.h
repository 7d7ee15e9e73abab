// What the cairo writers share: a cairo write function over a ByteSink,
// page sizes, and turning cairo's status into our error text.
#pragma once

#include <cairo.h>

#include <string>

#include "viewer/render/render.h"

namespace scsrender {

// Closure of a cairo write function. A sink that answers false fails the
// stream (cairo then stops writing); a discarding stream swallows what a
// surface destroyed without Finish still writes.
struct SinkStream {
  ByteSink sink;
  bool failed = false;
  bool discard = false;

  static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length);
};

// Empty when the stream and the cairo status are fine, else why not:
// "PDF: the output could not be written" or "PDF: <cairo's message>".
std::string CairoError(const char* format, const SinkStream& stream, cairo_status_t status);

}  // namespace scsrender
