// CSP dispatch (2B cc): the class table and the format classes, which share
// one way of reading their parameter block: SHF, SVF, STO, UOS, SLD and the
// skipped SGEA and LAC. The set, define and set-font classes read their
// blocks themselves.
#include "common/find_row.h"
#include "common/log.h"
#include "interpreter/interpreter.h"
#include "fonts/fonts.h"
#include "host/wrap.h"
#include "interpreter/control_table.h"
#include "interpreter/line_count.h"
#include "interpreter/param_block.h"

namespace scs {

// The format classes' handlers: friends of the interpreter, each reading its
// block from the input and changing the state.
struct FormatCommands {
  static bool ReadFormatBlock(Interpreter& f, ParamBlock& b);
  static Step SetHorizontalFormat(Interpreter& f);
  static Step SetVerticalFormat(Interpreter& f);
  static Step SetTextOrientation(Interpreter& f);
  static Step MarkUnderscoreOverstrike(Interpreter& f);
  static Step SetLineDensity(Interpreter& f);
  static Step SkipBlock(Interpreter& f);
};

}  // namespace scs

namespace {

// SVF without a line count means a 66-line form: 11 inches at 6 lines per inch.
constexpr uint32_t kDefaultFormLines = 66;

// STO's orientation values are 1/128 degree (0x2D00 is 90 degrees); the
// document builder takes the inline and baseline directions in 2 degrees.
struct Orientation {
  uint16_t code;
  int32_t inlineDir;
  int32_t baselineDir;
};

constexpr Orientation kOrientations[] = {
    {0x2D00, 135, 0},  // 90 degrees
    {0x5A00, 90, 135},  // 180
    {0x8700, 45, 90},  // 270
};
static_assert(scs::CodesAreUnique(kOrientations));
constexpr Orientation kUpright = {0x0000, 0, 45};  // also for any unknown value

struct UosType {
  uint8_t code;
  void (LineBuffer::*mark)();
  const char* log;
};

constexpr UosType kUosTypes[] = {
    {0x0A, &LineBuffer::BeginUS, "(BUS) "},
    {0x0E, &LineBuffer::EndUS, "(EUS) "},
    {0x72, &LineBuffer::BeginOS, "(BOS) "},
    {0x76, &LineBuffer::EndOS, "(EOS) "},
};
static_assert(scs::CodesAreUnique(kUosTypes));

// SLD counts its line distance in points: 0x0C, 12/72 inch, is 240 twips,
// 6 lines per inch.
constexpr int32_t kTwipsPerPoint = kUnitsPerInch / 72;

}  // namespace

// Reads the block after the head line was logged; false when not even the
// count byte is left. A block cut off by the end of the data keeps no bytes,
// so every offset, offset 1 included, reads as 0.
bool scs::FormatCommands::ReadFormatBlock(Interpreter& f, ParamBlock& b) {
  if (!f.FetchCount(b)) return false;
  f.FetchRest(b);
  return true;
}

// SHF, set horizontal format: the right margin MPP columns from the left one.
Step scs::FormatCommands::SetHorizontalFormat(Interpreter& f) {
  ParamBlock b;
  if (!ReadFormatBlock(f, b)) return Step::kGoOn;
  PageState& ps = f.ps;
  if (b.count == 1) {
    ps.rightMargin = ps.pageWidth;
    return Step::kGoOn;
  }
  const uint8_t mpp = b.Byte(1);
  // Modulo 2^32: any width the font gave times 255 columns stays defined.
  ps.rightMargin = WrapAdd(WrapMul(ps.charWidth, mpp), ps.leftMargin);
  Log2(f.logger, "(%ld,RM=%ld)", mpp, ps.rightMargin);
  return Step::kGoOn;
}

// SVF, set vertical format: the current line becomes line 1 of an MPL-line page.
Step scs::FormatCommands::SetVerticalFormat(Interpreter& f) {
  ParamBlock b;
  if (!ReadFormatBlock(f, b)) return Step::kGoOn;
  PageState& ps = f.ps;
  uint32_t mpl = b.Byte(1);
  if (mpl == 0) mpl = 1;  // also when the block holds no line count
  ps.lineNo = 1;
  ps.top = CurrentBaseline(f.doc);
  const uint32_t lines = mpl == 1 ? kDefaultFormLines : mpl;
  ps.linesPerPage = static_cast<int32_t>(lines);
  ps.bottomMargin = WrapAdd(ps.top, WrapMul(static_cast<int32_t>(lines), ps.lineSpacing));
  Log2(f.logger, "(%ld,TOP=%ld)", static_cast<int32_t>(mpl), ps.top);
  return Step::kGoOn;
}

// STO, set text orientation: turns the text and goes back to the top of the
// page. One without its orientation value (a count below 6, or a block cut
// off by the end of the data) is logged and changes nothing: text written
// after it stays where it would have gone.
Step scs::FormatCommands::SetTextOrientation(Interpreter& f) {
  ParamBlock b;
  if (!ReadFormatBlock(f, b)) return Step::kGoOn;
  PageState& ps = f.ps;
  const bool turns = b.Has(5);
  if (turns) ps.orient = b.Word(4);
  Log1(f.logger, "(%lx)", ps.orient);
  if (turns) {
    const Orientation* o = scs::FindRow(kOrientations, ps.orient);
    if (o == nullptr) o = &kUpright;
    RDX_PTX_SetTextOrientation(f.doc, o->inlineDir, o->baselineDir);
    RDX_PPS_SetIBPos(f.doc, ps.top, ps.x);
    CountLineNo(ps, CurrentBaseline(f.doc));
  }
  Log1(f.logger, "\n---- LineNum=%lx", ps.lineNo);
  return Step::kGoOn;
}

// UOS, underscore and overstrike: marks the line at the next character.
Step scs::FormatCommands::MarkUnderscoreOverstrike(Interpreter& f) {
  ParamBlock b;
  if (!ReadFormatBlock(f, b)) return Step::kGoOn;
  const uint8_t type = b.Byte(1);  // 0, no type, for a block without one
  if (const UosType* t = scs::FindRow(kUosTypes, type)) {
    (f.line.*t->mark)();
    Log(f.logger, t->log);
  }
  return Step::kGoOn;
}

// SLD, set line density: the line distance as SSLD sets it. No value, or 0,
// changes nothing.
Step scs::FormatCommands::SetLineDensity(Interpreter& f) {
  ParamBlock b;
  if (!ReadFormatBlock(f, b)) return Step::kGoOn;
  const uint8_t points = b.Byte(1);
  if (points != 0) SetLineDistance(f.ps, f.doc, f.logger, static_cast<uint16_t>(points * kTwipsPerPoint));
  return Step::kGoOn;
}

// SGEA and LAC: read and skipped.
Step scs::FormatCommands::SkipBlock(Interpreter& f) {
  ParamBlock b;
  ReadFormatBlock(f, b);
  return Step::kGoOn;
}

namespace {

struct CspClass {
  uint8_t code;
  const char* head;  // logged before the handler runs; null: the handler logs
  Step (*run)(Interpreter&);
};

constexpr CspClass kClasses[] = {
    {0xC1, "\n---- ESCshf ", scs::FormatCommands::SetHorizontalFormat},
    {0xC2, "\n---- ESCsvf ", scs::FormatCommands::SetVerticalFormat},
    {0xC6, "\n---- ESCsld ", scs::FormatCommands::SetLineDensity},
    {0xC8, "\n---- ESCsgea ", scs::FormatCommands::SkipBlock},
    {scs::kClassSetFont, nullptr, [](Interpreter& f) { return f.ProcessSetFont(); }},
    {scs::kClassSet, nullptr, [](Interpreter& f) { return f.ProcessSet(); }},
    {0xD3, "\n---- ESCsto", scs::FormatCommands::SetTextOrientation},
    {0xD4, "\n---- ESCuos", scs::FormatCommands::MarkUnderscoreOverstrike},
    {scs::kClassDefine, nullptr, [](Interpreter& f) { return f.ProcessDefine(); }},
    {0xFE, "\n---- ESClac ", scs::FormatCommands::SkipBlock},
};
static_assert(scs::CodesAreUnique(kClasses));

}  // namespace

// No CSP command flushes the line: a move lands under the characters still
// waiting in the line buffer.
Step Interpreter::ProcessEscape() {
  if (Fetch(1) != 0) return Step::kGoOn;
  if (const CspClass* c = scs::FindRow(kClasses, in.cur)) {
    if (c->head != nullptr) Log(logger, c->head);
    return c->run(*this);
  }
  // The bytes after an unknown class are not skipped: without knowing the
  // class there is no telling that a count follows.
  Log(logger, "\n---- Unknown ESCAPE");
  return Step::kGoOn;
}

// The set-font class. The whole sequence is consumed before the type is
// looked at, so skipped types need no work of their own. A count of 1 leaves
// the count byte as the type, which reads as SCG without parameters; a
// sequence cut off by the end of the data leaves type 0, unknown, and the
// next byte read is the one after the count byte.
Step Interpreter::ProcessSetFont() {
  ParamBlock b;
  if (!FetchCount(b)) return Step::kGoOn;
  FetchRest(b);
  const int32_t select = fonts::RunSetFont(logger, ps, in.cur, b);
  if (select != fonts::kNoSelection) SetFnt(select);
  return Step::kGoOn;
}

void Interpreter::SetFnt(int32_t i) {
  const fonts::Choice c = fonts::Select(doc, logger, ps, i);
  line.SetCurrentFont(c.slot, c.width, c.height, c.xlate);
}

void Interpreter::MapFonts() { fonts::Map(doc, logger, ps, codePage); }
