#include "viewer/render/png_encode.h"

#include <libdeflate.h>

#include <cmath>
#include <cstring>

namespace scsrender {

namespace {

// Pages are large areas of one colour with text: level 2 compresses them
// within a tenth of the higher levels, in two thirds of the time.
constexpr int kCompression = 2;
constexpr uint8_t kSubFilter = 1;
constexpr uint8_t kGrey = 0;
constexpr uint8_t kTruecolour = 2;

void PutBigEndian(std::string& out, uint32_t v) {
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                         static_cast<char>(v >> 8), static_cast<char>(v)};
  out.append(bytes, 4);
}

void PutChunk(std::string& out, const char type[4], const void* data, size_t n) {
  PutBigEndian(out, static_cast<uint32_t>(n));
  out.append(type, 4);
  if (n > 0) out.append(static_cast<const char*>(data), n);
  uint32_t crc = libdeflate_crc32(0, type, 4);
  // A null buffer would restart the sum rather than add nothing to it.
  if (n > 0) crc = libdeflate_crc32(crc, data, n);
  PutBigEndian(out, crc);
}

// Whether every pixel of the RGB24 image is a shade of grey: black text
// on white, the usual page, is stored a byte a pixel instead of three.
bool AllGrey(const uint8_t* data, int width, int height, int stride) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int x = 0; x < width; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, row + 4 * static_cast<size_t>(x), 4);
      const uint32_t b = pixel & 0xFF;
      if ((pixel & 0xFFFFFF) != (b << 16 | b << 8 | b)) return false;
    }
  }
  return true;
}

// Each row of RGB24 pixels (0x00RRGGBB words, `stride` bytes apart) as a
// filter byte and its Sub-filtered samples (grey, or red, green and blue),
// written over the pixels from the start of the buffer. Row y's output
// starts at y * (1 + channels * w), never past its input at y * stride,
// and each pixel is read before its bytes are written, so one pass in
// place does it.
template <int kChannels>
size_t FilterInPlace(uint8_t* data, int width, int height, int stride) {
  const size_t rowBytes = 1 + static_cast<size_t>(kChannels) * static_cast<size_t>(width);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
    uint8_t* out = data + static_cast<size_t>(y) * rowBytes;
    // The first row's filter byte lies over its first pixel: read first.
    uint32_t pixel;
    std::memcpy(&pixel, in, 4);
    *out++ = kSubFilter;
    uint8_t r0 = 0, g0 = 0, b0 = 0;
    for (int x = 0; x < width; ++x) {
      if (x > 0) std::memcpy(&pixel, in + 4 * static_cast<size_t>(x), 4);
      const uint8_t r = static_cast<uint8_t>(pixel >> 16), g = static_cast<uint8_t>(pixel >> 8),
                    b = static_cast<uint8_t>(pixel);
      if constexpr (kChannels == 1) {
        *out++ = static_cast<uint8_t>(b - b0);
      } else {
        out[0] = static_cast<uint8_t>(r - r0);
        out[1] = static_cast<uint8_t>(g - g0);
        out[2] = static_cast<uint8_t>(b - b0);
        out += kChannels;
      }
      r0 = r;
      g0 = g;
      b0 = b;
    }
  }
  return rowBytes * static_cast<size_t>(height);
}

}  // namespace

PngEncoder::PngEncoder() : compressor_(libdeflate_alloc_compressor(kCompression)) {}

PngEncoder::~PngEncoder() { libdeflate_free_compressor(compressor_); }

bool PngEncoder::Encode(cairo_surface_t* surface, int dpi, std::string* out) {
  if (compressor_ == nullptr) return false;
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  if (data == nullptr || width <= 0 || height <= 0) return false;
  if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24) return false;
  const bool grey = AllGrey(data, width, height, stride);
  const size_t raw = grey ? FilterInPlace<1>(data, width, height, stride)
                          : FilterInPlace<3>(data, width, height, stride);

  // A page compresses to a small part of its pixels: room for a quarter
  // first, the bound only for an image that needs it.
  size_t packed = 0;
  for (size_t room : {raw / 4 + 1024, libdeflate_zlib_compress_bound(compressor_, raw)}) {
    if (packed_.size() < room) packed_.resize(room);
    packed = libdeflate_zlib_compress(compressor_, data, raw, packed_.data(), room);
    if (packed != 0) break;
  }
  if (packed == 0) return false;

  out->clear();
  out->reserve(packed + 128);
  out->append("\x89PNG\r\n\x1a\n", 8);
  uint8_t header[13] = {};
  for (int k = 0; k < 4; ++k) {
    header[k] = static_cast<uint8_t>(static_cast<uint32_t>(width) >> (24 - 8 * k));
    header[4 + k] = static_cast<uint8_t>(static_cast<uint32_t>(height) >> (24 - 8 * k));
  }
  header[8] = 8;   // bits a channel
  header[9] = grey ? kGrey : kTruecolour;
  PutChunk(*out, "IHDR", header, sizeof header);
  // Pixels a metre, both ways, so viewers know the resolution.
  const uint32_t perMetre = static_cast<uint32_t>(std::lround(dpi / 0.0254));
  uint8_t physical[9] = {};
  for (int k = 0; k < 4; ++k)
    physical[k] = physical[4 + k] = static_cast<uint8_t>(perMetre >> (24 - 8 * k));
  physical[8] = 1;  // the unit is the metre
  PutChunk(*out, "pHYs", physical, sizeof physical);
  PutChunk(*out, "IDAT", packed_.data(), packed);
  PutChunk(*out, "IEND", nullptr, 0);
  return true;
}

}  // namespace scsrender
