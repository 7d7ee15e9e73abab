// Builds the letter bigram models of the languages from text that Debian
// packages ship in them: translated manual pages (gzip-compressed roff) and
// gettext catalogues (.mo, whose translations are read). Each language is
// named with a list file of its texts, one path a line:
//
//   make_letter_models OUT.inc de=de.list fr=fr.list ...
//
// The markup is stripped (requests, escapes, code examples and tables), and
// so are words that are no prose (options, paths, identifiers); the first
// kTextBytes of each language's text are counted. For each language and
// pair of states the table holds the cost of the second after the first in
// quarter bits, smoothed towards the letter's own frequency so that a pair
// the text lacks still costs what its letter does (15 bits at most).
// A text that is missing or too short fails the build: a model made from
// less would silently read worse.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/job/letter_alphabet.h"
#include "viewer/job/letter_models/prose.h"

namespace {

using namespace scsjob::letters;
using namespace scsjob::prose;

// Of each language's text: 11 to 191 manual pages, by their length. The
// bigram counts settle long before this.
constexpr size_t kTextBytes = 512u << 10;
// Less than this is too little to make a model of.
constexpr size_t kMinTextBytes = 64u << 10;

std::u32string Decode(std::string_view s) {
  std::u32string out;
  for (size_t k = 0; k < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t j = 1; j < static_cast<size_t>(n) && k + j < s.size(); ++j)
      cp = cp << 6 | (s[k + j] & 0x3F);
    out += cp;
    k += static_cast<size_t>(n);
  }
  return out;
}

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return static_cast<bool>(in) || in.eof();
}

bool EndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// The language's prose from the files its list names, up to kTextBytes.
bool LanguageText(const std::string& language, const std::string& list, std::string* text) {
  std::string paths;
  if (!ReadFile(list, &paths)) {
    std::fprintf(stderr, "make_letter_models: cannot read the list of %s texts %s\n",
                 language.c_str(), list.c_str());
    return false;
  }
  std::istringstream lines(paths);
  int files = 0;
  for (std::string path; text->size() < kTextBytes && std::getline(lines, path);) {
    if (path.empty()) continue;
    std::string raw, plain;
    if (!ReadFile(path, &raw)) {
      std::fprintf(stderr,
                   "make_letter_models: the %s text %s is missing: install its package "
                   "(scripts/setup does), and keep its files (no path-exclude for them in "
                   "dpkg's configuration)\n",
                   language.c_str(), path.c_str());
      return false;
    }
    bool ok;
    if (EndsWith(path, ".mo")) {
      ok = CatalogueProse(raw, text);
    } else {
      ok = EndsWith(path, ".gz") ? Gunzip(raw, &plain) : (plain = raw, true);
      if (ok) ManualProse(plain, text);
    }
    if (!ok) {
      std::fprintf(stderr, "make_letter_models: cannot read the %s text %s\n", language.c_str(),
                   path.c_str());
      return false;
    }
    ++files;
  }
  if (text->size() < kMinTextBytes) {
    std::fprintf(stderr,
                 "make_letter_models: the %s texts hold %zu bytes of prose, fewer than the %zu "
                 "a model needs\n",
                 language.c_str(), text->size(), kMinTextBytes);
    return false;
  }
  if (text->size() > kTextBytes) {
    // Cut at a line's end; in a UTF-8 text that is never inside a character.
    const size_t cut = text->rfind('\n', kTextBytes);
    text->resize(cut == std::string::npos ? kTextBytes : cut + 1);
  }
  std::printf("letter model %s: %zu KB of prose from %d files\n", language.c_str(),
              text->size() >> 10, files);
  return true;
}

bool IsLetterish(char32_t c) { return LetterState(Lower(c)) >= 0; }

void AppendModel(const std::u32string& text, std::string* table) {
  std::vector<double> pair(kStates * kStates, 0.0), from(kStates, 0.0), unigram(kStates, 0.0);
  int prev = kEdge;
  for (char32_t c : text) {
    // Whatever is no letter ends a word.
    const int s = IsLetterish(c) ? LetterState(Lower(c)) : kEdge;
    if (s == kEdge && prev == kEdge) continue;
    pair[static_cast<size_t>(prev * kStates + s)] += 1;
    from[static_cast<size_t>(prev)] += 1;
    unigram[static_cast<size_t>(s)] += 1;
    prev = s;
  }
  double total = 0;
  for (double u : unigram) total += u;
  *table += "{";
  for (size_t p = 0; p < static_cast<size_t>(kStates); ++p) {
    for (size_t s = 0; s < static_cast<size_t>(kStates); ++s) {
      const double pu = (unigram[s] + 0.05) / (total + 0.05 * kStates);
      constexpr double kWeight = 8.0;
      const double prob = (pair[p * kStates + s] + kWeight * pu) / (from[p] + kWeight);
      // At most 15 bits: a letter the text lacks is still likelier than a
      // symbol inside a word, which the detector charges 40.
      const long cost = std::lround(-std::log2(prob) * 4);
      *table += std::to_string(cost > 60 ? 60 : cost) + ",";
    }
    *table += "\n";
  }
  *table += "},\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_letter_models OUT.inc LANGUAGE=LIST...\n");
    return 2;
  }
  std::string table =
      "// Made by make_letter_models from the texts Debian ships in each language.\n";
  std::string names;
  for (int a = 2; a < argc; ++a) {
    const std::string arg = argv[a];
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::fprintf(stderr, "make_letter_models: %s is no LANGUAGE=LIST\n", arg.c_str());
      return 2;
    }
    const std::string language = arg.substr(0, eq);
    std::string text;
    if (!LanguageText(language, arg.substr(eq + 1), &text)) return 1;
    AppendModel(Decode(text), &table);
    names += "\"" + language + "\",";
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << "constexpr int kLanguageCount = " << argc - 2 << ";\n"
      << "constexpr const char* kLanguageCodes[] = {" << names << "};\n"
      << "constexpr uint8_t kLanguageCosts[][" << kStates * kStates << "] = {\n"
      << table << "};\n";
  return out ? 0 : 1;
}
