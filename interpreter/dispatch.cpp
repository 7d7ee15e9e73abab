// The byte dispatcher: every byte of the stream is a control (looked up in
// the control table), an undefined control printed as a character, a special
// graphic, or a character added to the line.
#include "common/log.h"
#include "interpreter/interpreter.h"
#include "interpreter/control_table.h"

namespace {

constexpr uint8_t kBlank = 0x20;
constexpr uint16_t kDoubleByteSpacing = 2;  // sfss: a blank before every byte while shifted out

constexpr bool IsArabicCodePage(uint16_t cpgid) {
  return cpgid == 420 || cpgid == 864 || cpgid == 1008 || cpgid == 1046;
}

// Adds the byte in `cur` to the line. A full line is written out first and
// the character starts the next line; the result is then that of the line
// advance, so a page ended by the wrap reaches the driver. When the call
// ends there, the character waits in the line for the next call's page, as
// it does when the next page begins within the call.
Step AddGraphic(Interpreter& f, bool doubleByteSpace) {
  if (doubleByteSpace && f.ps.sfss == kDoubleByteSpacing && f.ps.shift == 1)
    f.line.AddSym(kBlank);
  if (f.line.AddChar(f.in.cur, f.GetTextMode(), RDX_GetCountryCode(f.doc)) != 0)
    return Step::kGoOn;
  // The 512 characters are written where they were composed; AdvanceLine
  // alone would leave them in the buffer.
  f.FlushLine();
  const Step r = f.AdvanceLine(1);
  f.line.AddChar(f.in.cur, f.GetTextMode(), RDX_GetCountryCode(f.doc));
  if (r == Step::kStop) f.carried = 1;
  return r;
}

}  // namespace

bool scs::AddPlainRun(Interpreter& f) {
  LineBuffer& line = f.line;
  if (f.GetTextMode() != 0 || line.Count() >= kLineSlots || !line.CanAddPlain()) return false;
  const DocHandle doc = f.doc;
  RDX_GetCountryCode(doc);
  line.AddPlain(f.in.cur);
  InputWindow& in = f.in;
  const uint8_t* const from = in.next;
  const uint8_t* const to = line.AddPlainRun(from, from + in.avail, scs::RunEndsOf(f.codePage),
                                             [doc] { RDX_GetCountryCode(doc); });
  // The window as the byte-by-byte fetches would have left it.
  const auto n = static_cast<uint16_t>(to - from);
  if (n == 0) return true;
  in.TakeEach(n);
  f.ps.filePos += n;
  return true;
}

uint16_t Interpreter::GetTextMode() {
  if (ps.shift != 0) return ps.shift;
  if (IsArabicCodePage(ps.cpgid)) return ps.cpgid;
  return 0;
}

Step Interpreter::ProcessByte() {
  const uint8_t b = in.cur;
  if (b < scs::kFirstGraphic) {
    if (const scs::ControlRow* row = scs::ControlAt(b)) {
      if (row->flush) FlushLine();
      return scs::RunControl(*this, *row);
    }
    Log1(logger, "\n---- CNTL(%lx)", b);
    return AddGraphic(*this, false);
  }
  const int8_t kind = scs::GraphicKindOf(*this, b);
  if (kind >= 0) {
    // On a full line the symbol is lost; no new line is started for it.
    const scs::SpecialGraphic& special = scs::kSpecials[kind];
    Log(logger, special.log);
    line.AddSym(special.symbol);
    return Step::kGoOn;
  }
  if (scs::AddPlainRun(*this)) return Step::kGoOn;
  return AddGraphic(*this, kind == scs::kGraphic);
}

Interpreter::Interpreter(DocHandle doc_, LoggerHandle logger_, FileHandle file_,
                         const HostStream* stream_)
    : doc(doc_),
      logger(logger_),
      file(file_),
      stream(stream_),
      codePage(0),
      carried(0),
      in{0, nullptr, nullptr, nullptr, 0},
      ps{},
      line(),
      search{nullptr, 0, 0, 0} {}
