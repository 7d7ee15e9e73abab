/*
 * Runs a filter over bytes held in memory and turns what it does into text that a test can
 * compare. The bytes sit in a counting source behind a stream; the filter reads them through that
 * stream, and its document calls and log output are appended to two strings in the Harness.
 * ConvertAll drives the filter, Lines and Output split the journal, and Forget empties both
 * strings between steps. The remaining helpers build input bytes and prepare a line buffer.
 */
#include "tests/harness.h"

#include <iconv.h>

#include <cstring>
#include <map>
#include <stdexcept>

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Step. A value outside the enumerators falls through the switch and prints as its number.
void PrintTo(Step step, std::ostream* os) {
  switch (step) {
    case Step::kStop: *os << "Step::kStop"; return;
    case Step::kGoOn: *os << "Step::kGoOn"; return;
    case Step::kNextPage: *os << "Step::kNextPage"; return;
  }
  *os << "Step(" << static_cast<int>(step) << ")";
}

void PrintTo(SearchStep step, std::ostream* os) {
  switch (step) {
    case SearchStep::kGoOn: *os << "SearchStep::kGoOn"; return;
    case SearchStep::kFound: *os << "SearchStep::kFound"; return;
    case SearchStep::kStop: *os << "SearchStep::kStop"; return;
  }
  *os << "SearchStep(" << static_cast<int>(step) << ")";
}

namespace scstest {

namespace {

// The bytes, read and seeked as a MemoryFile says.
class CountingSource : public scsjob::MemorySource {
 public:
  // Keeps a plain pointer to the MemoryFile that created it, so that object must stay at its
  // address while the stream is in use.
  CountingSource(std::string bytes, MemoryFile* file)
      : MemorySource(std::move(bytes), "test file"), file_(file) {}
  int32_t ReadAt(uint64_t offset, uint32_t count, void* dest) override {
    // Counted before the forced result is looked at, so a forced read counts too, though it leaves
    // dest untouched.
    ++file_->reads;
    if (file_->forceReadResult) return file_->readResult;
    return MemorySource::ReadAt(offset, count, dest);
  }
  void Seeked(uint64_t) override { ++file_->seeks; }

 private:
  MemoryFile* file_;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The name must end the line or be followed by a blank: "RDX_GetCountryCode -> 81" is a query,
// while a longer name that merely starts the same is not.
bool IsQuery(std::string_view line) {
  static constexpr std::string_view kQueries[] = {
      "RDX_PPS_GetIBPos", "RDX_GetCountryCode", "RDX_FNT_GetXlate", "RDX_GetDbcsType",
      "RDX_PTX_Measure",  "RDX_DOC_Imaging",    "RDX_fld_memicmp"};
  for (std::string_view q : kQueries)
    if (line.substr(0, q.size()) == q && (line.size() == q.size() || line[q.size()] == ' '))
      return true;
  return false;
}

}  // namespace

// Digits pair up across blanks and comments: "2B 0 5 // HT" gives the two bytes 2B and 05. A high
// of -1 means that no half byte is waiting.
std::string Hex(std::string_view annotated) {
  std::string out;
  int high = -1;
  for (size_t k = 0; k < annotated.size(); ++k) {
    const char c = annotated[k];
    if (c == '/' && k + 1 < annotated.size() && annotated[k + 1] == '/') {
      // A comment runs to the end of its line.
      while (k < annotated.size() && annotated[k] != '\n') ++k;
      continue;
    }
    const int d = HexDigit(c);
    if (d < 0) {
      if (c == ' ' || c == '\n' || c == '\t') continue;
      throw std::invalid_argument("not a hex digit in fixture");
    }
    if (high < 0) {
      high = d;
    } else {
      out += static_cast<char>(high * 16 + d);
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits in fixture");
  return out;
}

std::string Ebcdic(std::string_view ascii) {
  iconv_t cd = iconv_open("IBM037", "ASCII");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no IBM037 converter");
  std::string out(ascii.size(), '\0');
  char* in = const_cast<char*>(ascii.data());
  size_t inLeft = ascii.size();
  char* o = out.data();
  size_t outLeft = out.size();
  const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  // Closed before the result is checked, so the throw below does not leak the converter.
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) throw std::invalid_argument("text has no EBCDIC form");
  return out;
}

std::string Quote(std::string_view bytes) {
  std::string out = "\"";
  static const char kHex[] = "0123456789abcdef";
  // The unsigned type keeps c >> 4 within 0 to 15; byte C1 becomes \xc1.
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c <= 0x7E && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out + "\"";
}

MemoryFile::MemoryFile(std::string bytes)
    : stream_(std::make_unique<scsjob::InputStream>(
          std::make_shared<CountingSource>(std::move(bytes), this))) {}

MemoryFile::~MemoryFile() = default;

FileHandle MemoryFile::handle() const { return stream_->handle(); }
uint64_t MemoryFile::pos() const { return stream_->position(); }
const HostStream* MemoryFile::Stream() { return scsjob::InputStream::Functions(); }

// The sinks are set before the filter is created, so calls made during its creation are recorded
// too. They capture this, which ties them to the Harness's address.
Harness::Harness(std::string bytes, Options options) : file_(std::move(bytes)) {
  doc_.SetCountry(options.country);
  doc_.SetPageEndResult(options.pageEndResult);
  if (options.journal)
    doc_.SetJournal([this](std::string_view line) { journal_.append(line); });
  if (options.log) mapper_.SetLogSink([this](std::string_view text) { log_.append(text); });
  filter_.reset(static_cast<ScsFilter*>(
      GetSCSFlt(file_.handle(), doc_.handle(), mapper_.handle(), MemoryFile::Stream())));
  // A negative code page skips the call, whereas 0 is passed on.
  if (options.codePage >= 0) filter_->SetCodePage(options.codePage);
  if (options.open) filter_->Open(0);
}

Harness::~Harness() = default;

void Harness::Forget() {
  journal_.clear();
  log_.clear();
}

int Harness::ConvertAll(int maxCalls) {
  // Counting from the current total lets a second document be converted with the same Harness.
  const uint32_t endsBefore = doc_.docEndCount();
  int calls = 0;
  while (doc_.docEndCount() == endsBefore && calls < maxCalls) {
    filter_->SCSCvtFile();
    ++calls;
  }
  return calls;
}

std::vector<std::string> Harness::Lines(std::string_view prefix) const {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < journal_.size()) {
    size_t end = journal_.find('\n', start);
    if (end == std::string::npos) end = journal_.size();
    std::string_view line(journal_.data() + start, end - start);
    // A plain prefix test: "RDX_PTX_Write" also selects RDX_PTX_WriteHilited lines, unless the
    // prefix ends in a blank.
    if (line.substr(0, prefix.size()) == prefix) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> Harness::Output() const {
  std::vector<std::string> lines;
  for (std::string& line : Lines())
    if (!IsQuery(line)) lines.push_back(std::move(line));
  return lines;
}

const uint16_t* IdentityTable() {
  // Static, so the returned pointer stays valid after the call.
  static const std::vector<uint16_t> table = [] {
    std::vector<uint16_t> t(kRdxXlateEntries);
    for (int k = 0; k < kRdxXlateEntries; ++k) t[k] = static_cast<uint16_t>(k);
    return t;
  }();
  return table.data();
}

LineBuffer& FreshLine(Harness& h, uint16_t slot) {
  LineBuffer& line = FilterFields::line(h.f());
  line.Clear();
  line.SetCurrentFont(slot, 144, 120, IdentityTable());
  // Drops whatever the setup above recorded, so the journal starts with the test's own calls.
  h.Forget();
  return line;
}

void Compose(LineBuffer& line, std::string_view bytes) {
  for (char c : bytes) {
    const int32_t added = line.AddChar(static_cast<uint8_t>(c), 0, 1);
    if (added != 1) throw std::logic_error("the line refused a character");
  }
}

}  // namespace scstest
