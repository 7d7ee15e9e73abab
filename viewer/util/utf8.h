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

}  // namespace scsutil
