// Runs a filter over bytes held in memory, with the document builder's
// journal and the log kept in strings:
//
//   Harness h(Hex("C1 C2 15 C3"));          // A B NL C
//   h.f().SCSCvtFile();
//   EXPECT_THAT(h.Lines("RDX_PTX_Write"), ElementsAre(...));
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/step.h"
#include "filter/scs_filter.h"
#include "host/host_stream.h"
#include "viewer/docbuilder/document.h"
#include "viewer/job/input.h"
#include "viewer/services/mapper.h"

// The line's state, for tests that set up a line or look into one:
// LineFields::count(line) is the field itself, in whichever of the line's
// parts holds it (the cells, the marks, the double-byte pair, the open
// rules, the lead-byte table).
struct LineBufferTestAccess {
#define SCS_LINE_FIELD(name, part)                                \
  static auto& name(LineBuffer& line) { return line.part.name; } \
  static const auto& name(const LineBuffer& line) { return line.part.name; }
#define SCS_LINE_OWN(name)                                  \
  static auto& name(LineBuffer& line) { return line.name; } \
  static const auto& name(const LineBuffer& line) { return line.name; }
  SCS_LINE_OWN(doc)
  SCS_LINE_OWN(logger)
  SCS_LINE_FIELD(blanks, cells)
  SCS_LINE_FIELD(trailingBlanks, cells)
  SCS_LINE_FIELD(count, cells)
  SCS_LINE_FIELD(curFont, cells)
  SCS_LINE_FIELD(curXlate, cells)
  SCS_LINE_FIELD(curWidth, cells)
  SCS_LINE_FIELD(curHeight, cells)
  SCS_LINE_FIELD(chars, cells)
  SCS_LINE_FIELD(slotFont, cells)
  SCS_LINE_FIELD(slotHeight, cells)
  SCS_LINE_FIELD(lineWidth, cells)
  SCS_LINE_FIELD(attrs, marks)
  SCS_LINE_FIELD(marks, marks)
  SCS_LINE_FIELD(lineMarks, marks)
  SCS_LINE_FIELD(pairCount, pair)
  SCS_LINE_FIELD(pairLead, pair)
  SCS_LINE_FIELD(overstrikeFrom, rules)
  SCS_LINE_FIELD(underscoreFrom, rules)
  SCS_LINE_FIELD(baseShift, rules)
  SCS_LINE_FIELD(dbcsCopy, leadBytes)
  // The lead-byte flags: 256 entries from entry 128 of dbcsCopy.
  static const int32_t* leadBytes(const LineBuffer& line) { return line.leadBytes.Flags(); }
  // The highlight's text.
  static const uint8_t* hiText(const LineBuffer& line) { return line.highlight.text_; }
#undef SCS_LINE_OWN
#undef SCS_LINE_FIELD
};
using LineFields = LineBufferTestAccess;

// The interpreter's and the driver's state, for tests that set a filter up
// or look into it: FilterFields::ps(f) is the filter's page state itself.
struct FilterTestAccess {
#define SCS_FILTER_FIELD(owner, name)                          \
  static auto& name(owner& f) { return f.name; }               \
  static const auto& name(const owner& f) { return f.name; }
  SCS_FILTER_FIELD(Interpreter, doc)
  SCS_FILTER_FIELD(Interpreter, logger)
  SCS_FILTER_FIELD(Interpreter, file)
  SCS_FILTER_FIELD(Interpreter, codePage)
  SCS_FILTER_FIELD(Interpreter, carried)
  SCS_FILTER_FIELD(Interpreter, in)
  SCS_FILTER_FIELD(Interpreter, ps)
  SCS_FILTER_FIELD(Interpreter, line)
  SCS_FILTER_FIELD(Interpreter, search)
  SCS_FILTER_FIELD(Driver, docBegun)
  SCS_FILTER_FIELD(Driver, index)
#undef SCS_FILTER_FIELD
};
using FilterFields = FilterTestAccess;

// Step results by name in test messages ("kNextPage" rather than raw bytes).
void PrintTo(Step step, std::ostream* os);
void PrintTo(SearchStep step, std::ostream* os);

namespace scstest {

// Bytes from annotated hex: pairs of hex digits, spaces ignored, and a "//"
// ends the text ("2B D2 04 15 00F0  // SSLD 240").
std::string Hex(std::string_view annotated);

// ASCII text in EBCDIC code page 37 (letters, digits, blank and the common
// punctuation), so fixtures can read as text.
std::string Ebcdic(std::string_view ascii);

// A file held in memory behind the viewer's file functions (an input
// stream over bytes in memory, as the viewer reads any input). It counts
// the calls and can be told to answer Read falsely.
class MemoryFile {
 public:
  explicit MemoryFile(std::string bytes);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  FileHandle handle() const;
  static const HostStream* Stream();
  uint64_t pos() const;  // where the next Read reads

  int reads = 0;
  int seeks = 0;
  // When set, Read answers this instead of reading.
  bool forceReadResult = false;
  int32_t readResult = 0;

 private:
  std::unique_ptr<scsjob::InputStream> stream_;
};

struct Options {
  int32_t country = 1;
  uint16_t pageEndResult = 0;  // what RDX_PAG_End answers
  int32_t codePage = 37;       // given to SetCodePage before Open; -1: not called
  bool journal = true;
  bool log = true;
  bool open = true;
};

class Harness {
 public:
  explicit Harness(std::string bytes, Options options = {});
  ~Harness();

  ScsFilter& f() { return *filter_; }
  FilterBase& base() { return *filter_; }
  rdx::Document& doc() { return doc_; }
  svc::Mapper& mapper() { return mapper_; }
  MemoryFile& file() { return file_; }

  std::string& journal() { return journal_; }
  std::string& log() { return log_; }
  // Empties the journal and the log, so a test sees only what follows.
  void Forget();

  // SCSCvtFile until the builder has seen RDX_DOC_End (bounded, so a
  // broken end test cannot hang a test).
  int ConvertAll(int maxCalls = 100000);

  // Journal lines (without '\n') that start with prefix; all when empty.
  std::vector<std::string> Lines(std::string_view prefix = {}) const;
  // Only the calls that change the page: everything but the queries
  // (GetIBPos, GetCountryCode, GetXlate, GetDbcsType, Measure) and the
  // imaging switches, which would drown the interesting lines.
  std::vector<std::string> Output() const;

 private:
  std::string journal_;
  std::string log_;
  rdx::Document doc_;
  svc::Mapper mapper_;
  MemoryFile file_;
  std::unique_ptr<ScsFilter> filter_;
};

// The journal's quoting of a byte string: "HELLO\x85".
std::string Quote(std::string_view bytes);

// A translation table whose entry i is i: a byte shows as itself, a stored
// double-byte pair as its table index.
const uint16_t* IdentityTable();

// The filter's line, emptied, in `slot` at 144 twips a character and height
// 120 with the identity table; journal and log emptied.
LineBuffer& FreshLine(Harness& h, uint16_t slot = 9);

// Adds the bytes as single-byte characters (text mode 0, country 1).
void Compose(LineBuffer& line, std::string_view bytes);

}  // namespace scstest
