// Code page tables, lead-byte flags, case-blind comparison and the viewer's
// text conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <ostream>
#include <vector>
#include <string>
#include <string_view>

#include "host/rdx.h"
#include "viewer/docbuilder/codepages.h"
#include "viewer/docbuilder/document.h"
#include "viewer/docbuilder/iconv_util.h"

namespace {

// The interface takes unsigned bytes. The pointer is the literal's own, so it stays valid for the
// whole run.
const uint8_t* U8(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// The document is gone when this returns, while its callers go on reading the table. The tests
// therefore count on a table outliving the document that asked for it.
const uint16_t* Table(uint16_t cpgid, int32_t country) {
  rdx::Document doc;
  // The country comes first, since it helps choose the output encoding the table translates into.
  doc.SetCountry(country);
  return RDX_FNT_GetXlate(doc.handle(), cpgid);
}

// ---- single-byte tables

struct ByteCase {
  const char* name;
  uint16_t cpgid;
  int32_t country;
  // The index into the table: the byte as it stands in the EBCDIC text.
  uint8_t ebcdic;
  uint16_t out;      // entry in the output encoding
  const char* utf8;  // what that byte shows
};

// Each row follows one byte through its table. In Latin37EAcute byte 0x51 gives 0xE9, é in CP1252;
// in NoCodeInTaiwanIsBlank the same byte gives 0x20, because CP950 has no code for é. Several
// bytes may share one code: the initial and the isolated form of an Arabic letter, 0x59 and 0x58,
// both give 0xC8. Code pages 0 and 999 must act as 37.
const ByteCase kByteCases[] = {
    {"Latin37Letter", 37, 1, 0xC1, 0x41, "A"},
    {"Latin37Cent", 37, 1, 0x4A, 0xA2, "\u00a2"},
    {"Latin37EAcute", 37, 1, 0x51, 0xE9, "\u00e9"},
    {"German273AUmlaut", 273, 1, 0x4A, 0xC4, "\u00c4"},
    {"Euro1140", 1140, 1, 0x9F, 0x80, "\u20ac"},
    {"Greek875Alpha", 875, 1, 0x41, 0xC1, "\u0391"},
    {"Greek423Alpha", 423, 1, 0x41, 0xC1, "\u0391"},
    {"Hebrew424Alef", 424, 1, 0x41, 0xE0, "\u05d0"},
    {"Arabic420Beh", 420, 1, 0x58, 0xC8, "\u0628"},
    {"Arabic420InitialBehFolds", 420, 1, 0x59, 0xC8, "\u0628"},
    {"Latin2870TCedilla", 870, 1, 0x44, 0xFE, "\u0163"},
    {"Cyrillic1025Dje", 1025, 1, 0x59, 0x80, "\u0402"},
    {"Turkish1026GBreve", 1026, 1, 0x5A, 0xD0, "\u011e"},
    {"Katakana290HalfwidthA", 290, 81, 0x81, 0xB1, "\uff71"},
    {"Katakana290OutsideJapan", 290, 1, 0x81, 0xB1, "\uff71"},
    {"Mixed930IsSingleByte290", 930, 81, 0x81, 0xB1, "\uff71"},
    {"Yen290OnBackslashByte", 290, 81, 0x5B, 0x5C, "\\"},
    {"Japanese1027LowerA", 1027, 81, 0x81, 0x61, "a"},
    {"Korean833Letter", 833, 82, 0xC1, 0x41, "A"},
    {"Chinese836Letter", 836, 86, 0xC1, 0x41, "A"},
    {"Mixed937Is37", 937, 88, 0xC1, 0x41, "A"},
    {"NoCodeInTaiwanIsBlank", 37, 88, 0x51, 0x20, " "},
    {"ControlIsBlank", 37, 1, 0x15, 0x20, " "},
    {"NulIsBlank", 37, 1, 0x00, 0x20, " "},
    {"UnknownCodePageIs37", 999, 1, 0x4A, 0xA2, "\u00a2"},
    {"ZeroCodePageIs37", 0, 1, 0xC1, 0x41, "A"},
    // A row per script of the code pages beyond the ones above.
    {"Latin2_1153SCaron", 1153, 1, 0xBC, 0x8A, "\u0160"},
    {"Latin275ATilde", 275, 1, 0x7C, 0xC3, "\u00c3"},
    {"Estonian1122AGraveKeptInCp1252", 1122, 1, 0x44, 0xE0, "\u00e0"},
    {"Cyrillic1154Euro", 1154, 1, 0xE1, 0x88, "\u20ac"},
    {"Ukrainian1123GheUpturn", 1123, 1, 0x62, 0xA5, "\u0490"},
    {"Cyrillic880Ya", 880, 1, 0xDD, 0xDF, "\u042f"},
    {"Cyrillic1154InJapanIsBlank", 1154, 81, 0xEC, 0x20, " "},
    {"Kazakh1166QaInRk1048", 1166, 1, 0x48, 0x9D, "\u049b"},
    {"Baltic1112EDot", 1112, 1, 0x53, 0xEB, "\u0117"},
    {"Thai1160KoKai", 1160, 1, 0x42, 0xA1, "\u0e01"},
    {"Thai9030KhoKhai", 9030, 1, 0x43, 0xA2, "\u0e02"},
    {"Thai838ReadAs9030", 838, 1, 0x43, 0xA2, "\u0e02"},
    {"Vietnamese1130UHorn", 1130, 1, 0xCD, 0xFD, "\u01b0"},
    {"Vietnamese1164CombiningGrave", 1164, 1, 0x8E, 0xCC, "\u0300"},
    {"Turkish1155GBreve", 1155, 1, 0x5A, 0xD0, "\u011e"},
    {"Turkish905SCedilla", 905, 1, 0x7C, 0xDE, "\u015e"},
    {"Greek4971Euro", 4971, 1, 0xFC, 0x80, "\u20ac"},
    {"Hebrew12712Alef", 12712, 1, 0x41, 0xE0, "\u05d0"},
    {"Hebrew803Bet", 803, 1, 0x81, 0xE1, "\u05d1"},
    {"Hebrew4899Sheqel", 4899, 1, 0x9E, 0xA4, "\u20aa"},
    {"Arabic16804InitialBehFolds", 16804, 1, 0x59, 0xC8, "\u0628"},
    {"Arabic4517IsolatedBehFolds", 4517, 1, 0x58, 0xC8, "\u0628"},
    {"Farsi1097InitialPehFolds", 1097, 1, 0x62, 0x81, "\u067e"},
    {"Farsi1097DigitFourIsAscii", 1097, 1, 0xEF, 0x34, "4"},
    {"Farsi1097YehAsArabicYeh", 1097, 1, 0xDD, 0xED, "\u064a"},
    {"Urdu918Peh", 918, 1, 0x52, 0x81, "\u067e"},
    {"Lao1132KoInIbm1133", 1132, 1, 0x42, 0xA1, "\u0e81"},
    {"Devanagari1137KaSynthetic", 1137, 1, 0x63, 0x94, "\u0915"},
    {"Devanagari1137LetterKeepsAscii", 1137, 1, 0xC1, 0x41, "A"},
};

// Keeps a failing row readable: its name is printed and not the memory of the struct.
void PrintTo(const ByteCase& c, std::ostream* os) { *os << c.name; }

// The fixture has no state of its own; it exists to give the rows their type and the suite its
// name.
class SingleByteTable : public ::testing::TestWithParam<ByteCase> {};

TEST_P(SingleByteTable, TranslatesIntoOutputEncoding) {
  const ByteCase& c = GetParam();
  const uint16_t* t = Table(c.cpgid, c.country);
  EXPECT_EQ(t[c.ebcdic], c.out);
  // A byte's entry in a single-byte table fits in eight bits, so the cast loses nothing.
  const std::string byte(1, static_cast<char>(t[c.ebcdic]));
  // The table's own result is decoded, which checks that the viewer's decoding picks the same
  // output encoding for this code page and country as the table was built for.
  EXPECT_EQ(rdx::DecodeToUtf8(byte, c.cpgid, c.country), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(CodePages, SingleByteTable, ::testing::ValuesIn(kByteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- double-byte tables

struct PairCase {
  // One EBCDIC pair and the two-byte code it must become.
  const char* name;
  uint16_t cpgid;
  int32_t country;
  uint16_t index;  // as the filter computes it from the EBCDIC pair
  // The lead byte is the high byte: 0x88EA is 88 followed by EA.
  uint16_t out;
  const char* utf8;
};

// The index is the pair less the base of its layout. The plain base is 0x4140, so 0x4541 lands at
// 0x0401. Under country 82, code page 834 uses a base for each kind: the Hangul pair 0x8861 less
// 0x5D31 is 0x2B30, the Hanja pair 0x5041 less 0x4583 is 0x0ABE, and symbols keep 0x4140. Outside
// Korea the same 0x8861 is found at 0x4721 by the plain base, with the same output code.
const PairCase kPairCases[] = {
    {"Japanese300", 300, 81, 0x4541 - 0x4140, 0x88EA, "\u4e00"},
    {"KoreanHangul834", 834, 82, 0x8861 - 0x5D31, 0xB0A1, "\uac00"},
    {"KoreanHanja834", 834, 82, 0x5041 - 0x4583, 0xCAA1, "\u4f3d"},
    {"KoreanSymbol834", 834, 82, 0x4142 - 0x4140, 0xA1A3, "\u3002"},
    {"KoreanPlainLayoutOutsideKorea", 834, 1, 0x8861 - 0x4140, 0xB0A1, "\uac00"},
    {"Traditional835", 835, 88, 0x4C84 - 0x4140, 0xA4A4, "\u4e2d"},
    {"Simplified837", 837, 86, 0x5BCF - 0x4140, 0xD6D0, "\u4e2d"},
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class DoubleByteTable : public ::testing::TestWithParam<PairCase> {};

TEST_P(DoubleByteTable, PairLandsAtTheFiltersIndex) {
  const PairCase& c = GetParam();
  const uint16_t* t = Table(c.cpgid, c.country);
  EXPECT_EQ(t[c.index], c.out);
  // Written high byte first, the order in which the two bytes stand in text; swapped, they would
  // decode to something else.
  const std::string pair{static_cast<char>(c.out >> 8), static_cast<char>(c.out & 0xFF)};
  EXPECT_EQ(rdx::DecodeToUtf8(pair, c.cpgid, c.country), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(CodePages, DoubleByteTable, ::testing::ValuesIn(kPairCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SubstituteCase {
  // A table is chosen by code page and country together: 834 appears below under both 82 and 1.
  uint16_t cpgid;
  int32_t country;
  uint16_t substitute;
};

// Every index is readable; the last (the wrapped index of code 0x413F, or a
// byte pair in a single-byte table) holds the substitute, and so does entry
// 0 of a double-byte table: the double-byte space.
TEST(Tables, EveryIndexReadableAndLastHoldsSubstitute) {
  // A single-byte table answers 0x2020, two blanks, where a pair is looked up. A double-byte table
  // answers the full-width space of its output encoding: 0x8140 in CP932, 0xA1A1 in CP949 and
  // CP936, 0xA140 in CP950.
  const SubstituteCase cases[] = {
      {37, 1, 0x2020},    {875, 1, 0x2020},   {424, 1, 0x2020},   {420, 1, 0x2020},
      {870, 1, 0x2020},   {1025, 1, 0x2020},  {1026, 1, 0x2020},  {290, 81, 0x2020},
      {1027, 81, 0x2020}, {833, 82, 0x2020},  {836, 86, 0x2020},  {37, 88, 0x2020},
      {300, 81, 0x8140},  {834, 82, 0xA1A1},  {835, 88, 0xA140},  {837, 86, 0xA1A1},
      {834, 1, 0xA1A1},
  };
  for (const SubstituteCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "cpgid " << c.cpgid << " country " << c.country);
    const uint16_t* t = Table(c.cpgid, c.country);
    uint32_t blanks = 0;
    // Reading the whole table also shows that each of its entries can be reached; a comparison
    // that holds adds one.
    for (int k = 0; k < kRdxXlateEntries; ++k) blanks += t[k] == c.substitute;
    EXPECT_EQ(t[65535], c.substitute);
    EXPECT_EQ(t[65281], c.substitute);
    if (c.substitute == 0x2020) {
      // Exactly 65280 entries hold the substitute, so a byte without a character has to be stored
      // as 0x20 and not as 0x2020. Otherwise the count would come out higher.
      EXPECT_EQ(blanks, 65536u - 256);  // every pair index, no byte
    } else {
      EXPECT_EQ(t[0], c.substitute);
      // The bounds are 32768 and 61536: more than half of the pair codes have no character, yet
      // over 4000 entries must hold one. An empty table fails the second bound and one filled
      // throughout fails the first.
      EXPECT_GT(blanks, 65536u / 2);
      EXPECT_LT(blanks, 65536u - 4000);  // thousands of characters
    }
  }
}

// FNV-1a over a table's entries, low byte first.
uint32_t TableHash(const uint16_t* t) {
  // The FNV-1a start value; 16777619 below is its prime. The arithmetic is unsigned, so it wraps
  // modulo 2^32 by definition.
  uint32_t h = 2166136261u;
  for (int k = 0; k < kRdxXlateEntries; ++k) {
    // The entry is split by value and not read from memory as bytes, so the hash is the same
    // whatever the byte order of the machine.
    h = (h ^ (t[k] & 0xFF)) * 16777619u;
    h = (h ^ (t[k] >> 8)) * 16777619u;
  }
  return h;
}

// The filter writes these tables' bytes and its journal shows them, so the
// tables of these code pages never change: journals are compared across
// builds. A row per code page, a hash per country.
TEST(Tables, PinnedForTheCodePagesJournalsHold) {
  // The order of these countries is the order of the hashes in each row below; moving one means
  // moving its column in all rows.
  constexpr int32_t kCountries[] = {1, 81, 82, 86, 88};
  // Equal hashes show tables that must have the same contents. Rows 0, 37, 937 and 1371 agree
  // throughout, and so do 290, 930, 5026 and 1390. Row 1140 differs from 37 only for countries 1
  // and 86; for country 1 the euro at 0x9F, code 0x80, is one such difference. A failing hash says
  // that a table changed but not at which entry.
  const struct {
    uint16_t cpgid;
    uint32_t hash[5];
  } pinned[] = {
    {0, {0xbff3abaa, 0x6fa20e26, 0xa5d9f4ea, 0xa5d9f4ea, 0xa5d9f4ea}},
    {37, {0xbff3abaa, 0x6fa20e26, 0xa5d9f4ea, 0xa5d9f4ea, 0xa5d9f4ea}},
    {273, {0xf91ea6d2, 0x65d8d006, 0xab808a7a, 0xab808a7a, 0xab808a7a}},
    {277, {0x349c28ea, 0xef7f21ee, 0xfb677312, 0xfb677312, 0xfb677312}},
    {278, {0x0643de7a, 0xc9f17fe6, 0xed1151ca, 0xed1151ca, 0xed1151ca}},
    {280, {0x614402c2, 0xad55266e, 0x60f60512, 0x60f60512, 0x60f60512}},
    {284, {0x7784dfd2, 0x5bae43d6, 0x75fe081a, 0x75fe081a, 0x75fe081a}},
    {285, {0xad973e8d, 0xc0cd54b0, 0xf7e4eebc, 0xf7e4eebc, 0xf7e4eebc}},
    {297, {0x3ae3846a, 0xf161ae76, 0xac159d9a, 0xac159d9a, 0xac159d9a}},
    {500, {0x1e11951a, 0xf678af56, 0xf01bdf0a, 0xf01bdf0a, 0xf01bdf0a}},
    {871, {0x1676cfea, 0xada1da06, 0x0a662d7a, 0x0a662d7a, 0x0a662d7a}},
    {1047, {0x79138cfa, 0x43b675ee, 0xcac86202, 0xcac86202, 0xcac86202}},
    {1140, {0x2941acae, 0x6fa20e26, 0xa5d9f4ea, 0x5fe1f48a, 0xa5d9f4ea}},
    {1141, {0x99713d96, 0x65d8d006, 0xab808a7a, 0xb61d071a, 0xab808a7a}},
    {1142, {0x34595d8e, 0xef7f21ee, 0xfb677312, 0xb12b7932, 0xfb677312}},
    {1143, {0x9f770706, 0x0e2f7546, 0x252230ea, 0xb2e2a2ca, 0x252230ea}},
    {1144, {0x6b17cdc6, 0xad55266e, 0x60f60512, 0x067e6132, 0x60f60512}},
    {1145, {0xa8fe43d6, 0x5bae43d6, 0x75fe081a, 0xf1ac553a, 0x75fe081a}},
    {1146, {0x80abff7e, 0x7db3205e, 0xd26e7012, 0x2ed6ba72, 0xd26e7012}},
    {1147, {0x7e9ad7ee, 0xf161ae76, 0xac159d9a, 0xd348627a, 0xac159d9a}},
    {1148, {0x1f4c751e, 0xf678af56, 0xf01bdf0a, 0x3e82ceea, 0xf01bdf0a}},
    {1149, {0x3651b22e, 0xada1da06, 0x0a662d7a, 0x9da00c9a, 0x0a662d7a}},
    {875, {0xfd74e75a, 0x2ce27d76, 0x2ce27d76, 0x2ce27d76, 0x2ce27d76}},
    {423, {0xaf1588b1, 0xf623f909, 0xf623f909, 0xf623f909, 0xf623f909}},
    {424, {0x349c7ea2, 0x6fa20e26, 0xa5d9f4ea, 0xa5d9f4ea, 0xa5d9f4ea}},
    {420, {0x48a6b81b, 0x9ad27d1f, 0x9ad27d1f, 0x9ad27d1f, 0x9ad27d1f}},
    {870, {0xf1a61d82, 0xfe4e78ba, 0xfe4e78ba, 0xfe4e78ba, 0xfe4e78ba}},
    {1025, {0xef95000d, 0xfe4e78ba, 0xfe4e78ba, 0xfe4e78ba, 0xfe4e78ba}},
    {1026, {0xa12bd0d2, 0x2c251b8e, 0x195b9092, 0x195b9092, 0x195b9092}},
    {290, {0x1d02edc0, 0x1d02edc0, 0x3da11724, 0x3da11724, 0x3da11724}},
    {1027, {0xbe43a4b8, 0xbe43a4b8, 0x5b4c7a0c, 0x5b4c7a0c, 0x5b4c7a0c}},
    {833, {0xe9590630, 0xc903a3fc, 0xe9590630, 0xc903a3fc, 0xc903a3fc}},
    {836, {0x3e802f04, 0xc60c48c8, 0x3e802f04, 0x3e802f04, 0x3e802f04}},
    {300, {0x05969724, 0x05969724, 0x6785f0ee, 0xc08e4358, 0xeb41f080}},
    {834, {0xfca4bc5a, 0x1f7bec81, 0x877c0b7e, 0x2bc0e6c9, 0x80b17567}},
    {835, {0xb66bb44f, 0xdac6f282, 0x1ae6b146, 0x22ed2341, 0xb66bb44f}},
    {837, {0x536a011b, 0xc8acb61a, 0xdc6c8362, 0x536a011b, 0xb932ace2}},
    {930, {0x1d02edc0, 0x1d02edc0, 0x3da11724, 0x3da11724, 0x3da11724}},
    {5026, {0x1d02edc0, 0x1d02edc0, 0x3da11724, 0x3da11724, 0x3da11724}},
    {1390, {0x1d02edc0, 0x1d02edc0, 0x3da11724, 0x3da11724, 0x3da11724}},
    {939, {0xbe43a4b8, 0xbe43a4b8, 0x5b4c7a0c, 0x5b4c7a0c, 0x5b4c7a0c}},
    {5035, {0xbe43a4b8, 0xbe43a4b8, 0x5b4c7a0c, 0x5b4c7a0c, 0x5b4c7a0c}},
    {1399, {0xbe43a4b8, 0xbe43a4b8, 0x5b4c7a0c, 0x5b4c7a0c, 0x5b4c7a0c}},
    {933, {0xe9590630, 0xc903a3fc, 0xe9590630, 0xc903a3fc, 0xc903a3fc}},
    {1364, {0xe9590630, 0xc903a3fc, 0xe9590630, 0xc903a3fc, 0xc903a3fc}},
    {935, {0x3e802f04, 0xc60c48c8, 0x3e802f04, 0x3e802f04, 0x3e802f04}},
    {1388, {0x3e802f04, 0xc60c48c8, 0x3e802f04, 0x3e802f04, 0x3e802f04}},
    {937, {0xbff3abaa, 0x6fa20e26, 0xa5d9f4ea, 0xa5d9f4ea, 0xa5d9f4ea}},
    {1371, {0xbff3abaa, 0x6fa20e26, 0xa5d9f4ea, 0xa5d9f4ea, 0xa5d9f4ea}},
  };
  for (const auto& p : pinned) {
    // Five is the number of countries and of hashes in a row, and c indexes both.
    for (int c = 0; c < 5; ++c) {
      EXPECT_EQ(TableHash(Table(p.cpgid, kCountries[c])), p.hash[c])
          << "cpgid " << p.cpgid << " country " << kCountries[c];
    }
  }
}

TEST(Tables, BuiltOncePerCodePageAndEncoding) {
  // Addresses are compared here, not contents: two calls through two documents must hand back the
  // very same table.
  EXPECT_EQ(Table(37, 1), Table(37, 1));
  EXPECT_EQ(Table(0, 1), Table(37, 1));
  // A mixed page shares the table of its single-byte half, 290 for 1390, and does not get a copy.
  EXPECT_EQ(Table(1390, 81), Table(290, 81));
  EXPECT_NE(Table(37, 1), Table(37, 88));  // another output encoding
  EXPECT_NE(Table(37, 1), Table(500, 1));
  EXPECT_NE(Table(834, 82), Table(834, 1));  // the Korean index layout is country 82's
  EXPECT_EQ(Table(1252, 1), Table(37, 1));    // unknown: 37
  EXPECT_EQ(Table(65535, 1), Table(37, 1));
}

// Under country 1 the code page decides: 875 goes to CP1253 and 1390 to CP932. Under 82, 86 and 88
// the country's double-byte encoding wins even for Latin pages such as 37 and 500.
TEST(Tables, OutputEncodingFollowsCountry) {
  EXPECT_STREQ(rdx::OutputEncoding(37, 1), "CP1252");
  EXPECT_STREQ(rdx::OutputEncoding(875, 1), "CP1253");
  EXPECT_STREQ(rdx::OutputEncoding(1390, 1), "CP932");
  EXPECT_STREQ(rdx::OutputEncoding(835, 1), "CP950");
  EXPECT_STREQ(rdx::OutputEncoding(37, 88), "CP950");
  EXPECT_STREQ(rdx::OutputEncoding(37, 82), "CP949");
  EXPECT_STREQ(rdx::OutputEncoding(500, 86), "CP936");
}

// ---- the catalogue

TEST(Catalogue, AscendingAndAgreesWithTheLookups) {
  const std::span<const rdx::CodePageInfo> catalogue = rdx::CodePageCatalogue();
  // Without this an empty catalogue would pass, as the loop would check nothing.
  ASSERT_FALSE(catalogue.empty());
  for (size_t k = 0; k < catalogue.size(); ++k) {
    const rdx::CodePageInfo& c = catalogue[k];
    SCOPED_TRACE(c.number);
    if (k > 0) {
      // Strictly less, so a number listed twice fails as well as one out of order.
      EXPECT_LT(catalogue[k - 1].number, c.number);
    }
    EXPECT_TRUE(rdx::IsKnownCodePage(c.number));
    // Country 1 is asked because the catalogue's output is the code page's own choice, which a
    // double-byte country would override.
    EXPECT_STREQ(rdx::OutputEncodingName(c.number, 1), c.output);
    EXPECT_EQ(rdx::IsDoubleByteCodePage(c.number), c.doubleByte);
    // Only a mixed page tells a country: 930 gives 81, while its halves 290 and 300 give 0.
    EXPECT_EQ(rdx::CountryOfCodePage(c.number) != 0, c.mixed);
  }
}

// A new glibc with another EBCDIC converter fails here until the catalogue
// decides on it.
TEST(Catalogue, HoldsEveryEbcdicConverterOfGlibc) {
  // The counter is wider than 16 bits, so that it can pass 0xFFFF and end the loop.
  for (uint32_t n = 1; n <= 0xFFFF; ++n) {
    char name[12];
    // At least three digits, which gives the names iconv uses: IBM037, but also IBM1140. The
    // longest, IBM65535, takes 9 of the 12 bytes with its closing zero.
    std::snprintf(name, sizeof name, "IBM%03u", n);
    rdx::Converter conv("UTF-32LE", name);
    if (!conv.ok()) continue;
    // A page is taken for EBCDIC when F0 to F9 are the digits 0 to 9 and 0x40 is the blank. An
    // ASCII-based page such as IBM850 has its digits at 0x30 and drops out, so the catalogue need
    // not know it.
    bool ebcdic = true;
    for (uint8_t b = 0xF0; b <= 0xF9; ++b)
      ebcdic &= rdx::DecodeOne(conv, &b, 1) == U'0' + (b - 0xF0);
    const uint8_t space = 0x40;
    // The check runs one way only: a converter must have its catalogue entry. That each entry has
    // its converter is checked by EveryEntryTranslatesLettersOfItsScript.
    if (ebcdic && rdx::DecodeOne(conv, &space, 1) == U' ') {
      EXPECT_TRUE(rdx::IsKnownCodePage(static_cast<uint16_t>(n))) << name;
    }
  }
}

// Characters of each script. Every entry must show those its converter
// has in its width (a byte; a pair for the double-byte halves), and have
// at least one.
struct ScriptLetters {
  // Must equal the catalogue's script text exactly, as it is the key the rows are looked up by.
  const char* script;
  // Ends at the zero code point that closes the literal.
  const char32_t* letters;
};

// A row may hold letters that not all pages of its script have, such as the euro sign; those are
// skipped for the pages that lack them. The rows for mixed scripts hold letters of both widths, so
// that one row serves both halves: in Korean, A is for the single-byte page and 가 for the
// double-byte one.
const ScriptLetters kScriptLetters[] = {
    {"Latin-1", U"A\u00c4\u00e9\u20ac"},
    {"Latin-2", U"\u0160\u0159\u0141\u20ac"},
    {"Estonian", U"\u00f5\u0160\u20ac"},
    {"Baltic", U"\u0117\u0104\u20ac"},
    {"Turkish", U"\u011e\u0131\u015e\u20ac"},
    {"Cyrillic", U"\u0416\u042f\u0490\u20ac"},
    {"Kazakh", U"\u049b\u04d8"},
    {"Greek", U"\u03a9\u03ac\u20ac"},
    {"Hebrew", U"\u05d0\u05d1\u20aa"},
    {"Arabic", U"\u0628\u0645"},
    {"Farsi", U"\u067e\u06a9\u0628"},
    {"Urdu", U"\u067e\u0628"},
    {"Thai", U"\u0e01\u0e02\u0e3f"},
    {"Lao", U"\u0e81\u0e82"},
    {"Vietnamese", U"\u01b0\u0110"},
    {"Devanagari", U"\u0915\u0905"},
    {"Katakana", U"\uff71"},
    {"Japanese Katakana", U"\uff71A"},
    {"Japanese Latin", U"aA"},
    {"Japanese", U"\u65e5\u672c"},
    {"Korean", U"A\uac00"},
    {"Simplified Chinese", U"A\u4e2d"},
    {"Traditional Chinese", U"A\u4e2d"},
};

TEST(Catalogue, EveryEntryTranslatesLettersOfItsScript) {
  for (const rdx::CodePageInfo& c : rdx::CodePageCatalogue()) {
    SCOPED_TRACE(testing::Message() << c.number << " " << c.script);
    const ScriptLetters* row = nullptr;
    for (const ScriptLetters& s : kScriptLetters)
      if (std::string_view(s.script) == c.script) row = &s;
    // An ASSERT, because row is dereferenced below. A script new to the catalogue stops the test
    // here until it has a row.
    ASSERT_NE(row, nullptr) << "no letters for the script";
    const uint16_t* t = Table(c.number, 1);
    // The table and the decoder are both asked for country 1. If they differed, the table's codes
    // would be read in the wrong encoding.
    const rdx::Decoder& dec = rdx::DecoderFor(rdx::OutputEncodingName(c.number, 1));
    // The test goes in a circle: iconv turns a letter into EBCDIC, the table turns that into the
    // output code, and the decoder must show the letter again.
    rdx::Converter toEbcdic(c.iconvName, "UTF-32LE");
    ASSERT_TRUE(toEbcdic.ok());
    int shown = 0;
    for (const char32_t* l = row->letters; *l != 0; ++l) {
      uint8_t e[8];
      // The length tells the width: one byte for a single-byte character, four for a pair, which
      // comes wrapped in shifts as 0E, high, low, 0F.
      const int n = rdx::EncodeOne(toEbcdic, *l, e, sizeof e);
      char32_t shows;
      if (!c.doubleByte && n == 1) {
        shows = dec.single[t[e[0]]];
      } else if (c.doubleByte && n == 4 && e[0] == 0x0E && e[3] == 0x0F) {
        // The plain base 0x4140 is right for Korean too, because the table was asked for under
        // country 1: the pair 0x8861 is read at 0x4721, as in KoreanPlainLayoutOutsideKorea.
        shows = dec.pairs[t[(e[1] << 8 | e[2]) - 0x4140]];
      } else {
        continue;  // not on this page, or not in its width
      }
      // The unary plus makes plain integers of the code points, so that they print as hex numbers.
      EXPECT_EQ(shows, *l) << std::hex << "U+" << +*l << " shows U+" << +shows;
      ++shown;
    }
    // Letters that are skipped pass silently, so a page on which none could be tried has to fail
    // here.
    EXPECT_GT(shown, 0);
  }
}

TEST(Catalogue, KnownCodePages) {
  // Code page 0 counts as known. Table reads both 0 and an unknown number as 37, so this call is
  // what tells the two apart.
  for (uint16_t cpgid : {0, 37, 838, 1137, 1390, 5026, 16804})
    EXPECT_TRUE(rdx::IsKnownCodePage(cpgid)) << cpgid;
  // 850 and 1252 are real code pages but ASCII-based, so they are no more known here than 999.
  for (uint16_t cpgid : {1, 999, 850, 1252, 1159, 65535})
    EXPECT_FALSE(rdx::IsKnownCodePage(cpgid)) << cpgid;
}

// Zero stands for no country. The halves 290, 300 and 834 give it too, although their scripts
// would suggest one: only a mixed page decides.
TEST(Catalogue, CountryOfMixedCodePages) {
  const struct {
    uint16_t cpgid;
    int32_t country;
  } cases[] = {
      {930, 81}, {939, 81}, {1390, 81}, {1399, 81}, {5026, 81}, {5035, 81},
      {933, 82}, {1364, 82}, {935, 86}, {1388, 86}, {937, 88},  {1371, 88},
      {290, 0},  {300, 0},   {834, 0},  {37, 0},    {0, 0},     {65535, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(rdx::CountryOfCodePage(c.cpgid), c.country) << c.cpgid;
}

// Where no Windows code page serves, the output encoding is single-byte and
// ASCII-based, and holds every character of the EBCDIC page on a byte of
// its own: each character comes back, ASCII on its own byte.
TEST(AsciiBasedOutput, KeepsEveryCharacterOfTheCodePage) {
  // The two pages whose output encoding is not a Windows code page: Lao and Devanagari.
  for (uint16_t cpgid : {1132, 1137}) {
    SCOPED_TRACE(cpgid);
    const uint16_t* t = Table(cpgid, 1);
    const rdx::Decoder& dec = rdx::DecoderFor(rdx::OutputEncodingName(cpgid, 1));
    const std::string source = "IBM" + std::to_string(cpgid);
    rdx::Converter fromEbcdic("UTF-32LE", source.c_str());
    int characters = 0;
    for (unsigned b = 0; b < 256; ++b) {
      const uint8_t byte = static_cast<uint8_t>(b);
      // iconv's own reading of the EBCDIC byte is the yardstick for what the table and the decoder
      // give back.
      const char32_t ch = rdx::DecodeOne(fromEbcdic, &byte, 1);
      // Controls are left out because the table turns them into blanks, so they could not come
      // back.
      if (ch == rdx::kNoChar || ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) continue;
      ++characters;
      if (ch < 0x80) {
        // ASCII must keep its value and not merely survive: 0xC1 is A and has to give 0x41.
        EXPECT_EQ(t[b], ch) << std::hex << b;
      }
      // If two characters shared an output byte, the decoder could give back only one of them, so
      // this also proves that each has a byte of its own.
      EXPECT_EQ(dec.single[t[b]], ch) << std::hex << b;
    }
    // Guards against a converter that knows hardly any byte, with which the loop would skip nearly
    // everything and pass.
    EXPECT_GT(characters, 160);
  }
}

// ---- lead bytes

TEST(DbcsType, JapaneseLeadBytesWithSignedMirror) {
  rdx::Document doc;
  doc.SetCountry(81);
  // The table is indexed by 128 plus the byte, so a char works as index whether it is signed or
  // not. Byte 0x81 as unsigned is entry 257; as a signed char it is -127, entry 1. The first 128
  // entries must therefore repeat those of bytes 0x80 to 0xFF.
  const int32_t* t = RDX_GetDbcsType(doc.handle());
  EXPECT_EQ(t[128 + 0x81], 1);
  EXPECT_EQ(t[128 + 0xE0], 1);
  EXPECT_EQ(t[128 + 0x41], 0);
  EXPECT_EQ(t[128 + 0xA1], 0);  // halfwidth katakana are single bytes
  EXPECT_EQ(t[128 + 0xFD], 0);
  for (int k = 0; k < 128; ++k) EXPECT_EQ(t[k], t[128 + 0x80 + k]) << k;
  EXPECT_EQ(t[static_cast<signed char>(0x81) + 128], 1);
}

TEST(DbcsType, OtherCountries) {
  // The first document never gets a country, so it shows the default: no byte leads a pair.
  rdx::Document latin, korea;
  korea.SetCountry(82);
  const int32_t* none = RDX_GetDbcsType(latin.handle());
  for (int k = 0; k < kRdxDbcsEntries; ++k) EXPECT_EQ(none[k], 0) << k;
  const int32_t* ko = RDX_GetDbcsType(korea.handle());
  EXPECT_EQ(ko[128 + 0xB0], 1);
  // 0x7F and 0xFF lie just outside the range of lead bytes, at its two ends.
  EXPECT_EQ(ko[128 + 0x7F], 0);
  EXPECT_EQ(ko[128 + 0xFF], 0);
}

// ---- case-blind comparison

struct MemicmpCase {
  const char* name;
  uint16_t cpgid;  // the translation in force
  int32_t country;
  // Both strings are bytes in the output encoding, not UTF-8, and must be of equal length.
  const char* a;
  const char* b;
  bool equal;
};

// The rows cover what a fixed distance between cases would miss: in CP1251 the pair E0 and C0 lies
// 0x20 apart but 90 and 80 only 0x10, and the final sigma F2 must match the capital D3, which
// belongs to another small letter as well. 0x8540 and 0x8541 have no character, so neither may be
// taken for the other just because both decode to nothing.
const MemicmpCase kMemicmpCases[] = {
    {"AsciiLetters", 37, 1, "Total", "TOTAL", true},
    {"DifferentLetters", 37, 1, "a", "b", false},
    {"EAcuteCp1252", 37, 1, "\xe9t\xe9", "\xc9T\xc9", true},
    {"EAcuteIsNotE", 37, 1, "\xe9", "E", false},
    {"SCaronCp1252", 37, 1, "\x9a", "\x8a", true},
    {"GreekAlphaCp1253", 875, 1, "\xe1", "\xc1", true},
    {"GreekFinalSigma", 875, 1, "\xf2", "\xd3", true},
    {"CyrillicCp1251", 1025, 1, "\xe0\x90", "\xc0\x80", true},
    {"Latin2Cp1250", 870, 1, "\xb9", "\xa5", true},  // ą Ą
    {"TurkishCp1254", 1026, 1, "\xf0", "\xd0", true},  // ğ Ğ
    {"PunctuationNotLetters", 37, 1, "[", "{", false},
    {"KanjiPairsCompareWhole", 300, 81, "\x88\xea", "\x88\xeb", false},
    {"PairsWithoutCharacterStayApart", 300, 81, "\x85\x40", "\x85\x41", false},
    {"FullwidthLatinFolds", 300, 81, "\x82\x81", "\x82\x60", true},  // ａ Ａ
};

void PrintTo(const MemicmpCase& c, std::ostream* os) { *os << c.name; }

class Memicmp : public ::testing::TestWithParam<MemicmpCase> {};

TEST_P(Memicmp, ComparesWithoutLetterCase) {
  const MemicmpCase& c = GetParam();
  rdx::Document doc;
  doc.SetCountry(c.country);
  // Called for its effect on the document: it puts the translation in force, by which the
  // comparison knows the encoding of the bytes. The table it returns is not needed.
  RDX_FNT_GetXlate(doc.handle(), c.cpgid);
  const int32_t n = static_cast<int32_t>(std::char_traits<char>::length(c.a));
  // The length is taken from a alone, so a shorter b would be read past its end; the ASSERT stops
  // a badly written row before that.
  ASSERT_EQ(n, static_cast<int32_t>(std::char_traits<char>::length(c.b)));
  const int32_t r = RDX_fld_memicmp(doc.handle(), U8(c.a), U8(c.b), n);
  // Only zero or not zero is promised; the sign of a difference is not tested.
  if (c.equal) {
    EXPECT_EQ(r, 0);
  } else {
    EXPECT_NE(r, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Memicmp, ::testing::ValuesIn(kMemicmpCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemicmpLength, ComparesOnlyNBytes) {
  // No country set and no translation asked for: the comparison has to work on a new document too.
  rdx::Document doc;
  // X and Y differ but lie beyond the two bytes compared. With a length of 0 in the next line
  // nothing is compared, and that counts as equal.
  EXPECT_EQ(RDX_fld_memicmp(doc.handle(), U8("abX"), U8("ABY"), 2), 0);
  EXPECT_EQ(RDX_fld_memicmp(doc.handle(), U8("x"), U8("y"), 0), 0);
  // Bytes that are no character compare as themselves.
  EXPECT_NE(RDX_fld_memicmp(doc.handle(), U8("\x81"), U8("\x8d"), 1), 0);
}

// ---- the viewer's conversions

TEST(Encode, Utf8IntoOutputEncodingAndBack) {
  struct Case {
    const char* utf8;
    uint16_t cpgid;
    int32_t country;
    std::string bytes;
  };
  // Some literals are split, as in "\xfc\xdf" "e", because a hex escape takes in all hex digits
  // that follow it: without the split the e, or the A after \xa1, would be read as part of the
  // escape.
  const Case cases[] = {
      {"Gr\u00fc\u00dfe", 37, 1, "Gr\xfc\xdf" "e"},
      {"\u0391\u03b8", 875, 1, "\xc1\xe8"},
      {"\u65e5\u672c", 300, 81, "\x93\xfa\x96\x7b"},
      {"\uac00A", 834, 82, "\xb0\xa1" "A"},
      {"\u0915\u093e A\u0967", 1137, 1, "\x94\xb9 A\xd4"},  // our own encoding
      {"", 37, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    const std::optional<std::string> bytes = rdx::EncodeUtf8(c.utf8, c.cpgid, c.country);
    // An empty text must give an empty string and not a failure, which the last row checks.
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, c.bytes);
    // The way back must give exactly the text that went in, under the same code page and country.
    EXPECT_EQ(rdx::DecodeToUtf8(*bytes, c.cpgid, c.country), c.utf8);
  }
}

// One character without a code fails the whole text: "caf" could be written in CP950, but no
// partial result comes back. The last two lines ask the same of the encoding made for 1137, once
// for a character it lacks and once for malformed UTF-8 after a good letter.
TEST(Encode, CharacterWithoutCodeFails) {
  EXPECT_FALSE(rdx::EncodeUtf8("\u65e5", 37, 1).has_value());
  EXPECT_FALSE(rdx::EncodeUtf8("caf\u00e9", 37, 88).has_value());
  EXPECT_FALSE(rdx::EncodeUtf8("\u0410", 37, 1).has_value());
  EXPECT_FALSE(rdx::EncodeUtf8("\xff", 37, 1).has_value());  // not UTF-8
  EXPECT_FALSE(rdx::EncodeUtf8("caf\u00e9", 1137, 1).has_value());
  EXPECT_FALSE(rdx::EncodeUtf8("\u0915\xff", 1137, 1).has_value());
}

// ---- iconv a pass at a time

// The codes the tables are built from and into: every code page's
// converter and output encoding, the double-byte countries' encodings, and
// codes with bytes that stand for nothing alone.
std::vector<std::string> EveryCode() {
  std::vector<std::string> codes = {"CP932", "CP949", "CP936", "CP950", "UTF-8", "ASCII"};
  for (const rdx::CodePageInfo& c : rdx::CodePageCatalogue()) {
    codes.push_back(c.iconvName);
    // An output name with a plus sign is kept out, because the callers open each code listed here
    // with iconv.
    if (std::string_view(c.output).find('+') == std::string_view::npos) codes.push_back(c.output);
  }
  // Sorted first, since unique removes only neighbours that are equal, and many code pages share
  // an output encoding.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

// One pass over the 256 bytes gives what decoding each alone gives, and
// every single-byte code page's converter is decoded so.
TEST(DecodeAllBytes, AsEachByteAloneInEveryCode) {
  int onePass = 0;
  for (const std::string& code : EveryCode()) {
    SCOPED_TRACE(code);
    rdx::Converter toUtf32("UTF-32LE", code.c_str());
    ASSERT_TRUE(toUtf32.ok());
    std::array<char32_t, 256> chars;
    // False means the code cannot be read in one pass. That is allowed in this loop; the second
    // loop demands success where it is needed.
    if (!rdx::DecodeAllBytes(toUtf32, &chars)) continue;
    ++onePass;
    for (unsigned b = 0; b < 256; ++b) {
      const uint8_t byte = static_cast<uint8_t>(b);
      EXPECT_EQ(chars[b], rdx::DecodeOne(toUtf32, &byte, 1)) << "byte " << b;
    }
  }
  // The second part turns to the catalogue's single-byte pages, for which falling back to one byte
  // at a time would count as a failure.
  int singleByte = 0;
  for (const rdx::CodePageInfo& c : rdx::CodePageCatalogue()) {
    // The converters of mixed code pages (IBM93x) shift; BuildSingleByte
    // decodes their single-byte half a byte at a time.
    if (c.mixed || c.doubleByte || std::string_view(c.iconvName).starts_with("IBM93")) continue;
    ++singleByte;
    SCOPED_TRACE(c.iconvName);
    rdx::Converter toUtf32("UTF-32LE", c.iconvName);
    std::array<char32_t, 256> chars;
    EXPECT_TRUE(rdx::DecodeAllBytes(toUtf32, &chars));
  }
  // Shows that the first loop really compared codes and did not skip its way through.
  EXPECT_GE(onePass, singleByte);
  // Bytes that lead pairs give fewer code points than bytes: such a code
  // is decoded a byte at a time.
  rdx::Converter japanese("UTF-32LE", "CP932");
  std::array<char32_t, 256> pairs;
  // CP932 has lead bytes such as 0x81, which swallow the byte after them, so the characters no
  // longer line up with the 256 byte values.
  EXPECT_FALSE(rdx::DecodeAllBytes(japanese, &pairs));
  rdx::Converter none("UTF-32LE", "NO-SUCH-CODE");
  std::array<char32_t, 256> chars;
  // A converter that could not be opened is refused as well, with false and no result to rely on.
  EXPECT_FALSE(rdx::DecodeAllBytes(none, &chars));
}

// The byte a code point is found at is the one iconv encodes it to, in
// every code decoded in one pass; a code point two bytes decode to is left
// to iconv.
TEST(ByteOfChar, EncodesAsIconvInEveryCode) {
  for (const std::string& code : EveryCode()) {
    SCOPED_TRACE(code);
    rdx::ByteOfChar oneByte;
    // Build refuses codes that are not decoded in one pass; there is nothing to look up for those.
    if (!oneByte.Build(code.c_str())) continue;
    rdx::Converter toUtf32("UTF-32LE", code.c_str());
    rdx::Converter fromUtf32(code.c_str(), "UTF-32LE");
    // Counts how many bytes decode to each code point, one byte at a time and thus independently
    // of Build.
    std::map<char32_t, int> decodedFrom;
    for (unsigned b = 0; b < 256; ++b) {
      const uint8_t byte = static_cast<uint8_t>(b);
      const char32_t ch = rdx::DecodeOne(toUtf32, &byte, 1);
      if (ch != rdx::kNoChar) ++decodedFrom[ch];
    }
    for (const auto& [ch, bytes] : decodedFrom) {
      const int found = oneByte.Find(ch);
      if (bytes > 1) {
        // With two bytes for one code point the lookup cannot know which one iconv would write, so
        // it must answer -1 and leave the choice to iconv.
        EXPECT_EQ(found, -1) << "U+" << std::hex << static_cast<uint32_t>(ch);
        continue;
      }
      uint8_t out[8];
      // An ASSERT, because out[0] is read next and holds the answer only if one byte was written.
      ASSERT_EQ(rdx::EncodeOne(fromUtf32, ch, out, sizeof out), 1)
          << "U+" << std::hex << static_cast<uint32_t>(ch);
      EXPECT_EQ(found, out[0]) << "U+" << std::hex << static_cast<uint32_t>(ch);
    }
    // The highest code point there is, which no code here has: a lookup far beyond the stored
    // characters must give -1 as well.
    EXPECT_EQ(oneByte.Find(0x10FFFF), -1);
  }
  rdx::ByteOfChar latin;
  ASSERT_TRUE(latin.Build("ISO-8859-1"));
  // In ISO-8859-1 each byte equals its code point, so all 256 must be found at themselves. Byte 0
  // is included: a result of 0 is a find, and only -1 is a miss.
  for (unsigned b = 0; b < 256; ++b) EXPECT_EQ(latin.Find(b), static_cast<int>(b));
}

TEST(Decode, BytesWithoutCharacterShowReplacement) {
  // Where encoding fails as a whole, decoding goes on: 0x81 has no character in CP1252 and becomes
  // U+FFFD, while the a before it is kept.
  EXPECT_EQ(rdx::DecodeToUtf8("a\x81", 37, 1), "a\ufffd");
  EXPECT_EQ(rdx::DecodeToUtf8("\x88", 300, 81), "\ufffd");  // lead byte at the end
  EXPECT_EQ(rdx::DecodeToUtf8("\xff", 1137, 1), "\ufffd");  // beyond the page's characters
}

}  // namespace
