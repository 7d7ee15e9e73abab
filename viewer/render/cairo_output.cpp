/*
 * Passes cairo's output on to a ByteSink and keeps a refused write in the stream, where the error
 * text later finds it.
 */
#include "viewer/render/cairo_output.h"

#include <algorithm>

namespace scsrender {

cairo_status_t SinkStream::Write(void* closure, const unsigned char* data, unsigned int length) {
  auto* stream = static_cast<SinkStream*>(closure);
  if (stream->discard) return CAIRO_STATUS_SUCCESS;
  // After one refusal the sink is not called again, so no bytes follow a gap.
  if (stream->failed) return CAIRO_STATUS_WRITE_ERROR;
  if (!stream->sink || !stream->sink(reinterpret_cast<const char*>(data), length)) {
    stream->failed = true;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

std::string CairoError(const char* format, const SinkStream& stream, cairo_status_t status) {
  // Tested before the status, so a refused write gets this text whatever cairo reports.
  if (stream.failed) return std::string(format) + ": the output could not be written";
  if (status != CAIRO_STATUS_SUCCESS) return std::string(format) + ": " + cairo_status_to_string(status);
  return {};
}

}  // namespace scsrender
