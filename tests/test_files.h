// What tests of outputs share: files read and written whole, PNG images
// decoded to pixels to look at, and pdftotext's lines to compare.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scstest {

// A file's bytes; empty when it cannot be read.
std::string Slurp(const std::string& path);
// A folder of the running test's own, made empty: under gtest's temporary
// folder, in one of `suite` (as "cli_test") and this process.
std::string TestFolder(const std::string& suite);
void Spit(const std::string& path, const std::string& bytes);

// What a shell command gave: its exit status (-1 when it did not exit) and
// what it wrote.
struct CommandResult {
  int exit = -1;
  std::string out;
  std::string err;
};
// The text in single quotes, as sh reads it back.
std::string ShellQuoted(std::string_view text);
// `command` run by sh, its standard output and error collected in the files
// given (removed after).
CommandResult RunShell(const std::string& command, const std::string& outFile,
                       const std::string& errFile);
// An SCS file of plain code page 37 text: lines end in NL, pages in FF.
void WriteScs(const std::string& path, const std::vector<std::string>& pages);

// Text of the Basic Multilingual Plane as UTF-8.
std::string Utf8(std::u32string_view text);
// UTF-8 as code points.
std::u32string Utf32(std::string_view utf8);

// Three bytes a pixel, rows top down.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;

  // 0xRRGGBB.
  uint32_t At(int x, int y) const {
    const size_t k = (static_cast<size_t>(y) * width + x) * 3;
    return uint32_t{rgb[k]} << 16 | uint32_t{rgb[k + 1]} << 8 | rgb[k + 2];
  }
  static int Red(uint32_t p) { return (p >> 16) & 0xFF; }
  static int Green(uint32_t p) { return (p >> 8) & 0xFF; }
  static int Blue(uint32_t p) { return p & 0xFF; }
};

// An empty image when the bytes are no PNG.
RgbImage DecodePng(const std::string& png);

// Whether the bytes are what a MIME type names: a PDF from its header to
// its end marker, a PNG that decodes, an SVG document, UTF-8 text without
// control bytes other than line ends, tabs and form feeds. False with the
// reason, also for a type not known here.
bool IsOfType(std::string_view mimeType, const std::string& bytes, std::string* why);

// The non-empty lines of `pdftotext -layout` output with runs of blanks
// shown as one (its guess of columns turns a thousandth of a point into a
// blank more or less), without form feeds and without the direction marks
// it puts around right-to-left text.
std::vector<std::string> LayoutLines(std::string text);

}  // namespace scstest
