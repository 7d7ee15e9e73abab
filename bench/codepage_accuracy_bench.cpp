// How often the code page detector picks a code page that reads the file
// right, on a test set of its own: 30 hand-written texts in 28 languages
// (codepage_texts/, none of it the Debian texts the letter models are made
// from), each written as SCS in the code pages of its country, short (its
// first paragraph, one page) and long (all of it eight times over, a few
// pages). A pick counts as right when it decodes the file to the same text
// (37 and 1140 differ in one code point only: text without it reads alike
// in both); "exact" counts the picks of the very code page. Prints a table
// per family of code pages, and the time detection takes on a 100 MB input.
//   codepage_accuracy_bench [FOLDER of the texts]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "viewer/docbuilder/codepages.h"
#include "viewer/docbuilder/iconv_util.h"
#include "viewer/job/detect_codepage.h"
#include "viewer/job/input.h"

namespace {

// A text of the test set (codepage_texts/FILE.txt, one paragraph a line)
// and the code pages it is written in. In a euro page (1140-1149) the first
// paragraph gets an amount in euros, so that short files hold it too.
struct TestText {
  const char* file;
  const char* language;
  const char* family;
  std::vector<int32_t> codePages;
};

const std::vector<TestText>& TestTexts() {
  static const std::vector<TestText> texts = {
      {"en", "English", "Latin-1", {37, 1140}},
      {"en-gb", "English (UK)", "Latin-1", {285, 1146}},
      {"de", "German", "Latin-1", {273, 1141, 500}},
      {"da", "Danish", "Latin-1", {277, 1142}},
      {"no", "Norwegian", "Latin-1", {277, 1142}},
      {"sv", "Swedish", "Latin-1", {278, 1143}},
      {"fi", "Finnish", "Latin-1", {278, 1143}},
      {"it", "Italian", "Latin-1", {280, 1144}},
      {"es", "Spanish", "Latin-1", {284, 1145}},
      {"ca", "Catalan", "Latin-1", {284}},
      {"fr", "French", "Latin-1", {297, 1147, 500, 1148}},
      {"is", "Icelandic", "Latin-1", {871, 1149}},
      {"pt", "Portuguese", "Latin-1", {37}},
      {"nl", "Dutch", "Latin-1", {37, 1140}},
      {"pl", "Polish", "Latin-2", {870}},
      {"cs", "Czech", "Latin-2", {870}},
      {"sk", "Slovak", "Latin-2", {870}},
      {"hu", "Hungarian", "Latin-2", {870}},
      {"hr", "Croatian", "Latin-2", {870}},
      {"tr", "Turkish", "Turkish", {1026}},
      {"el", "Greek", "Greek", {875}},
      {"ru", "Russian", "Cyrillic", {1025}},
      {"bg", "Bulgarian", "Cyrillic", {1025}},
      {"he", "Hebrew", "Hebrew", {424}},
      {"ar", "Arabic", "Arabic", {420}},
      {"th", "Thai", "Thai", {838}},
      {"ja", "Japanese", "Japanese", {939}},
      {"ko", "Korean", "Korean", {933}},
      {"zh-hans", "Chinese (Simplified)", "Simplified Chinese", {935}},
      {"zh-hant", "Chinese (Traditional)", "Traditional Chinese", {937}},
  };
  return texts;
}

// The euro forms of the Latin-1 pages are a row of their own.
constexpr const char* kFamilies[] = {"Latin-1", "Latin-1 euro", "Latin-2", "Turkish", "Greek",
                                     "Cyrillic", "Hebrew", "Arabic", "Thai",
                                     "Japanese", "Korean", "Simplified Chinese",
                                     "Traditional Chinese"};

// Short: the first paragraph, one page. Long: every paragraph eight times
// over, pages of kPageLines lines.
constexpr int kLongRounds = 8;
constexpr int kPageLines = 50;
// Characters a line; text without blanks (Japanese, Chinese) is broken
// anywhere at half of it, as its characters are twice as wide.
constexpr size_t kLineWidth = 72;

const char* IconvName(int32_t codePage) {
  for (const rdx::CodePageInfo& c : rdx::CodePageCatalogue())
    if (c.number == codePage) {
      // A mixed CCSID's row names its single-byte half's converter; whole
      // files of it (with SO/SI) decode through the mixed one.
      switch (codePage) {
        case 930: return "IBM930";
        case 939: return "IBM939";
        case 933: return "IBM933";
        case 935: return "IBM935";
        case 937: return "IBM937";
        default: return c.iconvName;
      }
    }
  return "IBM037";
}

// iconv's conversion of the whole text; empty when it fails.
std::string Convert(const std::string& in, const char* to, const char* from) {
  rdx::Converter conv(to, from);
  std::string out(in.size() * 4 + 16, '\0');
  const int n = conv.Convert(in.data(), in.size(), out.data(), out.size());
  if (n < 0) return {};
  out.resize(static_cast<size_t>(n));
  return out;
}

std::vector<std::u32string> Paragraphs(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::u32string> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const std::string utf32 = Convert(line, "UTF-32LE", "UTF-8");
    out.emplace_back(reinterpret_cast<const char32_t*>(utf32.data()), utf32.size() / 4);
  }
  return out;
}

std::string Utf8(const std::u32string& s) {
  return Convert(std::string(reinterpret_cast<const char*>(s.data()), s.size() * 4), "UTF-8",
                 "UTF-32LE");
}

// The paragraph's lines, broken at blanks (or anywhere in text without).
std::vector<std::string> Lines(const std::u32string& p) {
  const bool blanks = p.find(U' ') != std::u32string::npos;
  const size_t width = blanks ? kLineWidth : kLineWidth / 2;
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < p.size()) {
    size_t end = std::min(p.size(), from + width);
    if (blanks && end < p.size()) {
      const size_t blank = p.rfind(U' ', end);
      if (blank != std::u32string::npos && blank > from) end = blank;
    }
    lines.push_back(Utf8(p.substr(from, end - from)));
    from = end;
    while (from < p.size() && p[from] == U' ') ++from;
  }
  return lines;
}

// The lines as SCS in the code page: NL after each, FF after each page;
// empty when a line is not all in it.
std::string Scs(const std::vector<std::string>& lines, const char* iconvName) {
  std::string scs;
  int onPage = 0;
  for (const std::string& line : lines) {
    const std::string bytes = Convert(line, iconvName, "UTF-8");
    if (bytes.empty() && !line.empty()) return {};
    scs += bytes + '\x15';
    if (++onPage == kPageLines) {
      scs += '\x0C';
      onPage = 0;
    }
  }
  return scs;
}

bool IsEuroPage(int32_t codePage) { return codePage >= 1140 && codePage <= 1149; }

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : SCS_CODEPAGE_TEXTS;
  struct Tally {
    int right = 0, exact = 0, total = 0;
  };
  struct Family {
    std::set<int32_t> codePages;
    std::set<std::string> languages;
    Tally shortFiles, longFiles;
  };
  std::map<std::string, Family> families;
  std::vector<std::string> wrong, alike;
  int skipped = 0;
  for (const TestText& t : TestTexts()) {
    std::vector<std::u32string> paragraphs = Paragraphs(folder + "/" + t.file + ".txt");
    if (paragraphs.empty()) {
      std::fprintf(stderr, "no text in %s/%s.txt\n", folder.c_str(), t.file);
      return 1;
    }
    for (const int32_t codePage : t.codePages) {
      std::vector<std::u32string> text = paragraphs;
      if (IsEuroPage(codePage)) text[0] += U" = 1 250,00 €";
      Family& f = families[std::string(t.family) + (IsEuroPage(codePage) ? " euro" : "")];
      f.codePages.insert(codePage);
      f.languages.insert(t.language);
      const char* iconvName = IconvName(codePage);
      for (const bool isLong : {false, true}) {
        std::vector<std::string> lines;
        for (int r = 0; r < (isLong ? kLongRounds : 1); ++r)
          for (size_t p = 0; p < (isLong ? text.size() : 1); ++p)
            for (std::string& line : Lines(text[p])) lines.push_back(std::move(line));
        const std::string scs = Scs(lines, iconvName);
        if (scs.empty()) {
          ++skipped;
          std::printf("skipped: %s is not all in %s\n", t.language, iconvName);
          continue;
        }
        scsjob::MemorySource source(scs);
        const scsjob::CodePageGuess g = scsjob::DetectCodePage(source);
        const std::string truth = Convert(scs, "UTF-8", iconvName);
        const std::string read = Convert(scs, "UTF-8", IconvName(g.codePage));
        Tally& tally = isLong ? f.longFiles : f.shortFiles;
        ++tally.total;
        if (read == truth && !truth.empty()) {
          ++tally.right;
          if (g.codePage == codePage) ++tally.exact;
          else
            alike.push_back(std::string(t.language) + (isLong ? " (long)" : " (short)") + ": " +
                            std::to_string(codePage) + " read as " + std::to_string(g.codePage));
        } else {
          wrong.push_back(std::string(t.language) + (isLong ? " (long)" : " (short)") + ": " +
                          std::to_string(codePage) + " read as " + g.Describe());
        }
      }
    }
  }
  auto cell = [](const Tally& t) {
    return std::to_string(t.right) + " of " + std::to_string(t.total) + " (" +
           std::to_string(t.exact) + " exact)";
  };
  std::printf(
      "\n| family | code pages | languages | short files right | long files right |\n"
      "|---|---|---|---|---|\n");
  Tally allShort, allLong;
  std::set<std::string> allLanguages;
  for (const char* name : kFamilies) {
    const Family& f = families[name];
    std::string pages, languages;
    for (int32_t cp : f.codePages) pages += (pages.empty() ? "" : ", ") + std::to_string(cp);
    for (const std::string& l : f.languages) languages += (languages.empty() ? "" : ", ") + l;
    allLanguages.insert(f.languages.begin(), f.languages.end());
    std::printf("| %s | %s | %s | %s | %s |\n", name, pages.c_str(), languages.c_str(),
                cell(f.shortFiles).c_str(), cell(f.longFiles).c_str());
    for (Tally* all : {&allShort, &allLong}) {
      const Tally& t = all == &allShort ? f.shortFiles : f.longFiles;
      all->right += t.right, all->exact += t.exact, all->total += t.total;
    }
  }
  // English (UK) is English; Chinese in either script, Chinese.
  std::set<std::string> languages;
  for (const std::string& l : allLanguages) languages.insert(l.substr(0, l.find(" (")));
  std::printf("| all | | %zu texts in %zu languages | %s | %s |\n", TestTexts().size(),
              languages.size(), cell(allShort).c_str(), cell(allLong).c_str());
  if (!alike.empty()) std::printf("\nread alike in another code page:\n");
  for (const std::string& a : alike) std::printf("  %s\n", a.c_str());
  if (!wrong.empty()) std::printf("\nread otherwise:\n");
  for (const std::string& w : wrong) std::printf("  %s\n", w.c_str());
  if (skipped != 0) std::printf("%d files skipped\n", skipped);

  // The time for a 100 MB input: the sample alone is read.
  std::string big;
  const std::string line = Convert("Die Prüfung der Schäden übernimmt der Außendienst.",
                                   "IBM273", "UTF-8") + '\x15';
  big.reserve(100u << 20);
  while (big.size() < (100u << 20)) big += line;
  scsjob::MemorySource source(std::move(big));
  scsjob::DetectCodePage(source);  // tables built once, as in any process that detects twice
  const auto start = std::chrono::steady_clock::now();
  const scsjob::CodePageGuess g = scsjob::DetectCodePage(source);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("\n100 MB input: %s in %.1f ms\n", g.Describe().c_str(), ms);
  return 0;
}
