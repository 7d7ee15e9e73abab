// The single-byte controls and the special graphics as data. ProcessByte and
// the search dispatcher both look a byte up here and run the same rows; they
// differ only in what happens before a row (the line is flushed or searched)
// and in how its result is reported.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/log.h"
#include "interpreter/interpreter.h"

namespace scs {

constexpr uint8_t kFirstGraphic = 0x40;  // bytes below are controls

using ControlHandler = Step (*)(Interpreter& f);
using ControlLeadIn = void (*)(Interpreter& f);

struct ControlRow {
  uint8_t code;
  const char* mnemonic;
  bool flush;              // the composed line leaves the buffer before the row runs
  ControlLeadIn leadIn;    // runs before the log line; null but for SO and SI
  const char* log;         // null: the command's own dispatcher logs (CSP, PP)
  ControlHandler handler;
};

// Handlers, one per control (interpreter/controls.cpp): friends of the
// interpreter, whose state they change.
struct Controls {
  static Step Nothing(Interpreter& f);
  static Step HorizontalTab(Interpreter& f);
  static Step RequiredNewLine(Interpreter& f);
  static Step BeginSuperscript(Interpreter& f);
  static Step FormFeed(Interpreter& f);
  static Step CarriageReturn(Interpreter& f);
  static void ShiftOutSpaces(Interpreter& f);
  static Step ShiftOut(Interpreter& f);
  static void ShiftInSpaces(Interpreter& f);
  static Step ShiftIn(Interpreter& f);
  static Step NewLine(Interpreter& f);
  static Step Backspace(Interpreter& f);
  static Step UnitBackspace(Interpreter& f);
  static Step NextLine(Interpreter& f);
  static Step WordUnderscore(Interpreter& f);
  static Step SetAttribute(Interpreter& f);
  static Step Escape(Interpreter& f);
  static Step IndexReturn(Interpreter& f);
  static Step PresentationPosition(Interpreter& f);
  static Step BeginSubscript(Interpreter& f);
  static Step IndentTab(Interpreter& f);
  static Step RequiredFormFeed(Interpreter& f);
  static Step Substitute(Interpreter& f);
};

inline constexpr ControlRow kControls[] = {
    // code  mnemonic flush  lead-in                     log                handler
    {0x00, "NUL", false, nullptr, "\n---- NUL  ", Controls::Nothing},
    {0x03, "ATRN", true, nullptr, "\n---- ATRN ", Controls::Nothing},
    {0x05, "HT", true, nullptr, "\n---- HT ", Controls::HorizontalTab},
    {0x06, "RNL", true, nullptr, "\n---- RNL ", Controls::RequiredNewLine},
    {0x09, "SPS", false, nullptr, "\n---- SPS ", Controls::BeginSuperscript},
    {0x0A, "RPT", true, nullptr, "\n---- RPT ", Controls::Nothing},
    {0x0C, "FF", true, nullptr, "\n---- FF ", Controls::FormFeed},
    {0x0D, "CR", true, nullptr, "\n---- CR ", Controls::CarriageReturn},
    {0x0E, "SO", false, Controls::ShiftOutSpaces, "\n---- SO ", Controls::ShiftOut},
    {0x0F, "SI", false, Controls::ShiftInSpaces, "\n---- SI ", Controls::ShiftIn},
    {0x15, "NL", true, nullptr, "\n---- NL ", Controls::NewLine},
    {0x16, "BS", true, nullptr, "\n---- BS ", Controls::Backspace},
    {0x1A, "UBS", true, nullptr, "\n---- UBS ", Controls::UnitBackspace},
    {0x1E, "IRS", true, nullptr, "\n---- IRS ", Controls::NextLine},
    {0x23, "WUS", false, nullptr, "\n---- WUS ", Controls::WordUnderscore},
    {0x25, "LF", true, nullptr, "\n---- LF ", Controls::NextLine},
    {0x28, "SA", true, nullptr, "\n---- SA ", Controls::SetAttribute},
    {0x2A, "SW", false, nullptr, "\n---- SW ", Controls::Nothing},
    {0x2B, "CSP", false, nullptr, nullptr, Controls::Escape},
    {0x2F, "BEL", true, nullptr, "\n---- BEL ", Controls::Nothing},
    {0x33, "IRT", true, nullptr, "\n---- IRT ", Controls::IndexReturn},
    {0x34, "PP", true, nullptr, nullptr, Controls::PresentationPosition},
    {0x35, "TRN", true, nullptr, "\n---- TRN ", Controls::Nothing},
    {0x36, "NBS", true, nullptr, "\n---- NBS ", Controls::Backspace},
    {0x38, "SBS", false, nullptr, "\n---- SBS", Controls::BeginSubscript},
    {0x39, "IT", true, nullptr, "\n---- IT ", Controls::IndentTab},
    {0x3A, "RFF", true, nullptr, "\n---- RFF ", Controls::RequiredFormFeed},
    {0x3F, "SUB", false, nullptr, "\n---- SUB ", Controls::Substitute},
};

constexpr int kControlCount = static_cast<int>(std::size(kControls));
static_assert(kControlCount == 28);

constexpr std::array<int8_t, kFirstGraphic> BuildControlIndex() {
  std::array<int8_t, kFirstGraphic> index{};
  index.fill(-1);
  for (int k = 0; k < kControlCount; ++k) index[kControls[k].code] = static_cast<int8_t>(k);
  return index;
}

// Row number of each byte below 0x40, -1 for the undefined controls.
inline constexpr std::array<int8_t, kFirstGraphic> kControlIndex = BuildControlIndex();

// The row of a defined control, null for an undefined one or a graphic byte.
constexpr const ControlRow* ControlAt(uint8_t b) {
  if (b >= kFirstGraphic || kControlIndex[b] < 0) return nullptr;
  return &kControls[kControlIndex[b]];
}

// The code of the control with this mnemonic, for code that looks for a
// particular control outside the table (justification judges the byte after
// a line end); a mnemonic the table lacks does not compile.
consteval uint8_t ControlCode(std::string_view mnemonic) {
  for (const ControlRow& row : kControls)
    if (mnemonic == row.mnemonic) return row.code;
  throw "no control of this mnemonic";
}

// The CSP classes (2B cc) that read their own parameter blocks, named for
// the CSP dispatch and for code that looks ahead for them.
constexpr uint8_t kClassSetFont = 0xD1;
constexpr uint8_t kClassSet = 0xD2;
constexpr uint8_t kClassDefine = 0xFD;


// --- special graphics ----------------------------------------------------------

struct SpecialGraphic {
  uint8_t movedCode;  // in code pages 423, 424 and 875
  uint8_t code;       // in every other code page, while not shifted out
  bool in424;         // false: movedCode is an ordinary graphic in code page 424
  const char* mnemonic;
  uint8_t symbol;     // added untranslated
  const char* log;
};

inline constexpr SpecialGraphic kSpecials[] = {
    // moved  other  in 424  mnemonic symbol log
    {0x74, 0x41, true, "RSP", 0x20, "\n---- RSP "},
    {0x60, 0x60, true, "RHY", 0x2D, "\n---- RHY "},
    {0x6D, 0x6D, true, "US", 0x5F, "\n---- US "},
    {0xCA, 0xCA, true, "SHY", 0x2D, "\n---- SHY "},
    {0xE1, 0xE1, false, "NSP", 0x20, "\n---- NSP "},
    {0xFF, 0xFF, true, "EO", 0x55, "\n---- EO "},
};

// What a byte from 0x40 up is: an index into kSpecials, or one of these.
constexpr int8_t kGraphic = -1;              // a character, with the double-byte space
constexpr int8_t kGraphicWithoutSpace = -2;  // a character, without it

enum SpecialColumn : uint8_t {
  kColumnOther,   // every code page but the three below
  kColumnMoved,   // 423 and 875
  kColumn424,     // 424: as 423 and 875 but 0xE1 is a character
  kColumnCount,
};

constexpr std::array<std::array<int8_t, 256>, kColumnCount> BuildSpecialIndex() {
  std::array<std::array<int8_t, 256>, kColumnCount> index{};
  for (auto& column : index) column.fill(kGraphic);
  for (int k = 0; k < static_cast<int>(std::size(kSpecials)); ++k) {
    const SpecialGraphic& s = kSpecials[k];
    index[kColumnOther][s.code] = static_cast<int8_t>(k);
    index[kColumnMoved][s.movedCode] = static_cast<int8_t>(k);
    index[kColumn424][s.movedCode] = s.in424 ? static_cast<int8_t>(k) : kGraphicWithoutSpace;
  }
  return index;
}

inline constexpr auto kSpecialIndex = BuildSpecialIndex();

constexpr bool MovesSpecials(uint32_t codePage) {
  return codePage == 423 || codePage == 424 || codePage == 875;
}

// The kinds of the bytes from 0x40 up in a code page, while not shifted out.
inline const std::array<int8_t, 256>& SpecialColumnOf(uint32_t codePage) {
  if (codePage == 424) return kSpecialIndex[kColumn424];
  if (MovesSpecials(codePage)) return kSpecialIndex[kColumnMoved];
  return kSpecialIndex[kColumnOther];
}

// Per column, the bytes that end a run of ordinary characters (AddPlainRun
// in the dispatcher): the controls and the special graphics.
struct RunEnds {
  uint8_t ends[256];
};
constexpr std::array<RunEnds, kColumnCount> BuildRunEnds() {
  std::array<RunEnds, kColumnCount> runEnds{};
  for (size_t c = 0; c < kColumnCount; ++c)
    for (size_t b = 0; b < 256; ++b)
      runEnds[c].ends[b] = b < kFirstGraphic || kSpecialIndex[c][b] >= 0 ? 1 : 0;
  return runEnds;
}
inline constexpr auto kRunEnds = BuildRunEnds();

inline const uint8_t (&RunEndsOf(uint32_t codePage))[256] {
  if (codePage == 424) return kRunEnds[kColumn424].ends;
  if (MovesSpecials(codePage)) return kRunEnds[kColumnMoved].ends;
  return kRunEnds[kColumnOther].ends;
}

}  // namespace scs

// Runs a row once its line has been flushed (or searched): the lead-in, the
// log line, the handler.
inline Step Interpreter::RunControl(const scs::ControlRow& row) {
  if (row.leadIn != nullptr) row.leadIn(*this);
  if (row.log != nullptr) Log(logger, row.log);
  return row.handler(*this);
}

// Classifies a byte from 0x40 up in the filter's present state. In code
// pages 423, 424 and 875 the specials hold even while shifted out; in the
// others every byte is a character while shifted out (text mode 1).
inline int8_t Interpreter::GraphicKindOf(uint8_t b) {
  if (!scs::MovesSpecials(codePage) && GetTextMode() == 1) return scs::kGraphic;
  return scs::SpecialColumnOf(codePage)[b];
}
