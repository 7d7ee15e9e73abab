// The filter object: its operation table, construction, Open and the small
// operations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using scstest::Ebcdic;
using scstest::Harness;
using scstest::Hex;
using scstest::Options;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;

// The filter's state is behind its classes: code outside them (the viewer
// holds a FilterBase, a test a ScsFilter) names none of its fields, and the
// tests reach them through FilterTestAccess alone. Each field is checked
// against a struct where the same name is public, so that a check that
// could never hold fails too.
struct PublicFields {
  DocHandle doc;
  LoggerHandle logger;
  FileHandle file;
  const HostStream* stream;
  uint32_t codePage, carried, docBegun;
  InputWindow in;
  PageState ps;
  SearchState search;
  PageIndex index;
  MapperHandle mapper;
};
#define SCS_HIDDEN_FIELD(field)                                                      \
  template <class T>                                                                 \
  concept Names_##field = requires(T& t) { t.field; };                               \
  static_assert(Names_##field<PublicFields>);                                        \
  static_assert(!Names_##field<ScsFilter>, "ScsFilter's " #field " is public");      \
  static_assert(!Names_##field<Driver>, "Driver's " #field " is public");
SCS_HIDDEN_FIELD(doc)
SCS_HIDDEN_FIELD(logger)
SCS_HIDDEN_FIELD(file)
SCS_HIDDEN_FIELD(stream)
SCS_HIDDEN_FIELD(codePage)
SCS_HIDDEN_FIELD(carried)
SCS_HIDDEN_FIELD(in)
SCS_HIDDEN_FIELD(ps)
SCS_HIDDEN_FIELD(search)
SCS_HIDDEN_FIELD(docBegun)
SCS_HIDDEN_FIELD(index)
SCS_HIDDEN_FIELD(mapper)
#undef SCS_HIDDEN_FIELD

// The text of every RDX_PTX_Write in order, unquoted where printable.
std::string WrittenText(const Harness& h) {
  std::string text;
  for (const std::string& line : h.Lines("RDX_PTX_Write ")) {
    const std::string quoted = line.substr(std::string("RDX_PTX_Write ").size());
    text += quoted.substr(1, quoted.size() - 2);
  }
  return text;
}

// What each slot without an SCS meaning answers: the harmless defaults the
// viewer relies on when it calls a slot this filter does not use.
struct SlotCase {
  int slot;
  std::function<uint32_t(FilterBase&)> call;
  uint32_t expected;
};

std::vector<SlotCase> DefaultSlots() {
  return {
      {1, [](FilterBase& b) { return b.Slot01(); }, 1},
      {3, [](FilterBase& b) { return b.Slot03(); }, 1},
      {4, [](FilterBase& b) { return b.Slot04(7); }, 1},
      {5, [](FilterBase& b) { return b.Slot05(1, 2, 3); }, 1},
      {6, [](FilterBase& b) { return b.Slot06(); }, 1},
      {7, [](FilterBase& b) { return b.Slot07(); }, 1},
      {9, [](FilterBase& b) { return b.Slot09(); }, 0},
      {10, [](FilterBase& b) { return b.Slot10(); }, 0},
      {11, [](FilterBase& b) { return b.Slot11(); }, 0},
      {13, [](FilterBase& b) { return b.Slot13(); }, 0},
      {18, [](FilterBase& b) { return b.Slot18(5); }, 0},
      {19, [](FilterBase& b) { return b.Slot19(5); }, 0xFFFF},
      {20, [](FilterBase& b) { return b.Slot20(); }, 0},
      {21, [](FilterBase& b) { return b.Slot21(); }, 0},
      {22, [](FilterBase& b) { return b.Slot22(); }, 0},
      {23, [](FilterBase& b) { return b.Slot23(); }, 0},
      {24, [](FilterBase& b) { return b.Slot24(); }, 0},
      {25, [](FilterBase& b) { return b.Slot25(); }, 0},
      {26, [](FilterBase& b) { return b.Slot26(5); }, 0xFFFF},
      {28, [](FilterBase& b) { return b.Slot28(); }, 0},
      {30, [](FilterBase& b) { return b.Slot30(); }, 1},
      {32, [](FilterBase& b) { return b.Slot32(); }, 1},
      {33, [](FilterBase& b) { return b.Slot33(5); }, 1},
      {48, [](FilterBase& b) { return b.Slot48(); }, 1},
  };
}

void ExpectDefaults(FilterBase& base) {
  for (const SlotCase& c : DefaultSlots()) EXPECT_EQ(c.call(base), c.expected) << "slot " << c.slot;
  // The slots without a result must leave everything alone.
  base.Slot16(1);
  base.Slot17(1);
  for (auto slot : {&FilterBase::Slot35, &FilterBase::Slot36, &FilterBase::Slot37,
                    &FilterBase::Slot38, &FilterBase::Slot40, &FilterBase::Slot41,
                    &FilterBase::Slot42, &FilterBase::Slot43, &FilterBase::Slot44,
                    &FilterBase::Slot46, &FilterBase::Slot47, &FilterBase::Slot51,
                    &FilterBase::Slot52})
    (base.*slot)(1);
  base.Slot49(1, 2, 3, 4);
  base.Slot50(1, 2, 3, 4);
}

TEST(FilterFrame, BaseDefaultsAnswerThroughTheTable) {
  Harness h("");
  h.Forget();
  FilterBase plain(h.file().handle(), h.doc().handle(), h.mapper().handle(),
                   scstest::MemoryFile::Stream());
  ExpectDefaults(plain);
  EXPECT_EQ(plain.SCSCvtFile(), 1);
  EXPECT_EQ(plain.GetFilterType(), 0);
  int32_t flag = 7;
  EXPECT_EQ(plain.SCSGetPos(0, &flag), 0u);
  int32_t w = 5, d = 6;
  plain.GetSize(&w, &d);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(plain.SetSearchText("x", 0), 0);
  EXPECT_EQ(plain.Open(0), 1);
  EXPECT_EQ(plain.SetFile(3), 0);
  EXPECT_EQ(plain.SCSScnFile(), 1);
  EXPECT_EQ(plain.SCSSearch("x", 0, 0), 0);
  EXPECT_EQ(plain.SCSSetPos(1, 0), 1);
  EXPECT_TRUE(h.Lines().empty()) << "defaults never reach the document";
}

TEST(FilterFrame, ScsFilterKeepsTheDefaultsItDoesNotOverride) {
  Harness h(scstest::Ebcdic("AB"));
  h.Forget();
  ExpectDefaults(h.base());
  EXPECT_TRUE(h.Lines().empty());
  EXPECT_EQ(FilterFields::ps(h.f()).filePos, 0u) << "no default slot reads input";
}

TEST(FilterFrame, FilterTypeIsNineOpenedOrNot) {
  Harness opened("");
  Harness unopened("", Options{.open = false});
  EXPECT_EQ(opened.base().GetFilterType(), 9);
  EXPECT_EQ(unopened.base().GetFilterType(), 9);
}

TEST(FilterFrame, OpenWithoutFileLogsOnlyWhenLoggingIsOn) {
  for (bool logging : {true, false}) {
    Harness h("", Options{.log = logging, .open = false});
    h.base().SetFile(0);
    h.file().reads = 0;
    EXPECT_EQ(h.base().Open(0), 0);
    EXPECT_EQ(h.log(), logging ? "\n*** Invalid SCS file" : "");
    EXPECT_EQ(FilterFields::in(h.f()).buf, nullptr);
    EXPECT_EQ(FilterFields::index(h.f()).list, nullptr);
    EXPECT_EQ(h.file().reads, 0);
  }
}

TEST(FilterFrame, OpenReportsAnUnallocatableWindowAndReadsNothing) {
  Harness h(scstest::Ebcdic("AB"), Options{.open = false});
  std::FILE* errors = std::tmpfile();
  h.mapper().SetErrorStream(errors);
  auto* saved = ScsFilter::allocWindow;
  ScsFilter::allocWindow = [](size_t) -> void* { return nullptr; };
  const uint16_t result = h.base().Open(0);
  ScsFilter::allocWindow = saved;
  std::fclose(errors);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(h.mapper().lastError(), 1325);
  EXPECT_EQ(h.file().reads, 0);
  // Conversion calls after the failed Open meet an empty input, not a crash.
  h.ConvertAll(5);
  EXPECT_EQ(h.Lines("RDX_PTX_Write").size(), 0u);
  EXPECT_EQ(h.doc().docEndCount(), 1u);
}

TEST(FilterFrame, OpenFillsTheWindowAndKeepsThePageNumber) {
  Harness h(std::string(100, '\xC1'), Options{.open = false});
  FilterFields::index(h.f()).pageNo = 4;
  EXPECT_EQ(h.base().Open(0), 1);
  EXPECT_EQ(FilterFields::in(h.f()).avail, 100);
  EXPECT_EQ(FilterFields::in(h.f()).next, FilterFields::in(h.f()).buf);
  EXPECT_EQ(FilterFields::index(h.f()).pageNo, 4);
  EXPECT_EQ(FilterFields::docBegun(h.f()), 0u);
  EXPECT_EQ(FilterFields::ps(h.f()).mode, 0u);
  EXPECT_EQ(FilterFields::ps(h.f()).pageWidth, 19008);
  // A second Open starts over from the first byte.
  h.f().Fetch(10);
  EXPECT_EQ(h.base().Open(0), 1);
  EXPECT_EQ(FilterFields::ps(h.f()).filePos, 0u);
  EXPECT_EQ(FilterFields::in(h.f()).avail, 100);
}

TEST(FilterFrame, SetCodePageZeroAsksTheCountry) {
  struct Case {
    int32_t country;
    int32_t codePage;
    uint16_t expected;
    bool asksCountry;
  };
  const Case cases[] = {
      {72, 0, 424, true}, {73, 0, 420, true}, {1, 0, 0, true},
      {72, 37, 37, false}, {1, 0x10025, 37, false},  // only the low 16 bits count
  };
  for (const Case& c : cases) {
    Harness h("", Options{.country = c.country, .codePage = -1});
    h.Forget();
    h.base().SetCodePage(c.codePage);
    EXPECT_EQ(FilterFields::codePage(h.f()), c.expected) << c.country << " " << c.codePage;
    EXPECT_EQ(FilterFields::ps(h.f()).cpgid, c.expected);
    EXPECT_EQ(h.Lines("RDX_GetCountryCode").size(), c.asksCountry ? 1u : 0u);
  }
}

// A fresh filter, seen through its operations: it stands on page 0, and
// before Open it has no window, so a conversion reads nothing and finds the
// data ended at once.
TEST(FilterFrame, AFreshFilterStandsOnPageZeroAndReadsNothingBeforeOpen) {
  Harness h(Ebcdic("AB"), Options{.open = false});
  h.Forget();
  int32_t flag = 0;
  EXPECT_EQ(h.base().SCSGetPos(0, &flag), 0u);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(h.base().SCSCvtFile(), 0);
  EXPECT_EQ(h.file().reads, 0);
  EXPECT_THAT(h.Lines("RDX_PTX_Write"), IsEmpty());
  EXPECT_EQ(h.doc().docEndCount(), 1u);
}

// The first conversion after Open begins the document and page 0 at the
// medium origin, with the first line at the top and x of the mode-0 format.
// SO and SI show one blank each, the setting a fresh filter starts with, and
// nothing is highlighted without a search text.
TEST(FilterFrame, FirstConversionOfAFreshFilter) {
  Harness h(Ebcdic("AB") + Hex("0E 0F  // SO SI") + Ebcdic("C"));
  h.Forget();
  EXPECT_EQ(h.base().SCSCvtFile(), 0);
  const std::vector<std::string> out = h.Output();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front(), "RDX_DOC_Begin");
  EXPECT_THAT(out, IsSupersetOf({"RDX_PAG_Begin 0", "RDX_MED_SetOrigin 60 60",
                                 "RDX_PPS_SetIBPos 144 0", "RDX_DOC_End"}));
  EXPECT_EQ(WrittenText(h), "AB  C");
  EXPECT_THAT(h.Lines("RDX_PTX_WriteHilited"), IsEmpty());
  EXPECT_EQ(h.doc().docEndCount(), 1u) << "the data ended in this call";
  int32_t flag = 0;
  EXPECT_EQ(h.base().SCSGetPos(0, &flag), 1u) << "the next page is page 1";
}

// Nothing is pending in a fresh filter: no tab stops (a tab moves one
// character), no vertical grid lines (ending the grid draws none), no search
// text (a search finds nothing and runs to the end of the data).
TEST(FilterFrame, NothingIsPendingInAFreshFilter) {
  {
    Harness h(Ebcdic("A") + Hex("05  // HT") + Ebcdic("B"));
    h.Forget();
    h.base().SCSCvtFile();
    EXPECT_THAT(h.Output(), Contains("RDX_PPS_RMI 144"));
    EXPECT_THAT(h.Lines("RDX_PPS_SetIBPos"), Contains("RDX_PPS_SetIBPos 144 288"))
        << "A's advance and one character";
  }
  {
    Harness h(Hex("2B FD 05 00 00 00 01  // DGL, end of the grid") + Ebcdic("A") + Hex("15"));
    h.Forget();
    h.base().SCSCvtFile();
    EXPECT_THAT(h.Lines("RDX_BOX_WriteRct"), IsEmpty());
  }
  {
    Harness h(Ebcdic("A") + Hex("15") + Ebcdic("B") + Hex("15"));
    h.Forget();
    EXPECT_EQ(h.base().SCSSearch(nullptr, 0, 0), 0);
    EXPECT_EQ(FilterFields::ps(h.f()).eof, 1u);
  }
}

TEST(FilterFrame, SetFileChangesOnlyTheHandle) {
  Harness h(scstest::Ebcdic("AB"));
  h.file().reads = 0;
  EXPECT_EQ(h.base().SetFile(0x12345), 0);
  EXPECT_EQ(FilterFields::file(h.f()), 0x2345);
  EXPECT_EQ(h.file().reads, 0);
}

}  // namespace
