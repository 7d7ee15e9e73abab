// Document keys: the rules a user writes (a region of the page's text, or a
// pattern with a group) and the key each finds on a page's text.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "viewer/archive/doc_key.h"

namespace {

using scsarchive::KeyRule;

// A page as text output gives it: a blank top line, then an invoice head
// with the number at columns 60-75 of line 3, then CJK text.
const std::string kPage =
    "\n"
    "ACME GMBH                                                   RECHNUNG\n"
    "Musterstr. 1                                                INV-2024-0042\n"
    "Invoice no. INV-2024-0042   Customer: 4711\n"
    "\xe8\xab\x8b\xe6\xb1\x82\xe6\x9b\xb8 AB12 x\n"  // 請求書 AB12 x: three wide characters
    "  total     12.50  \n";

struct KeyCase {
  const char* name;
  const char* rule;
  std::string text;
  const char* key;  // "" : none
};

const KeyCase kKeyCases[] = {
    {"RegionOfColumns", "line 3, columns 61-75", kPage, "INV-2024-0042"},
    {"RegionWordsInAnyCaseWithoutComma", "LINE 3 Columns 61 - 75", kPage, "INV-2024-0042"},
    {"RegionCutsWithinAWord", "line 3, columns 61-64", kPage, "INV-"},
    {"RegionOneColumn", "line 2, column 1", kPage, "A"},
    {"RegionToTheLinesEnd", "line 4, columns 38-", kPage, "4711"},
    {"RegionWholeLineTrimmed", "line 6", kPage, "total     12.50"},
    {"RegionOfBlanksIsNoKey", "line 3, columns 20-40", kPage, ""},
    {"RegionOnTheBlankTopLine", "line 1", kPage, ""},
    {"RegionPastTheLastLine", "line 40", kPage, ""},
    {"RegionPastTheLinesEnd", "line 4, columns 200-210", kPage, ""},
    // Three wide characters take columns 1-6: AB12 is at 8-11.
    {"RegionCountsWideCharactersTwice", "line 5, columns 8-11", kPage, "AB12"},
    {"RegionStartsWithAWideCharacter", "line 5, columns 3-4", kPage, "\xe6\xb1\x82"},
    {"RegionOnAPageWithoutText", "line 1", "", ""},
    {"PatternGroup", R"(Invoice no\. (\S+))", kPage, "INV-2024-0042"},
    {"PatternAnchoredAtALine", R"(^Musterstr\. \d+\s+(\S+)$)", kPage, "INV-2024-0042"},
    {"PatternFirstGroupThatTookPart", R"(Rechnungsnr\. (\S+)|Customer: (\d+))", kPage, "4711"},
    {"PatternWithoutMatch", R"(Order (\d+))", kPage, ""},
    {"PatternGroupOfBlanksIsNoKey", R"(no\.( *)INV)", kPage, ""},
    {"PatternReadsUnicode", "^(\\w+) AB12", kPage, "\xe8\xab\x8b\xe6\xb1\x82\xe6\x9b\xb8"},
    {"PatternThatWouldReadAsARegion", "(?:line) (\\d+)", "line 7\n", "7"},
    // Backtracking without end stops at the limit: no key, no hang.
    {"PatternPastItsLimit", "^(a+)+$", std::string(40, 'a') + "b\n", ""},
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class Keys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keys, OfAPage) {
  const KeyCase& c = GetParam();
  KeyRule rule;
  std::string error;
  ASSERT_TRUE(KeyRule::Parse(c.rule, &rule, &error)) << error;
  EXPECT_EQ(rule.KeyOf(c.text), c.key);
}

INSTANTIATE_TEST_SUITE_P(Cases, Keys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadRule {
  const char* name;
  const char* rule;
  const char* error;  // a part of the message
};

const BadRule kBadRules[] = {
    {"LineZero", "line 0, columns 1-5", "a line counts from 1"},
    {"ColumnZero", "line 3, columns 0-5", "a column counts from 1"},
    {"ColumnsBackwards", "line 3, columns 75-60", "the last column (60) is before the first (75)"},
    {"MisspeltColumns", "line 3, colums 60-75", "expected 'columns'"},
    {"TrailingWords", "line 3, columns 60-75 please", "unexpected 'please'"},
    {"HugeLine", "line 99999999999999999999", "a line counts from 1 to 100000"},
    {"PatternWithoutGroup", R"(Invoice no\. \S+)", "has no group"},
    {"PatternThatDoesNotCompile", "Invoice (\\S+", "bad pattern"},
    {"Empty", "  ", "an empty key"},
};

void PrintTo(const BadRule& c, std::ostream* os) { *os << c.name; }

class BadRules : public ::testing::TestWithParam<BadRule> {};

TEST_P(BadRules, AreRefusedWithAReason) {
  KeyRule rule;
  std::string error;
  EXPECT_FALSE(KeyRule::Parse(GetParam().rule, &rule, &error));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadRules, ::testing::ValuesIn(kBadRules),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyRuleDescribe, SaysTheRuleAsParsed) {
  const std::pair<const char*, const char*> cases[] = {
      {"LINE 3 COLUMNS 60 - 75", "line 3, columns 60-75"},
      {"line 2, col 9", "line 2, column 9"},
      {"line 4, columns 38-", "line 4, columns 38-"},
      {"line 6", "line 6"},
      {R"(no\. (\d+))", R"(pattern 'no\. (\d+)')"},
  };
  for (const auto& [text, described] : cases) {
    KeyRule rule;
    std::string error;
    ASSERT_TRUE(KeyRule::Parse(text, &rule, &error)) << error;
    EXPECT_EQ(rule.Describe(), described);
  }
}

// Copies have their own match state: threads each with a copy find the
// same keys as one rule alone does.
TEST(KeyRuleCopies, FindOnThreadsOfTheirOwn) {
  KeyRule rule;
  std::string error;
  ASSERT_TRUE(KeyRule::Parse(R"(No\. (\d+))", &rule, &error)) << error;
  std::vector<std::string> keys(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < keys.size(); ++t)
    threads.emplace_back([&keys, t, copy = rule]() mutable {
      for (int k = 0; k < 200; ++k) keys[t] = copy.KeyOf("x\nNo. " + std::to_string(t * 1000 + k) + "\n");
    });
  for (std::thread& th : threads) th.join();
  for (size_t t = 0; t < keys.size(); ++t) EXPECT_EQ(keys[t], std::to_string(t * 1000 + 199));
  KeyRule assigned;
  assigned = rule;
  EXPECT_EQ(assigned.KeyOf("No. 5\n"), "5");
  EXPECT_FALSE(assigned.isRegion());
}

}  // namespace
