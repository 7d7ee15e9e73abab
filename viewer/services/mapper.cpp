/*
 * Keeps the state behind a mapper handle and answers the filter's C calls from it. The handle is
 * the Mapper's own address cast to another type, so it and the logger and error pointers taken
 * through it are good only while that Mapper lives.
 */
#include <cstdio>
#include <utility>

#include "viewer/services/services_impl.h"

namespace svc {

Mapper::Mapper() : impl_(new Impl) {}
Mapper::~Mapper() { delete impl_; }

MapperHandle Mapper::handle() { return reinterpret_cast<MapperHandle>(this); }
Mapper* Mapper::FromHandle(MapperHandle mapper) { return reinterpret_cast<Mapper*>(mapper); }

void Mapper::SetLogSink(LogSink sink) {
  // Has to come before the move, which leaves sink in an unspecified state.
  impl_->logger.on = sink ? 1 : 0;
  impl_->logger.sink = std::move(sink);
}

void Mapper::SetErrorStream(std::FILE* stream) { impl_->errorStream = stream; }
int32_t Mapper::lastError() const { return impl_->lastError; }
bool Mapper::listRefused() const { return impl_->listRefused; }

void Mapper::AttachPageIndex(std::shared_ptr<PageIndex> index, PageIndexRole role) {
  impl_->pageIndex = std::move(index);
  impl_->pageIndexRole = role;
}

}  // namespace svc

namespace {

const char* ErrorText(int32_t code) {
  switch (code) {
    case 1325:
      return "not enough memory for the input window";
    default:
      return "filter error";
  }
}

}  // namespace

extern "C" {

LoggerHandle SMapperGetLogger(MapperHandle mapper) {
  if (mapper == nullptr) return nullptr;
  return &svc::Mapper::FromHandle(mapper)->impl()->logger;
}

ErrorHandle SMapperGetException(MapperHandle mapper) {
  if (mapper == nullptr) return nullptr;
  return &svc::Mapper::FromHandle(mapper)->impl()->error;
}

void NvxErrorMessage(MapperHandle mapper, ErrorHandle error, int32_t code, int32_t, int32_t) {
  // The code goes to the caller's error even without a mapper; with one it is also kept as
  // lastError, and a null stream silences only the printed line.
  if (error != nullptr) error->code = code;
  if (mapper == nullptr) return;
  svc::Mapper::Impl* impl = svc::Mapper::FromHandle(mapper)->impl();
  impl->lastError = code;
  if (impl->errorStream != nullptr)
    std::fprintf(impl->errorStream, "error %d: %s\n", static_cast<int>(code), ErrorText(code));
}

}  // extern "C"
