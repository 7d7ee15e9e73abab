// scsview split: a run cut into documents where the key on its pages
// changes. The rules (documents of a run of keys, safe and unique names, the
// CSV) on their own, then the command on runs made here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/test_files.h"
#include "viewer/archive/split.h"

namespace {

namespace fs = std::filesystem;
using scsarchive::SplitDocument;
using scstest::Slurp;
using scstest::Spit;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// ------------------------------------------------------------ documents

struct RunCase {
  // Becomes part of the generated test name, so it must be unique within the table and hold only
  // letters, digits and underscores, as googletest requires.
  const char* name;
  // Entry 0 is page 1; an empty string stands for a page on which no key was found.
  std::vector<std::string> keys;  // of each page
  // Page numbers count from 1 and both ends are included, so "B:3-5" is three pages. A document
  // without a key starts with the bare colon, as in ":1-2".
  std::vector<std::string> documents;  // "key:first-last"
};

// googletest finds this through argument-dependent lookup, so it has to stay in the namespace of
// RunCase. A failing case is then reported by name instead of as a dump of the struct's bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// Only a non-empty key that differs from the current one starts a document. In "A", "", "", "B",
// "" pages 2 and 3 extend A to 1-3, page 4 opens B and page 5 extends it to 4-5. Pages ahead of
// the first key have nothing to join and form a document with an empty key.
const RunCase kRunCases[] = {
    {"EachKeyADocument", {"A", "B", "C"}, {"A:1-1", "B:2-2", "C:3-3"}},
    {"SameKeyRunsOn", {"A", "A", "B", "B", "B"}, {"A:1-2", "B:3-5"}},
    {"PagesWithoutKeyJoinTheCurrent", {"A", "", "", "B", ""}, {"A:1-3", "B:4-5"}},
    {"KeyBackAfterPagesWithout", {"A", "", "A"}, {"A:1-3"}},
    {"PagesBeforeTheFirstKeyOnTheirOwn", {"", "", "A", "A"}, {":1-2", "A:3-4"}},
    {"AKeyAgainLaterIsANewDocument", {"A", "B", "A"}, {"A:1-1", "B:2-2", "A:3-3"}},
    {"NoKeyAtAll", {"", ""}, {":1-2"}},
    {"NoPages", {}, {}},
};

class Runs : public ::testing::TestWithParam<RunCase> {};

// Each document is flattened to "key:first-last" so that one comparison covers keys, ranges and
// order, and a missing or surplus document shows up too. The numbers are checked apart: they must
// run 1, 2, 3 without a gap.
TEST_P(Runs, CutWhereTheKeyChanges) {
  std::vector<std::string> got;
  int32_t number = 0;
  for (const SplitDocument& d : scsarchive::DocumentsOf(GetParam().keys)) {
    EXPECT_EQ(d.number, ++number);
    got.push_back(d.key + ":" + std::to_string(d.first) + "-" + std::to_string(d.last));
  }
  EXPECT_EQ(got, GetParam().documents);
}

INSTANTIATE_TEST_SUITE_P(Cases, Runs, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- names

TEST(SplitNames, SafeNameIsOneFileInTheFolder) {
  // In "../../etc/passwd" each '/' turns into '_' and the leading dot gets a '_' put before it,
  // giving "_.._.._etc_passwd". The NUL case passes its length because a plain literal would end
  // at the NUL. Two literals are split after a hex escape since the 'b' or 'f' that follows would
  // otherwise be read as another hex digit.
  const std::pair<std::string, std::string> cases[] = {
      {"INV-2024-0042", "INV-2024-0042"},
      {"../../etc/passwd", "_.._.._etc_passwd"},
      {"/etc/x", "_etc_x"},
      {"..", "_.."},
      {".", "_."},
      {".hidden", "_.hidden"},
      {"", "_"},
      {std::string("a\0b", 3), "a_b"},
      {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
      {"tab\there\nnew", "tab_here_new"},
      {"M\xc3\xbcller \xe8\xab\x8b\xe6\xb1\x82", "M\xc3\xbcller \xe8\xab\x8b\xe6\xb1\x82"},  // Müller 請求
      {"bad\xff" "byte", "bad_byte"},
      {"rtl\xe2\x80\xae" "fdp.exe", "rtl_fdp.exe"},  // U+202E would show the name reversed
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(scsarchive::SafeName(name), safe) << name;
}

TEST(SplitNames, LongNamesAreCutAtACharactersEnd) {
  // The limit counts bytes and is used up in full when the characters are one byte each.
  EXPECT_EQ(scsarchive::SafeName(std::string(1000, 'x')), std::string(scsarchive::kMaxStem, 'x'));
  // Two-byte characters: the cut never halves one.
  std::string umlauts;
  // With the leading "x" the name is 1 + 2 * 200 = 401 bytes, and a character ends only at odd
  // lengths. A plain cut at an even limit would therefore fall inside an umlaut.
  for (int k = 0; k < 200; ++k) umlauts += "\xc3\xbc";
  const std::string cut = scsarchive::SafeName("x" + umlauts);
  EXPECT_LE(cut.size(), scsarchive::kMaxStem);
  // One byte for the "x" plus whole pairs is odd; an even size would mean half a character was
  // kept.
  EXPECT_EQ(cut.size() % 2, 1u);
  EXPECT_EQ(cut.substr(cut.size() - 2), "\xc3\xbc");
}

TEST(SplitNames, TemplateFieldsAndBraces) {
  scsarchive::NameTemplate t;
  std::string error;
  // Doubled braces stand for literal ones, so "{{x}}" comes out as "{x}" and is not looked up as a
  // field.
  ASSERT_TRUE(scsarchive::NameTemplate::Parse("{file}_{n}_{key}_{first}-{last}{{x}}", &t, &error))
      << error;
  SplitDocument d;
  d.number = 7;
  d.key = "K1";
  d.first = 12;
  d.last = 14;
  EXPECT_EQ(t.Expand(d, "run"), "run_7_K1_12-14{x}");
  d.key.clear();
  EXPECT_EQ(t.Expand(d, "run"), "run_7_no-key_12-14{x}");
  // A default-constructed template gives the key alone, and the key is still empty here, so the
  // placeholder is the whole name.
  EXPECT_EQ(scsarchive::NameTemplate().Expand(d, "run"), "no-key");

  // The second string is only a fragment that the error must contain; the wording around it is
  // free to change.
  const std::pair<const char*, const char*> bad[] = {
      {"{kee}", "unknown field {kee}"},
      {"{key", "a '{' without its '}'"},
      {"key}", "a '}' without its '{'"},
      {"sub/{key}", "no '/'"},
      {"", "it is empty"},
  };
  for (const auto& [text, why] : bad) {
    EXPECT_FALSE(scsarchive::NameTemplate::Parse(text, &t, &error)) << text;
    EXPECT_THAT(error, HasSubstr(why));
  }
}

// Each test that calls this removes the folder as its last step. A failing ASSERT returns earlier
// and leaves the folder behind.
std::string TestDir() { return scstest::TestFolder("split_test"); }

// A name can be blocked in two ways: it was already handed out or reserved, or a link or folder of
// that name is on disk. An ordinary file does not block it. The order of the Choose calls matters,
// since each one adds to the names taken.
TEST(SplitNames, ChooserSuffixesDuplicatesAndLeavesOtherFilesAlone) {
  const std::string dir = TestDir();
  Spit(dir + "/old.pdf", "from an earlier run");  // replaced
  fs::create_symlink("/etc/hostname", dir + "/link.pdf");
  fs::create_directory(dir + "/folder.pdf");
  Spit(dir + "/A-2.pdf", "x");
  scsarchive::NameChooser names(dir, "pdf");
  // Counts as handed out from here on, which is why "list" becomes "list-2.pdf" below although no
  // such file exists.
  names.Reserve("list.pdf");
  EXPECT_EQ(names.Choose("A"), "A.pdf");
  EXPECT_EQ(names.Choose("A"), "A-2.pdf");  // a file of an earlier run is no document's
  EXPECT_EQ(names.Choose("A"), "A-3.pdf");
  // "A-2.pdf" went to the second "A", so a document whose own key is "A-2" gets a suffix on top.
  EXPECT_EQ(names.Choose("A-2"), "A-2-2.pdf");
  EXPECT_EQ(names.Choose("old"), "old.pdf");
  EXPECT_EQ(names.Choose("link"), "link-2.pdf");
  EXPECT_EQ(names.Choose("folder"), "folder-2.pdf");
  EXPECT_EQ(names.Choose("list"), "list-2.pdf");
  // A file a page: a link among the page files takes the next suffix.
  fs::create_symlink("/etc/hostname", dir + "/P-2.png");
  // A new chooser knows nothing of the names given out by the first one; only the folder's
  // contents carry over.
  scsarchive::NameChooser pages(dir, "png");
  // Tells the chooser which files a candidate name would lead to. The last four characters,
  // ".png", are dropped, so "Q.png" stands for "Q-1.png" and "Q-2.png", and these count as taken
  // once "Q.png" is chosen.
  const auto files = [](const std::string& name) {
    return std::vector<std::string>{name.substr(0, name.size() - 4) + "-1.png",
                                    name.substr(0, name.size() - 4) + "-2.png"};
  };
  // P-2.png, a page of P and the name after it, is the link.
  EXPECT_EQ(pages.Choose("P", files), "P-3.png");
  EXPECT_EQ(pages.Choose("Q", files), "Q.png");
  EXPECT_EQ(pages.Choose("Q-1", {}), "Q-1-2.png");  // Q-1.png is a page of Q's
  // The link must still be there with its old target, neither replaced nor removed while names
  // were tried.
  EXPECT_EQ(fs::read_symlink(dir + "/P-2.png"), "/etc/hostname");
  fs::remove_all(dir);
}

// A comma, a quote, a line break or a space at either end calls for quotes, and a quote inside is
// doubled. An empty field stays bare.
TEST(SplitList, CsvFieldsQuotedWhereTheyMustBe) {
  const std::pair<std::string, std::string> cases[] = {
      {"INV-1", "INV-1"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {" padded ", "\" padded \""},
      {"", ""},
  };
  for (const auto& [field, csv] : cases) EXPECT_EQ(scsarchive::CsvField(field), csv);
  // The last two members are the file name and the error text. Pages is last - first + 1, so 2 to
  // 4 gives 3.
  std::vector<SplitDocument> docs(3);
  docs[0] = {1, "", 1, 1, "no-key.pdf", ""};
  docs[1] = {2, "A,1", 2, 4, "A,1.pdf", ""};
  // This document has an error, so the expected CSV has no row for it.
  docs[2] = {3, "B", 5, 5, "B.pdf", "B.pdf: No space left on device"};
  EXPECT_EQ(scsarchive::CsvOf(docs),
            "n,key,first,last,pages,file\n"
            "1,,1,1,1,no-key.pdf\n"
            "2,\"A,1\",2,4,3,\"A,1.pdf\"\n");
}

// -------------------------------------------------------------- command

using Result = scstest::CommandResult;

// scsview with these arguments (each quoted), run in dir; standard input
// from a file there, when named.
Result Scsview(const std::string& dir, const std::vector<std::string>& args,
               const std::string& input = "") {
  // The cd comes first so that relative names in the arguments and the input redirection refer to
  // dir. It applies to SCSVIEW_PATH as well, so a relative path there would be looked up from dir.
  std::string command = "cd " + scstest::ShellQuoted(dir) + " && " + scstest::ShellQuoted(SCSVIEW_PATH);
  for (const std::string& a : args) command += " " + scstest::ShellQuoted(a);
  // Collected beside the folder, so that its listing is only what scsview wrote.
  const std::string out = dir + "/../" + fs::path(dir).filename().string() + ".out";
  if (!input.empty()) command += " <" + scstest::ShellQuoted(input);
  return scstest::RunShell(command, out, out + ".err");
}

// A page of SCS text: lines in code page 37, ended by NL.
std::string Page(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& l : lines) bytes += scstest::Ebcdic(l) + scstest::Hex("15");
  return bytes;
}

// A run of invoices, each page saying its number; the key at line 3,
// columns 41-56, and after "Invoice no. " on line 4. keys[k] empty: a
// page that carries none (a continuation, a banner).
std::string InvoiceRun(const std::vector<std::string>& keys) {
  std::string bytes;
  for (size_t k = 0; k < keys.size(); ++k) {
    std::string head = "ACME GMBH";
    // "ACME GMBH" is 9 characters, so 31 spaces follow and the key starts at column 41. Up to 16
    // characters fit the region 41-56.
    if (!keys[k].empty()) head += std::string(40 - head.size(), ' ') + keys[k];
    bytes += Page({"PAGE " + std::to_string(k + 1), "", head,
                   keys[k].empty() ? "continued" : "Invoice no. " + keys[k] + " of today"});
    // The form feed separates pages, so none follows the last one.
    if (k + 1 < keys.size()) bytes += scstest::Hex("0C");
  }
  return bytes;
}

// Directory iteration has no set order, hence the sort. It goes by byte value: '-' comes before
// '.', so "INV-1-2.txt" precedes "INV-1.txt", and capitals come before '_' and small letters.
// Expected lists must be written in that order.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The "PAGE N" lines of a text file: which pages it holds.
std::vector<int> PagesIn(const std::string& text) {
  std::vector<int> pages;
  // Each search resumes behind the 5 characters of the last match; without that step the same
  // place would be found forever. atoi stops at the first character that is no digit.
  for (size_t at = 0; (at = text.find("PAGE ", at)) != std::string::npos; at += 5)
    pages.push_back(std::atoi(text.c_str() + at + 5));
  return pages;
}

// Ten pages that make eight documents: page 3 has no key and joins INV-1, page 5 repeats INV-2,
// and INV-1 on page 8 comes after other keys, so it is a document of its own and needs a suffix.
const std::vector<std::string> kKeys = {"",        "INV-1",  "",      "INV-2", "INV-2",
                                        "../x",    "/etc/x", "INV-1", "..",    "a:b*c"};

TEST(SplitCommand, ByPatternNamesAndListStayInTheFolder) {
  const std::string dir = TestDir();
  Spit(dir + "/run.scs", InvoiceRun(kKeys));
  fs::create_directory(dir + "/out");
  // The pattern's one group is the key; the text around it only finds the place.
  const Result r = Scsview(dir, {"split", "run.scs", "--key", R"(Invoice no\. (\S+))", "-O", "out",
                                 "--format", "text", "--list", "out/list.csv"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Nothing beside the folder: the names with '/' and '..' are inside it.
  EXPECT_THAT(Names(dir), ElementsAre("out", "run.scs"));
  // The key ".." becomes "_..", and with ".txt" added the file is "_...txt".
  EXPECT_THAT(Names(dir + "/out"),
              ElementsAre("INV-1-2.txt", "INV-1.txt", "INV-2.txt", "_...txt", "_.._x.txt",
                          "_etc_x.txt", "a_b_c.txt", "list.csv", "no-key.txt"));
  // The key column keeps the text as found on the page, while the file column has the name
  // actually used.
  EXPECT_EQ(Slurp(dir + "/out/list.csv"),
            "n,key,first,last,pages,file\n"
            "1,,1,1,1,no-key.txt\n"
            "2,INV-1,2,3,2,INV-1.txt\n"
            "3,INV-2,4,5,2,INV-2.txt\n"
            "4,../x,6,6,1,_.._x.txt\n"
            "5,/etc/x,7,7,1,_etc_x.txt\n"
            "6,INV-1,8,8,1,INV-1-2.txt\n"
            "7,..,9,9,1,_...txt\n"
            "8,a:b*c,10,10,1,a_b_c.txt\n");
  // Each document holds its pages, as text output gives them.
  const std::map<std::string, std::vector<int>> pages = {
      {"no-key.txt", {1}}, {"INV-1.txt", {2, 3}}, {"INV-2.txt", {4, 5}},   {"_.._x.txt", {6}},
      {"_etc_x.txt", {7}}, {"INV-1-2.txt", {8}},  {"_...txt", {9}},        {"a_b_c.txt", {10}}};
  for (const auto& [file, expected] : pages)
    EXPECT_EQ(PagesIn(Slurp(dir + "/out/" + file)), expected) << file;
  // Splitting must give the same bytes as converting the same page range directly.
  const Result whole = Scsview(dir, {"convert", "run.scs", "--format", "text", "--pages", "4-5", "-o", "-"});
  EXPECT_EQ(Slurp(dir + "/out/INV-2.txt"), whole.out);
  fs::remove_all(dir);
}

TEST(SplitCommand, ByRegionWithATemplateInPdf) {
  const std::string dir = TestDir();
  Spit(dir + "/run.scs", InvoiceRun({"A1", "", "B2", "A1"}));
  fs::create_directory(dir + "/out");
  // Without --format the output is PDF. The list's path is taken from the working directory, not
  // from the -O folder. A1 occurs twice but needs no suffix, because {n} already makes the names
  // differ.
  const Result r = Scsview(dir, {"split", "run.scs", "--key", "line 3, columns 41-56", "-O", "out",
                                 "--name", "{file}-{n}-{key}-{first}-{last}", "--list", "docs.csv"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_THAT(Names(dir + "/out"),
              ElementsAre("run-1-A1-1-2.pdf", "run-2-B2-3-3.pdf", "run-3-A1-4-4.pdf"));
  EXPECT_EQ(Slurp(dir + "/docs.csv"),
            "n,key,first,last,pages,file\n"
            "1,A1,1,2,2,run-1-A1-1-2.pdf\n"
            "2,B2,3,3,1,run-2-B2-3-3.pdf\n"
            "3,A1,4,4,1,run-3-A1-4-4.pdf\n");
  const std::string pdf = Slurp(dir + "/out/run-1-A1-1-2.pdf");
  std::string why;
  EXPECT_TRUE(scstest::IsOfType("application/pdf", pdf, &why)) << why;
  // The page tree's count shows that the page without a key went into the same PDF as page 1.
  EXPECT_THAT(pdf, HasSubstr("/Count 2"));
  fs::remove_all(dir);
}

// A format of a file a page: each document's pages numbered as the run's
// pages (padded to the run's count), the list naming them all; standard
// input as INPUT is {file} "stdin".
TEST(SplitCommand, PageFilesFromStandardInput) {
  const std::string dir = TestDir();
  std::vector<std::string> keys = {"A", "", "B"};
  // Three pages plus these eight make 11, enough for page numbers of two digits. All eight
  // continue document B.
  for (int k = 0; k < 8; ++k) keys.push_back("");
  Spit(dir + "/run.scs", InvoiceRun(keys));
  fs::create_directory(dir + "/out");
  // As input "-" means standard input, and as --list it means standard output, so the CSV is read
  // from r.out. The region "41-" has no end column.
  const Result r = Scsview(dir, {"split", "-", "--key", "line 3, columns 41-", "-O", "out", "--format",
                                 "svg", "--name", "{file}-{key}", "--list", "-"},
                           "run.scs");
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out,
            "n,key,first,last,pages,file\n"
            "1,A,1,2,2,stdin-A-01.svg|stdin-A-02.svg\n"
            "2,B,3,11,9,stdin-B-03.svg|stdin-B-04.svg|stdin-B-05.svg|stdin-B-06.svg|stdin-B-07.svg|"
            "stdin-B-08.svg|stdin-B-09.svg|stdin-B-10.svg|stdin-B-11.svg\n");
  // Two files for A and nine for B; the list itself is not in the folder.
  EXPECT_EQ(Names(dir + "/out").size(), 11u);
  EXPECT_THAT(Slurp(dir + "/out/stdin-B-11.svg"), HasSubstr("PAGE 11"));
  fs::remove_all(dir);
}

// The documents are converted several at once: the same bytes as one
// after another.
TEST(SplitCommand, SameDocumentsOnEveryNumberOfThreads) {
  const std::string dir = TestDir();
  std::vector<std::string> keys;
  // Every third page has no key: pages 1 and 2 carry K0, page 3 joins them, page 4 starts K1. The
  // 60 pages give 20 documents of three pages each.
  for (int k = 0; k < 60; ++k) keys.push_back(k % 3 == 2 ? "" : "K" + std::to_string(k / 3));
  Spit(dir + "/run.scs", InvoiceRun(keys));
  for (const char* jobs : {"1", "5"}) {
    fs::create_directory(dir + "/out" + jobs);
    const Result r = Scsview(dir, {"split", "run.scs", "--key", "line 3, columns 41-", "-O",
                                   std::string("out") + jobs, "-j", jobs});
    ASSERT_EQ(r.exit, 0) << r.err;
  }
  const std::vector<std::string> names = Names(dir + "/out1");
  // Checked before the comparison, since two equally empty folders would also match.
  ASSERT_EQ(names.size(), 20u);
  EXPECT_EQ(Names(dir + "/out5"), names);
  for (const std::string& n : names) EXPECT_EQ(Slurp(dir + "/out1/" + n), Slurp(dir + "/out5/" + n)) << n;
  fs::remove_all(dir);
}

TEST(SplitCommand, RefusalsAndNothingFound) {
  const std::string dir = TestDir();
  Spit(dir + "/run.scs", InvoiceRun({"A", "B"}));
  fs::create_directory(dir + "/out");
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* err;
  };
  // The expected exit codes are 64 for arguments that cannot be used, 2 for a file or folder
  // problem and 1 when the run was read but no page has a key.
  const Case cases[] = {
      {{"split", "run.scs", "--key", "Order (\\d+)", "-O", "out"},
       1,
       "run.scs: no page holds a key at pattern 'Order (\\d+)'; nothing written"},
      {{"split", "run.scs", "--key", "Invoice \\S+", "-O", "out"}, 64, "has no group"},
      {{"split", "run.scs", "--key", "line 3, cols 9-1", "-O", "out"}, 64, "before the first"},
      {{"split", "run.scs", "--key", "line 3", "-O", "out", "--name", "../{key}"}, 64, "no '/'"},
      {{"split", "run.scs", "--key", "line 3", "-O", "missing"}, 2, "missing: no such directory"},
      {{"split", "run.scs", "-O", "out"}, 64, "split needs --key REGION"},
      {{"split", "run.scs", "--key", "line 3"}, 64, "split needs --output-dir (-O) DIR"},
      {{"split", "gone.scs", "--key", "line 3", "-O", "out"}, 2, "gone.scs: "},
      {{"split", "run.scs", "--key", "line 3", "-O", "out", "--list", "./run.scs"},
       2,
       "./run.scs: is the input; choose another file for --list"},
  };
  for (const Case& c : cases) {
    const Result r = Scsview(dir, c.args);
    // The fourth argument labels the failure, so every case needs at least four.
    EXPECT_EQ(r.exit, c.exit) << c.args[3] << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err));
  }
  // Checked after all the cases, so a file left by any of them would show.
  EXPECT_THAT(Names(dir + "/out"), ElementsAre());
  // The last case names the input as the list under another spelling, "./run.scs"; the run must
  // come through unchanged.
  EXPECT_EQ(Slurp(dir + "/run.scs"), InvoiceRun({"A", "B"}));
  fs::remove_all(dir);
}

}  // namespace
