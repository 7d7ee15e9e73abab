/*
 * Builds JSON by appending to one string, with the flag first_ deciding where commas go. Item
 * writes a comma unless the flag is set; opening a container or writing a key sets it, closing one
 * or writing a value clears it. No stack of open containers is kept, so callers must nest their
 * calls correctly.
 */
#include "viewer/serve/json.h"

#include <cmath>
#include <cstdio>

namespace scsserve {

namespace {

// The length of the well-formed UTF-8 sequence at s[k], 0 when there is none.
size_t SequenceAt(std::string_view s, size_t k) {
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(s[at]); };
  const unsigned char lead = byte(k);
  size_t n;
  uint32_t min;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) n = 2, min = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) n = 3, min = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) n = 4, min = 0x10000;
  else return 0;
  if (k + n > s.size()) return 0;
  // The mask keeps the lead byte's payload bits: for n = 3 it is 0x0F, so E2 82 AC starts at 2 and
  // ends as 0x20AC.
  uint32_t cp = lead & (0x7F >> n);
  for (size_t j = 1; j < n; ++j) {
    if ((byte(k + j) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(k + j) & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past U+10FFFF: E0 80 80 decodes to 0, below min
  // 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

void Json::AppendString(std::string& out, std::string_view s) {
  out += '"';
  for (size_t k = 0; k < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    const size_t n = SequenceAt(s, k);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      // Only one byte is skipped, so a valid sequence right after a bad byte is still read.
      ++k;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out.append(s.substr(k, n));
    }
    k += n;
  }
  out += '"';
}

Json& Json::Open(char c) {
  out_ += c;
  first_ = true;
  return *this;
}

Json& Json::Close(char c) {
  out_ += c;
  // Needed after an empty container too, where Open left the flag set.
  first_ = false;
  return *this;
}

Json& Json::Item() {
  if (!first_) out_ += ',';
  first_ = false;
  return *this;
}

Json& Json::Key(std::string_view key) {
  Item();
  AppendString(out_, key);
  out_ += ':';
  first_ = true;  // the value that follows takes no comma
  return *this;
}

Json& Json::Field(std::string_view key, std::string_view value) {
  Key(key);
  AppendString(out_, value);
  first_ = false;
  return *this;
}

Json& Json::Field(std::string_view key, int64_t value) {
  Key(key);
  out_ += std::to_string(value);
  first_ = false;
  return *this;
}

Json& Json::Field(std::string_view key, uint64_t value) {
  Key(key);
  out_ += std::to_string(value);
  first_ = false;
  return *this;
}

Json& Json::Field(std::string_view key, double value) {
  Key(key);
  char text[32];
  // JSON has no NaN or infinity, so these become 0; four significant digits turn 12345.6 into
  // 1.235e+04.
  std::snprintf(text, sizeof text, "%.4g", std::isfinite(value) ? value : 0.0);
  out_ += text;
  first_ = false;
  return *this;
}

Json& Json::Field(std::string_view key, bool value) {
  Key(key);
  out_ += value ? "true" : "false";
  first_ = false;
  return *this;
}

Json& Json::Value(int64_t value) {
  Item();
  out_ += std::to_string(value);
  return *this;
}

std::string ErrorJson(std::string_view message) {
  return Json().Begin().Field("error", message).End().Text();
}

}  // namespace scsserve
