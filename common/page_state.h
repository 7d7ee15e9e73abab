// The whole formatting state of the interpreter together with the read
// position. It is copied byte for byte into the page index at every page
// start and back when the viewer jumps to a page, so it must stay trivially
// copyable and hold no owning pointer.
#pragma once

#include <cstdint>
#include <type_traits>

#include "common/limits.h"

// A vertical grid line entered on an earlier line, drawn down to a later one.
struct GridSlot {
  int32_t offset;    // inline offset from x; -1 marks a free slot
  int32_t baseline;  // where the vertical line starts
};

struct GridSlots {
  GridSlot slot[kGridSlots];

  void FreeAll() {
    for (GridSlot& s : slot) s = {-1, 0};
  }
};

// A whole-file conversion begins a page while the character that wrapped
// onto it is already in the line: one character, two slots at most.
constexpr int kCarriedSlots = 2;

struct PageState {
  int32_t x;             // inline position where every line starts
  int32_t top;           // baseline of the first line of the page
  uint32_t filePos;      // file offset of the next byte to consume
  uint32_t eof;          // end of the data reached
  uint32_t tabUnits;     // 0: stops are columns; otherwise twips; both from leftMargin
  uint32_t tabs[kTabStops];  // 0 marks an unset stop
  uint32_t mode;         // 0 data-processing defaults, 1 word-processing defaults
  uint16_t orient;       // orientation value of the last STO
  int32_t indent;        // tab stop number (from 1) used by IT and SIL; 0 none
  int32_t pageDepth;
  int32_t pageWidth;
  int32_t topMargin;
  int32_t bottomMargin;  // lowest baseline; linesPerPage is computed from it
  int32_t leftMargin;
  int32_t rightMargin;
  int32_t lineSpacing;   // single line distance
  int32_t lineMult;      // half lines: one advance is lineSpacing * lineMult / 2
  int32_t lineNo;        // line number on the page, from 0
  int32_t linesPerPage;
  int32_t lpi;           // only logged
  int32_t cpi10;         // pitch in tenths of characters per inch
  // The line buffer as the page finds it: what the line before carries
  // over (an open underscore, a shifted baseline), a double-byte pair begun
  // before the page ended and, converting the whole file, the character
  // that wrapped onto the page.
  uint16_t lineAttrs;    // open line attributes
  uint16_t lineMarks;    // marks of the whole line
  uint16_t firstMarks;   // marks before the first character
  uint16_t pairCount;    // double-byte bytes of the current pair run
  uint8_t pairLead;      // the first byte of a pair begun
  int32_t lineWidth;     // what a pair's first byte added to the line's width
  uint16_t lineCount;    // slots composed, and what is in them
  uint8_t lineChars[kCarriedSlots];
  uint16_t lineFonts[kCarriedSlots];
  uint16_t lineHeights[kCarriedSlots];
  int32_t lineBlanks;
  int32_t lineTrailingBlanks;
  int32_t fontHeight;    // tenths of a point
  int32_t charWidth;     // character increment
  uint16_t gcgid;
  uint16_t cpgid;        // code page for fonts and translation
  uint16_t gfid;
  int32_t fontBase;      // 0 normal, 1 emphasized
  int32_t proportional;
  int32_t fontSlot;
  const uint16_t* xlate; // the document builder's table for cpgid; chosen again after a restore
  uint16_t shift;        // 1 while shifted out
  uint16_t dglCount;     // grid commands met on the current line
  uint32_t dglPending;   // grid lines entered and not yet drawn
  uint16_t soSpaces;     // blanks shown at SO and SI
  uint16_t sfss;         // double-byte spacing setting
  uint32_t autoPage;     // AdvanceLine ends a full page
  uint32_t justify;
  uint32_t justifyPct;
  GridSlots grid;        // vertical lines entered on earlier lines, even earlier pages
};

static_assert(std::is_trivially_copyable_v<PageState>);
