// The byte dispatcher: every byte of the stream is a control (looked up in
// the control table), an undefined control printed as a character, a special
// graphic, or a character added to the line.
#include "common/log.h"
#include "host/countries.h"
#include "interpreter/interpreter.h"
#include "interpreter/control_table.h"

namespace {

constexpr uint8_t kBlank = 0x20;
constexpr uint16_t kDoubleByteSpacing = 2;  // sfss: a blank before every byte while shifted out

constexpr bool IsArabicCodePage(uint16_t cpgid) {
  return cpgid == 420 || cpgid == 864 || cpgid == 1008 || cpgid == 1046;
}

}  // namespace

// Adds the byte in `cur` to the line. A full line is written out first and
// the character starts the next line; the result is then that of the line
// advance, so a page ended by the wrap reaches the driver. When the call
// ends there, the character waits in the line for the next call's page, as
// it does when the next page begins within the call.
Step Interpreter::AddGraphic(bool doubleByteSpace) {
  if (doubleByteSpace && ps.sfss == kDoubleByteSpacing && ps.shift == 1) line.AddSym(kBlank);
  if (line.AddChar(in.cur, GetTextMode(), RDX_GetCountryCode(doc)) != 0) return Step::kGoOn;
  // The 512 characters are written where they were composed; AdvanceLine
  // alone would leave them in the buffer.
  FlushLine();
  const Step r = AdvanceLine(1);
  line.AddChar(in.cur, GetTextMode(), RDX_GetCountryCode(doc));
  if (r == Step::kStop) carried = 1;
  return r;
}

bool Interpreter::AddPlainRun() {
  if (GetTextMode() != 0 || line.Count() >= kLineSlots || !line.CanAddPlain()) return false;
  const DocHandle d = doc;
  RDX_GetCountryCode(d);
  line.AddPlain(in.cur);
  const uint8_t* const from = in.next;
  const uint8_t* const to = line.AddPlainRun(from, from + in.avail, scs::RunEndsOf(codePage),
                                             [d] { RDX_GetCountryCode(d); });
  // The window as the byte-by-byte fetches would have left it.
  const auto n = static_cast<uint16_t>(to - from);
  if (n == 0) return true;
  in.TakeEach(n);
  ps.filePos += n;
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
      return RunControl(*row);
    }
    Log1(logger, "\n---- CNTL(%lx)", b);
    return AddGraphic(false);
  }
  const int8_t kind = GraphicKindOf(b);
  if (kind >= 0) {
    // On a full line the symbol is lost; no new line is started for it.
    const scs::SpecialGraphic& special = scs::kSpecials[kind];
    Log(logger, special.log);
    line.AddSym(special.symbol);
    return Step::kGoOn;
  }
  if (AddPlainRun()) return Step::kGoOn;
  return AddGraphic(kind == scs::kGraphic);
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
      search{nullptr, 0, 0, 0} {
  // A blank at SO and SI, single-byte text, no grid line pending; the line
  // takes the builder's double-byte table.
  ps.soSpaces = 1;
  ps.grid.FreeAll();
  line.Init(logger, doc);
  ps.shift = 0;
}

bool Interpreter::CheckFile() {
  if (file != 0) return true;
  Log(logger, "\n*** Invalid SCS file");
  return false;
}

void Interpreter::SettleCodePage(uint16_t cp) {
  // Only code page 0 depends on the country, so only then is it asked.
  if (cp == 0) cp = EffectiveCodePage(cp, RDX_GetCountryCode(doc));
  ps.cpgid = cp;
  codePage = cp;
}
