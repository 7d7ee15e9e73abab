/*
 * Gives the operations of the filter table their fallback bodies, so that a derived filter
 * overrides just those it supports. Apart from GetSize, which zeroes its two outputs, the bodies
 * ignore their arguments and touch no data. ScsFilter overrides conversion, scanning, positioning,
 * searching and setup; calls to its other slots end here. A changed constant therefore changes the
 * reply of any filter that leaves that slot alone.
 */
#include "filter/filter_base.h"

// The table holds no state: a filter keeps what it needs of the arguments.
FilterBase::FilterBase(uint32_t, DocHandle, MapperHandle, const HostStream*) {}

// Defined out of line on purpose: under the Itanium C++ ABI the first such virtual function
// decides where the vtable is emitted, which is here.
FilterBase::~FilterBase() = default;

// The defaults: each slot answers as a filter without that capability would.
uint16_t FilterBase::Slot01() { return 1; }
uint16_t FilterBase::SCSCvtFile() { return 1; }
uint16_t FilterBase::Slot03() { return 1; }
uint16_t FilterBase::Slot04(int32_t) { return 1; }
uint16_t FilterBase::Slot05(int32_t, int32_t, int32_t) { return 1; }
uint16_t FilterBase::Slot06() { return 1; }
uint16_t FilterBase::Slot07() { return 1; }
uint16_t FilterBase::GetFilterType() { return 0; }
uint32_t FilterBase::Slot09() { return 0; }
uint32_t FilterBase::Slot10() { return 0; }
uint32_t FilterBase::Slot11() { return 0; }
// *flag is left unwritten, so the caller must initialise it, as Drive does.
uint32_t FilterBase::SCSGetPos(int32_t, int32_t*) { return 0; }
uint16_t FilterBase::Slot13() { return 0; }
void FilterBase::GetSize(int32_t* width, int32_t* depth) {
  *width = 0;
  *depth = 0;
}
uint16_t FilterBase::SetSearchText(const char*, int32_t) { return 0; }
void FilterBase::Slot16(int32_t) {}
void FilterBase::Slot17(int32_t) {}
uint32_t FilterBase::Slot18(int32_t) { return 0; }
// The result is unsigned: widened to int32_t it is 65535, so a comparison with -1 fails.
uint16_t FilterBase::Slot19(int32_t) { return 0xFFFF; }
uint32_t FilterBase::Slot20() { return 0; }
uint32_t FilterBase::Slot21() { return 0; }
uint32_t FilterBase::Slot22() { return 0; }
uint32_t FilterBase::Slot23() { return 0; }
uint32_t FilterBase::Slot24() { return 0; }
uint32_t FilterBase::Slot25() { return 0; }
uint16_t FilterBase::Slot26(int32_t) { return 0xFFFF; }
uint16_t FilterBase::Open(int32_t) { return 1; }
uint16_t FilterBase::Slot28() { return 0; }
uint16_t FilterBase::SetFile(int32_t) { return 0; }
uint16_t FilterBase::Slot30() { return 1; }
uint16_t FilterBase::SCSScnFile() { return 1; }
uint16_t FilterBase::Slot32() { return 1; }
uint16_t FilterBase::Slot33(int32_t) { return 1; }
// 0 reports no match, which ends a loop that repeats the search while it gets 1.
uint16_t FilterBase::SCSSearch(const char*, int32_t, int32_t) { return 0; }
void FilterBase::Slot35(int32_t) {}
void FilterBase::Slot36(int32_t) {}
void FilterBase::Slot37(int32_t) {}
void FilterBase::Slot38(int32_t) {}
void FilterBase::SetCodePage(int32_t) {}
void FilterBase::Slot40(int32_t) {}
void FilterBase::Slot41(int32_t) {}
void FilterBase::Slot42(int32_t) {}
void FilterBase::Slot43(int32_t) {}
void FilterBase::Slot44(int32_t) {}
uint16_t FilterBase::SCSSetPos(int32_t, int32_t) { return 1; }
void FilterBase::Slot46(int32_t) {}
void FilterBase::Slot47(int32_t) {}
uint16_t FilterBase::Slot48() { return 1; }
void FilterBase::Slot49(int32_t, int32_t, int32_t, int32_t) {}
void FilterBase::Slot50(int32_t, int32_t, int32_t, int32_t) {}
void FilterBase::Slot51(int32_t) {}
void FilterBase::Slot52(int32_t) {}
