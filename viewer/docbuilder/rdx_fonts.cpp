// Font calls and the document queries: RDX_FNT_, RDX_GetCountryCode,
// RDX_GetDbcsType, RDX_fld_memicmp.
#include "viewer/docbuilder/casefold.h"
#include "viewer/docbuilder/codepages.h"
#include "viewer/docbuilder/doc_impl.h"
#include "viewer/docbuilder/journal.h"
#include "viewer/docbuilder/layout.h"

using rdx::ImplOf;
using rdx::JournalLine;

namespace {

// Above Unicode: bytes that are no character, kept apart from each other.
constexpr char32_t kNoCharBase = 0x110000;

}  // namespace

extern "C" {

// A slot outside 1..22 is journalled and ignored.
void RDX_FNT_Set(DocHandle doc, int32_t font, uint16_t cpgid, int32_t reserved1, int32_t height,
                 int32_t reserved2, uint16_t slot) {
  auto& d = ImplOf(doc);
  if (d.journal)
    JournalLine(__func__).Int(font).Int(cpgid).Int(reserved1).Int(height).Int(reserved2)
        .Int(slot).Send(d.journal);
  if (slot < 1 || slot > kFontSlots) return;
  d.slots[slot] = rdx::FontSlot{font, cpgid, height, true};
}

void RDX_FNT_SCFL(DocHandle doc, uint16_t slot) {
  auto& d = ImplOf(doc);
  d.selected = slot;
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, slot);
}

// The text that follows is in this table's output encoding.
const uint16_t* RDX_FNT_GetXlate(DocHandle doc, uint16_t cpgid) {
  auto& d = ImplOf(doc);
  if (d.journal) [[unlikely]] rdx::JournalCall(d.journal, __func__, cpgid);
  d.xlateCpgid = cpgid;
  d.haveXlate = true;
  // Asked at every font selection; the table cache behind XlateTable takes a
  // lock and a map lookup.
  if (d.xlateTable == nullptr || cpgid != d.xlateTableCpgid || d.country != d.xlateTableCountry) {
    d.xlateTable = rdx::XlateTable(cpgid, d.country);
    d.xlateTableCpgid = cpgid;
    d.xlateTableCountry = d.country;
  }
  return d.xlateTable;
}

namespace {
[[gnu::noinline, gnu::cold]] int32_t JournalCountry(const rdx::Document::Impl& d,
                                                    const char* name) {
  rdx::JournalResult(d.journal, name, d.country);
  return d.country;
}
}  // namespace

// Called once per character: without a sink, two loads and a test. The
// journal is reached by a jump, so the common path saves no register.
int32_t RDX_GetCountryCode(DocHandle doc) {
  const auto& d = ImplOf(doc);
  if (d.journal) [[unlikely]] return JournalCountry(d, __func__);
  return d.country;
}

const int32_t* RDX_GetDbcsType(DocHandle doc) {
  auto& d = ImplOf(doc);
  if (d.journal) JournalLine(__func__).Send(d.journal);
  return rdx::DbcsFlags(d.country);
}

// Characters compare by their case-folded Unicode values; bytes that are no
// character compare as bytes.
int32_t RDX_fld_memicmp(DocHandle doc, const uint8_t* a, const uint8_t* b, int32_t n) {
  auto& d = ImplOf(doc);
  const rdx::Decoder& dec = rdx::TextDecoder(d);
  rdx::CharReader x(dec, a, n), y(dec, b, n);
  int32_t result = 0;
  while (result == 0 && !(x.done() && y.done())) {
    if (x.done() || y.done()) {
      result = x.done() ? -1 : 1;
      break;
    }
    uint8_t lenX, lenY;
    uint16_t rawX, rawY;
    char32_t p = x.Next(lenX, rawX), q = y.Next(lenY, rawY);
    p = p == U'\uFFFD' ? kNoCharBase + rawX : rdx::FoldCase(p);
    q = q == U'\uFFFD' ? kNoCharBase + rawY : rdx::FoldCase(q);
    if (p != q) result = p < q ? -1 : 1;
  }
  if (d.journal)
    JournalLine(__func__).Bytes(a, n).Bytes(b, n).Result().Int(result).Send(d.journal);
  return result;
}

}  // extern "C"
