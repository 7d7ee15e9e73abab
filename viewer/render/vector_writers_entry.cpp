// The PDF and SVG plugin's table: the one symbol libscsvector.so exports.
#include <utility>

#include "viewer/render/vector_writers.h"

namespace {

std::unique_ptr<scsrender::PageWriter> NewSvgWriter(scsrender::PageSinkFactory sinkForPage,
                                                    const scsrender::SvgSettings& settings) {
  return scsrender::MakeSvgWriter(std::move(sinkForPage), settings);
}

}  // namespace

extern "C" [[gnu::visibility("default")]] const scsrender::VectorWriters* ScsVectorWriters() {
  static const scsrender::VectorWriters writers{scsrender::MakePdfWriter, NewSvgWriter};
  return &writers;
}
