/*
 * Makes up print reports as an SCS byte stream until a size or a number of pages is reached.
 * Generate draws a format for each report, writes its setup commands once and then its pages, each
 * a heading and a random mix of prose, tables, ruled grids and overstruck lines. The line
 * functions append to one Writer, which turns ASCII into code page 37 and passes the bytes to the
 * caller's sink in large blocks. All choices come from one Random, so an added or removed draw
 * changes everything after it.
 */
#include "bench/generator/report_generator.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace scsgen {

namespace {

// Printable ASCII 0x20-0x7E in code page 37.
constexpr uint8_t kToCp37[95] = {
    0x40, 0x5a, 0x7f, 0x7b, 0x5b, 0x6c, 0x50, 0x7d, 0x4d, 0x5d, 0x5c, 0x4e, 0x6b, 0x60, 0x4b, 0x61,
    0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0x7a, 0x5e, 0x4c, 0x7e, 0x6e, 0x6f,
    0x7c, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6,
    0xd7, 0xd8, 0xd9, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xba, 0xe0, 0xbb, 0xb0, 0x6d,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xc0, 0x4f, 0xd0, 0xa1};

constexpr uint8_t kNL = 0x15, kFF = 0x0C, kCR = 0x0D, kHT = 0x05, kWUS = 0x23;

const char* const kWords[] = {
    "the", "of", "and", "to", "in", "for", "is", "on", "that", "by", "with", "from", "at",
    "account", "balance", "batch", "branch", "customer", "daily", "deposit", "district",
    "invoice", "ledger", "monthly", "number", "order", "payment", "period", "posting",
    "quarter", "region", "report", "schedule", "statement", "summary", "total", "transfer",
    "units", "warehouse", "shipment", "pending", "approved", "closed", "opened", "review",
    "system", "completed", "processed", "records", "volume", "interest", "charges", "credit",
    "debit", "reference", "control", "department", "office", "terminal", "printer", "queue",
    "Operations", "Finance", "Payroll", "Inventory", "Chicago", "Boston", "Denver", "Atlanta",
    "January", "February", "March", "April", "May", "June", "status", "OK", "YTD", "NET",
};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

const char* const kTitles[] = {
    "DAILY TRANSACTION REGISTER", "ACCOUNTS RECEIVABLE AGING", "PAYROLL DISTRIBUTION",
    "INVENTORY STATUS BY WAREHOUSE", "GENERAL LEDGER TRIAL BALANCE", "SHIPPING MANIFEST",
};
constexpr size_t kTitleCount = sizeof kTitles / sizeof kTitles[0];

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : s_(seed) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n - 1
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  // Both ends are included: Between(3, 6) gives 3, 4, 5 or 6. hi must not be below lo.
  uint32_t Between(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }

 private:
  uint64_t s_;
};

// Collects bytes and hands them to the sink in blocks of about 1 MB. Nothing is sent until
// FlushIfFull or Flush is called.
class Writer {
 public:
  // The extra 4096 bytes leave room for a page that runs over the block size before the next
  // FlushIfFull.
  explicit Writer(const Sink& out) : out_(out) { buf_.reserve(kChunk + 4096); }
  void Byte(uint8_t b) { buf_.push_back(b); }
  void Bytes(std::initializer_list<uint8_t> bytes) { buf_.insert(buf_.end(), bytes); }
  // High byte first, the order of the two-byte values in the commands: 12240 is written as 0x2F
  // 0xD0.
  void Be16(uint16_t v) { Bytes({static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}); }
  void Text(const std::string& s) {
    // One byte for each char, with a blank for anything outside printable ASCII, so a string's
    // size is also its width in columns.
    for (unsigned char c : s) buf_.push_back(c >= 0x20 && c < 0x7F ? kToCp37[c - 0x20] : 0x40);
  }
  void FlushIfFull() {
    if (buf_.size() >= kChunk) Flush();
  }
  bool Flush() {
    // A failure sticks: ok_ is never set back to true. The bytes are counted and dropped even so,
    // which makes size() the bytes produced, not the bytes accepted.
    if (!buf_.empty() && !out_(buf_.data(), buf_.size())) ok_ = false;
    written_ += buf_.size();
    buf_.clear();
    return ok_;
  }
  uint64_t size() const { return written_ + buf_.size(); }
  bool ok() const { return ok_; }

 private:
  static constexpr size_t kChunk = 1 << 20;
  // Only a reference, so the sink must outlive the writer.
  const Sink& out_;
  std::vector<uint8_t> buf_;
  uint64_t written_ = 0;
  bool ok_ = true;
};

// --- commands ----------------------------------------------------------------

void Sic(Writer& w, bool wordProcessing) {
  // In these commands the third byte is a length that counts itself and all that follows it: here
  // 0x03 for the length, 0x45 and the value. Change it along with the parameters.
  w.Bytes({0x2B, 0xD2, 0x03, 0x45, wordProcessing ? uint8_t{0x01} : uint8_t{0xFF}});
}
void Spps(Writer& w, uint16_t width, uint16_t depth) {
  w.Bytes({0x2B, 0xD2, 0x06, 0x40});
  w.Be16(width);
  w.Be16(depth);
}
void Shm(Writer& w, uint16_t left, uint16_t right) {
  w.Bytes({0x2B, 0xD2, 0x06, 0x11});
  w.Be16(left);
  w.Be16(right);
}
void Svm(Writer& w, uint16_t top, uint16_t bottom) {
  w.Bytes({0x2B, 0xD2, 0x06, 0x49});
  w.Be16(top);
  w.Be16(bottom);
}
void Ssld(Writer& w, uint16_t twips) {
  w.Bytes({0x2B, 0xD2, 0x04, 0x15});
  w.Be16(twips);
}
void Sls(Writer& w, uint8_t halfLines) { w.Bytes({0x2B, 0xD2, 0x03, 0x09, halfLines}); }
void Scd(Writer& w, uint8_t cpi) { w.Bytes({0x2B, 0xD2, 0x04, 0x29, 0x00, cpi}); }
void Stab(Writer& w, const std::vector<uint16_t>& columns) {
  // The length grows with the list: three bytes up to the 0x00, then three for each tab stop. Four
  // stops give 15.
  w.Bytes({0x2B, 0xD2, static_cast<uint8_t>(3 + 3 * columns.size()), 0x01, 0x00});
  for (uint16_t c : columns) {
    w.Byte(0x00);
    w.Be16(c);
  }
}
void Bes(Writer& w) { w.Bytes({0x2B, 0xD1, 0x03, 0x8A, 0x00}); }
void Ees(Writer& w) { w.Bytes({0x2B, 0xD1, 0x03, 0x8E, 0x00}); }
void Bus(Writer& w) { w.Bytes({0x2B, 0xD4, 0x03, 0x0A, 0x00}); }
void Eus(Writer& w) { w.Bytes({0x2B, 0xD4, 0x03, 0x0E, 0x00}); }

// Grid lines: a rule with vertical lines at both ends, vertical lines at the
// column edges, a closing rule and the end of the grid.
void DglBoxRule(Writer& w, uint16_t start, uint16_t end) {
  w.Bytes({0x2B, 0xFD, 0x08, 0x00, 0x00, 0xC0});
  w.Be16(start);
  w.Be16(end);
}
void DglVertical(Writer& w, const std::vector<uint16_t>& offsets) {
  // Four fixed bytes from the length on, then two for each offset: five lines give 14.
  w.Bytes({0x2B, 0xFD, static_cast<uint8_t>(4 + 2 * offsets.size()), 0x00, 0x00, 0x40});
  for (uint16_t o : offsets) w.Be16(o);
}
void DglRule(Writer& w, uint16_t start, uint16_t end) {
  w.Bytes({0x2B, 0xFD, 0x08, 0x00, 0x00, 0x80});
  w.Be16(start);
  w.Be16(end);
}
void DglEnd(Writer& w) { w.Bytes({0x2B, 0xFD, 0x05, 0x00, 0x00, 0x00, 0x01}); }

// --- content -----------------------------------------------------------------

struct Format {
  bool wordProcessing;
  uint8_t cpi;
  uint16_t charWidth;
  std::vector<uint16_t> tabs;  // columns from the left margin
  int columnsPerLine;          // what fits between the margins
};

std::string Number(Random& r) {
  char text[32];
  const uint32_t kind = r.Below(4);
  if (kind == 0)
    std::snprintf(text, sizeof text, "%u", r.Below(100000));
  else if (kind == 1)
    std::snprintf(text, sizeof text, "%u.%02u", r.Below(50000), r.Below(100));
  else if (kind == 2)
    std::snprintf(text, sizeof text, "%u,%03u.%02u", r.Between(1, 999), r.Below(1000),
                  r.Below(100));
  else
    std::snprintf(text, sizeof text, "%02u/%02u/%02u", r.Between(1, 12), r.Between(1, 28),
                  r.Below(100));
  return text;
}

// A line of words, some emphasized or underscored, up to `columns` characters.
void ProseLine(Writer& w, Random& r, int columns) {
  // Between half the line and two columns less than it: 35 to 68 for a line of 70.
  const int target = static_cast<int>(r.Between(static_cast<uint32_t>(columns / 2),
                                                static_cast<uint32_t>(columns - 2)));
  int used = 0;
  while (used < target) {
    const std::string word = r.OneIn(9) ? Number(r) : kWords[r.Below(kWordCount)];
    // A word that would pass the target ends the line. The first word is let through without this
    // test, so a line is never empty.
    if (used + static_cast<int>(word.size()) + 1 > target && used > 0) break;
    if (used > 0) {
      w.Text(" ");
      ++used;
    }
    // Three of the 40 values give a style, one word in 40 for each kind.
    const uint32_t style = r.Below(40);
    if (style == 0) {
      Bes(w);
      w.Text(word);
      Ees(w);
    } else if (style == 1) {
      Bus(w);
      w.Text(word);
      Eus(w);
    } else if (style == 2) {
      w.Text(word);
      w.Byte(kWUS);  // underscores the word just printed
    } else {
      w.Text(word);
    }
    // Only printed characters count; the style commands take up no column.
    used += static_cast<int>(word.size());
  }
}

// Columns at the tab stops: a label, then figures.
void TableLine(Writer& w, Random& r, const Format& f) {
  w.Text(kWords[r.Below(kWordCount)]);
  w.Text(" ");
  w.Text(Number(r));
  for (size_t k = 0; k < f.tabs.size(); ++k) {
    w.Byte(kHT);
    w.Text(Number(r));
  }
}

void Heading(Writer& w, Random& r, const char* title, uint32_t page) {
  Bes(w);
  Bus(w);
  w.Text(title);
  // Closed in the reverse of the order they were opened in.
  Eus(w);
  Ees(w);
  w.Byte(kHT);
  w.Text("PAGE " + std::to_string(page));
  w.Byte(kHT);
  w.Text("RUN " + std::to_string(r.Between(1000, 9999)));
  w.Byte(kNL);
}

// A word printed, then CR and underscores over it: the old way to underline.
void OverstrikeLine(Writer& w, Random& r) {
  const std::string word = kWords[r.Below(kWordCount)];
  w.Text("TOTAL ");
  w.Text(word);
  w.Text(" ");
  w.Text(Number(r));
  w.Byte(kCR);
  // The 6 is the width of "TOTAL ". With "ledger" that makes 12 underscores, which end before the
  // figure. The line end is left to Page.
  w.Text(std::string(6 + word.size(), '_'));
}

// A ruled table of `rows` lines: returns the lines it took.
int GridTable(Writer& w, Random& r, const Format& f, int rows) {
  const uint16_t width = static_cast<uint16_t>(f.charWidth * (f.columnsPerLine - 2));
  // Each vertical line stands half a character to the left of its tab stop, clear of the figure
  // there: stop 22 at 144 twips gives 22 * 144 - 72 = 3096.
  std::vector<uint16_t> edges;
  for (uint16_t c : f.tabs)
    edges.push_back(static_cast<uint16_t>(c * f.charWidth - f.charWidth / 2));
  for (int k = 0; k < rows; ++k) {
    // The grid commands for a line come before its text and are repeated for each row, as each row
    // has its own rule above it.
    DglBoxRule(w, 0, width);
    DglVertical(w, edges);
    TableLine(w, r, f);
    w.Byte(kNL);
  }
  DglRule(w, 0, width);
  DglEnd(w);
  w.Byte(kNL);
  // The closing rule takes a line of its own. Page relies on this count to keep within its length.
  return rows + 1;
}

Format ReportFormat(Random& r) {
  Format f;
  f.wordProcessing = r.OneIn(2);
  static constexpr uint8_t kCpis[] = {10, 12, 15};
  static constexpr uint16_t kWidths[] = {144, 120, 96};
  // Twips a character, 1440 divided by the pitch at the same place in kCpis; the two lists must
  // stay in step.
  const uint32_t p = r.Below(3);
  f.cpi = kCpis[p];
  f.charWidth = kWidths[p];
  // Page width less both margins, with the same figures as in ReportSetup: 10080 or 17568 twips.
  // At 10 cpi that gives 70 or 122 columns; the wide page at 12 or 15 cpi is held to 132.
  const int usable = f.wordProcessing ? 12240 - 2 * 1080 : 19008 - 2 * 720;
  f.columnsPerLine = std::min(usable / f.charWidth, 132);
  const int nTabs = static_cast<int>(r.Between(3, 6));
  // Spreads the stops evenly from column 8 on and keeps room for a figure after the last. With 70
  // columns and three stops they are 22, 37 and 51.
  for (int k = 1; k <= nTabs; ++k)
    f.tabs.push_back(static_cast<uint16_t>(k * (f.columnsPerLine - 12) / (nTabs + 1) + 8));
  return f;
}

// The report's format commands, at the top of its first page.
void ReportSetup(Writer& w, const Format& f) {
  Sic(w, f.wordProcessing);
  if (f.wordProcessing) {
    Spps(w, 12240, 15840);  // letter
    Shm(w, 1080, 12240 - 1080);
  } else {
    Spps(w, 19008, 15840);  // 13.2 x 11 in
    Shm(w, 720, 19008 - 720);
  }
  Svm(w, 720, 15120);
  // 216 twips leave room for 67 lines between the margins: a page of up to
  // 66 lines never runs into an automatic page end.
  Ssld(w, 216);
  // Counted in half lines, so 2 is single spacing.
  Sls(w, 2);
  Scd(w, f.cpi);
  Stab(w, f.tabs);
  w.Byte(kCR);  // to the line start the margins set
}

void Page(Writer& w, Random& r, const Format& f, const char* title, uint32_t page) {
  const int lines = static_cast<int>(r.Between(60, 66));
  Heading(w, r, title, page);
  w.Byte(kNL);
  // The heading and the empty line after it.
  int done = 2;
  while (done < lines) {
    const uint32_t kind = r.Below(100);
    // A grid takes at most 6 rows and its closing line, 7 in all, so it fits when more than 8 are
    // left. Near the page's end these draws become overstruck lines instead.
    if (kind < 3 && lines - done > 8) {
      done += GridTable(w, r, f, static_cast<int>(r.Between(3, 6)));
      // GridTable has written its own line ends and its lines are already counted.
      continue;
    }
    if (kind < 5)
      OverstrikeLine(w, r);
    else if (kind < 45)
      TableLine(w, r, f);
    else if (kind < 50)
      ;  // an empty line
    else
      ProseLine(w, r, f.columnsPerLine);
    w.Byte(kNL);
    ++done;
  }
  w.Byte(kFF);
}

}  // namespace

Generated Generate(const Target& target, const Sink& out) {
  Random r(target.seed);
  Writer w(out);
  uint32_t pages = 0;
  auto done = [&] {
    // Bytes still in the buffer count as well. Either limit ends the run, and with neither set
    // nothing is written.
    return (target.bytes != 0 && w.size() >= target.bytes) ||
           (target.pages != 0 && pages >= target.pages) || (target.bytes == 0 && target.pages == 0);
  };
  // ok() changes only when a block is sent, so after a failed write the current report is still
  // finished before the loop ends.
  while (!done() && w.ok()) {
    const Format f = ReportFormat(r);
    const char* title = kTitles[r.Below(kTitleCount)];
    ReportSetup(w, f);
    const uint32_t reportPages = r.Between(3, 20);
    // The target is tested between pages, so the last report may be cut short but its last page is
    // whole, and the output can pass the byte target by part of a page.
    for (uint32_t p = 1; p <= reportPages && !done(); ++p) {
      Page(w, r, f, title, p);
      ++pages;
      w.FlushIfFull();
    }
  }
  Generated result;
  // Sends what is left in the buffer; the result is true only if no block failed before either.
  result.ok = w.Flush();
  result.bytes = w.size();
  result.pages = pages;
  return result;
}

}  // namespace scsgen
