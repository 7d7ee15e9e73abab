// Damaged and truncated input: every case converts, scans and searches to the
// end of the data. Run under the sanitizer build, passing also means no
// out-of-bounds access, overflow or leak on the way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/harness.h"

namespace {

using scstest::Ebcdic;
using scstest::Harness;
using scstest::Hex;
using scstest::Options;

struct DamagedCase {
  const char* name;
  std::string bytes;
  int32_t country = 1;
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

std::vector<DamagedCase> Cases() {
  const std::string text = Ebcdic("TEXT");
  std::string stab84 = Hex("2B D2 FF 01 00");  // 84 groups of 3 bytes
  for (int k = 0; k < 84; ++k) stab84 += Hex("00 00") + static_cast<char>(k + 1);
  std::string dgl65 = Hex("2B FD 86 00 00 40");  // 65 vertical lines on one command
  for (int k = 0; k < 65; ++k) dgl65 += static_cast<char>(0) + static_cast<char>(k * 3);
  return {
      {"end of data after the escape", text + Hex("2B")},
      {"end of data after the class", text + Hex("2B D2")},
      {"end of data inside the count", text + Hex("2B D2 09 01 00")},
      {"set command of count 0", Hex("2B D2 00") + text},
      {"set command of count 1", Hex("2B D2 01") + text},
      {"format command of count 0", Hex("2B C1 00") + text},
      {"define command of count 0 and 1", Hex("2B FD 00 2B FD 01") + text},
      {"set-font command of count 0 and 1", Hex("2B D1 00 2B D1 01") + text},
      {"presentation position without operand", text + Hex("34")},
      {"presentation position without count", text + Hex("34 C0")},
      {"tab stops in 84 groups", stab84 + Hex("05") + text + Hex("15")},
      {"indent level above 24 by SIL", Hex("2B D2 03 07 FF") + text + Hex("15")},
      {"indent level above 24 by IT", Repeat(Hex("39"), 30) + text + Hex("15")},
      {"line spacing product 0", Hex("2B D2 03 09 00") + text + Hex("15 2B D2 04 15 00F0 15")},
      {"line spacing product 1", Hex("2B D2 04 15 0001 2B D2 03 09 01") + text + Hex("15 15")},
      {"orientation with line spacing 0", Hex("2B D2 03 09 00 2B D3 06 F6 00 00 2D 00") + text},
      {"set-font width 0", Hex("2B D1 07 05 00 0B 00 00 00") + text},
      {"set-font width beyond 14400", Hex("2B D1 07 05 00 0B FF FF 00") + text},
      {"odd double-byte bytes", Hex("0E 45 0F") + text + Hex("0E 45 41 45"), 81},
      {"double-byte codes below the table", Hex("0E 40 41 41 40 0F") + text, 81},
      {"Korean codes at every range edge", Hex("0E 84 40 84 41 50 40 50 41 FF FF 0F"), 82},
      {"65 grid lines", dgl65 + Hex("15") + dgl65 + text + Hex("15")},
      {"marks at position 512",
       Repeat(Ebcdic("X"), 512) + Hex("2B D4 03 0A 00 2B D4 03 72 00 09 38 2B D1 03 8A 00") +
           Hex("23 2B D4 03 0E 00 2B D4 03 76 00") + text + Hex("15")},
      {"a line of 600 characters", Repeat(Ebcdic("Y"), 600) + Hex("15")},
      {"page size 0 and margins reversed",
       Hex("2B D2 06 40 0000 0000 2B D2 06 49 3DE0 0630") + text + Hex("15")},
      {"a rule across the end of the 32-bit positions",
       // Relative moves to 127 twips before the largest position, then an
       // underscored word that the builder wraps past it.
       Repeat(Hex("34 C8 FF"), 58482) + Repeat(Hex("34 C8 01"), 170) +
           Hex("2B D4 03 0A 00 09") + text + Hex("2B D4 03 0E 00 2B D4 03 72 00") + text +
           Hex("15")},
      {"every byte value", [] {
         std::string all;
         for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
         return all + all;
       }()},
  };
}

TEST(Robustness, DamagedInputRunsToTheEnd) {
  for (const DamagedCase& c : Cases()) {
    for (uint16_t pageEnd : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (pageEnd != 0 ? ", whole file" : ", page by page"));
      Harness h(c.bytes, Options{.country = c.country, .pageEndResult = pageEnd});
      // A scan ends with the data; every page it indexed converts.
      h.base().SCSScnFile();
      ASSERT_EQ(FilterFields::ps(h.f()).eof, 1u);
      int32_t flag = 0;
      const int32_t pages = static_cast<int32_t>(h.base().SCSGetPos(0, &flag));
      ASSERT_GE(pages, 1);
      for (int32_t p = 0; p < pages; ++p) {
        h.base().SCSSetPos(p, 0);
        h.base().SCSCvtFile();
      }
      EXPECT_GE(h.doc().docEndCount(), 2u) << "the conversion met the end of the data too";
      // A search from the start runs to the end, page by page when each
      // page end hands control back.
      h.base().SCSSetPos(0, 0);
      for (int32_t k = 0; k <= pages && FilterFields::ps(h.f()).eof == 0; ++k)
        EXPECT_EQ(h.base().SCSSearch("NOT THERE", 0, 0), 0);
      EXPECT_EQ(FilterFields::ps(h.f()).eof, 1u);
    }
  }
}

// The text after a damaged command is still read as text.
TEST(Robustness, TextAfterTruncatedCommandsSurvives) {
  for (const char* damaged : {"2B D2 00", "2B D2 01", "2B C1 00", "2B FD 00", "2B D1 00", "34 C2"}) {
    Harness h(Hex(damaged) + Ebcdic("TEXT") + Hex("15"));
    h.ConvertAll();
    const auto writes = h.Lines("RDX_PTX_Write");
    ASSERT_FALSE(writes.empty()) << damaged;
    EXPECT_THAT(writes.back(), ::testing::HasSubstr("TEXT")) << damaged;
  }
}

}  // namespace
