// One journal line, built only when the document has a sink:
//
//   if (d.journal) JournalLine("RDX_PPS_SetIBPos").Int(b).Int(i).Send(d.journal);
//
// gives "RDX_PPS_SetIBPos 144 0\n".
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

#include "viewer/docbuilder/document.h"

namespace rdx {

class JournalLine {
 public:
  explicit JournalLine(const char* name) : text_(name) {}

  JournalLine& Int(int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    text_ += ' ';
    text_.append(buf, r.ptr);
    return *this;
  }

  // Bytes in double quotes: 0x20-0x7E but '"' and '\' as themselves, any
  // other byte as \xHH in lower case.
  JournalLine& Bytes(const uint8_t* p, int32_t n) {
    static constexpr char kHex[] = "0123456789abcdef";
    text_ += " \"";
    for (int32_t k = 0; p && k < n; ++k) {
      const uint8_t c = p[k];
      if (c >= 0x20 && c <= 0x7E && c != '"' && c != '\\') {
        text_ += static_cast<char>(c);
      } else {
        text_ += "\\x";
        text_ += kHex[c >> 4];
        text_ += kHex[c & 0xF];
      }
    }
    text_ += '"';
    return *this;
  }

  // What follows is the call's result.
  JournalLine& Result() {
    text_ += " ->";
    return *this;
  }

  void Send(const JournalSink& sink) {
    text_ += '\n';
    sink(text_);
  }

 private:
  std::string text_;
};

}  // namespace rdx
