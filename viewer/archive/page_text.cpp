/*
 * Turns page and term text into the spellings the index, the queries and the line display compare.
 * IndexedText, NarrowText and FoldedText share one loop: NextChar decodes a character and moves
 * the offset, and the bytes from the old offset to the new are copied through unless a replacement
 * is written. LineHolding folds a page line by line to find a needle, while FirstLine only trims.
 * No state is kept between calls.
 */
#include "viewer/archive/page_text.h"

#include "viewer/docbuilder/casefold.h"

namespace scsarchive {

namespace {

// One character of UTF-8 from text[*at], *at moved past it; a byte that
// starts no valid sequence is returned as itself (>= 0x80) with *valid false.
char32_t NextChar(std::string_view text, size_t* at, bool* valid) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(*at);
  *valid = true;
  if (b < 0x80) {
    ++*at;
    return b;
  }
  const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  // A sequence cut off by the end of the text counts as invalid, which also keeps the reads below
  // inside the text.
  if (extra < 0 || *at + static_cast<size_t>(extra) >= text.size()) {
    *valid = false;
    ++*at;
    return b;
  }
  // The mask keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 continuation bytes. E6 9D
  // B1 gives 0x6, then 0x19D, then 0x6771.
  char32_t ch = b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const unsigned char c = byte(*at + static_cast<size_t>(k));
    if ((c & 0xC0) != 0x80) {
      *valid = false;
      // Only the lead byte is passed over, so the byte that broke the sequence is read afresh: C3
      // 41 yields C3 as invalid, then 'A'.
      ++*at;
      return b;
    }
    ch = (ch << 6) | (c & 0x3F);
  }
  *at += static_cast<size_t>(extra) + 1;
  return ch;
}

void AppendUtf8(char32_t ch, std::string* out) {
  if (ch < 0x80) {
    *out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    *out += static_cast<char>(0xC0 | (ch >> 6));
    *out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    *out += static_cast<char>(0xE0 | (ch >> 12));
    *out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (ch >> 18));
    *out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

// Strips '\r' too, so lines ending in "\r\n" come out without it. The result is a view into the
// argument.
std::string_view Trimmed(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

}  // namespace

bool IsSpacelessScript(char32_t ch) {
  return (ch >= 0x3040 && ch <= 0x30FF) ||   // hiragana, katakana
         (ch >= 0x3400 && ch <= 0x4DBF) ||   // CJK extension A
         (ch >= 0x4E00 && ch <= 0x9FFF) ||   // CJK unified ideographs
         (ch >= 0xAC00 && ch <= 0xD7AF) ||   // Hangul syllables
         (ch >= 0x1100 && ch <= 0x11FF) ||   // Hangul jamo
         (ch >= 0xF900 && ch <= 0xFAFF) ||   // CJK compatibility ideographs
         (ch >= 0xFF66 && ch <= 0xFF9F) ||   // half-width katakana
         (ch >= 0x20000 && ch <= 0x2FFFF);   // CJK extensions B and on
}

// PgStore builds its SQL translate() from this function over U+FF01 to U+FF5E, and its index
// expressions hold that text. A changed mapping therefore changes the queries' expression, but not
// that of an index already made.
char NarrowForm(char32_t ch) {
  if (ch >= 0xFF10 && ch <= 0xFF19) return static_cast<char>('0' + (ch - 0xFF10));
  if (ch >= 0xFF21 && ch <= 0xFF3A) return static_cast<char>('A' + (ch - 0xFF21));
  if (ch >= 0xFF41 && ch <= 0xFF5A) return static_cast<char>('a' + (ch - 0xFF41));
  if (ch == 0xFF0D) return '-';
  if (ch == 0xFF0F) return '/';
  return 0;
}

// The text must not be a view of *out, which is cleared before the text is read.
void IndexedText(std::string_view text, std::string* out, Spelling spelling) {
  out->clear();
  out->reserve(text.size() + text.size() / 4);
  const bool narrow = spelling == Spelling::kNarrow;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = at;
    bool valid = true;
    const char32_t ch = NextChar(text, &at, &valid);
    if (ch < 0x80) {
      *out += static_cast<char>(ch);
      continue;
    }
    if (narrow && valid) {
      if (const char ascii = NarrowForm(ch); ascii != 0) {
        *out += ascii;
        continue;
      }
    }
    const bool spaced = valid && IsSpacelessScript(ch);
    if (spaced) *out += ' ';
    out->append(text.substr(start, at - start));
    if (spaced) *out += ' ';
  }
}

void NarrowText(std::string_view text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = at;
    bool valid = true;
    const char32_t ch = NextChar(text, &at, &valid);
    const char ascii = valid && ch >= 0x80 ? NarrowForm(ch) : 0;
    if (ascii != 0) *out += ascii;
    else out->append(text.substr(start, at - start));
  }
}

void FoldedText(std::string_view text, std::string* out, std::vector<size_t>* from) {
  out->clear();
  out->reserve(text.size());
  if (from != nullptr) {
    from->clear();
    from->reserve(text.size() + 1);
  }
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = at;
    bool valid = true;
    const char32_t ch = NextChar(text, &at, &valid);
    if (ch < 0x80) {
      *out += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch);
    } else if (const char ascii = valid ? NarrowForm(ch) : 0; ascii != 0) {
      *out += static_cast<char>(ascii >= 'A' && ascii <= 'Z' ? ascii + ('a' - 'A') : ascii);
    } else {
      // An invalid byte must skip folding: a stray C0 would otherwise pass for U+00C0, a letter
      // with a lower case.
      const char32_t folded = valid ? rdx::FoldCase(ch) : ch;
      if (!valid || folded == ch) out->append(text.substr(start, at - start));
      else AppendUtf8(folded, out);
    }
    // Grows by the bytes just written, each given the source offset. "Ａb" folds to "ab" with
    // offsets 0, 3 and, from the final push, 4.
    if (from != nullptr) from->resize(out->size(), start);
  }
  if (from != nullptr) from->push_back(text.size());
}

std::string_view LineHolding(std::string_view text, std::string_view foldedNeedle) {
  // An empty needle would be found in the first line, whatever it holds.
  if (foldedNeedle.empty()) return {};
  std::string folded;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    FoldedText(line, &folded);
    // The needle must come from FoldedText as well, or the two spellings differ. What is returned
    // is the line as printed, a view that lives only as long as the text.
    if (folded.find(foldedNeedle) != std::string::npos) return Trimmed(line);
    start = end + 1;
  }
  return {};
}

std::string_view FirstLine(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trimmed(text.substr(start, end - start));
    if (!line.empty()) return line;
    start = end + 1;
  }
  return {};
}

}  // namespace scsarchive
