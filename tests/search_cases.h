// An archive and the searches on it that every store of the index answers
// alike: the tests of each store fill it and run the cases through it.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "viewer/archive/index_store.h"
#include "viewer/archive/query.h"

namespace searchcases {

inline scsarchive::FileRecord Record(const std::string& path) {
  scsarchive::FileRecord f;
  f.path = path;
  f.size = 100;
  f.mtimeNs = 1;
  f.inode = 7;
  return f;
}

inline std::vector<scsarchive::PageRow> Pages(std::initializer_list<const char*> texts) {
  std::vector<scsarchive::PageRow> rows;
  for (const char* t : texts) {
    scsarchive::PageRow r;
    r.page = static_cast<int32_t>(rows.size() + 1);
    r.text = t;
    rows.push_back(r);
  }
  return rows;
}

// "file:page" of every hit of the query as a user types it, in order.
inline std::vector<std::string> Found(scsarchive::IndexStore& store, const std::string& text,
                                      int32_t limit = 100, int32_t offset = 0) {
  scsarchive::Query q;
  std::string error;
  EXPECT_TRUE(scsarchive::ParseQuery(text, &q, &error)) << error;
  std::vector<std::string> out;
  for (const scsarchive::Hit& h : store.Search(q, limit, offset))
    out.push_back(h.path + ":" + std::to_string(h.page));
  return out;
}

inline constexpr const char* kWidePage = "請求番号 ＩＮＶ－２０２６－０５１２\n品番 ＡＢ／７７ Ｋｏｎｔｏ";

// Two files of invoices, a statement, a Japanese page and one in
// full-width forms.
inline void FillArchive(scsarchive::IndexStore& store) {
  store.PutFile(Record("/a/inv.scs"),
                Pages({"INVOICE INV-2024-0042\nCustomer Müller GmbH\nnet amount   120.00\n"
                       "Total 4711 EUR",
                       "INVOICE INV-2024-0043\nCustomer Schmidt AG\nnet   amount 80.00\n"
                       "draft copy",
                       "INVOICE INV-2025-0001\ninvoiced items: invoice invoice invoice"}));
  store.PutFile(Record("/a/stmt.scs"),
                Pages({"STATEMENT OF ACCOUNT\nreference: INV-2024-0042.\namount net",
                       "Statement page two\nitem 47110"}));
  store.PutFile(Record("/b/ja.scs"), Pages({"請求書\n株式会社  東京商事  御中\n合計 2800"}));
  // Codes and words in full-width forms, as double-byte code pages print them.
  store.PutFile(Record("/b/wide.scs"), Pages({kWidePage}));
}

struct SearchCase {
  const char* name;
  const char* query;
  std::vector<std::string> found;  // sorted
  const char* best = nullptr;      // the first hit, when one ranks above the others
};

// Failures name the case, not its bytes.
inline void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name << " (" << c.query << ")"; }

// Full-width digits and letters are their ASCII forms, both ways, in every
// kind of term.
inline const SearchCase kWidthCases[] = {
    {"FullWidthCodeByAscii", "INV-2026-0512", {"/b/wide.scs:1"}},
    {"FullWidthCodeAsPrinted", "ＩＮＶ－２０２６－０５１２", {"/b/wide.scs:1"}},
    {"AsciiCodeByFullWidth", "ＩＮＶ－２０２５－０００１", {"/a/inv.scs:3"}},
    {"AsciiCodeByMixedWidths", "INV－２０２４-0043", {"/a/inv.scs:2"}},
    {"FullWidthCodeOfOneDigitMore", "INV-2026-0513", {}},
    {"FullWidthPartOfACode", "0512", {"/b/wide.scs:1"}},
    {"FullWidthSlash", "ab/77", {"/b/wide.scs:1"}},
    {"FullWidthWordByAscii", "konto", {"/b/wide.scs:1"}},
    {"FullWidthWordByFullWidth", "ＫＯＮＴＯ", {"/b/wide.scs:1"}},
    {"FullWidthPrefix", "kon*", {"/b/wide.scs:1"}},
    {"FullWidthPrefixByFullWidth", "ｋｏｎ*", {"/b/wide.scs:1"}},
    {"FullWidthPhraseByAscii", "\"ab/77 konto\"", {"/b/wide.scs:1"}},
    {"AsciiWordByFullWidth", "ｓｃｈｍｉｄｔ", {"/a/inv.scs:2"}},
    {"AsciiPhraseByFullWidth", "\"ｎｅｔ ａｍｏｕｎｔ\"", {"/a/inv.scs:1", "/a/inv.scs:2"}},
    {"FullWidthNotByAscii", "請求 -konto", {"/b/ja.scs:1"}},
    {"FullWidthCodeNotByAscii", "請求 -INV-2026-0512", {"/b/ja.scs:1"}},
    {"CjkBesideFullWidth", "請求番号", {"/b/wide.scs:1"}},
    {"CjkRunInTwoFiles", "請求", {"/b/ja.scs:1", "/b/wide.scs:1"}},
};

// The name gtest gives a case's test.
inline std::string CaseName(const ::testing::TestParamInfo<SearchCase>& info) {
  return info.param.name;
}

}  // namespace searchcases
