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

// The members are kept out of line: the RDX_ calls test for a sink first,
// and without one (the common case; RDX_GetCountryCode runs once per
// character) they must not pay for setting up a string they never build.
class JournalLine {
 public:
  [[gnu::noinline, gnu::cold]] explicit JournalLine(const char* name) : text_(name) {}

  [[gnu::noinline]] JournalLine& Int(int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    text_ += ' ';
    text_.append(buf, r.ptr);
    return *this;
  }

  // Bytes in double quotes: 0x20-0x7E but '"' and '\' as themselves, any
  // other byte as \xHH in lower case.
  [[gnu::noinline]] JournalLine& Bytes(const uint8_t* p, int32_t n) {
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
  [[gnu::noinline]] JournalLine& Result() {
    text_ += " ->";
    return *this;
  }

  [[gnu::noinline]] void Send(const JournalSink& sink) {
    text_ += '\n';
    sink(text_);
  }

 private:
  std::string text_;
};

// For the calls that run for every line or character. Without a sink such
// a call must cost its test and its work only; the line is built in these
// cold functions, which the call reaches with a jump, so it keeps no frame.

// The line of a call with integer arguments, kept out of the callers'
// way: without a sink they are one test and their work.
template <typename... Ints>
[[gnu::noinline, gnu::cold]] void JournalCall(const JournalSink& sink, const char* name,
                                              Ints... args) {
  JournalLine line(name);
  (line.Int(args), ...);
  line.Send(sink);
}

// The line of a call that answers integers, after its work.
template <typename... Ints>
[[gnu::noinline, gnu::cold]] void JournalResult(const JournalSink& sink, const char* name,
                                                Ints... results) {
  JournalLine line(name);
  line.Result();
  (line.Int(results), ...);
  line.Send(sink);
}

}  // namespace rdx
