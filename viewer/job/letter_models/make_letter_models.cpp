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
#include <libdeflate.h>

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

namespace {

using namespace scsjob::letters;

// Of each language's text; about 40 manual pages. Bigram counts settle long
// before this.
constexpr size_t kTextBytes = 512u << 10;
// Less than this is too little to make a model of.
constexpr size_t kMinTextBytes = 64u << 10;

std::u32string Decode(std::string_view s) {
  std::u32string out;
  for (size_t k = 0; k < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int j = 1; j < n && k + j < s.size(); ++j) cp = cp << 6 | (s[k + j] & 0x3F);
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

// A gzip member's bytes; its last four bytes give the size.
bool Gunzip(const std::string& gz, std::string* out) {
  if (gz.size() < 18) return false;
  const auto* t = reinterpret_cast<const unsigned char*>(gz.data() + gz.size() - 4);
  const size_t size = t[0] | t[1] << 8 | t[2] << 16 | static_cast<size_t>(t[3]) << 24;
  out->assign(size, '\0');
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  size_t got = 0;
  const libdeflate_result r =
      libdeflate_gzip_decompress(d, gz.data(), gz.size(), out->data(), out->size(), &got);
  libdeflate_free_decompressor(d);
  out->resize(got);
  return r == LIBDEFLATE_SUCCESS;
}

// A word of prose: no option, path, variable or identifier.
bool IsProse(std::string_view word) {
  if (word.empty() || word[0] == '-') return false;
  return word.find_first_of("/\\_=<>$@{}[]|#*%~+&^`") == std::string_view::npos;
}

void AppendProse(std::string_view line, std::string* text) {
  size_t k = 0;
  while (k < line.size()) {
    while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
    size_t end = k;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    const std::string_view word = line.substr(k, end - k);
    if (IsProse(word)) {
      text->append(word);
      text->push_back(' ');
    }
    k = end;
  }
  text->push_back('\n');
}

// The argument of an escape: (xx, [name] or one character.
size_t SkipName(std::string_view s, size_t k) {
  if (k >= s.size()) return k;
  if (s[k] == '(') return std::min(s.size(), k + 3);
  if (s[k] == '[') {
    const size_t close = s.find(']', k);
    return close == std::string_view::npos ? s.size() : close + 1;
  }
  return k + 1;
}

// A roff text line without its escapes: fonts and sizes go, special
// characters become blanks (they are no letters of the text), \- a hyphen.
std::string StripEscapes(std::string_view s) {
  std::string out;
  for (size_t k = 0; k < s.size();) {
    if (s[k] != '\\') {
      out += s[k++];
      continue;
    }
    if (k + 1 >= s.size()) break;
    const char e = s[k + 1];
    k += 2;
    switch (e) {
      case '"': return out;  // a comment to the end of the line
      case '-': out += '-'; break;
      case 'e': out += '\\'; break;
      case '&': case '%': case '|': case '^': case 'c': case ')': break;
      case ' ': case '~': case '0': case 't': out += ' '; break;
      case 'f': case 'F': case 'n': case 'g': case 'k': case 'm': case 'M': case 'Y':
        k = SkipName(s, k);
        break;
      case 's':
        // \s-1, \s+2, \s0, \s(12, \s[12]
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && (s[k] == '(' || s[k] == '[')) k = SkipName(s, k);
        else while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
        break;
      case '(': case '[':
        k = SkipName(s, k - 1);
        out += ' ';
        break;
      case '*':
        k = SkipName(s, k);
        out += ' ';
        break;
      case 'h': case 'v': case 'w': case 'l': case 'L': case 'o': case 'D': case 'X': case 'Z':
      case 'b': case 'x': case 'N': case 'R': case 'S': case 'A': case 'B': case 'C': {
        // A quoted argument: \h'1m'
        if (k < s.size()) {
          const char q = s[k];
          const size_t close = s.find(q, k + 1);
          k = close == std::string_view::npos ? s.size() : close + 1;
        }
        out += ' ';
        break;
      }
      default: out += ' '; break;
    }
  }
  return out;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Prose of a manual page: text lines only; requests (headings, fonts,
// lists) and what .nf/.EX and .TS enclose (examples, tables) go.
void ManualProse(const std::string& roff, std::string* text) {
  bool skip = false;
  size_t from = 0;
  while (from < roff.size()) {
    size_t nl = roff.find('\n', from);
    if (nl == std::string::npos) nl = roff.size();
    const std::string_view line(roff.data() + from, nl - from);
    from = nl + 1;
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
      std::string_view req = line.substr(1);
      while (!req.empty() && (req[0] == ' ' || req[0] == '\t')) req.remove_prefix(1);
      if (StartsWith(req, "nf") || StartsWith(req, "EX") || StartsWith(req, "TS")) skip = true;
      if (StartsWith(req, "fi") || StartsWith(req, "EE") || StartsWith(req, "TE")) skip = false;
      continue;
    }
    if (!skip) AppendProse(StripEscapes(line), text);
  }
}

uint32_t Word32(const std::string& s, size_t at, bool swap) {
  if (at + 4 > s.size()) return 0;
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return swap ? __builtin_bswap32(v) : v;
}

// The translations of a gettext catalogue (the header entry left out);
// '~' marks a menu's shortcut letter inside a word.
bool CatalogueProse(const std::string& mo, std::string* text) {
  const uint32_t magic = Word32(mo, 0, false);
  const bool swap = magic == 0xde120495u;
  if (!swap && magic != 0x950412deu) return false;
  const uint32_t count = Word32(mo, 8, swap), originals = Word32(mo, 12, swap),
                 translations = Word32(mo, 16, swap);
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t idLength = Word32(mo, originals + 8 * k, swap);
    const uint32_t length = Word32(mo, translations + 8 * k, swap);
    const uint32_t at = Word32(mo, translations + 8 * k + 4, swap);
    if (idLength == 0 || static_cast<size_t>(at) + length > mo.size()) continue;
    std::string s = mo.substr(at, length);
    std::string clean;
    for (char c : s)
      if (c != '~') clean += c == '\0' || c == '\n' ? ' ' : c;
    AppendProse(clean, text);
  }
  return true;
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
                   "(scripts/setup does)\n",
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
    pair[prev * kStates + s] += 1;
    from[prev] += 1;
    unigram[s] += 1;
    prev = s;
  }
  double total = 0;
  for (double u : unigram) total += u;
  *table += "{";
  for (int p = 0; p < kStates; ++p) {
    for (int s = 0; s < kStates; ++s) {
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
