// The line buffer: characters, double-byte pairs, the Arabic expansions,
// blank counting, attribute and font marks, and the full line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/page_state.h"
#include "tests/harness.h"

namespace {

using scstest::Compose;
using scstest::FreshLine;
using scstest::Harness;
using scstest::IdentityTable;
using scstest::Options;

// Has to equal the character width FreshLine sets, because the tests compare line widths with
// multiples of it.
constexpr uint16_t kWidth = 144;
constexpr int32_t kHeight = 120;

// The length comes from the count, not from a terminator, as a stored pair may contain a zero
// byte.
std::string Text(const LineBuffer& line) {
  return std::string(reinterpret_cast<const char*>(LineFields::chars(line)),
                     LineFields::count(line));
}

// The filler is not a blank, so both blank counters stay as they are. ASSERT in a helper leaves
// only the helper: after a failure the calling test goes on with a shorter line.
void Fill(LineBuffer& line, int n, uint8_t ch = 'x') {
  for (int k = 0; k < n; ++k) ASSERT_EQ(line.AddChar(ch, 0, 1), 1) << k;
}

// --- construction and Init -------------------------------------------------

TEST(LineBuffer, FreshBufferIsEmptyAndBlank) {
  // Neither Init nor a font has been applied, so these are the values the constructor alone
  // provides.
  LineBuffer line;
  EXPECT_EQ(LineFields::count(line), 0);
  EXPECT_EQ(LineFields::attrs(line), 0);
  EXPECT_EQ(LineFields::lineMarks(line), 0);
  EXPECT_EQ(LineFields::curXlate(line), nullptr);
  EXPECT_EQ(LineFields::hiText(line), nullptr);
  for (int k = 0; k < kLineSlots; ++k) {
    ASSERT_EQ(LineFields::chars(line)[k], 0x20) << k;
    ASSERT_EQ(LineFields::marks(line)[k], 0) << k;
  }
  // There is one more mark than there are characters. The extra one belongs to the position after
  // the last character of a full line.
  EXPECT_EQ(LineFields::marks(line)[kLineSlots], 0);
  // The pointer stands 128 entries into the copy, so an index down to -128 still falls inside it.
  EXPECT_EQ(LineFields::leadBytes(line), LineFields::dbcsCopy(line) + 128);
}

TEST(LineBuffer, InitCopiesTheDoubleByteTableOfTheDocument) {
  Harness h("", Options{.country = 81});
  const LineBuffer& line = FilterFields::line(h.f());
  const int32_t* documentTable = RDX_GetDbcsType(FilterFields::doc(h.f()));
  ASSERT_NE(documentTable, nullptr);
  EXPECT_EQ(LineFields::leadBytes(line), LineFields::dbcsCopy(line) + 128);
  EXPECT_NE(LineFields::leadBytes(line), documentTable + 128)
      << "a private copy, not the document's table";
  EXPECT_EQ(LineFields::leadBytes(line)[0x81], 1) << "0x81 leads a CP932 pair";
  EXPECT_EQ(LineFields::leadBytes(line)[0xE0], 1);
  EXPECT_EQ(LineFields::leadBytes(line)[0x41], 0);
  EXPECT_EQ(LineFields::leadBytes(line)[0xA1], 0) << "half-width katakana are single bytes";

  // Without the country option no byte value may start a pair, so the complete table is checked,
  // not samples.
  Harness western("");
  for (int b = 0; b < 256; ++b)
    ASSERT_EQ(LineFields::leadBytes(FilterFields::line(western.f()))[b], 0) << b;
}

// --- single-byte characters ---------------------------------------------------

TEST(AddChar, SingleByteIsTranslatedThroughTheCurrentTable) {
  Harness h("");
  LineBuffer& line = FilterFields::line(h.f());
  // Uses the harness's real table instead of the identity table, so that the translation from 0xC1
  // to 0x41 can be seen.
  line.SetCurrentFont(7, 120, 100, FilterFields::ps(h.f()).xlate);
  h.Forget();
  ASSERT_EQ(line.AddChar(0xC1, 0, 1), 1);  // EBCDIC 'A'
  EXPECT_EQ(LineFields::chars(line)[0], 0x41);
  EXPECT_EQ(LineFields::count(line), 1);
  EXPECT_EQ(LineFields::lineWidth(line), 120);
  EXPECT_EQ(LineFields::slotFont(line)[0], 7);
  EXPECT_EQ(LineFields::slotHeight(line)[0], 100);
  // The log shows the character after translation and the count after it was stored.
  EXPECT_EQ(h.log(), "\n---- AddChar(A>,1)");
}

TEST(AddChar, HeightIsStoredAsItsLowSixteenBits) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  // The slot keeps 16 bits, so 0x12345 loses its top digit. The value is chosen so that the loss
  // is visible.
  line.SetCurrentFont(9, kWidth, 0x12345, IdentityTable());
  line.AddChar('a', 0, 1);
  EXPECT_EQ(LineFields::slotHeight(line)[0], 0x2345);
}

TEST(AddChar, WithoutAnyTableStoresBlanks) {
  Harness h("");
  LineBuffer line;
  // Init is called but no font is set, which leaves the translation table null. A byte is then
  // stored as 0x20 and counted as a blank instead of being looked up.
  line.Init(FilterFields::logger(h.f()), FilterFields::doc(h.f()));
  ASSERT_EQ(LineFields::curXlate(line), nullptr);
  ASSERT_EQ(line.AddChar(0xC1, 0, 1), 1);
  EXPECT_EQ(LineFields::chars(line)[0], 0x20);
  EXPECT_EQ(LineFields::blanks(line), 1);
  // A pair without a table still takes its two slots, both blank, which together with the first
  // byte makes three.
  ASSERT_EQ(line.AddChar(0x45, 1, 1), 1);
  ASSERT_EQ(line.AddChar(0x41, 1, 1), 1);
  EXPECT_EQ(Text(line), "   ");
}

TEST(AddChar, ArabicCodePagesOtherThan420AreSingleByte) {
  // 0xB4 is one of the bytes that expand in mode 420, so storing it as a single byte shows that
  // the expansion depends on the mode value.
  for (uint16_t mode : {864, 1008, 1046}) {
    Harness h("");
    LineBuffer& line = FreshLine(h);
    ASSERT_EQ(line.AddChar(0xB4, mode, 1), 1);
    EXPECT_EQ(Text(line), "\xB4") << mode;
  }
}

struct ExpansionCase {
  uint8_t in;
  const char* stored;
};

// The two bytes go into the line as they are, without the table, and both slots share the width of
// one character. The log therefore shows the second byte, 0xE1, with a count of 2. 0xB6 lies
// between the expanding values but is not one of them.
TEST(AddChar, Arabic420LamAlefExpandsToTwoUntranslatedBytes) {
  const ExpansionCase cases[] = {
      {0xB2, "\xC2\xE1"}, {0xB3, "\xC2\xE1"}, {0xB4, "\xC3\xE1"},
      {0xB5, "\xC3\xE1"}, {0xB8, "\xC7\xE1"}, {0xB9, "\xC7\xE1"},
  };
  for (const ExpansionCase& c : cases) {
    Harness h("");
    LineBuffer& line = FreshLine(h);
    ASSERT_EQ(line.AddChar(c.in, 420, 1), 1);
    EXPECT_EQ(Text(line), c.stored) << std::hex << int{c.in};
    EXPECT_EQ(LineFields::lineWidth(line), kWidth) << "one character wide, two slots";
    EXPECT_EQ(LineFields::trailingBlanks(line), 0);
    EXPECT_EQ(h.log(), "\n---- AddChar(\xE1>,2)");
  }
  Harness h("");
  LineBuffer& line = FreshLine(h);
  ASSERT_EQ(line.AddChar(0xB6, 420, 1), 1);
  EXPECT_EQ(Text(line), "\xB6") << "0xB6 is translated as one byte";
}

TEST(AddChar, Arabic420ExpansionNeedsTwoFreeSlots) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  // One slot is left. The expansion must be refused as a whole, since storing only its first byte
  // would split the character over two lines.
  Fill(line, kLineSlots - 1);
  h.Forget();
  EXPECT_EQ(line.AddChar(0xB4, 420, 1), 0);
  EXPECT_EQ(h.log(), "\n---- AddChar(full)");
  EXPECT_EQ(LineFields::count(line), kLineSlots - 1);
  EXPECT_EQ(line.AddChar(0xB6, 420, 1), 1) << "a plain byte still fits";
  EXPECT_EQ(LineFields::count(line), kLineSlots);
}

// --- double-byte pairs ----------------------------------------------------------

TEST(AddChar, PairIsStoredOnItsSecondByteHighByteFirst) {
  Harness h("");
  LineBuffer& line = FreshLine(h, 13);
  // The first byte is kept aside and nothing is added to the count. Its font is already noted in
  // the slot the pair will start in, and its width is added at once, so a finished pair is two
  // widths wide.
  ASSERT_EQ(line.AddChar(0x45, 1, 1), 1);
  EXPECT_EQ(LineFields::count(line), 0) << "the first byte is held";
  EXPECT_EQ(LineFields::lineWidth(line), kWidth) << "but its width counts";
  EXPECT_EQ(LineFields::slotFont(line)[0], 13);
  EXPECT_EQ(h.log(), "\n---- AddChar(E>,0)") << "the first byte's single-byte translation";
  h.Forget();
  ASSERT_EQ(line.AddChar(0x41, 1, 1), 1);
  EXPECT_EQ(LineFields::count(line), 2);
  EXPECT_EQ(LineFields::lineWidth(line), 2 * kWidth);
  // The identity table returns the index it is asked for, so the stored bytes show the index
  // itself.
  EXPECT_EQ(Text(line), std::string("\x04\x01", 2)) << "entry 0x4541 - 0x4140 = 0x0401";
  EXPECT_EQ(h.log(), "\n---- AddChar(A>,2)") << "the second byte as it came in";
}

struct PairCase {
  const char* name;
  int32_t country;
  uint8_t lead;
  uint8_t trail;
  // The table index expected for the pair. It can be read back from the two slots because the
  // identity table returns it unchanged.
  uint16_t index;
};

// Outside Korea the index is the code minus 0x4140 in 16 bits, so 0x4041 wraps to 0xFF01. Country
// 82 has three ranges: above 0x8440 it takes off 0x5D31, above 0x5040 it takes off 0x4583, and
// below that 0x4140. The limits belong to the lower range, so 0x5040 gives 3840 but 0x5041 gives
// 2750.
TEST(AddChar, DoubleByteIndexRanges) {
  const PairCase cases[] = {
      {"double-byte space", 1, 0x40, 0x40, 0},
      {"below the space", 1, 0x00, 0x01, 0},
      {"first code", 1, 0x41, 0x41, 0x0001},
      {"plain range", 1, 0x45, 0x41, 0x0401},
      {"high codes one range elsewhere", 1, 0x84, 0x41, 0x4301},
      {"index wraps below 0x4140", 1, 0x40, 0x41, 0xFF01},
      {"last wrapping code", 1, 0x41, 0x3F, 0xFFFF},
      {"Korean space", 82, 0x40, 0x40, 0},
      {"Korean above 0x8440", 82, 0x84, 0x41, 10000},
      {"Korean 0x8440 is the middle range", 82, 0x84, 0x40, 0x8440 - 0x4583},
      {"Korean above 0x5040", 82, 0x50, 0x41, 2750},
      {"Korean 0x5040 is the low range", 82, 0x50, 0x40, 3840},
      {"Korean low range", 82, 0x45, 0x41, 0x0401},
      {"Korean top code", 82, 0xFF, 0xFF, 0xFFFF - 0x5D31},
  };
  for (const PairCase& c : cases) {
    Harness h("", Options{.country = c.country});
    LineBuffer& line = FreshLine(h);
    ASSERT_EQ(line.AddChar(c.lead, 1, c.country), 1) << c.name;
    ASSERT_EQ(line.AddChar(c.trail, 1, c.country), 1) << c.name;
    ASSERT_EQ(LineFields::count(line), 2) << c.name;
    EXPECT_EQ(LineFields::chars(line)[0] << 8 | LineFields::chars(line)[1], c.index) << c.name;
  }
}

TEST(AddChar, PairsTranslateThroughTheDocumentsDoubleByteTable) {
  // 0x4541 is IBM930's 0x4541 (the full-width "A" area); the table gives its
  // CP932 code, whatever it is, high byte first.
  Harness h("", Options{.country = 81});
  const uint16_t* table = RDX_FNT_GetXlate(FilterFields::doc(h.f()), 300);
  ASSERT_NE(table, nullptr);
  LineBuffer& line = FilterFields::line(h.f());
  line.Clear();
  // The document's own double-byte table becomes the current one, so the pair goes through real
  // conversion data.
  line.SetCurrentFont(13, kWidth, 144, table);
  ASSERT_EQ(line.AddChar(0x42, 1, 81), 1);
  ASSERT_EQ(line.AddChar(0xC1, 1, 81), 1);
  // The bytes 0x42 and 0xC1 form 0x42C1, which is entry 0x0181.
  const uint16_t v = table[0x42C1 - 0x4140];
  EXPECT_EQ(LineFields::chars(line)[0], v >> 8);
  EXPECT_EQ(LineFields::chars(line)[1], v & 0xFF);
  EXPECT_EQ(LineFields::leadBytes(line)[LineFields::chars(line)[0]], 1)
      << "a CP932 double-byte code";
}

TEST(AddChar, SingleByteBetweenPairBytesStartsANewPair) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  line.AddChar(0x45, 1, 1);
  // The single-byte character drops the pending 0x45. If it did not, 0x46 would be taken as the
  // second byte, and every pair after it would be read one byte out of step.
  line.AddChar('a', 0, 1);
  EXPECT_EQ(LineFields::pairCount(line), 0);
  line.AddChar(0x46, 1, 1);
  EXPECT_EQ(LineFields::count(line), 1) << "0x46 is a first byte again";
  line.AddChar(0x41, 1, 1);
  EXPECT_EQ(Text(line), std::string("a\x05\x01", 3));
}

TEST(AddChar, SymbolsBetweenPairBytesKeepThePair) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  line.AddChar(0x45, 1, 1);
  // The blank lands in front of the pair because the pair is stored only once its second byte
  // arrives.
  line.AddSym(0x20);  // the blank before every byte with double-byte spacing
  line.AddChar(0x41, 1, 1);
  EXPECT_EQ(Text(line), std::string(" \x04\x01", 3));
}

TEST(AddChar, PairStateBelongsToEachLine) {
  // Two open files, their pair bytes interleaved: each completes its own pair.
  Harness a("");
  Harness b("");
  LineBuffer& la = FreshLine(a);
  LineBuffer& lb = FreshLine(b);
  // With the pair state shared between buffers, 0x46 would complete the pair begun with 0x45 in
  // the other file.
  la.AddChar(0x45, 1, 1);
  lb.AddChar(0x46, 1, 1);
  la.AddChar(0x41, 1, 1);
  lb.AddChar(0x42, 1, 1);
  EXPECT_EQ(Text(la), std::string("\x04\x01", 2));
  EXPECT_EQ(Text(lb), std::string("\x05\x02", 2));
  // A single-byte character in one file does not reset the other's pair.
  la.AddChar(0x47, 1, 1);
  lb.AddChar('z', 0, 1);
  la.AddChar(0x43, 1, 1);
  EXPECT_EQ(Text(la), std::string("\x04\x01\x06\x03", 4));
}

TEST(AddChar, PairStateSurvivesClear) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  line.AddChar(0x45, 1, 1);
  // A line can be flushed between the two bytes of a pair. The held byte has to outlive Clear so
  // that the pair appears whole on the next line.
  line.Clear();
  line.AddChar(0x41, 1, 1);
  EXPECT_EQ(Text(line), std::string("\x04\x01", 2));
}

// One slot is free in both rounds. A first byte is refused because its pair will need two slots,
// and a second byte because it stores both at once. The refusal must leave the pair state alone,
// since the caller flushes the line and offers the same byte again.
TEST(AddChar, FullLineRefusesAPairByteInEitherRole) {
  for (bool second : {false, true}) {
    Harness h("");
    LineBuffer& line = FreshLine(h);
    if (second) {
      // A first byte at 509 is taken (two slots free); two symbols then
      // leave one slot for its second byte.
      Fill(line, kLineSlots - 3);
      ASSERT_EQ(line.AddChar(0x45, 1, 1), 1);
      line.AddSym('-');
      line.AddSym('-');
    } else {
      Fill(line, kLineSlots - 1);
    }
    ASSERT_EQ(LineFields::count(line), kLineSlots - 1);
    const uint16_t pairBefore = LineFields::pairCount(line);
    h.Forget();
    EXPECT_EQ(line.AddChar(0x41, 1, 1), 0) << second;
    EXPECT_EQ(h.log(), "\n---- AddChar(full)");
    EXPECT_EQ(LineFields::pairCount(line), pairBefore)
        << "the retry takes the byte in the same role";
    EXPECT_EQ(LineFields::count(line), kLineSlots - 1);
    line.Clear();
    ASSERT_EQ(line.AddChar(0x41, 1, 1), 1);
    // As a second byte it completes 0x4541 and fills two slots; as a first byte it is only held.
    EXPECT_EQ(LineFields::count(line), second ? 2 : 0)
        << "after the advance the byte plays its role";
    if (second) {
      EXPECT_EQ(Text(line), std::string("\x04\x01", 2));
    }
  }
}

// --- blanks and symbols ------------------------------------------------------------

TEST(AddChar, BlanksAndTrailingBlanksAreCounted) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  line.AddChar('a', 0, 1);
  line.AddChar(' ', 0, 1);
  line.AddChar(' ', 0, 1);
  EXPECT_EQ(LineFields::blanks(line), 2);
  EXPECT_EQ(LineFields::trailingBlanks(line), 2);
  // A character ends the trailing blanks but leaves the total. Justify needs both numbers: the
  // blanks it can widen are the total less the trailing ones.
  line.AddChar('b', 0, 1);
  EXPECT_EQ(LineFields::blanks(line), 2);
  EXPECT_EQ(LineFields::trailingBlanks(line), 0);
  line.AddChar(' ', 420, 1);
  EXPECT_EQ(LineFields::trailingBlanks(line), 1)
      << "Arabic text counts blanks like single-byte text";
  line.AddChar(0x45, 1, 1);
  EXPECT_EQ(LineFields::trailingBlanks(line), 0) << "a double-byte byte ends the trailing blanks";
  EXPECT_EQ(LineFields::blanks(line), 3);
}

// A run added in one AddPlainRun leaves the line as one AddChar a byte
// does: every run length around the eight-byte steps of its counting and
// the 16-byte stores of its fills, blanks anywhere in it, from anywhere in
// the line up to its last slots (where fewer than eight bytes are left to
// read) and cut short by a full line; Clear then resets the line of any
// length.
TEST(AddPlainRun, LeavesTheLineAsOneAddCharAByte) {
  struct Case {
    const char* pattern;  // repeated to the run's length
    const char* before;   // composed first, one AddChar a byte
  };
  const Case cases[] = {
      {" ", ""},       {"a", ""},         {"a ", "x "},      {" a", "  "},
      {"ab  ", "x"},   {"   a", "xyz  "}, {"a b c d ", " "}, {"abcdefg ", ""},
      {"       a", "x"}, {"ab   cd e", "  "},
  };
  // No byte is flagged here, so a run can end only at its last byte or at a full line.
  static constexpr uint8_t kNoStops[256] = {};
  for (const Case& c : cases) {
    // The positions lie around a step of eight and close to the end of the line, where a run of up
    // to 40 bytes no longer fits.
    for (int first : {0, 1, 7, 8, 9, 100, kLineSlots - 20, kLineSlots - 9, kLineSlots - 7,
                      kLineSlots - 3, kLineSlots - 1}) {
      for (int n = 1; n <= 40; ++n) {
        std::string run;
        for (int k = 0; k < n; ++k) run += c.pattern[k % std::strlen(c.pattern)];
        std::string lead;
        // Builds the text in front of the run by repeating the case's start text, or with a letter
        // when there is none, so the run may follow trailing blanks.
        while (static_cast<int>(lead.size()) < first)
          lead += c.before[0] != '\0' ? c.before[lead.size() % std::strlen(c.before)] : 'q';
        Harness one(""), each("");
        LineBuffer& a = FreshLine(one);
        LineBuffer& b = FreshLine(each);
        Compose(a, lead);
        Compose(b, lead);
        int asked = 0;
        const auto* p = reinterpret_cast<const uint8_t*>(run.data());
        // The returned pointer is the first byte not taken. The callback runs once per character,
        // which the counter checks.
        const uint8_t* stopped = a.AddPlainRun(p, p + run.size(), kNoStops, [&] { ++asked; });
        const int taken = static_cast<int>(stopped - p);
        // The reference line gets only the bytes the run took, so a wrong stop is reported by the
        // length check below and not as a difference in every counter.
        for (int k = 0; k < taken; ++k) b.AddChar(static_cast<uint8_t>(run[k]), 0, 1);
        const std::string where = std::string("\"") + c.pattern + "\" from " +
                                  std::to_string(first) + ", " + std::to_string(n) + " bytes";
        // From slot 503 a run of 40 bytes takes 9, the number of slots left.
        EXPECT_EQ(taken, std::min<int>(n, kLineSlots - first)) << where;
        EXPECT_EQ(asked, taken) << where << ": one query a character";
        EXPECT_EQ(LineFields::count(a), LineFields::count(b)) << where;
        EXPECT_EQ(LineFields::blanks(a), LineFields::blanks(b)) << where;
        EXPECT_EQ(LineFields::trailingBlanks(a), LineFields::trailingBlanks(b)) << where;
        EXPECT_EQ(LineFields::lineWidth(a), LineFields::lineWidth(b)) << where;
        EXPECT_EQ(Text(a), Text(b)) << where;
        const auto slots = static_cast<size_t>(LineFields::count(b));
        // Compares all slots and not just those in use, so a wide store that leaves a different
        // value behind the end of the run is noticed.
        EXPECT_TRUE(std::equal(LineFields::slotFont(a), LineFields::slotFont(a) + kLineSlots,
                               LineFields::slotFont(b)))
            << where << ": slot fonts";
        EXPECT_TRUE(std::equal(LineFields::slotHeight(a), LineFields::slotHeight(a) + kLineSlots,
                               LineFields::slotHeight(b)))
            << where << ": slot heights";
        EXPECT_EQ(slots, static_cast<size_t>(std::min<int>(first + n, kLineSlots))) << where;
        // Clear resets the slots in use, whatever their number.
        a.BeginUS();  // a mark at the end
        a.Clear();
        const uint8_t* chars = LineFields::chars(a);
        const uint16_t* marks = LineFields::marks(a);
        EXPECT_TRUE(std::all_of(chars, chars + kLineSlots, [](uint8_t ch) { return ch == ' '; }))
            << where << ": cleared characters";
        EXPECT_TRUE(std::all_of(marks, marks + kLineSlots + 1, [](uint16_t m) { return m == 0; }))
            << where << ": cleared marks";
      }
    }
  }
}

// A symbol skips the table but takes font, height and width like any other character. A blank
// symbol counts in the total and not as trailing, so it is never trimmed from the end of the line;
// another symbol resets the trailing count, as a letter does.
TEST(AddSym, StoresUntranslatedAndCountsBlanksButNotTrailingOnes) {
  Harness h("");
  LineBuffer& line = FilterFields::line(h.f());
  line.SetCurrentFont(5, 108, 93, FilterFields::ps(h.f()).xlate);
  h.Forget();
  ASSERT_EQ(line.AddSym(0x20), 1);
  EXPECT_EQ(LineFields::blanks(line), 1);
  EXPECT_EQ(LineFields::trailingBlanks(line), 0);
  ASSERT_EQ(line.AddSym(0x55), 1);
  EXPECT_EQ(LineFields::chars(line)[1], 0x55) << "0x55 is not looked up in the table";
  EXPECT_EQ(LineFields::slotFont(line)[1], 5);
  EXPECT_EQ(LineFields::slotHeight(line)[1], 93);
  EXPECT_EQ(LineFields::lineWidth(line), 2 * 108);
  EXPECT_EQ(h.log(), "\n---- AddSym( ,1)\n---- AddSym(U,2)");
  line.AddChar(0x40, 0, 1);  // EBCDIC blank
  line.AddSym(0x20);
  EXPECT_EQ(LineFields::trailingBlanks(line), 1)
      << "a symbol blank leaves the trailing count alone";
  line.AddSym(0x2D);
  EXPECT_EQ(LineFields::trailingBlanks(line), 0) << "any other symbol ends the trailing blanks";
  line.AddChar(0x40, 0, 1);
  line.AddChar(0xC1, 0, 1);
  EXPECT_EQ(LineFields::trailingBlanks(line), 0);
}

// The held byte and the pair count both stay, so the next double-byte byte still completes the
// pair.
TEST(AddSym, DoesNotTouchThePairState) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  line.AddChar(0x45, 1, 1);
  line.AddSym('-');
  EXPECT_EQ(LineFields::pairCount(line), 1);
  EXPECT_EQ(LineFields::pairLead(line), 0x45);
}

TEST(LineBuffer, The512thCharacterIsAcceptedThe513thRefused) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  Fill(line, kLineSlots - 1);
  EXPECT_EQ(line.AddChar('y', 0, 1), 1);
  EXPECT_EQ(LineFields::count(line), kLineSlots);
  h.Forget();
  // A refused character must not add its width, or the line would be justified with more than it
  // holds.
  const int32_t width = LineFields::lineWidth(line);
  EXPECT_EQ(line.AddChar('z', 0, 1), 0);
  EXPECT_EQ(line.AddSym('z'), 0);
  EXPECT_EQ(h.log(), "\n---- AddChar(full)\n---- AddSym(full)");
  EXPECT_EQ(LineFields::count(line), kLineSlots);
  EXPECT_EQ(LineFields::lineWidth(line), width);
  EXPECT_EQ(LineFields::chars(line)[kLineSlots - 1], 'y');
}

// --- marks ---------------------------------------------------------------------------

TEST(SetCurrentFont, MarksAFontChangeOnlyAfterTheFirstCharacter) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  // Nothing is composed yet, so the font simply applies from the start and no mark is needed. A
  // mark here would make a plain line count as mixed.
  line.SetCurrentFont(3, 100, 96, IdentityTable());
  EXPECT_EQ(LineFields::marks(line)[0], 0);
  EXPECT_EQ(LineFields::lineMarks(line), 0);
  EXPECT_EQ(LineFields::curFont(line), 3);
  EXPECT_EQ(LineFields::curWidth(line), 100);
  EXPECT_EQ(LineFields::curHeight(line), 96);
  line.AddChar('a', 0, 1);
  // The mark goes to position 1, the slot of the next character, and the line's summary of marks
  // gets the same bit.
  line.SetCurrentFont(9, 144, 120, IdentityTable());
  EXPECT_EQ(LineFields::marks(line)[1], MARK_FONT);
  EXPECT_EQ(LineFields::lineMarks(line), MARK_FONT);
  line.AddChar('b', 0, 1);
  EXPECT_EQ(LineFields::slotFont(line)[0], 3);
  EXPECT_EQ(LineFields::slotFont(line)[1], 9);
}

struct AttrCase {
  const char* name;
  void (LineBuffer::*op)();
  // Serves both as the number of characters composed and as the index where the mark is expected.
  int before;        // characters on the line first
  uint16_t mark;     // expected at marks[before]
  uint16_t lineMarks;
  uint16_t attrsSet;    // attrs bits set afterwards
  uint16_t attrsClear;  // attrs bits cleared afterwards
};

// On an empty line the Begin operations still mark position 0, while EndUS and EndOS set no mark
// there. They do record their bit in the line's summary and clear the open attribute.
TEST(LineBuffer, AttributeOperationsMarkTheNextPosition) {
  const AttrCase cases[] = {
      {"BeginUS", &LineBuffer::BeginUS, 2, MARK_BUS, MARK_BUS, MARK_BUS, 0},
      {"BeginUS on an empty line", &LineBuffer::BeginUS, 0, MARK_BUS, MARK_BUS, MARK_BUS, 0},
      {"EndUS", &LineBuffer::EndUS, 2, MARK_EUS, MARK_EUS, 0, MARK_BUS},
      {"EndUS on an empty line", &LineBuffer::EndUS, 0, 0, MARK_EUS, 0, MARK_BUS},
      {"BeginOS", &LineBuffer::BeginOS, 1, MARK_BOS, MARK_BOS, MARK_BOS, 0},
      {"EndOS", &LineBuffer::EndOS, 1, MARK_EOS, MARK_EOS, 0, MARK_BOS},
      {"EndOS on an empty line", &LineBuffer::EndOS, 0, 0, MARK_EOS, 0, MARK_BOS},
      {"BeginSUP", &LineBuffer::BeginSUP, 3, MARK_SPS, MARK_SPS, MARK_SPS, 0},
      {"BeginSUB", &LineBuffer::BeginSUB, 0, MARK_SBS, MARK_SBS, MARK_SBS, 0},
  };
  for (const AttrCase& c : cases) {
    Harness h("");
    LineBuffer& line = FreshLine(h);
    // Sets in advance the bits the operation has to clear; otherwise the check for cleared bits
    // would pass without any work being done.
    LineFields::attrs(line) = static_cast<uint16_t>(c.attrsClear);
    Fill(line, c.before);
    h.Forget();
    (line.*c.op)();
    EXPECT_EQ(LineFields::marks(line)[c.before], c.mark) << c.name;
    EXPECT_EQ(LineFields::lineMarks(line), c.lineMarks) << c.name;
    EXPECT_EQ(LineFields::attrs(line) & c.attrsSet, c.attrsSet) << c.name;
    EXPECT_EQ(LineFields::attrs(line) & c.attrsClear, 0) << c.name;
    EXPECT_EQ(h.log(), c.op == &LineBuffer::BeginSUB ? "\n---- BeginSUB" : "") << c.name;
  }
}

TEST(LineBuffer, MarksOnAFullLineBelongToItsEnd) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  // With 512 characters the next position is index 512, the extra mark. Several marks on one
  // position are combined with OR, so none replaces another.
  Fill(line, kLineSlots);
  line.EndUS();
  line.EndOS();
  line.SetCurrentFont(3, 100, 96, IdentityTable());
  line.BeginSUP();
  EXPECT_EQ(LineFields::marks(line)[kLineSlots], MARK_EUS | MARK_EOS | MARK_FONT | MARK_SPS);
  EXPECT_EQ(LineFields::marks(line)[kLineSlots - 1], 0);
  line.WordUS();
  EXPECT_EQ(LineFields::marks(line)[0], MARK_BUS) << "512 letters are one word";
  line.Clear();
  EXPECT_EQ(LineFields::marks(line)[kLineSlots], 0) << "Clear empties the end mark too";
}

struct WordCase {
  const char* text;
  int begin;  // position of MARK_BUS, -1 none
  int end;    // position of MARK_EUS, -1 none
};

// Searches back from the end of the line to the last blank: in "a b  c" that is position 4, so the
// word runs from 5 to 6. If the line ends with a blank or is empty, no mark is set.
TEST(WordUS, UnderscoresTheWordJustComposed) {
  const WordCase cases[] = {
      {"ab cd", 3, 5}, {"abc", 0, 3},  {"abc ", -1, -1}, {"", -1, -1},
      {" ab", 1, 3},   {"a", 0, 1},    {"a b  c", 5, 6},
  };
  for (const WordCase& c : cases) {
    Harness h("");
    LineBuffer& line = FreshLine(h);
    for (const char* p = c.text; *p != '\0'; ++p) line.AddChar(static_cast<uint8_t>(*p), 0, 1);
    const uint16_t attrs = LineFields::attrs(line);
    line.WordUS();
    // Runs through the extra end position too, so a stray mark anywhere on the line fails the
    // test.
    for (int k = 0; k <= kLineSlots; ++k) {
      uint16_t want = 0;
      if (k == c.begin) want |= MARK_BUS;
      if (k == c.end) want |= MARK_EUS;
      ASSERT_EQ(LineFields::marks(line)[k], want) << '"' << c.text << "\" at " << k;
    }
    EXPECT_EQ(LineFields::lineMarks(line), c.begin >= 0 ? (MARK_BUS | MARK_EUS) : 0) << c.text;
    EXPECT_EQ(LineFields::attrs(line), attrs) << "WordUS leaves the open attributes alone";
  }
}

// The mark already placed at position 1 stays even though its bit is gone from both the attributes
// and the summary.
TEST(LineBuffer, SetAttrsReplacesAttrsAndLineMarksButNotMarks) {
  Harness h("");
  LineBuffer& line = FreshLine(h);
  line.AddChar('a', 0, 1);
  line.BeginOS();
  line.SetAttrs(MARK_BUS | MARK_SPS);
  EXPECT_EQ(LineFields::attrs(line), MARK_BUS | MARK_SPS);
  EXPECT_EQ(line.GetAttrs(), MARK_BUS | MARK_SPS);
  EXPECT_EQ(LineFields::lineMarks(line), MARK_BUS | MARK_SPS);
  EXPECT_EQ(LineFields::marks(line)[1], MARK_BOS);
}

// What concerns the text is reset, and what concerns the state of the stream stays: an open
// underscore, the font with its table, and the held first byte all go on in the next line.
TEST(LineBuffer, ClearEmptiesTheLineAndKeepsFontAttributesAndPair) {
  Harness h("");
  LineBuffer& line = FreshLine(h, 5);
  line.AddChar(' ', 0, 1);
  line.BeginUS();
  line.AddChar('a', 0, 1);
  line.AddChar(' ', 0, 1);
  line.AddChar(0x45, 1, 1);
  line.Clear();
  EXPECT_EQ(LineFields::count(line), 0);
  EXPECT_EQ(LineFields::blanks(line), 0);
  EXPECT_EQ(LineFields::trailingBlanks(line), 0);
  EXPECT_EQ(LineFields::lineWidth(line), 0);
  EXPECT_EQ(LineFields::lineMarks(line), 0);
  for (int k = 0; k < kLineSlots; ++k) {
    ASSERT_EQ(LineFields::chars(line)[k], 0x20);
    ASSERT_EQ(LineFields::marks(line)[k], 0);
  }
  EXPECT_EQ(LineFields::attrs(line), MARK_BUS);
  EXPECT_EQ(LineFields::curFont(line), 5);
  EXPECT_EQ(LineFields::curXlate(line), IdentityTable());
  EXPECT_EQ(LineFields::pairCount(line), 1);
}

// --- a run of plain characters ---------------------------------------------

// AddPlainRun leaves the line as one AddPlain a character would: the same
// slots, counters and width. It stops before a flagged byte or at a full
// line, and ends a pair begun only when it added a character.
TEST(AddPlainRun, LeavesTheLineOneAddPlainACharacterLeaves) {
  constexpr uint8_t kStopByte = '|';
  // Indexed by the byte value; a non-zero entry ends the run before that byte.
  uint8_t stops[256] = {};
  stops[kStopByte] = 1;
  struct Case {
    const char* name;
    std::string before;  // composed before the run, in another font
    int filled;          // characters before that
    bool pairBegun;      // a double-byte first byte last before the run
    std::string bytes;
    // The number of bytes the run should take, which is also how often the callback has to run.
    size_t added;
  };
  // The 26-byte case passes three steps of eight with two blanks left over. The nearly full line
  // starts at 509, so three of six letters fit.
  const Case cases[] = {
      {"letters", "ab", 0, false, "cde", 3},
      {"blanks inside and at its end", "x ", 0, false, " a b  ", 6},
      {"blanks only, after trailing blanks", "a  ", 0, false, "   ", 3},
      {"letters after trailing blanks", "a  ", 0, false, "bc", 2},
      {"longer than eight, blanks at a step's edges", "", 0, false, "a b c d e f g h i j k l   ", 26},
      {"stops before a flagged byte", "", 0, false, "ab|cd", 2},
      {"a flagged byte first: nothing, the pair kept", "", 0, true, "|ab", 0},
      {"ends a pair begun", "", 0, true, "ab", 2},
      {"stops at a full line", "", kLineSlots - 3, false, "abcdef", 3},
      {"nothing on a full line", "", kLineSlots, false, "ab", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness run("", Options{.log = false});
    Harness each("", Options{.log = false});
    LineBuffer* lines[] = {&FreshLine(run, 5), &FreshLine(each, 5)};
    for (LineBuffer* line : lines) {
      Fill(*line, c.filled);
      Compose(*line, c.before);
      if (c.pairBegun) {
        ASSERT_EQ(line->AddChar(0x45, 1, 1), 1);
      }
      // Changing the font just before the run makes its slots differ from those already filled, so
      // a run that wrote too early or too late would show.
      line->SetCurrentFont(7, 100, 96, IdentityTable());
    }
    LineBuffer& a = *lines[0];
    LineBuffer& b = *lines[1];
    const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
    size_t calls = 0;
    const uint8_t* stopped = a.AddPlainRun(p, p + c.bytes.size(), stops, [&] { ++calls; });
    // The reference loop states the stop conditions itself: a flagged byte or no free slot. After
    // that, both lines should agree in every field.
    for (size_t k = 0; k < c.bytes.size() && p[k] != kStopByte && b.Count() < kLineSlots; ++k)
      b.AddPlain(p[k]);

    EXPECT_EQ(static_cast<size_t>(stopped - p), c.added);
    EXPECT_EQ(calls, c.added) << "`each` once before every character";
    ASSERT_EQ(LineFields::count(a), LineFields::count(b));
    EXPECT_EQ(Text(a), Text(b));
    for (int k = 0; k < LineFields::count(a); ++k) {
      ASSERT_EQ(LineFields::slotFont(a)[k], LineFields::slotFont(b)[k]) << k;
      ASSERT_EQ(LineFields::slotHeight(a)[k], LineFields::slotHeight(b)[k]) << k;
    }
    EXPECT_EQ(LineFields::blanks(a), LineFields::blanks(b));
    EXPECT_EQ(LineFields::trailingBlanks(a), LineFields::trailingBlanks(b));
    EXPECT_EQ(LineFields::lineWidth(a), LineFields::lineWidth(b));
    // Only an added character ends the pending pair. A run that stops at once must keep it, as the
    // byte that stopped it has not been processed.
    EXPECT_EQ(LineFields::pairCount(a), c.pairBegun && c.added == 0 ? 1 : 0);
    EXPECT_EQ(LineFields::pairCount(b), LineFields::pairCount(a));
  }
}

// --- what a page start carries ---------------------------------------------

// A line saved at a page start comes back on the page's line as it was:
// the open attributes and the marks, a pair begun, the first slots and the
// line's counts. Whatever that line held before is gone.
TEST(Carry, RestoredLineIsTheSavedOne) {
  struct Case {
    const char* name;
    void (*compose)(LineBuffer&);
    // At most the first two slots are carried. The last case composes four characters and still
    // expects 2.
    uint16_t carriedSlots;
  };
  const Case cases[] = {
      {"an underscore and a raised baseline open, no character",
       [](LineBuffer& l) {
         l.BeginUS();
         l.BeginSUP();
       },
       0},
      {"a pair begun", [](LineBuffer& l) { l.AddChar(0x45, 1, 1); }, 0},
      {"a wrapped pair, underscored",
       [](LineBuffer& l) {
         l.BeginUS();
         l.AddChar(0x45, 1, 1);
         l.AddChar(0x46, 1, 1);
       },
       2},
      {"more than the slots carried, blanks among them",
       [](LineBuffer& l) {
         Compose(l, "a");
         l.SetCurrentFont(3, 100, 96, IdentityTable());
         Compose(l, " b ");
         l.BeginOS();
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness from("");
    LineBuffer& saved = FreshLine(from, 5);
    c.compose(saved);
    // Starts from zeroed storage, so the comparisons rest on what SaveCarry wrote.
    PageState ps{};
    saved.SaveCarry(ps);

    Harness to("");
    LineBuffer& line = FreshLine(to, 8);
    Compose(line, "dirty line");
    line.BeginOS();
    // Leaves a different pair pending, together with old text and an open overscore, so that a
    // field RestoreCarry only adds to or skips would differ from the saved line.
    line.AddChar(0x47, 1, 1);
    line.RestoreCarry(ps);

    EXPECT_EQ(LineFields::attrs(line), LineFields::attrs(saved));
    EXPECT_EQ(LineFields::lineMarks(line), LineFields::lineMarks(saved));
    EXPECT_EQ(LineFields::marks(line)[0], LineFields::marks(saved)[0]);
    // Only the mark at position 0 is carried. The last case has a font mark at 1 that must not
    // return, although the line's summary still includes it.
    for (int k = 1; k <= kLineSlots; ++k) ASSERT_EQ(LineFields::marks(line)[k], 0) << k;
    EXPECT_EQ(LineFields::pairCount(line), LineFields::pairCount(saved));
    EXPECT_EQ(LineFields::pairLead(line), LineFields::pairLead(saved));
    ASSERT_EQ(LineFields::count(line), c.carriedSlots);
    for (int k = 0; k < c.carriedSlots; ++k) {
      EXPECT_EQ(LineFields::chars(line)[k], LineFields::chars(saved)[k]) << k;
      EXPECT_EQ(LineFields::slotFont(line)[k], LineFields::slotFont(saved)[k]) << k;
      EXPECT_EQ(LineFields::slotHeight(line)[k], LineFields::slotHeight(saved)[k]) << k;
    }
    for (int k = c.carriedSlots; k < kLineSlots; ++k)
      ASSERT_EQ(LineFields::chars(line)[k], 0x20) << k;
    // The counters and the width are those of the complete saved line, even where fewer slots came
    // along, so they cannot be recomputed from the restored text.
    EXPECT_EQ(LineFields::blanks(line), LineFields::blanks(saved));
    EXPECT_EQ(LineFields::trailingBlanks(line), LineFields::trailingBlanks(saved));
    EXPECT_EQ(LineFields::lineWidth(line), LineFields::lineWidth(saved));
    EXPECT_EQ(LineFields::curFont(line), 8) << "the page's font, not the saved line's";

    // A pair begun is completed on the new page as on the old one.
    if (LineFields::pairCount(saved) % 2 == 1) {
      ASSERT_EQ(saved.AddChar(0x46, 1, 1), 1);
      ASSERT_EQ(line.AddChar(0x46, 1, 1), 1);
      EXPECT_EQ(Text(line), Text(saved));
    }
  }
}

}  // namespace
