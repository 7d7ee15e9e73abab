// Set-class commands (2B D2 N type ...): tab stops, indent, margins, line
// spacing and density, pitch, justification, page size and the format mode.
// None of them flushes the line being composed.
#include "common/find_row.h"
#include "common/log.h"
#include "common/measures.h"
#include "interpreter/interpreter.h"
#include "interpreter/line_count.h"
#include "interpreter/param_block.h"
#include "interpreter/tab_stops.h"

namespace scs {

// The set class's handlers, one per type: friends of the interpreter, whose
// state they change.
struct SetCommands {
  static void SetTabStops(Interpreter& f, const ParamBlock& b);
  static void LogJustifyTextField(Interpreter& f, const ParamBlock& b);
  static void SetIndentLevel(Interpreter& f, const ParamBlock& b);
  static void SetLineSpacing(Interpreter& f, const ParamBlock& b);
  static void SetJustifyMode(Interpreter& f, const ParamBlock& b);
  static void SetHorizontalMargins(Interpreter& f, const ParamBlock& b);
  static void SetSingleLineDistance(Interpreter& f, const ParamBlock& b);
  static void SetCharacterDistance(Interpreter& f, const ParamBlock& b);
  static void SetPageSize(Interpreter& f, const ParamBlock& b);
  static void SetInitialConditions(Interpreter& f, const ParamBlock& b);
  static void SetVerticalMargins(Interpreter& f, const ParamBlock& b);
  static void SendPageSize(Interpreter& f, const ParamBlock& b);
};

}  // namespace scs

namespace {

constexpr int32_t kProportionalWidth = 120;  // 14400 / 120: 12 characters per inch

struct Pitch {
  uint8_t code;
  int32_t cpi10;
  bool proportional;
};

// The value is the pitch in whole characters per inch: it names a row of
// the pitch table whose pitch it is both the whole part of and the nearest
// whole number to (13 is 13.3, 17 is 17.1). 8.5 and 26.6 cpi have no such
// number. 16 stands for 17 and 255 for 10; 11 is the proportional font.
constexpr Pitch kPitches[] = {
    {5, 50, false},   {10, 100, false}, {255, 100, false}, {11, 120, true},
    {12, 120, false}, {13, 133, false}, {14, 144, false},  {15, 150, false},
    {16, 170, false}, {17, 171, false}, {18, 180, false},  {20, 200, false},
};
static_assert(scs::CodesAreUnique(kPitches));

}  // namespace

// The single line distance of SSLD and SLD: lines per inch, the page's line
// count and the line number follow it; 0 only recounts the page's lines.
void SetLineDistance(PageState& ps, DocHandle doc, LoggerHandle logger, uint16_t distance) {
  if (distance != 0) {
    ps.lineSpacing = distance;
    ps.lpi = kUnitsPerInch / distance;
    CountLinesPerPage(ps);
    CountLineNo(ps, CurrentBaseline(doc));
  } else {
    CountLinesPerPage(ps);
  }
  Log4(logger, "(LS=%ld,LPI=%ld,LPP=%ld,LINE=%ld ", ps.lineSpacing, ps.lpi, ps.linesPerPage,
       ps.lineNo);
  Log1(logger, "MLineSpacing=%ld)", ps.lineMult);
}

// STAB, set tab stops: clears the table, then the stops in groups of three
// bytes from offset 3 (an ignored byte and the stop). The table holds the
// first 24; further stops are ignored.
void scs::SetCommands::SetTabStops(Interpreter& f, const ParamBlock& b) {
  PageState& ps = f.ps;
  for (uint32_t& stop : ps.tabs) stop = 0;
  if (b.count >= 4) ps.tabUnits = b.Byte(2);
  int stored = 0;
  for (uint32_t at = 3; at + 2 < b.count && stored < kTabStops; at += 3) {
    ps.tabs[stored] = b.Word(at + 1);
    Log1(f.logger, ", %ld", static_cast<int32_t>(ps.tabs[stored]));
    ++stored;
  }
}

// JTF, justify text field: logged only.
void scs::SetCommands::LogJustifyTextField(Interpreter& f, const ParamBlock& b) {
  int32_t pos = 0;
  int32_t end = 0;
  if (b.Has(3)) {
    int32_t baseline = 0;
    RDX_PPS_GetIBPos(f.doc, &baseline, &pos);
    end = b.Word(2);
  }
  Log3(f.logger, "(R=%ld,POS=%ld,END=%ld)", b.Byte(4), pos, end);
}

// SIL, set indent level: every following line starts at the level's stop.
void scs::SetCommands::SetIndentLevel(Interpreter& f, const ParamBlock& b) {
  PageState& ps = f.ps;
  if (b.Has(2)) ps.indent = b.Byte(2);
  ps.x = IndentedX(ps);
  Log2(f.logger, "(%ld,CM=%ld)", ps.indent, ps.x);
  RDX_PPS_AMI(f.doc, ps.x);
}

// SLS, set line spacing in half lines: 2 single, 4 double.
void scs::SetCommands::SetLineSpacing(Interpreter& f, const ParamBlock& b) {
  PageState& ps = f.ps;
  if (b.Has(2)) ps.lineMult = b.Byte(2);
  Log1(f.logger, "(%ld)", ps.lineMult);
  CountLinesPerPage(ps);
  const int32_t baseline = CurrentBaseline(f.doc);
  Log3(f.logger, "Y(%ld) LineSpacing(%ld) CTop(%ld)", baseline, ps.lineSpacing, ps.top);
  CountLineNo(ps, baseline);
  Log2(f.logger, " LPP(%ld) LineNum(%ld)", ps.linesPerPage, ps.lineNo);
}

// SJM, set justify mode: on or off, and the setting 50 or 100.
void scs::SetCommands::SetJustifyMode(Interpreter& f, const ParamBlock& b) {
  PageState& ps = f.ps;
  if (b.Has(2)) ps.justify = b.Byte(2) != 0 ? 1 : 0;
  const uint8_t r = b.Byte(3);
  if (r == 50 || r == 100) ps.justifyPct = r;
  Log2(f.logger, "(M=%ld,R=%ld)", static_cast<int32_t>(ps.justify),
       static_cast<int32_t>(ps.justifyPct));
}

// SHM, set horizontal margins; a value of 0 or one not sent keeps its margin.
void scs::SetCommands::SetHorizontalMargins(Interpreter& f, const ParamBlock& b) {
  PageState& ps = f.ps;
  Log3(f.logger, " Before(L=%ld,R=%ld,C=%ld)", ps.leftMargin, ps.rightMargin, ps.x);
  const uint16_t left = b.Has(3) ? b.Word(2) : 0;
  if (left != 0) {
    ps.leftMargin = left == 1 ? 0 : left;  // 1 stands for the left edge
    ps.x = IndentedX(ps);
  }
  const uint16_t right = b.Has(5) ? b.Word(4) : 0;
  if (right != 0) ps.rightMargin = right;
  Log3(f.logger, " After(L=%ld,R=%ld,C=%ld)", ps.leftMargin, ps.rightMargin, ps.x);
  RDX_PPS_AMI(f.doc, ps.x);
}

// SSLD, set single line distance in twips; 0 or none only recounts the page's lines.
void scs::SetCommands::SetSingleLineDistance(Interpreter& f, const ParamBlock& b) {
  SetLineDistance(f.ps, f.doc, f.logger, b.Has(3) ? b.Word(2) : 0);
}

// SCD, set character distance: the pitch, by the low byte of its value.
// An unknown pitch clears the proportional flag and selects nothing.
void scs::SetCommands::SetCharacterDistance(Interpreter& f, const ParamBlock& b) {
  PageState& ps = f.ps;
  const uint8_t p = b.Byte(3);
  ps.proportional = 0;
  Log1(f.logger, "(%lx)", p);
  const Pitch* row = scs::FindRow(kPitches, p);
  if (row == nullptr) return;
  ps.cpi10 = row->cpi10;
  if (row->proportional) {
    ps.proportional = 1;
    f.SetFnt(ps.fontBase + kProportionalSlot);
    ps.charWidth = kProportionalWidth;  // a fixed increment over the measured one
  } else {
    f.SetFnt(0);
  }
}

// SPPS, set presentation page size: a width of 0 is taken, a depth of 0 not.
void scs::SetCommands::SetPageSize(Interpreter& f, const ParamBlock& b) {
  PageState& ps = f.ps;
  if (b.Has(3)) ps.pageWidth = b.Word(2);
  if (b.Has(5) && b.Word(4) != 0) ps.pageDepth = b.Word(4);
  Log2(f.logger, "(W=%ld,D=%ld)", ps.pageWidth, ps.pageDepth);
  ps.bottomMargin = ps.pageDepth;
  RDX_LMD_SetHExt(f.doc, ps.pageWidth);
  RDX_LMD_SetVExt(f.doc, ps.pageDepth);
  RDX_PPS_SetIBPos(f.doc, ps.top, ps.x);
  CountLinesPerPage(ps);
  ps.lineNo = 0;
}

// SIC, set initial conditions: the data-processing or word-processing defaults.
void scs::SetCommands::SetInitialConditions(Interpreter& f, const ParamBlock& b) {
  switch (b.Byte(2)) {
    case 0xFF:
      Log(f.logger, "\n---- ESCset-SIC(DP)");
      f.SetFormatDefaults(0);
      break;
    case 0x01:
      Log(f.logger, "\n---- ESCset-SIC(WP)");
      f.SetFormatDefaults(1);
      break;
    default:
      Log(f.logger, "\n---- ESCset-SIC(unknown)");
      break;
  }
}

// SVM, set vertical margins; a value of 0 or one not sent keeps its margin.
void scs::SetCommands::SetVerticalMargins(Interpreter& f, const ParamBlock& b) {
  PageState& ps = f.ps;
  if (b.Has(3) && b.Word(2) != 0) {
    ps.topMargin = b.Word(2);
    ps.top = ps.topMargin;
  }
  if (b.Has(5) && b.Word(4) != 0) ps.bottomMargin = b.Word(4);
  Log2(f.logger, "(T=%ld,B=%ld)", ps.top, ps.bottomMargin);
  ps.lineNo = 0;
  CountLinesPerPage(ps);
  RDX_PPS_AMB(f.doc, ps.top);
  Log2(f.logger, "(LPP=%ld,linenum=%ld)", ps.linesPerPage, ps.lineNo);
}

// SPSU: the page extent in force, again to the document builder.
void scs::SetCommands::SendPageSize(Interpreter& f, const ParamBlock&) {
  RDX_LMD_SetHExt(f.doc, f.ps.pageWidth);
  RDX_LMD_SetVExt(f.doc, f.ps.pageDepth);
}

namespace {

struct SetType {
  uint8_t code;
  const char* head;  // logged before the handler runs; null: the handler logs
  void (*run)(Interpreter&, const ParamBlock&);  // null: logged only
};

constexpr SetType kSetTypes[] = {
    {0x01, "\n---- ESCset-STAB", scs::SetCommands::SetTabStops},
    {0x03, "\n---- ESCset-JTF", scs::SetCommands::LogJustifyTextField},
    {0x07, "\n---- ESCset-SIL", scs::SetCommands::SetIndentLevel},
    {0x09, "\n---- ESCset-SLS", scs::SetCommands::SetLineSpacing},
    {0x0B, "\n---- ESCset-RLM", nullptr},
    {0x0D, "\n---- ESCset-SJM", scs::SetCommands::SetJustifyMode},
    {0x11, "\n---- ESCset-SHM", scs::SetCommands::SetHorizontalMargins},
    {0x15, "\n---- ESCset-SSLD", scs::SetCommands::SetSingleLineDistance},
    {0x29, "\n---- ESCset-SCD", scs::SetCommands::SetCharacterDistance},
    {0x2D, "\n---- ESCset-SPC", nullptr},
    {0x40, "\n---- ESCset-SPPS", scs::SetCommands::SetPageSize},
    {0x45, nullptr, scs::SetCommands::SetInitialConditions},
    {0x48, "\n---- ESCset-PPM", nullptr},
    {0x49, "\n---- ESCset-SVM", scs::SetCommands::SetVerticalMargins},
    {0x4C, "\n---- ESCset-SPSU", scs::SetCommands::SendPageSize},
    {0x85, "\n---- ESCset-SEA", nullptr},
};
static_assert(scs::CodesAreUnique(kSetTypes));

}  // namespace

Step Interpreter::ProcessSet() {
  ParamBlock b;
  if (!FetchCount(b)) return Step::kGoOn;
  // A count below 2 leaves no type byte and consumes nothing more; a command
  // cut off by the end of the data changes nothing and leaves the input
  // after its count byte. An unknown type's bytes go with the command.
  const SetType* type = nullptr;
  if (b.count >= 2 && FetchRest(b)) type = scs::FindRow(kSetTypes, b.Byte(1));
  if (type == nullptr) {
    Log(logger, "\n---- ESCset-unknown");
    return Step::kGoOn;
  }
  if (type->head != nullptr) Log(logger, type->head);
  if (type->run != nullptr) type->run(*this, b);
  return Step::kGoOn;
}
