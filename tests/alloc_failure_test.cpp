// GetSCSFlt when the filter object cannot be allocated. This suite replaces
// the nothrow operator new of its own program, so it lives alone.
#include <gtest/gtest.h>

#include <new>

#include "tests/harness.h"

namespace {
bool failNothrowNew = false;
}  // namespace

// Fails on request; otherwise defers to the ordinary allocation so that the
// matching delete (and any sanitizer's bookkeeping) stays consistent.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (failNothrowNew) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

TEST(EntryPoint, ReturnsNullWhenTheObjectCannotBeAllocated) {
  rdx::Document doc;
  svc::Mapper mapper;
  failNothrowNew = true;
  FilterBase* filter = GetSCSFlt(1, doc.handle(), mapper.handle(), scstest::MemoryFile::Stream());
  failNothrowNew = false;
  EXPECT_EQ(filter, nullptr);
}

TEST(EntryPoint, ReturnsAFilterWhenMemoryIsThere) {
  rdx::Document doc;
  svc::Mapper mapper;
  FilterBase* filter = GetSCSFlt(1, doc.handle(), mapper.handle(), scstest::MemoryFile::Stream());
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->GetFilterType(), 9);
  delete filter;
}

}  // namespace
