/*
 * Turns numbers, characters and bytes into the text of an SVG page, keeping no state between
 * calls. Strings are decoded one code point at a time and pass through AppendXmlChar, where markup
 * characters are escaped; AppendCssString puts its own backslashes in front first. Numbers are
 * rounded once to a scaled integer and printed from its digits.
 */
#include "viewer/render/svg_out.h"

#include <cmath>

#include "viewer/render/unicode_class.h"

namespace scsrender::svg {

namespace {

constexpr int64_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
constexpr double kLargest = 1e12;

void AppendDigits(std::string& out, uint64_t v) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) out += digits[--n];
}

bool IsXmlChar(char32_t ch) {
  return ch == 0x09 || ch == 0x0A || ch == 0x0D || (ch >= 0x20 && ch <= 0xD7FF) ||
         (ch >= 0xE000 && ch <= 0xFFFD) || (ch >= 0x10000 && ch <= 0x10FFFF);
}

}  // namespace

void AppendNumber(std::string& out, double v, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 6) decimals = 6;
  if (!(v == v)) v = 0;  // NaN
  // The clamp keeps the scaled value within int64_t: at six decimals 1e12 becomes 1e18. Infinities
  // end here too.
  if (v > kLargest) v = kLargest;
  if (v < -kLargest) v = -kLargest;
  const int64_t scale = kPowers[decimals];
  int64_t scaled = std::llround(v * static_cast<double>(scale));
  // Tested after rounding, so -0.001 at two decimals gives "0" without a sign.
  if (scaled == 0) {
    out += '0';
    return;
  }
  if (scaled < 0) {
    out += '-';
    scaled = -scaled;
  }
  const auto whole = static_cast<uint64_t>(scaled / scale);
  auto fraction = static_cast<uint64_t>(scaled % scale);
  AppendDigits(out, whole);
  if (fraction == 0) return;
  int places = decimals;
  while (fraction % 10 == 0) {
    fraction /= 10;
    --places;
  }
  out += '.';
  // Counting down from places keeps the zeros after the point: 3.05 at two decimals leaves
  // fraction 5 and two places, written as "05".
  for (size_t k = static_cast<size_t>(places); k-- > 0;)
    out += static_cast<char>('0' + fraction / static_cast<uint64_t>(kPowers[k]) % 10);
}

void AppendXmlChar(std::string& out, char32_t ch) {
  switch (ch) {
    case '&': out += "&amp;"; return;
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    case '"': out += "&quot;"; return;
    case '\'': out += "&apos;"; return;
    default: break;
  }
  // Tab and line breaks are dropped with the other ASCII controls, before IsXmlChar could admit
  // them.
  if (ch < 0x80) {
    if (ch >= 0x20 && ch != 0x7F) out += static_cast<char>(ch);
    return;
  }
  if (IsXmlChar(ch)) AppendUtf8(out, ch);
}

void AppendXmlText(std::string& out, std::string_view utf8) {
  for (size_t at = 0; at < utf8.size();) AppendXmlChar(out, NextUtf8(utf8, &at));
}

void AppendCssString(std::string& out, std::string_view text) {
  out += '"';
  for (size_t at = 0; at < text.size();) {
    const char32_t ch = NextUtf8(text, &at);
    // The backslash is for CSS and the escape below for XML: a quote becomes \&quot;, which the
    // XML parser hands to CSS as \".
    if (ch == '"' || ch == '\\') out += '\\';
    if (ch < 0x20 || ch == 0x7F) continue;
    AppendXmlChar(out, ch);
  }
  out += '"';
}

void AppendBase64(std::string& out, std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  const size_t at = out.size();
  // Four characters for every three bytes begun, so 4 bytes take 8; the loops then write through o
  // without growing the string.
  out.resize(at + (n + 2) / 3 * 4);
  char* o = out.data() + at;
  size_t k = 0;
  for (; k + 3 <= n; k += 3) {
    const uint32_t v = (uint32_t{p[k]} << 16) | (uint32_t{p[k + 1]} << 8) | p[k + 2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  // One or two bytes are left, padded with zero bits: the single byte 0x41 gives "QQ==", and two
  // bytes end in one "=".
  if (k < n) {
    uint32_t v = uint32_t{p[k]} << 16;
    if (k + 1 < n) v |= uint32_t{p[k + 1]} << 8;
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = k + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
}

}  // namespace scsrender::svg
