/*
 * Moves whole files, shell output and encoded text between tests and disk, and turns output into
 * forms a test can compare. RunShell builds on ShellQuoted and Slurp, WriteScs on Spit, and the
 * PNG check of IsOfType on DecodePng. No state is kept between calls. File and decoding trouble
 * comes back as an empty or short result, not as a test failure, so the caller has to assert on
 * what it gets.
 */
#include "tests/test_files.h"

#include <cairo.h>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/harness.h"

namespace scstest {

// Call it only while a test runs: gtest has no current test info outside one, and the pointer is
// used unchecked. The process id keeps test processes running side by side out of each other's
// folders.
std::string TestFolder(const std::string& suite) {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(t->test_suite_name()) + "_" + t->name();
  // Parameterized tests have names such as "Suite/Name/0"; a slash left in would nest folders.
  for (char& c : name)
    if (c == '/') c = '_';
  const std::string dir =
      ::testing::TempDir() + suite + "_" + std::to_string(getpid()) + "/" + name;
  // A second call in the same test wipes what the first one's folder held.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spit(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are written out before a
  // caller reads the file or starts a command on it.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
  // quote added and the string reopened: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CommandResult RunShell(const std::string& command, const std::string& outFile,
                       const std::string& errFile) {
  const int status =
      std::system((command + " >" + ShellQuoted(outFile) + " 2>" + ShellQuoted(errFile)).c_str());
  CommandResult r;
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = Slurp(outFile);
  r.err = Slurp(errFile);
  std::filesystem::remove(outFile);
  std::filesystem::remove(errFile);
  return r;
}

// Each page gets its last NL here, so a page text needs none of its own. Pages {"A", "B"} become
// C1 15 0C C2 15: FF stands between pages, not after the last.
void WriteScs(const std::string& path, const std::vector<std::string>& pages) {
  std::string bytes;
  for (size_t p = 0; p < pages.size(); ++p) {
    std::string page = Ebcdic(pages[p]);
    for (char& c : page)
      if (c == '\x25') c = '\x15';  // LF -> NL
    bytes += page;
    bytes += '\x15';
    if (p + 1 < pages.size()) bytes += '\x0C';
  }
  Spit(path, bytes);
}

std::string Utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // U+20AC gives E2 82 AC: the top 4 bits, then two groups of 6.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u32string Utf32(std::string_view utf8) {
  std::u32string out;
  for (size_t k = 0; k < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[k]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The shift leaves the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // E2 82 AC thus starts as 2, grows to 0x82 and ends as 0x20AC.
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    // A sequence cut off by the end of the text yields a code point from the bytes there are.
    for (int j = 1; j < n && k + j < utf8.size(); ++j) c = (c << 6) | (utf8[k + j] & 0x3F);
    out += c;
    k += static_cast<size_t>(n);
  }
  return out;
}

RgbImage DecodePng(const std::string& png) {
  struct Reader {
    const std::string* bytes;
    size_t at = 0;
    static cairo_status_t Read(void* closure, unsigned char* data, unsigned int length) {
      auto* r = static_cast<Reader*>(closure);
      // Comparing with what remains cannot wrap, as the offset never passes the size.
      if (r->bytes->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
      std::memcpy(data, r->bytes->data() + r->at, length);
      r->at += length;
      return CAIRO_STATUS_SUCCESS;
    }
  } reader{&png};
  RgbImage image;
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(&Reader::Read, &reader);
  // On failure cairo returns a surface in an error state, not null, so the destroy below suits
  // both outcomes.
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(surface);
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    image.rgb.reserve(static_cast<size_t>(image.width) * image.height * 3);
    for (int y = 0; y < image.height; ++y) {
      // Rows are stepped by stride, which may exceed the pixels' own bytes. Shifting whole 32-bit
      // pixels gives red, green, blue on either byte order.
      const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
      for (int x = 0; x < image.width; ++x)
        for (int shift : {16, 8, 0}) image.rgb.push_back(static_cast<uint8_t>(row[x] >> shift));
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

namespace {

bool StartsAndEnds(const std::string& bytes, std::string_view head, std::string_view tail) {
  // The size test comes first: it keeps the subtraction below from wrapping and head and tail from
  // sharing bytes.
  return bytes.size() >= head.size() + tail.size() && bytes.compare(0, head.size(), head) == 0 &&
         bytes.compare(bytes.size() - tail.size(), tail.size(), tail) == 0;
}

// The offset of the first byte that breaks UTF-8 or is a control byte
// other than \t \n \r \f; npos when none does.
size_t FirstBadTextByte(const std::string& bytes) {
  for (size_t k = 0; k < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[k]);
    if (b < 0x80) {
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') return k;
      ++k;
      continue;
    }
    const size_t length = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    // The bound keeps the loop below inside the string. A broken sequence is reported at its lead
    // byte, not at the byte that fails.
    if (length == 0 || k + length > bytes.size()) return k;
    for (size_t c = 1; c < length; ++c)
      if ((static_cast<unsigned char>(bytes[k + c]) & 0xC0) != 0x80) return k;
    k += length;
  }
  return std::string::npos;
}

}  // namespace

// The reason is written only on failure, so a caller's string keeps its old content on success.
bool IsOfType(std::string_view mimeType, const std::string& bytes, std::string* why) {
  bool ok;
  if (mimeType == "application/pdf") {
    ok = StartsAndEnds(bytes, "%PDF-", "%%EOF\n");
  } else if (mimeType == "image/png") {
    // A failed decode leaves the width at 0.
    ok = DecodePng(bytes).width > 0;
  } else if (mimeType == "image/svg+xml") {
    ok = StartsAndEnds(bytes, "<svg xmlns=\"http://www.w3.org/2000/svg\"", "</svg>\n");
  } else if (mimeType == "text/plain; charset=utf-8") {
    const size_t bad = FirstBadTextByte(bytes);
    ok = !bytes.empty() && bad == std::string::npos;
    if (!ok) *why = bytes.empty() ? "no text" : "no UTF-8 text at byte " + std::to_string(bad);
    return ok;
  } else {
    *why = "a type the tests do not know: " + std::string(mimeType);
    return false;
  }
  if (!ok) *why = "no " + std::string(mimeType) + ": it begins '" + bytes.substr(0, 16) + "'";
  return ok;
}

std::vector<std::string> LayoutLines(std::string text) {
  for (const char* mark : {"\u202a", "\u202b", "\u202c", "\u200e", "\u200f"}) {
    // Each mark takes three bytes in UTF-8. They go before blanks are squeezed, since a mark
    // between two blanks would keep both.
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, 3);
  }
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line, '\n');) {
    std::string squeezed;
    for (char c : line) {
      // Leading blanks and repeats are skipped, so "  a   b " becomes "a b " and the loop below
      // drops the last one.
      if (c == '\f' || (c == ' ' && (squeezed.empty() || squeezed.back() == ' '))) continue;
      squeezed += c;
    }
    while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
    if (!squeezed.empty()) lines.push_back(squeezed);
  }
  return lines;
}

}  // namespace scstest
