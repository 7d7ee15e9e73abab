// The font slots of a document: the filter declares fonts into slots
// 1..kFontSlots and selects them by number; the document builder keeps them.
// Tables indexed by slot have kFontSlots + 1 entries, 0 standing for no slot
// selected.
#pragma once

constexpr int kFontSlots = 22;
