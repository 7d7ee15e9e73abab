// The SCS filter: one object per open file. It reads the SCS stream through
// the viewer's file functions, interprets it and writes pages through the
// document builder. The viewer sees only FilterBase; the operations that
// convert, scan, jump and search are the driver's (driver/driver.h), which
// runs the interpreter (interpreter/interpreter.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/driver.h"
#include "filter/filter_base.h"

class ScsFilter final : public FilterBase, public Driver {
 public:
  // filter/scs_filter.cpp: construction, Open and the small operations.
  ScsFilter(uint32_t file, DocHandle doc, MapperHandle mapper, const HostStream* stream);
  ~ScsFilter() override;
  uint16_t Open(int32_t unused) override;
  uint16_t GetFilterType() override;
  uint16_t SetFile(int32_t file) override;
  void SetCodePage(int32_t codePage) override;
  // Allocates the input window; tests replace it to simulate exhaustion.
  static void* (*allocWindow)(size_t size);

  // The driver's operations.
  uint16_t SCSCvtFile() override { return Driver::SCSCvtFile(); }
  uint16_t SCSScnFile() override { return Driver::SCSScnFile(); }
  void GetSize(int32_t* width, int32_t* depth) override { Driver::GetSize(width, depth); }
  uint16_t SCSSetPos(int32_t page, int32_t other) override {
    return Driver::SCSSetPos(page, other);
  }
  uint32_t SCSGetPos(int32_t tag, int32_t* flag) override { return Driver::SCSGetPos(tag, flag); }
  uint16_t SetSearchText(const char* text, int32_t flags) override {
    return Driver::SetSearchText(text, flags);
  }
  uint16_t SCSSearch(const char* text, int32_t flags, int32_t reserved) override {
    return Driver::SCSSearch(text, flags, reserved);
  }

 private:
  MapperHandle mapper;
};
