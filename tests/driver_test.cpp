// The stream driver: the input window, the conversion, scan and size loops,
// the page index and the line advance.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tests/harness.h"

namespace {

using scstest::Ebcdic;
using scstest::Harness;
using scstest::Hex;
using scstest::Options;
using ::testing::ElementsAre;

// The pieces appear in this order (other lines may come between them).
bool InOrder(const std::string& text, std::initializer_list<const char*> pieces) {
  // Each search starts past the end of the piece found before it, so pieces cannot overlap and a
  // piece listed twice needs two occurrences. An empty list gives true.
  size_t at = 0;
  for (const char* piece : pieces) {
    at = text.find(piece, at);
    if (at == std::string::npos) return false;
    at += std::string(piece).size();
  }
  return true;
}

// The list hands back an untyped pointer. A page without an entry gives null, which the tests use
// to tell how far the index reaches, so check the result before reading a field through it.
const PageState* Indexed(Harness& h, int32_t page) {
  return static_cast<const PageState*>(LISTGet(FilterFields::index(h.f()).list, page));
}

// --- input window ---------------------------------------------------------

TEST(InputWindow, FullWindowIsConsumedWithoutASecondRead) {
  // The file is exactly one window long and opening it has already filled the window, so the read
  // count is taken after the harness is built and must not change while these bytes are consumed.
  Harness h(std::string(kWindowSize, '\x40'));
  EXPECT_EQ(FilterFields::in(h.f()).avail, kWindowSize);
  const int readsAfterOpen = h.file().reads;
  for (int k = 0; k < kWindowSize; ++k) ASSERT_EQ(h.f().Fetch(1), 0) << k;
  EXPECT_EQ(h.file().reads, readsAfterOpen);
  const int seeks = h.file().seeks;
  // With the window used up, Fetch still seeks and reads once before it can tell that the file has
  // ended. It then returns 1 and leaves cur at 0 and the file position at the end.
  EXPECT_EQ(h.f().Fetch(1), 1);
  EXPECT_EQ(h.file().reads, readsAfterOpen + 1);
  EXPECT_EQ(h.file().seeks, seeks + 1);
  EXPECT_EQ(h.file().pos(), kWindowSize) << "the refill seeks to the next unread byte";
  EXPECT_EQ(FilterFields::in(h.f()).cur, 0);
  EXPECT_EQ(FilterFields::ps(h.f()).filePos, kWindowSize);
}

// Three bytes are left in the window when five are asked for. The refill starts at the first
// unread byte, kWindowSize - 3, and brings in the last 10 bytes of the file. Taking 5 leaves avail
// at 5 and the position at kWindowSize + 2. A refill from the window's end would lose the three
// bytes or split the run that curPtr points to.
TEST(InputWindow, FetchAcrossTheWindowEndRefillsSoTheBytesLieTogether) {
  std::string bytes(kWindowSize + 7, '\x40');
  for (int k = 0; k < 10; ++k) bytes[kWindowSize - 3 + k] = static_cast<char>(0xC1 + k);
  Harness h(bytes);
  for (int k = 0; k < kWindowSize - 3; ++k) ASSERT_EQ(h.f().Fetch(1), 0);
  ASSERT_EQ(FilterFields::in(h.f()).avail, 3);
  ASSERT_EQ(h.f().Fetch(5), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(FilterFields::in(h.f()).curPtr), 5),
            bytes.substr(kWindowSize - 3, 5));
  EXPECT_EQ(FilterFields::in(h.f()).cur, 0xC1);
  EXPECT_EQ(FilterFields::ps(h.f()).filePos, kWindowSize + 2u);
  EXPECT_EQ(FilterFields::in(h.f()).avail, 5);
}

// Six bytes, three of them consumed: a request for five finds three and fails. The failure empties
// the window but leaves filePos at 3, so the following Fetch reads again from offset 3 and gets
// 0xC4. A short request therefore loses no data.
TEST(InputWindow, FetchOfMoreThanRemainsFailsAndKeepsThePosition) {
  Harness h(Hex("C1 C2 C3 C4 C5 C6"));
  ASSERT_EQ(h.f().Fetch(3), 0);
  EXPECT_EQ(h.f().Fetch(5), 1);
  EXPECT_EQ(FilterFields::in(h.f()).cur, 0);
  EXPECT_EQ(FilterFields::in(h.f()).avail, 0);
  EXPECT_EQ(FilterFields::ps(h.f()).filePos, 3u);
  ASSERT_EQ(h.f().Fetch(1), 0) << "the next fetch tries the same offset again";
  EXPECT_EQ(FilterFields::in(h.f()).cur, 0xC4);
}

TEST(InputWindow, PeekLooksAheadWithoutConsuming) {
  std::string bytes(50, '\x40');
  bytes[10] = '\xC1';
  Harness h(bytes);
  ASSERT_EQ(h.f().Fetch(10), 0);
  uint8_t dest[32];
  // The pointer is kept to show that Peek copies without moving the window. At this point 40 bytes
  // are buffered, enough for the 32 asked for.
  const uint8_t* next = FilterFields::in(h.f()).next;
  EXPECT_EQ(h.f().Peek(dest, 32), 32);
  EXPECT_EQ(dest[0], 0xC1);
  EXPECT_EQ(FilterFields::in(h.f()).next, next);
  EXPECT_EQ(FilterFields::in(h.f()).avail, 40);
  EXPECT_EQ(FilterFields::ps(h.f()).filePos, 10u);
  // 40 of the 50 bytes are now consumed, so a Peek of 32 can deliver 10. The return value is the
  // number of bytes copied, not the number asked for, and callers have to limit themselves to it.
  ASSERT_EQ(h.f().Fetch(30), 0);
  uint8_t tail[32] = {};
  FilterFields::in(h.f()).avail = 0;  // force the read-through path
  EXPECT_EQ(h.f().Peek(tail, 32), 10);
  EXPECT_EQ(FilterFields::ps(h.f()).filePos, 40u);
}

TEST(InputWindow, AFailedReadCountsAsNothingRead) {
  // One negative answer and two larger than the window could hold. 70000 also does not fit in 16
  // bits: cut to that size it would turn into 4464 and look like a real count.
  for (int32_t answer : {-1, kWindowSize + 1, 70000}) {
    // The file stays closed at first, because Open does the first read and the forced answer has
    // to be in place before it.
    Harness h(Ebcdic("AB"), Options{.open = false});
    h.file().forceReadResult = true;
    h.file().readResult = answer;
    // Open reports success even though its read failed. The failure shows up later, as a Fetch
    // that returns 1 and a Peek that copies nothing.
    ASSERT_EQ(h.base().Open(0), 1);
    EXPECT_EQ(FilterFields::in(h.f()).avail, 0) << answer;
    EXPECT_EQ(h.f().Fetch(1), 1) << answer;
    uint8_t dest[8];
    EXPECT_EQ(h.f().Peek(dest, 8), 0) << answer;
  }
}

// --- conversion driver ----------------------------------------------------

TEST(Conversion, EmptyFileIsOneEmptyPageAndTheDocumentEnds) {
  Harness h("");
  // Forget drops what setting up the harness wrote, so the expected list can begin with the
  // conversion's own first call.
  h.Forget();
  h.base().SCSCvtFile();
  EXPECT_THAT(h.Output(),
              ElementsAre("RDX_DOC_Begin", "RDX_PAG_Begin 0", "RDX_MED_SetOrigin 60 60",
                          "RDX_PTX_SetTextColor 0", "RDX_PPS_SetIBPos 144 0", "RDX_PTX_SVI 0",
                          "RDX_PTX_SIA 0", "RDX_DOC_End"));
  // pageNo is the page to convert next, counted from 0. After one page it is 1, and the index
  // already holds the entry for that next page but none beyond it.
  EXPECT_EQ(FilterFields::index(h.f()).pageNo, 1);
  EXPECT_NE(Indexed(h, 0), nullptr);
  EXPECT_NE(Indexed(h, 1), nullptr);
  EXPECT_EQ(Indexed(h, 2), nullptr);
  EXPECT_TRUE(InOrder(h.log(), {"\n SCSCvtFile - ENTER", "\n- DOC_Begin", "\n-- PAG_Begin",
                                "\n SCSCvtFile - EOF EXIT", "\n- DOC_End",
                                "\n SCSCvtFile - EXIT"}))
      << h.log();
}

// ConvertAll returns the number of conversion calls it took. With the page end answered by 0 a
// call stops there, so three pages take three calls; answered by 1, a single call runs on through
// both form feeds.
TEST(Conversion, OnePagePerCallOrTheWholeFile) {
  const std::string file = Ebcdic("A") + Hex("0C") + Ebcdic("B") + Hex("0C") + Ebcdic("C");
  Harness perPage(file);
  EXPECT_EQ(perPage.ConvertAll(), 3);
  EXPECT_EQ(perPage.Lines("RDX_PAG_Begin").size(), 3u);
  EXPECT_EQ(perPage.Lines("RDX_PTX_Write").size(), 3u);

  Harness whole(file, Options{.pageEndResult = 1});
  EXPECT_EQ(whole.ConvertAll(), 1);
  EXPECT_EQ(whole.Lines("RDX_PAG_Begin").size(), 3u);
  EXPECT_EQ(whole.Lines("RDX_PTX_Write").size(), 3u);
  EXPECT_EQ(FilterFields::index(whole.f()).pageNo, 3);
}

TEST(Conversion, TrailingFillerEndsTheDocumentInTheSameCall) {
  // A last page ended by FF, then only NUL bytes and set-class commands.
  Harness h(Ebcdic("A") + Hex("0C 00 00 2B D2 04 15 00F0 00 2B D2 03 45 FF"));
  // After the form feed come 14 bytes. The count byte of a command includes itself, so 04 covers
  // 15 00 F0 and the 15 there is a parameter, not a line advance. The look ahead steps over both
  // commands and the zero bytes, finds nothing to print and ends the document, so no empty second
  // page is begun.
  h.base().SCSCvtFile();
  EXPECT_EQ(h.doc().docEndCount(), 1u);
  EXPECT_EQ(h.Lines("RDX_PAG_Begin").size(), 1u);
}

TEST(Conversion, ThirtyTwoBytesOfFillerAreNotTheEnd) {
  // With 32 zero bytes after the form feed, the test for the end says no, and the first call stops
  // at the page end without closing the document. The second call consumes the zeros, which costs
  // one more page, and then ends the document.
  Harness h(Ebcdic("A") + Hex("0C") + std::string(32, '\0'));
  h.base().SCSCvtFile();
  EXPECT_EQ(h.doc().docEndCount(), 0u);
  // Forget clears the journal but not docEndCount, so the page count below belongs to the second
  // call while the count of document ends covers both calls.
  h.Forget();
  h.base().SCSCvtFile();
  EXPECT_EQ(h.doc().docEndCount(), 1u);
  EXPECT_EQ(h.Lines("RDX_PAG_Begin").size(), 1u);
}

TEST(Conversion, ACallAfterTheEndOnlyEndsTheDocumentAgain) {
  Harness h(Ebcdic("A"));
  h.ConvertAll();
  h.Forget();
  EXPECT_EQ(h.base().SCSCvtFile(), 0);
  EXPECT_THAT(h.Output(), ElementsAre("RDX_DOC_End"));
  EXPECT_EQ(h.doc().docEndCount(), 2u);
}

TEST(Conversion, EndOfDataWalk) {
  // Here rest is the whole file, so the walk starts at offset 0 with no page before it.
  struct Case {
    const char* name;
    std::string rest;
    bool end;
  };
  // Zero bytes and commands of class D2 are stepped over, and running out of bytes inside a
  // command still counts as the end. Another class, a graphic or a control is content. For the
  // count of 9, two bytes follow where eight are announced, and for the count of 0 the walk still
  // has to finish.
  const Case cases[] = {
      {"nothing", "", true},
      {"zero bytes", Hex("00 00 00"), true},
      {"escape as last byte", Hex("00 2B"), true},
      {"set class as last byte", Hex("2B D2"), true},
      {"set command", Hex("2B D2 03 45 FF 00"), true},
      {"set command longer than the rest", Hex("2B D2 09 01 00"), true},
      {"set command with length 0", Hex("2B D2 00 00"), true},
      {"another class", Hex("2B D1 03 8A 00"), false},
      {"a graphic", Hex("00 C1"), false},
      {"a control", Hex("15"), false},
      {"32 zero bytes", std::string(32, '\0'), false},
  };
  for (const Case& c : cases) {
    Harness h(c.rest);
    EXPECT_EQ(h.f().IsEndOfData(), c.end) << c.name;
    EXPECT_EQ(FilterFields::ps(h.f()).eof, 0u) << c.name
        << ": the answer alone; the conversion marks the end";
    EXPECT_EQ(FilterFields::ps(h.f()).filePos, 0u) << c.name << ": the test consumes nothing";
  }
}

TEST(Conversion, ScanIndexesEveryPageAndOneMore) {
  // Page 0 takes offsets 0 to 3 with its form feed, so page 1 starts at 4 and page 2 at 8. Entry 3
  // stands for the position after the last page.
  Harness h(Ebcdic("AAA") + Hex("0C") + Ebcdic("BBB") + Hex("0C") + Ebcdic("CCC"));
  h.base().SCSScnFile();
  EXPECT_EQ(FilterFields::index(h.f()).pageNo, 3);
  for (int32_t page = 0; page <= 3; ++page) EXPECT_NE(Indexed(h, page), nullptr) << page;
  EXPECT_EQ(Indexed(h, 1)->filePos, 4u);
  EXPECT_EQ(Indexed(h, 2)->filePos, 8u);
  EXPECT_TRUE(h.doc().model().pages.empty()) << "a scan records no page content";
  // Imaging is switched off for the scan and on again afterwards. Without the second call, later
  // conversions would stay switched off.
  EXPECT_THAT(h.Lines("RDX_DOC_Imaging"), ElementsAre("RDX_DOC_Imaging 0", "RDX_DOC_Imaging 1"));
}

TEST(Conversion, ScanLogsItsOwnLinesEvenWithLoggingOff) {
  Harness h(Ebcdic("A"));
  *reinterpret_cast<int32_t*>(FilterFields::logger(h.f())) = 0;  // off, but the sink stays
  h.Forget();
  h.base().SCSScnFile();
  // The comparison is with the complete log: nothing else the scan does may add a line while
  // logging is off.
  EXPECT_EQ(h.log(), "\n SCSScnFile - ENTER\n SCSScnFile - EXIT");
}

TEST(Conversion, GetSizeRunsOneCallFromTheStart) {
  Harness h(Ebcdic("A") + Hex("0C") + Ebcdic("B"));
  // Two bytes are consumed beforehand, the A and the form feed. GetSize has to go back to offset
  // 0, or it would measure the page with B instead.
  h.f().Fetch(2);
  int32_t width = 0, depth = 0;
  h.base().GetSize(&width, &depth);
  // The sizes are in twips, 1440 to the inch: 19008 is 13.2 inches and 15840 is 11 inches. The
  // width is the one that SetFormatDefaults(0) sets.
  EXPECT_EQ(width, 19008);
  EXPECT_EQ(depth, 15840);
  EXPECT_EQ(FilterFields::index(h.f()).pageNo, 1);
  EXPECT_EQ(FilterFields::ps(h.f()).filePos, 2u) << "one call: the first page only";
}

// --- page index -------------------------------------------------------------

TEST(PageIndex, SetPosRestoresTheReadPositionAndTheState) {
  Harness h(Ebcdic("AAA") + Hex("0C") + Ebcdic("BBB") + Hex("0C") + Ebcdic("CCC"));
  h.base().SCSScnFile();
  // The count of document ends is taken after the scan, so that the comparison at the end covers
  // just the jump and the one page converted after it.
  const uint32_t ends = h.doc().docEndCount();
  h.Forget();
  EXPECT_EQ(h.base().SCSSetPos(1, 0), 1);
  EXPECT_EQ(FilterFields::index(h.f()).pageNo, 1);
  EXPECT_EQ(FilterFields::ps(h.f()).filePos, 4u);
  // The jump empties the window. The buffered bytes belong to the old position, and the next Fetch
  // has to read from the new one.
  EXPECT_EQ(FilterFields::in(h.f()).avail, 0);
  h.base().SCSCvtFile();
  const auto writes = h.Lines("RDX_PTX_Write");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], "RDX_PTX_Write \"BBB\"");
  EXPECT_EQ(h.doc().docEndCount(), ends) << "page 2 is not the last";
}

TEST(PageIndex, RestoreBringsBackFieldsAndOpenAttributes) {
  Harness h(Ebcdic("A"));
  // 999 and the open underscore (0x0002) are values the defaults would not give. They are saved
  // under page 0, the current page, and then overwritten, so finding them again proves that they
  // came from the index.
  FilterFields::ps(h.f()).lineSpacing = 999;
  FilterFields::line(h.f()).SetAttrs(0x0002);
  h.f().SavePageState();
  FilterFields::ps(h.f()).lineSpacing = 1;
  FilterFields::line(h.f()).SetAttrs(0);
  h.Forget();
  h.base().SCSSetPos(0, 0);
  EXPECT_EQ(FilterFields::ps(h.f()).lineSpacing, 999);
  EXPECT_EQ(LineFields::attrs(FilterFields::line(h.f())), 0x0002);
  EXPECT_EQ(FilterFields::ps(h.f()).lineAttrs, 0x0002);
  EXPECT_EQ(h.Lines("RDX_FNT_GetXlate").size(), 1u) << "the font is chosen again";
}

// A page reached by a jump looks as it does when the conversion runs into
// it: an underscore open at its start is drawn from its first character,
// and nothing of a line composed elsewhere comes along.
TEST(PageIndex, AJumpedToPageDrawsAsInASequentialConversion) {
  // Page 0 is AAA with BB underscored, page 1 is CCC with the underscore still open and then DD
  // without it, and page 2 is EEE with an underscore opened after the text.
  const std::string file = Ebcdic("AAA") + Hex("2B D4 03 0A 00") + Ebcdic("BB") + Hex("0C") +
                           Ebcdic("CCC") + Hex("2B D4 03 0E 00") + Ebcdic("DD") + Hex("15 0C") +
                           Ebcdic("EEE") + Hex("2B D4 03 0A 00");
  Harness sequential(file, Options{.journal = false, .log = false});
  sequential.ConvertAll();
  const auto& all = sequential.doc().model().pages;
  ASSERT_EQ(all.size(), 3u);

  Harness jumping(file, Options{.journal = false, .log = false});
  jumping.base().SCSScnFile();  // ends with an underscore open on the last line
  // In this order no jump goes to the place where the filter already stands: it stands past the
  // end after the scan, at page 2 after converting page 1, and at page 1 after converting page 0.
  for (int32_t page : {1, 0, 2}) {
    jumping.doc().TakeModel();
    jumping.base().SCSSetPos(page, 0);
    jumping.base().SCSCvtFile();
    const auto jumped = jumping.doc().TakeModel().pages;
    ASSERT_EQ(jumped.size(), 1u) << page;
    EXPECT_EQ(jumped[0].items.size(), all[page].items.size()) << "page " << page;
    // The pointer refers into the page's items and is valid as long as that page lives. Null means
    // that the page has no rectangle.
    auto firstRect = [](const rdx::Page& p) -> const rdx::Rect* {
      for (const rdx::Item& item : p.items)
        if (const auto* r = std::get_if<rdx::Rect>(&item)) return r;
      return nullptr;
    };
    const rdx::Rect* rect = firstRect(jumped[0]);
    const rdx::Rect* want = firstRect(all[page]);
    // Both pages must agree on having a rectangle before either pointer is used. A page where both
    // are null passes without further comparison.
    ASSERT_EQ(rect != nullptr, want != nullptr) << "page " << page;
    if (rect != nullptr) {
      EXPECT_EQ(rect->i, want->i) << "page " << page;
      EXPECT_EQ(rect->width, want->width) << "page " << page;
    }
    // Page 2 underscores CCC (open at its start, x 0 counts as 1); page 1
    // only BB, not the AAA before it.
    if (page == 1) {
      // The rule under CCC starts at 1 instead of 0, so its width is 431 and not 432.
      EXPECT_EQ(rect->width, 3 * 144 - 1);
    }
    if (page == 0) {
      // BB is two characters of 144 twips, so the rule is 288 wide; a wider one would take in part
      // of AAA.
      EXPECT_EQ(rect->width, 2 * 144);
    }
  }
}

// Pages that begin with something the page before left open. Each stream
// ends with nothing open, so that the filter stands elsewhere when a jump
// comes: the state must come from the index, not from where it stands.
struct OpenAtPageStart {
  const char* name;
  std::string bytes;
  // The streams with double-byte pairs use 81, the others 1.
  int32_t country;
};

// In these streams 0C ends a page. Under class D4, type 0A opens an underscore and 0E ends it,
// while 72 opens an overstrike and 76 ends it. In the split pair, 45 is a first byte and the page
// end falls before its second byte, so the pending half has to be carried in the saved state too.
const OpenAtPageStart kOpenAtPageStart[] = {
    {"vertical grid line entered on the page before",
     Hex("2B FD 06 00 00 40 01E0") + Ebcdic("AB") + Hex("15 0C") + Hex("2B FD 06 00 00 40 01E0") +
         Ebcdic("CD") + Hex("15 0C") + Hex("2B FD 05 00 00 00 01") + Ebcdic("E"),
     1},
    {"raised baseline carried over",
     Hex("09") + Ebcdic("A") + Hex("15 0C") + Ebcdic("B") + Hex("38") + Ebcdic("C") + Hex("15 0C") +
         Ebcdic("D"),
     1},
    {"underscore ended before the line's first character",
     Hex("2B D4 03 0A 00") + Ebcdic("A") + Hex("15 2B D4 03 0E 00 0C") + Ebcdic("B") +
         Hex("2B D4 03 0E 00"),
     1},
    {"overstrike carried over", Hex("2B D4 03 72 00") + Ebcdic("A") + Hex("15 0C") + Ebcdic("B") +
                                    Hex("2B D4 03 76 00") + Ebcdic("C") + Hex("15 0C") + Ebcdic("D"),
     1},
    {"double-byte pair split by the page end", Hex("0E 45 0C 41 42 43 0F 0C 0E 41 42 0F"), 81},
    {"first byte of a pair in a justified line",
     Hex("2B D2 04 0D 01 64  0E 15 45 0C 41 0F 2B D4 03 0A 00") + Ebcdic("A B") + Hex("15") +
         Ebcdic("C") + Hex("0C") + Ebcdic("D"),
     81},
    {"unlisted pitch, emphasized",
     Hex("2B D1 03 8A 00 2B FD 04 01 0000 0C") + Ebcdic("A") + Hex("2B D1 03 8E 00 0C") +
         Ebcdic("B"),
     1},
};

// Every page after the first by a jump, last first, writes the journal and
// the log of the conversion call that runs into it.
TEST(PageIndex, APageBegunWithSomethingOpenWritesWhatTheConversionInOrderWrites) {
  for (const OpenAtPageStart& c : kOpenAtPageStart) {
    SCOPED_TRACE(c.name);
    Harness sequential(c.bytes, Options{.country = c.country});
    std::vector<std::pair<std::string, std::string>> inOrder;
    // One call converts one page here, so the index in inOrder is the page number. The limit of 20
    // calls keeps a conversion that does not reach the document end from looping forever.
    for (int calls = 0; calls < 20 && sequential.doc().docEndCount() == 0; ++calls) {
      sequential.Forget();
      sequential.base().SCSCvtFile();
      inOrder.emplace_back(sequential.journal(), sequential.log());
    }
    ASSERT_GE(inOrder.size(), 2u);

    Harness jumping(c.bytes, Options{.country = c.country});
    jumping.base().SCSScnFile();
    // The page number is signed and counts down. After page 3, say, the filter stands at page 4
    // and the next jump goes to page 2, so the state it needs cannot be left over from the call
    // before.
    for (int32_t page = static_cast<int32_t>(inOrder.size()) - 1; page >= 1; --page) {
      jumping.base().SCSSetPos(page, 0);
      jumping.Forget();  // SCSSetPos selects the font again; the page's own calls follow
      jumping.base().SCSCvtFile();
      EXPECT_EQ(jumping.journal(), inOrder[page].first) << "page " << page;
      EXPECT_EQ(jumping.log(), inOrder[page].second) << "page " << page;
    }
  }
}

// Converting the whole file in one call, a character that does not fit on
// the last line of a page starts the next page's first line: a jump to that
// page finds it there too.
TEST(PageIndex, AJumpInAWholeFileConversionKeepsTheCharacterThatWrappedOntoThePage) {
  const std::string file = Hex("2B C2 02 02") + std::string(512, '\xC1') + Ebcdic("BCC") +
                           Hex("15") + Ebcdic("D");  // a 2-line form; line 1 overflows
  const Options wholeFile{.pageEndResult = 1, .journal = false, .log = false};
  auto texts = [](const rdx::Page& page) {
    std::vector<std::string> out;
    for (const rdx::Item& item : page.items)
      if (const auto* run = std::get_if<rdx::TextRun>(&item)) out.emplace_back(page.Bytes(*run));
    return out;
  };
  Harness sequential(file, wholeFile);
  sequential.ConvertAll();
  const auto& pages = sequential.doc().model().pages;
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_THAT(texts(pages[1]), ElementsAre("B", "CC", "D"));  // the page's font selection comes after B

  Harness jumping(file, wholeFile);
  jumping.base().SCSScnFile();
  jumping.doc().TakeModel();
  jumping.base().SCSSetPos(1, 0);
  // Page ends are answered by 1, so this call runs to the end of the file, and the page jumped to
  // is the first one in the model.
  jumping.base().SCSCvtFile();
  const auto jumped = jumping.doc().TakeModel().pages;
  ASSERT_FALSE(jumped.empty());
  EXPECT_EQ(texts(jumped[0]), texts(pages[1]));
}

// Each page as its items: text runs with where they stand and what they
// hold, rectangles with their extent.
std::vector<std::vector<std::string>> PageItems(const std::vector<rdx::Page>& pages) {
  // Text becomes "T baseline x slot text" and a rectangle "R baseline x width height", so that
  // pages compare as plain strings and a mismatch is readable. Items of other kinds are left out
  // of the comparison.
  std::vector<std::vector<std::string>> out;
  for (const rdx::Page& page : pages) {
    std::vector<std::string>& items = out.emplace_back();
    for (const rdx::Item& item : page.items) {
      if (const auto* run = std::get_if<rdx::TextRun>(&item))
        items.push_back("T " + std::to_string(run->b) + " " + std::to_string(run->i) + " " +
                        std::to_string(run->slot) + " " + std::string(page.Bytes(*run)));
      else if (const auto* rect = std::get_if<rdx::Rect>(&item))
        items.push_back("R " + std::to_string(rect->b) + " " + std::to_string(rect->i) + " " +
                        std::to_string(rect->width) + " " + std::to_string(rect->height));
    }
  }
  return out;
}

// A character that wraps onto a new page starts its first line whether the
// builder takes the whole file in one call or a page a call, and whether the
// page is reached in order or by a jump.
TEST(PageIndex, ACharacterThatWrapsOntoAPageIsKeptInEveryMode) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t pages;
    size_t wrappedOnto;  // the page that B starts
  };
  const Case cases[] = {
      {"the wrap ends the page", Hex("2B C2 02 02") + std::string(512, '\xC1') + Ebcdic("BCC") +
                                     Hex("15") + Ebcdic("D"),
       2, 1},
      {"underscored, on the third of four pages",
       Hex("2B C2 02 02") + Ebcdic("X") + Hex("0C 15 2B D4 03 0A 00") + std::string(512, '\xC1') +
           Ebcdic("BC") + Hex("2B D4 03 0E 00 15") + Ebcdic("D") + Hex("15") + Ebcdic("E"),
       4, 2},
      {"the wrapped character ends the data",
       Hex("2B C2 02 02") + std::string(512, '\xC1') + Ebcdic("B"), 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness whole(c.bytes, Options{.pageEndResult = 1, .journal = false, .log = false});
    whole.ConvertAll();
    const auto want = PageItems(whole.doc().model().pages);
    ASSERT_EQ(want.size(), c.pages);
    ASSERT_FALSE(want[c.wrappedOnto].empty());
    // B stands alone in its run, on the first baseline (144) at x 0. The same holds when it is
    // underscored and when it is the last byte of the data.
    EXPECT_EQ(want[c.wrappedOnto][0], "T 144 0 9 B");

    Harness paged(c.bytes, Options{.journal = false, .log = false});
    paged.ConvertAll();
    EXPECT_EQ(PageItems(paged.doc().model().pages), want);

    // Every page after the first by a jump, last first, in both modes.
    for (const uint16_t pageEnd : {uint16_t{0}, uint16_t{1}}) {
      SCOPED_TRACE(pageEnd);
      Harness jumping(c.bytes, Options{.pageEndResult = pageEnd, .journal = false, .log = false});
      jumping.base().SCSScnFile();
      jumping.doc().TakeModel();
      for (int32_t page = static_cast<int32_t>(c.pages) - 1; page >= 1; --page) {
        jumping.base().SCSSetPos(page, 0);
        jumping.base().SCSCvtFile();
        const auto jumped = PageItems(jumping.doc().TakeModel().pages);
        ASSERT_FALSE(jumped.empty()) << "page " << page;
        // In the mode that answers 1, the call goes on into the pages that follow, so just the
        // first page of the result is compared.
        EXPECT_EQ(jumped[0], want[static_cast<size_t>(page)]) << "page " << page;
      }
    }
  }
}

TEST(PageIndex, SetPosToAnUnknownPageOnlySelectsTheFont) {
  Harness h(Ebcdic("AB"));
  h.f().Fetch(1);
  // 3 is neither the page asked for nor the one the filter stands on, so a jump that wrongly
  // changed the number would show.
  FilterFields::index(h.f()).pageNo = 3;
  h.Forget();
  EXPECT_EQ(h.base().SCSSetPos(7, 0), 1);
  EXPECT_EQ(FilterFields::index(h.f()).pageNo, 3);
  EXPECT_EQ(FilterFields::ps(h.f()).filePos, 1u);
  // The buffered byte is still there: an unknown page leaves the window alone, whereas a jump to
  // an indexed page empties it.
  EXPECT_EQ(FilterFields::in(h.f()).avail, 1);
  // Searching backwards from position 0 can match only at the start of the text, so this tests the
  // beginning of the log. The loop below tests the lines of the journal in the same way.
  EXPECT_EQ(h.log().rfind("\n    SCSSetPos(7) - ENTER", 0), 0u) << h.log();
  for (const std::string& line : h.Lines())
    EXPECT_TRUE(line.rfind("RDX_GetCountryCode", 0) == 0 || line.rfind("RDX_FNT_GetXlate", 0) == 0 ||
                line.rfind("RDX_FNT_SCFL", 0) == 0 || line.rfind("RDX_PTX_Measure", 0) == 0)
        << line;
}

TEST(PageIndex, GetPosReportsTheNextPageToConvert) {
  Harness h(Ebcdic("A") + Hex("0C") + Ebcdic("B"));
  int32_t flag = 0;
  // The first argument does not affect the answer; it appears in the log, in hexadecimal, so 0x55
  // is written as 55.
  EXPECT_EQ(h.base().SCSGetPos(0x55, &flag), 0u);
  EXPECT_EQ(flag, 1);
  h.base().SCSCvtFile();
  EXPECT_EQ(h.base().SCSGetPos(0, &flag), 1u);
  EXPECT_NE(h.log().find("\n     SCSGetPos(55) - ENTER"), std::string::npos);
  EXPECT_NE(h.log().find("\n     SCSGetPos(1) - EXIT"), std::string::npos);
}

TEST(PageIndex, FormatDefaultsOfBothModes) {
  Harness h("");
  ScsFilter& f = h.f();
  // Modes 0 and 1 are accepted with 1. Another mode, such as 2, is turned down with 0.
  EXPECT_EQ(f.SetFormatDefaults(2), 0);
  h.Forget();
  ASSERT_EQ(f.SetFormatDefaults(1), 1);
  // This is a reference to the live state, so the checks after the second SetFormatDefaults call
  // see the new values.
  const PageState& ps = FilterFields::ps(f);
  EXPECT_EQ(ps.x, 2160);
  EXPECT_EQ(ps.top, 1584);
  EXPECT_EQ(ps.pageWidth, 12240);
  EXPECT_EQ(ps.rightMargin, 10800);
  EXPECT_EQ(ps.lineSpacing, 240);
  EXPECT_EQ(ps.linesPerPage, 60);
  EXPECT_EQ(ps.autoPage, 0u);
  const auto lmd = h.Lines("RDX_LMD");
  EXPECT_THAT(lmd, ElementsAre("RDX_LMD_SetHUB 1440", "RDX_LMD_SetVUB 1440",
                               "RDX_LMD_SetHLUpUB 1440", "RDX_LMD_SetVLUpUB 1440",
                               "RDX_LMD_SetHExt 12240", "RDX_LMD_SetVExt 15840"));
  ASSERT_EQ(f.SetFormatDefaults(0), 1);
  EXPECT_EQ(ps.x, 0);
  EXPECT_EQ(ps.top, 144);
  EXPECT_EQ(ps.pageWidth, 19008);
  // 1440 / 205 is a little over 7 lines to the inch.
  EXPECT_EQ(ps.lineSpacing, 205);
  EXPECT_EQ(ps.linesPerPage, 255);
  EXPECT_EQ(ps.autoPage, 1u);
}

// --- line advance -----------------------------------------------------------

TEST(LineAdvance, MovesByHalfLinesWithTheFractionDropped) {
  // lineMult counts half lines: 3 * 205 / 2 is 307.5, and the move is 307. An advance of 0 still
  // sets the margin but moves nothing down and does not count a line.
  Harness h("");
  FilterFields::ps(h.f()).lineMult = 3;
  FilterFields::ps(h.f()).lineSpacing = 205;
  FilterFields::ps(h.f()).x = 720;
  h.Forget();
  EXPECT_EQ(h.f().AdvanceLine(1), Step::kGoOn);
  EXPECT_THAT(h.Output(), ElementsAre("RDX_PPS_AMI 720", "RDX_PPS_RMB 307"));
  EXPECT_EQ(FilterFields::ps(h.f()).lineNo, 1);
  h.Forget();
  EXPECT_EQ(h.f().AdvanceLine(0), Step::kGoOn);
  EXPECT_THAT(h.Output(), ElementsAre("RDX_PPS_AMI 720"));
  EXPECT_EQ(FilterFields::ps(h.f()).lineNo, 1);
}

TEST(LineAdvance, ModeZeroEndsThePageAfter255Lines) {
  // With 255 lines to the page, the 255th of the 300 advances ends it. The default answer of 0
  // stops the call there, and the other 45 bytes stay unread.
  Harness h(std::string(300, '\x15'));
  h.base().SCSCvtFile();
  EXPECT_EQ(h.Lines("RDX_PAG_End").size(), 1u);
  EXPECT_EQ(FilterFields::ps(h.f()).filePos, 255u)
      << "the call stops at the advance that filled the page";
  EXPECT_EQ(FilterFields::ps(h.f()).lineNo, 255);
}

TEST(LineAdvance, NoAutomaticPageEndInModeOneOrWhileSearching) {
  Harness wp(std::string(300, '\x15'));
  // Mode 1 sets autoPage to 0, so its 60 lines per page are not enforced and the line number runs
  // on to 300.
  wp.f().SetFormatDefaults(1);
  wp.ConvertAll();
  EXPECT_EQ(wp.Lines("RDX_PAG_End").size(), 0u);
  EXPECT_EQ(FilterFields::ps(wp.f()).lineNo, 300);

  Harness searching("");
  FilterFields::search(searching.f()).running = 1;
  // One more advance would reach 255 and end the page, as in the next test. The running search is
  // what prevents it here.
  FilterFields::ps(searching.f()).lineNo = 254;
  EXPECT_EQ(searching.f().AdvanceLine(1), Step::kGoOn);
  EXPECT_EQ(searching.Lines("RDX_PAG_End").size(), 0u);
}

TEST(LineAdvance, PageEndAnswerDecidesTheResult) {
  for (uint16_t answer : {0, 1}) {
    Harness h("", Options{.pageEndResult = answer});
    FilterFields::ps(h.f()).lineNo = 254;
    EXPECT_EQ(h.f().AdvanceLine(1), answer != 0 ? Step::kNextPage : Step::kStop);
    EXPECT_EQ(FilterFields::ps(h.f()).lineNo, 255) << "the next page start clears it";
  }
}

}  // namespace
