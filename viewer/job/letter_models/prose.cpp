#include "viewer/job/letter_models/prose.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

namespace scsjob::prose {

namespace {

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

uint32_t Word32(const std::string& s, size_t at, bool swap) {
  if (at + 4 > s.size()) return 0;
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return swap ? __builtin_bswap32(v) : v;
}

}  // namespace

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

// Prose of a manual page: text lines only; requests (headings, fonts,
// lists) and what .nf/.EX and .TS enclose (examples, tables) go.
void ManualProse(std::string_view roff, std::string* text) {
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

}  // namespace scsjob::prose
