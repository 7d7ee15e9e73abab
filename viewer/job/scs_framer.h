// Walks SCS bytes as the stream frames them, for the looks taken at an
// input outside the filter (Inspect, the code page detection): CSP
// (2B class count parameters, the count covering itself) and SA (28 a b)
// carry parameters, PP (34 sub n) an operand for its absolute and relative
// moves; SO and SI shift. Of what is left the sink hears each byte outside
// commands and each CSP command:
//
//   void Text(uint8_t b, bool shifted);      // 0x40 and above
//   void Control(uint8_t b, bool shifted);   // below 0x40, shifted as before it
//   void Command(uint8_t cls, uint32_t count, const uint8_t* params);
//
// Command gets the count byte and the first kParamsKept parameters (those
// beyond count - 1 are zero).
#pragma once

#include <cstddef>
#include <cstdint>

namespace scsjob {

class StreamFramer {
 public:
  static constexpr uint32_t kParamsKept = 6;

  template <class Sink>
  void Feed(const uint8_t* p, size_t n, Sink& sink) {
    for (size_t k = 0; k < n; ++k) Step(p[k], sink);
  }

  // Bytes from elsewhere in the input: framed afresh, in text, not shifted.
  void Restart() {
    state_ = State::kText;
    skip_ = 0;
    shifted_ = false;
  }

 private:
  enum class State { kText, kCspClass, kCspCount, kCspParams, kPpSub };

  template <class Sink>
  void Step(uint8_t b, Sink& sink) {
    switch (state_) {
      case State::kCspClass:
        class_ = b;
        state_ = State::kCspCount;
        return;
      case State::kCspCount:
        count_ = b;
        got_ = 0;
        for (uint8_t& v : params_) v = 0;
        if (b > 1) {
          state_ = State::kCspParams;
        } else {
          state_ = State::kText;
          sink.Command(class_, count_, params_);
        }
        return;
      case State::kCspParams:
        if (got_ < kParamsKept) params_[got_] = b;
        if (++got_ + 1 >= count_) {
          state_ = State::kText;
          sink.Command(class_, count_, params_);
        }
        return;
      case State::kPpSub:
        // The moves C0, C4, C8 and 4C take one operand; the others none.
        skip_ = (b == 0xC0 || b == 0xC8 || b == 0xC4 || b == 0x4C) ? 1 : 0;
        state_ = State::kText;
        return;
      case State::kText:
        break;
    }
    if (skip_ > 0) {
      --skip_;
      return;
    }
    if (b >= 0x40) {
      sink.Text(b, shifted_);
      return;
    }
    sink.Control(b, shifted_);
    if (b == 0x2B) state_ = State::kCspClass;
    else if (b == 0x34) state_ = State::kPpSub;
    else if (b == 0x28) skip_ = 2;
    else if (b == 0x0E) shifted_ = true;
    else if (b == 0x0F) shifted_ = false;
  }

  State state_ = State::kText;
  uint32_t skip_ = 0;
  bool shifted_ = false;
  uint8_t class_ = 0;
  uint32_t count_ = 0;
  uint32_t got_ = 0;
  uint8_t params_[kParamsKept] = {};
};

}  // namespace scsjob
