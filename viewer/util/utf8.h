// UTF-8 in and out, for every floor of the viewer: the builder's text, the
// renderers, the search. Inline: they run for every character of a page.
// (The server's JSON checks well-formedness more strictly, on purpose: it
// also refuses overlong forms, and keeps its own check.)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace scsutil {

// Writes ch as UTF-8 at p (room for four bytes) and answers the end; a
// surrogate or an out-of-range value becomes U+FFFD.
inline char* PutUtf8(char* p, char32_t ch) {
  if (ch < 0x80) {
    *p++ = static_cast<char>(ch);
    return p;
  }
  if ((ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) ch = 0xFFFD;
  if (ch < 0x800) {
    *p++ = static_cast<char>(0xC0 | (ch >> 6));
    *p++ = static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (ch >> 12));
    *p++ = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (ch >> 18));
    *p++ = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (ch & 0x3F));
  }
  return p;
}

// Appends ch as UTF-8, likewise.
inline void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
    return;
  }
  char bytes[4];
  out.append(bytes, static_cast<size_t>(PutUtf8(bytes, ch) - bytes));
}

// The character whose UTF-8 begins at s[*at], *at moved past it. A broken
// sequence is one U+FFFD, *at moved past the bytes that began it, up to the
// byte that broke it; a stray byte moves *at by one; a surrogate or an
// out-of-range value is U+FFFD too.
inline char32_t NextUtf8(std::string_view s, size_t* at) {
  const auto lead = static_cast<unsigned char>(s[*at]);
  ++*at;
  if (lead < 0x80) return lead;
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (more < 0 || lead > 0xF4) return 0xFFFD;
  char32_t ch = lead & (0x3F >> more);
  for (; more > 0; --more) {
    if (*at >= s.size()) return 0xFFFD;
    const auto next = static_cast<unsigned char>(s[*at]);
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    ch = (ch << 6) | (next & 0x3F);
    ++*at;
  }
  return ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF) ? 0xFFFD : ch;
}

// The character a well-formed UTF-8 sequence at s[at] encodes and its
// length; 0 when the bytes there are none (broken, overlong, a surrogate,
// past U+10FFFF). For names, which must read one way only.
inline size_t StrictUtf8At(std::string_view s, size_t at, char32_t* c) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    *c = lead;
    return 1;
  }
  size_t n = 0;
  char32_t v = 0, min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) n = 2, v = lead & 0x1F, min = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) n = 3, v = lead & 0x0F, min = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) n = 4, v = lead & 0x07, min = 0x10000;
  else return 0;
  if (at + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (byte(at + k) & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *c = v;
  return n;
}

// Whether a character moves, hides or breaks the text around it, so that
// a name holding it could show as another.
inline bool DisguisesText(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) ||  // C0, DEL and C1 controls
         c == 0x061C ||                           // Arabic letter mark
         c == 0x200E || c == 0x200F ||            // left-to-right and right-to-left marks
         (c >= 0x202A && c <= 0x202E) ||          // embeddings, overrides, pop
         (c >= 0x2066 && c <= 0x2069) ||          // isolates
         c == 0x2028 || c == 0x2029;              // line and paragraph separators
}

}  // namespace scsutil
