// Table-driven cases for the interpreter's multi-byte commands: bytes in;
// fields, page-changing journal lines, log text and consumed bytes out.
//
//   {"ShfSetsTheRightMargin", "2B C1 02 50  // SHF 80 columns", nullptr,
//    {FIELD(ps.rightMargin, 11520)}, {}, "\n---- ESCshf (80,RM=11520)", 4}
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace scstest {

// One expected value of the filter's state after the command.
struct FieldValue {
  const char* name;
  int64_t (*get)(const ScsFilter&);
  int64_t want;
};

// A field of the filter's page state: FIELD(ps.lineSpacing, 240).
#define FIELD(member, value)                                                         \
  ::scstest::FieldValue {                                                            \
    #member,                                                                         \
        [](const ScsFilter& f) -> int64_t {                                          \
          const PageState& ps = FilterFields::ps(f);                                 \
          return member;                                                             \
        },                                                                           \
        value                                                                        \
  }
// A field of the filter's line, through LineFields: LINE_FIELD(LineFields::marks(line)[0], 1).
#define LINE_FIELD(expr, value)                                                      \
  ::scstest::FieldValue {                                                            \
    #expr,                                                                           \
        [](const ScsFilter& f) -> int64_t {                                          \
          const LineBuffer& line = FilterFields::line(f);                            \
          return expr;                                                               \
        },                                                                           \
        value                                                                        \
  }

struct CommandCase {
  const char* name;   // the test's name: what the case shows
  const char* input;  // annotated hex; the command's first byte comes first
  void (*setup)(ScsFilter&);  // runs after Open (mode 0 defaults); may be null
  std::vector<FieldValue> fields;
  // Journal lines that change the page (Harness::Output), in order; nullopt:
  // not compared (font selection adds its own lines).
  std::optional<std::vector<std::string>> output;
  // The whole log; nullopt: not compared.
  std::optional<std::string> log;
  uint32_t consumed;  // file position afterwards: the next byte read is there
};

inline std::ostream& operator<<(std::ostream& os, const CommandCase& c) { return os << c.name; }

inline std::string CaseName(const ::testing::TestParamInfo<CommandCase>& info) {
  return info.param.name;
}

// Puts the document builder's position at (b, i) without a journal line.
inline void PlaceAt(ScsFilter& f, int32_t b, int32_t i) {
  RDX_PPS_SetIBPos(FilterFields::doc(f), b, i);
}

// Builds a filter over the case's bytes, runs the setup, forgets what that
// wrote, fetches the prefix byte and runs the handler once. Handlers of
// multi-byte commands always go on.
inline void RunCommandCase(const CommandCase& c, uint8_t prefix, Step (ScsFilter::*handler)()) {
  Harness h(Hex(c.input));
  if (c.setup != nullptr) c.setup(h.f());
  h.Forget();
  ASSERT_EQ(h.f().Fetch(1), 0);
  ASSERT_EQ(FilterFields::in(h.f()).cur, prefix);
  EXPECT_EQ((h.f().*handler)(), Step::kGoOn);
  for (const FieldValue& v : c.fields) EXPECT_EQ(v.get(h.f()), v.want) << v.name;
  if (c.output) {
    EXPECT_THAT(h.Output(), ::testing::ElementsAreArray(*c.output));
  }
  if (c.log) {
    EXPECT_EQ(h.log(), *c.log);
  }
  EXPECT_EQ(FilterFields::ps(h.f()).filePos, c.consumed) << "bytes consumed";
}

}  // namespace scstest
