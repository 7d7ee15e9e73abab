/*
 * Judges an input by its bytes and counts its double-byte runs. Inspect reads one sample from the
 * start, compares it with the known signatures and feeds it through a StreamFramer into Counts;
 * Doubt turns the resulting InputLook into words for the user. CountShiftOutRuns uses the same
 * framer and counter, but over the whole input and only if a first search finds an SO byte.
 */
#include "viewer/job/inspect.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "viewer/job/scs_framer.h"

namespace scsjob {

namespace {

constexpr uint32_t kSampleBytes = 1 << 16;
constexpr uint32_t kChunkBytes = 1 << 20;
// Real print data has next to no undefined controls outside commands;
// random bytes have about one in seven.
constexpr double kUndefinedShare = 0.04;

struct Signature {
  std::string_view bytes;
  const char* kind;
};

// Signatures holding a NUL need their length given, or the view would end at it. Some literals are
// split because the next character is a hex digit and would join the escape.
constexpr Signature kSignatures[] = {
    {"%PDF-", "a PDF document"},
    {"%!PS", "a PostScript file"},
    {"PK\x03\x04", "a ZIP archive"},
    {"\x1f\x8b", "a gzip-compressed file"},
    {"BZh", "a bzip2-compressed file"},
    {"\xfd" "7zXZ", "an xz-compressed file"},
    {"\x89PNG", "a PNG image"},
    {"GIF8", "a GIF image"},
    {"\xff\xd8\xff", "a JPEG image"},
    {std::string_view("II*\0", 4), "a TIFF image"},
    {std::string_view("MM\0*", 4), "a TIFF image"},
    {"\x7f" "ELF", "a program"},
    {"\x1b%-12345X", "a PJL print job"},
    {"\x1b" "E", "a PCL print job"},
    {"<?xml", "an XML document"},
    {"<!DOCTYPE", "an HTML or XML document"},
    {"<html", "an HTML document"},
    {"\xef\xbb\xbf", "UTF-8 text"},
    {"\xff\xfe", "UTF-16 text"},
    {"\xfe\xff", "UTF-16 text"},
};

// The controls SCS defines (below 0x40); every other byte there is undefined.
constexpr bool Defined(uint8_t b) {
  switch (b) {
    case 0x00: case 0x03: case 0x05: case 0x06: case 0x09: case 0x0A: case 0x0C:
    case 0x0D: case 0x0E: case 0x0F: case 0x15: case 0x16: case 0x1A: case 0x1E:
    case 0x23: case 0x25: case 0x28: case 0x2A: case 0x2B: case 0x2F: case 0x33:
    case 0x34: case 0x35: case 0x36: case 0x38: case 0x39: case 0x3A: case 0x3F:
      return true;
    default:
      return b >= 0x40;
  }
}

// What a look counts of the bytes outside commands.
struct Counts {
  int64_t outside = 0;
  int64_t undefined = 0;
  int64_t shiftOutRuns = 0;

  void Text(uint8_t, bool) { ++outside; }
  void Control(uint8_t b, bool shifted) {
    ++outside;
    // The share of these among the outside bytes is what Inspect weighs.
    if (!Defined(b)) ++undefined;
    // An SO met while already shifted out starts no new run.
    if (b == 0x0E && !shifted) ++shiftOutRuns;
  }
  // Bytes of commands enter neither total, so binary parameters cannot make real print data look
  // wrong.
  void Command(uint8_t, uint32_t, const uint8_t*) {}
};

}  // namespace

// Gives one reason only, the first that holds: a recognised kind hides the count of undefined
// controls.
std::string InputLook::Doubt() const {
  if (empty) return "is empty";
  if (!kind.empty()) return "does not look like SCS print data (it begins as " + kind + ")";
  if (undefinedControls)
    return "does not look like SCS print data (most of its bytes are no SCS controls)";
  return {};
}

InputLook Inspect(InputSource& input) {
  InputLook look;
  if (input.size() == 0) {
    look.empty = true;
    return look;
  }
  std::vector<uint8_t> buffer(kSampleBytes);
  const int32_t got = input.ReadAt(0, kSampleBytes, buffer.data());
  // A failed read leaves the defaults, and so no doubt.
  if (got <= 0) return look;
  const std::string_view start(reinterpret_cast<const char*>(buffer.data()),
                               static_cast<size_t>(got));
  for (const Signature& s : kSignatures) {
    // substr stops at the sample's end, so an input shorter than a signature just fails to match.
    if (start.substr(0, s.bytes.size()) == s.bytes) {
      look.kind = s.kind;
      break;
    }
  }
  StreamFramer framer;
  Counts counts;
  framer.Feed(buffer.data(), static_cast<size_t>(got), counts);
  // The first test avoids dividing by zero when the sample is all commands. Of 1000 bytes outside
  // commands, 40 undefined ones pass and 41 raise the flag.
  look.undefinedControls = counts.outside > 0 &&
                           static_cast<double>(counts.undefined) / static_cast<double>(counts.outside) >
                               kUndefinedShare;
  return look;
}

int64_t CountShiftOutRuns(InputSource& input) {
  // As large as a chunk or the input, and never cleared: a small file's
  // count costs no megabyte of fresh pages.
  const uint32_t chunk = static_cast<uint32_t>(std::clamp<uint64_t>(input.size(), 1, kChunkBytes));
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[chunk]);
  // Most documents hold no SO byte at all: a plain search finds that.
  uint64_t at = 0;
  bool any = false;
  for (int32_t n; !any && (n = input.ReadAt(at, chunk, buffer.get())) > 0;
       at += static_cast<uint64_t>(n))
    any = std::memchr(buffer.get(), 0x0E, static_cast<size_t>(n)) != nullptr;
  // Without an SO byte no run can start, so the slower framing pass is skipped.
  if (!any) return 0;
  // One framer and one Counts serve all chunks, since a command or a shifted run may cross a
  // chunk's border.
  StreamFramer framer;
  Counts whole;
  // The search moved the offset on; framing has to start from the first byte again.
  at = 0;
  for (int32_t n; (n = input.ReadAt(at, chunk, buffer.get())) > 0;
       at += static_cast<uint64_t>(n))
    framer.Feed(buffer.get(), static_cast<size_t>(n), whole);
  // A read failure ends the loop just as the end does, so the result then covers the bytes read
  // before it.
  return whole.shiftOutRuns;
}

}  // namespace scsjob
