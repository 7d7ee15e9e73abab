// The handlers of the single-byte controls. Each runs after its row's flush
// and log line (interpreter/control_table.h).
#include "common/double_byte_countries.h"
#include "common/log.h"
#include "host/wrap.h"
#include "interpreter/control_table.h"
#include "interpreter/tab_stops.h"

namespace scs {

namespace {

constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kHyphen = 0x2D;
constexpr int32_t kUnitBackspace = 24;  // 1/60 inch, whatever the pitch
constexpr uint16_t kSetAttributeBytes = 2;  // attribute type and value

// The country is asked again for every pair tried, as the pairs are tested
// one after the other.
const DoubleByteCountry* PairOfCountry(DocHandle doc) {
  for (const DoubleByteCountry& p : kDoubleByteCountries)
    if (RDX_GetCountryCode(doc) == p.country) return &p;
  return nullptr;
}

Step EndPage(DocHandle doc, PageState& ps) {
  if (RDX_PAG_End(doc) != 0) {
    ps.lineNo = 0;
    return Step::kNextPage;
  }
  return Step::kStop;
}

// The first of the 24 stops beyond `from`, or null. Unset stops (0) are
// never beyond anything.
const uint32_t* FirstStopBeyond(const PageState& ps, uint32_t from) {
  for (const uint32_t& stop : ps.tabs)
    if (stop > from) return &stop;
  return nullptr;
}

}  // namespace

// NUL, ATRN, RPT, SW, BEL, TRN: nothing beyond the row's flush and log.
Step Controls::Nothing(Interpreter&) { return Step::kGoOn; }

// HT: one character right, then on to the first stop beyond; stays there
// when no stop of the 24 lies beyond.
Step Controls::HorizontalTab(Interpreter& f) {
  PageState& ps = f.ps;
  RDX_PPS_RMI(f.doc, ps.charWidth);
  int32_t b = 0;
  int32_t i = 0;
  RDX_PPS_GetIBPos(f.doc, &b, &i);
  const auto offset = static_cast<uint32_t>(WrapSub(i, ps.leftMargin));  // compared unsigned
  const uint32_t* stop = nullptr;
  if (ps.tabUnits != 0) {
    stop = FirstStopBeyond(ps, offset);
  } else if (ps.charWidth != 0) {  // a zero width has no columns to tab to
    const uint16_t column = static_cast<uint16_t>(offset / static_cast<uint32_t>(ps.charWidth));
    stop = FirstStopBeyond(ps, column);
  }
  if (stop != nullptr) {
    Log2(f.logger, "(%ld, %ld)", static_cast<int32_t>(stop - ps.tabs),
         static_cast<int32_t>(*stop));
    i = StopPosition(ps, *stop);
  }
  RDX_PPS_SetIBPos(f.doc, b, i);
  return Step::kGoOn;
}

// RNL: the next line, still at the indented x.
Step Controls::RequiredNewLine(Interpreter& f) {
  f.ps.indent = 0;
  f.ps.dglCount = 0;
  return f.AdvanceLine(1);
}

// SPS: superscript from the next character.
Step Controls::BeginSuperscript(Interpreter& f) {
  f.line.BeginSUP();
  return Step::kGoOn;
}

// FF
Step Controls::FormFeed(Interpreter& f) {
  f.ps.dglCount = 0;
  return EndPage(f.doc, f.ps);
}

// CR: back to x on the same line.
Step Controls::CarriageReturn(Interpreter& f) { return f.AdvanceLine(0); }

// The blanks shown at SO go in before the shift, in the font still in force.
void Controls::ShiftOutSpaces(Interpreter& f) {
  if (f.ps.soSpaces == 1) f.line.AddSym(kBlank);
}

// SO: double-byte text in the country's double-byte code page.
Step Controls::ShiftOut(Interpreter& f) {
  f.ps.shift = 1;
  if (const DoubleByteCountry* p = PairOfCountry(f.doc)) f.ps.cpgid = p->doubleByte;
  f.SetFnt(0);
  return Step::kGoOn;
}

void Controls::ShiftInSpaces(Interpreter& f) {
  const int n = f.ps.soSpaces == 1 ? 1 : f.ps.soSpaces == 2 ? 2 : 0;
  for (int k = 0; k < n; ++k) f.line.AddSym(kBlank);
}

// SI: back to the country's single-byte code page.
Step Controls::ShiftIn(Interpreter& f) {
  f.ps.shift = 0;
  // Japanese documents return to their own code page, not to katakana 290.
  if (const DoubleByteCountry* p = PairOfCountry(f.doc))
    f.ps.cpgid = p->country == kCountryJapan ? static_cast<uint16_t>(f.codePage) : p->singleByte;
  f.SetFnt(0);
  return Step::kGoOn;
}

// NL
Step Controls::NewLine(Interpreter& f) {
  f.ps.dglCount = 0;
  return f.AdvanceLine(1);
}

// BS, NBS: one character back.
Step Controls::Backspace(Interpreter& f) {
  RDX_PPS_RMI(f.doc, -f.ps.charWidth);
  return Step::kGoOn;
}

// UBS
Step Controls::UnitBackspace(Interpreter& f) {
  RDX_PPS_RMI(f.doc, -kUnitBackspace);
  return Step::kGoOn;
}

// IRS, LF
Step Controls::NextLine(Interpreter& f) { return f.AdvanceLine(1); }

// WUS: underscore the word just composed.
Step Controls::WordUnderscore(Interpreter& f) {
  f.line.WordUS();
  return Step::kGoOn;
}

// SA: its two parameter bytes are skipped, even when they are not there.
Step Controls::SetAttribute(Interpreter& f) {
  f.Fetch(kSetAttributeBytes);
  return Step::kGoOn;
}

// CSP (0x2B)
Step Controls::Escape(Interpreter& f) { return f.ProcessEscape(); }

// IRT: the next line at the left margin.
Step Controls::IndexReturn(Interpreter& f) {
  f.ps.indent = 0;
  f.ps.x = f.ps.leftMargin;
  return f.AdvanceLine(1);
}

// PP (0x34)
Step Controls::PresentationPosition(Interpreter& f) { return f.ProcessPP(); }

// SBS: subscript from the next character.
Step Controls::BeginSubscript(Interpreter& f) {
  f.line.BeginSUB();
  return Step::kGoOn;
}

// IT: every following line starts at the next indent stop. Levels beyond the
// 24 stops count as unset stops, so x moves one character.
Step Controls::IndentTab(Interpreter& f) {
  PageState& ps = f.ps;
  ps.indent = WrapAdd(ps.indent, 1);
  ps.x = WrapAdd(ps.x, ps.charWidth);
  const uint32_t stop = IndentStop(ps);
  if (stop != 0) ps.x = StopPosition(ps, stop);
  Log2(f.logger, "(%ld,CM=%ld)", ps.indent, ps.x);
  RDX_PPS_AMI(f.doc, ps.x);
  return Step::kGoOn;
}

// RFF: like FF, but the grid-line count stays.
Step Controls::RequiredFormFeed(Interpreter& f) { return EndPage(f.doc, f.ps); }

// SUB: a hyphen in place of the unprintable character; lost on a full line.
Step Controls::Substitute(Interpreter& f) {
  f.line.AddSym(kHyphen);
  return Step::kGoOn;
}

}  // namespace scs

namespace {

constexpr uint8_t kCR = scs::ControlCode("CR");
constexpr uint8_t kLF = scs::ControlCode("LF");
constexpr uint8_t kSBS = scs::ControlCode("SBS");
constexpr uint8_t kSPS = scs::ControlCode("SPS");
constexpr uint8_t kCSP = scs::ControlCode("CSP");

// The paragraph goes on after this line when the byte after the control
// (after its LF for a CR LF) is a character, a line feed, a baseline shift
// or a set-font command; any other control, or the end of the data, ends it.
bool ParagraphGoesOn(uint8_t cur, const uint8_t (&b)[kPeekJustify]) {
  const int k = (cur == kCR && b[0] == kLF) ? 1 : 0;
  const uint8_t c = b[k];
  return c >= scs::kFirstGraphic || c == kLF || c == kSBS || c == kSPS ||
         (c == kCSP && b[k + 1] == scs::kClassSetFont);
}

}  // namespace

// The one way a composed line leaves the line buffer while converting:
// written as it stands, or, in justify mode while the paragraph goes on,
// justified.
Step Interpreter::FlushLine() {
  int32_t y = 0;
  int32_t x = 0;
  RDX_PPS_GetIBPos(doc, &y, &x);
  if (ps.justify == 0) {
    line.Draw(x, y);
    return Step::kGoOn;
  }
  // Bytes past the end of the data stay 0 and so never ask for justification.
  uint8_t b[kPeekJustify] = {};
  Peek(b, kPeekJustify);
  Log4(logger, "\n     - Check justify mode Cc(%lx) pb0(%lx) pb1(%lx) pb2(%lx)", in.cur, b[0], b[1],
       b[2]);
  if (!ParagraphGoesOn(in.cur, b)) {
    line.Draw(x, y);
    return Step::kGoOn;
  }
  const int32_t right = ps.rightMargin <= ps.pageWidth ? ps.rightMargin : ps.pageWidth;
  line.Justify(static_cast<int32_t>(ps.justifyPct), x, right, y);
  return Step::kGoOn;
}
