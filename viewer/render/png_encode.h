// PNG files of drawn pages, encoded here: cairo's own PNG output goes
// through libpng and zlib at their default level, which takes far longer
// than drawing the page. Grey or truecolour at 8 bits, each row filtered
// against the pixel to its left (PNG's Sub filter), compressed by
// libdeflate, the resolution recorded; the same pixels give the same bytes.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

struct libdeflate_compressor;

namespace scsrender {

class PngEncoder {
 public:
  PngEncoder();
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // The PNG of an RGB24 image surface into *out, in grey when every
  // pixel is. The rows are filtered in the surface's own memory, so the
  // surface is spent afterwards. False for another format, or when memory
  // runs out.
  bool Encode(cairo_surface_t* surface, int dpi, std::string* out);

 private:
  libdeflate_compressor* compressor_;
  std::vector<uint8_t> packed_;  // compressed rows, kept from page to page
};

}  // namespace scsrender
