// The table of operations through which the viewer drives a filter. The
// viewer calls them by position, so the order of declaration and the
// signatures below are binding; slot numbers are in the comments. Slots this
// filter has no use for are named SlotNN and keep their harmless defaults.
#pragma once

#include <cstdint>

#include "host/host_stream.h"
#include "host/rdx.h"
#include "host/services.h"

// None of the operations is pure, so a new filter compiles with a few overrides and inherits the
// rest. An override must match its signature exactly; the override keyword, as ScsFilter uses it,
// turns a mismatch into a compile error instead of a new function outside the slot.
class FilterBase {
 public:
  // The base ignores all four arguments. ScsFilter keeps the low 16 bits of file as its handle, so
  // 0x12345 becomes 0x2345.
  FilterBase(uint32_t file, DocHandle doc, MapperHandle mapper, const HostStream* stream);
  // Virtual because the owner deletes through FilterBase*; ScsFilter's destructor must run to
  // release the window and page index that Open took.
  virtual ~FilterBase();  // 0

  virtual uint16_t Slot01();                                        // 1
  virtual uint16_t SCSCvtFile();                                    // 2
  virtual uint16_t Slot03();                                        // 3
  virtual uint16_t Slot04(int32_t a);                               // 4
  virtual uint16_t Slot05(int32_t a, int32_t b, int32_t c);         // 5
  virtual uint16_t Slot06();                                        // 6
  virtual uint16_t Slot07();                                        // 7
  virtual uint16_t GetFilterType();                                 // 8
  virtual uint32_t Slot09();                                        // 9
  virtual uint32_t Slot10();                                        // 10
  virtual uint32_t Slot11();                                        // 11
  // After SCSScnFile, Drive calls this with tag 0 and takes the result as the number of pages.
  virtual uint32_t SCSGetPos(int32_t tag, int32_t* flag);           // 12
  virtual uint16_t Slot13();                                        // 13
  // Both pointers must be valid, since the default writes through them unconditionally.
  virtual void GetSize(int32_t* width, int32_t* depth);             // 14
  // Driver keeps the pointer, not a copy, so the text must outlive the searches that use it. With
  // null, lines are consumed without a match.
  virtual uint16_t SetSearchText(const char* text, int32_t flags);  // 15
  virtual void Slot16(int32_t a);                                   // 16
  virtual void Slot17(int32_t a);                                   // 17
  virtual uint32_t Slot18(int32_t a);                               // 18
  virtual uint16_t Slot19(int32_t a);                               // 19
  virtual uint32_t Slot20();                                        // 20
  virtual uint32_t Slot21();                                        // 21
  virtual uint32_t Slot22();                                        // 22
  virtual uint32_t Slot23();                                        // 23
  virtual uint32_t Slot24();                                        // 24
  virtual uint32_t Slot25();                                        // 25
  virtual uint16_t Slot26(int32_t a);                               // 26
  // ScsFilter answers 0 when the file check or the window allocation fails, otherwise what
  // StartOver returns. Callers go on only after a 1.
  virtual uint16_t Open(int32_t unused);                            // 27
  virtual uint16_t Slot28();                                        // 28
  // ScsFilter answers 0 here after taking the new handle, so 0 does not mean failure as it does
  // for Open.
  virtual uint16_t SetFile(int32_t file);                           // 29
  virtual uint16_t Slot30();                                        // 30
  virtual uint16_t SCSScnFile();                                    // 31
  virtual uint16_t Slot32();                                        // 32
  virtual uint16_t Slot33(int32_t a);                               // 33
  // Sets the text itself, so no earlier SetSearchText is needed. It answers 1 at a match and 0
  // when the input ends or a control stops the run. Reading goes on from the current position, so
  // a repeated call looks for the next match; to search from the beginning, call SCSSetPos(0, 0)
  // first.
  virtual uint16_t SCSSearch(const char* text, int32_t flags, int32_t reserved);  // 34
  virtual void Slot35(int32_t a);                                   // 35
  virtual void Slot36(int32_t a);                                   // 36
  virtual void Slot37(int32_t a);                                   // 37
  virtual void Slot38(int32_t a);                                   // 38
  virtual void SetCodePage(int32_t codePage);                       // 39
  virtual void Slot40(int32_t a);                                   // 40
  virtual void Slot41(int32_t a);                                   // 41
  virtual void Slot42(int32_t a);                                   // 42
  virtual void Slot43(int32_t a);                                   // 43
  virtual void Slot44(int32_t a);                                   // 44
  // Pages count from 0: a document of 5 pages has positions 0 to 4.
  virtual uint16_t SCSSetPos(int32_t page, int32_t other);          // 45
  virtual void Slot46(int32_t a);                                   // 46
  virtual void Slot47(int32_t a);                                   // 47
  virtual uint16_t Slot48();                                        // 48
  virtual void Slot49(int32_t a, int32_t b, int32_t c, int32_t d);  // 49
  virtual void Slot50(int32_t a, int32_t b, int32_t c, int32_t d);  // 50
  virtual void Slot51(int32_t a);                                   // 51
  virtual void Slot52(int32_t a);                                   // 52

  // A copy of a derived filter would hold the same input window, and both destructors would
  // release it.
  FilterBase(const FilterBase&) = delete;
  FilterBase& operator=(const FilterBase&) = delete;
};

// The library's one export: a filter for one open file, or null when it
// cannot be allocated.
extern "C" FilterBase* GetSCSFlt(uint32_t file, DocHandle doc, MapperHandle mapper,
                                 const HostStream* stream);
