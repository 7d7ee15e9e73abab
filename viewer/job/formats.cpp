/*
 * Keeps one constant table with a row for each output format, and answers lookups, route defaults
 * and word lists from it. Static assertions check the table while compiling, so the functions
 * below index it and rely on its places without testing them again. In a route's column 0 means
 * not offered, 1 is the default, and higher places give the order of listing. A row also carries
 * the function that builds its writer from the setup.
 */
#include "viewer/job/formats.h"

#include <cctype>
#include <iterator>
#include <vector>

namespace scsjob {

namespace {

std::unique_ptr<scsrender::PageWriter> MakePdf(const WriterSetup& s) {
  return s.engine == PdfEngine::kCairo ? scsrender::MakeCairoPdfWriter(s.sink, s.pdf)
                                       : scsrender::MakePdfWriter(s.sink, s.pdf);
}

std::unique_ptr<scsrender::PageWriter> MakeText(const WriterSetup& s) {
  return scsrender::MakeTextWriter(s.sink);
}

// Writes to pageSink, where the PDF and text makers use sink; the choice has to agree with the
// row's file-a-page flag.
std::unique_ptr<scsrender::PageWriter> MakePng(const WriterSetup& s) {
  return scsrender::MakePngWriter(s.pageSink, s.dpi);
}

std::unique_ptr<scsrender::PageWriter> MakeSvg(const WriterSetup& s) {
  return scsrender::MakeSvgWriter(s.pageSink, s.svg);
}

// Constant: read by other files' static initializers (the option table's help).
constexpr FormatRow kFormats[] = {
    // format, name, extension, title, MIME type, a file a page, binary,
    // places {page, export}, writer
    {Format::kPdf, "pdf", "pdf", "PDF", "application/pdf", false, true, {0, 1}, MakePdf},
    {Format::kText, "text", "txt", "text", "text/plain; charset=utf-8", false, false, {3, 2},
     MakeText},
    {Format::kPng, "png", "png", "PNG", "image/png", true, true, {2, 0}, MakePng},
    {Format::kSvg, "svg", "svg", "SVG", "image/svg+xml", true, false, {1, 0}, MakeSvg},
};

// Every row in the table's order, indexed by its Format.
constexpr bool InEnumOrder() {
  for (size_t k = 0; k < std::size(kFormats); ++k)
    if (static_cast<size_t>(kFormats[k].format) != k) return false;
  return true;
}
static_assert(InEnumOrder(), "the rows of kFormats follow the order of Format");

// Each route offers a default and names its formats in an unbroken order.
constexpr bool RoutesWellFormed() {
  for (int route = 0; route < kRoutes; ++route) {
    size_t offered = 0, sum = 0;
    for (const FormatRow& row : kFormats) {
      // Several formats may be left out of a route, so zeros must not count as repeats.
      if (row.served[route] == 0) continue;
      ++offered;
      sum += row.served[route];
      for (const FormatRow& other : kFormats)
        if (&other != &row && other.served[route] == row.served[route]) return false;
      if (row.served[route] > std::size(kFormats)) return false;
    }
    // Distinct places from 1 up have this sum only when they run 1 to n. The page route has 3, 2
    // and 1: sum 6 = 3 * 4 / 2. Places 1 and 3 would give 4 instead of 3.
    if (offered == 0 || sum != offered * (offered + 1) / 2) return false;
  }
  return true;
}
static_assert(RoutesWellFormed(), "every route's places run 1, 2, ... without a gap or a repeat");

// An export streams one download: its formats write one file.
constexpr bool ExportsOneFile() {
  for (const FormatRow& row : kFormats)
    if (row.served[static_cast<int>(Route::kExport)] != 0 && row.filePerPage) return false;
  return true;
}
static_assert(ExportsOneFile(), "the export route offers only formats of one file");

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(a[k])) !=
        std::tolower(static_cast<unsigned char>(b[k])))
      return false;
  return true;
}

std::string Listed(const std::vector<const char*>& words, std::string_view last,
                   std::string_view between = ", ") {
  std::string out;
  for (size_t k = 0; k < words.size(); ++k) {
    // The last gap gets its own separator: with " or ", three words become "a, b or c" and two
    // become "a or b". One word gets none, and no words give an empty string.
    if (k > 0) out += k + 1 < words.size() ? between : last;
    out += words[k];
  }
  return out;
}

}  // namespace

std::span<const FormatRow> Formats() { return kFormats; }

// A plain index, correct only because InEnumOrder holds; the value must be one that has a row.
const FormatRow& FormatOf(Format format) { return kFormats[static_cast<size_t>(format)]; }

// Ignores case and takes name or extension, so "Text" and "TXT" find the same row; null when
// nothing matches.
const FormatRow* FindFormat(std::string_view word) {
  for (const FormatRow& row : kFormats)
    if (SameWord(word, row.name) || SameWord(word, row.extension)) return &row;
  return nullptr;
}

// Stricter than FindFormat: the exact name only, so "txt" gives null, as does "pdf" on the page
// route, which doesn't offer it.
const FormatRow* ServedFormat(Route route, std::string_view name) {
  for (const FormatRow& row : kFormats)
    if (row.served[static_cast<int>(route)] != 0 && name == row.name) return &row;
  return nullptr;
}

const FormatRow& DefaultFormat(Route route) {
  for (const FormatRow& row : kFormats)
    if (row.served[static_cast<int>(route)] == 1) return row;
  return kFormats[0];  // not reached: RoutesWellFormed
}

std::string ListOfFormats(const char* FormatRow::*field, std::string_view last,
                          std::string_view between) {
  std::vector<const char*> words;
  for (const FormatRow& row : kFormats) words.push_back(row.*field);
  return Listed(words, last, between);
}

std::string ListOfFormats(Route route, const char* FormatRow::*field, std::string_view last) {
  std::vector<const char*> words;
  // Going by place first lists the route's own order, not the table's: svg, png, text for pages.
  // Places never exceed the row count, so the loop reaches them all.
  for (size_t place = 1; place <= std::size(kFormats); ++place)
    for (const FormatRow& row : kFormats)
      if (row.served[static_cast<int>(route)] == place) words.push_back(row.*field);
  return Listed(words, last);
}

std::string ListOfFilePerPageFormats(const char* FormatRow::*field, std::string_view last) {
  std::vector<const char*> words;
  for (const FormatRow& row : kFormats)
    if (row.filePerPage) words.push_back(row.*field);
  return Listed(words, last);
}

}  // namespace scsjob
