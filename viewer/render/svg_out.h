// What the SVG writer appends to its text: numbers written by hand (no
// printf, no locale: a decimal comma would break every attribute), XML
// escapes, CSS strings and base64. Each appends to a string it is given,
// so a page's buffer is reused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace scsrender::svg {

// v rounded to `decimals` places (at most 6), trailing zeros and a
// trailing point dropped, never "-0": 12.5 -> "12.5", 3.999 (2) -> "4".
// Values beyond +-1e12 are clamped, and NaN is 0.
void AppendNumber(std::string& out, double v, int decimals);

// A code point as XML character data or attribute text: &, <, >, " and '
// escaped; what XML 1.0 cannot hold (controls, surrogates, U+FFFE, U+FFFF)
// is left out.
void AppendXmlChar(std::string& out, char32_t ch);
void AppendXmlText(std::string& out, std::string_view utf8);

// A CSS string in double quotes inside an XML element: quotes and
// backslashes escaped for CSS, then &, < and > for XML; line breaks and
// other controls are left out.
void AppendCssString(std::string& out, std::string_view text);

void AppendBase64(std::string& out, std::string_view bytes);

}  // namespace scsrender::svg
