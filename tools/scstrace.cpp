// scstrace: the filter's journal and log over one file, in call order, for
// comparing two builds of the filter byte for byte.
//
//   scstrace FILE [--country N] [--codepage N] [--page-end 0|1]
//                 [--needle TEXT | --needle-hex HEX] [--ignore-case] [--prefix]
//
// The filter is driven by the fuzz target's sequence (fuzz/drive.h). Each
// journal line is printed after "J ", each log text after "L " with its
// line breaks as "\n", so a diff of two traces shows where they part.
// Without --country the document reads in the one the code page implies,
// else 1, as scsview reads it.
// --prefix reads the settings from the file's first two bytes, as the fuzz
// target does, and drives the rest.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/drive.h"

namespace {

void PrintLog(std::string_view text) {
  std::string out = "L ";
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// "88ea" -> the two bytes 0x88 0xEA.
std::string FromHex(const char* hex) {
  std::string out;
  for (const char* p = hex; p[0] != '\0' && p[1] != '\0'; p += 2)
    out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
  return out;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: scstrace FILE [--country N] [--codepage N] [--page-end 0|1]\n"
               "                [--needle TEXT | --needle-hex HEX] [--ignore-case] [--prefix]\n");
  std::exit(64);
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  std::string needle = "A";
  scsdrive::Settings settings;
  bool prefix = false;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    auto value = [&]() -> const char* {
      if (k + 1 >= argc) Usage();
      return argv[++k];
    };
    if (a == "--country") settings.reading.country = std::atoi(value());
    else if (a == "--codepage") settings.reading.codePage = std::atoi(value());
    else if (a == "--page-end") settings.pageEndResult = static_cast<uint16_t>(std::atoi(value()));
    else if (a == "--needle") needle = value();
    else if (a == "--needle-hex") needle = FromHex(value());
    else if (a == "--ignore-case") settings.flags = 1;
    else if (a == "--prefix") prefix = true;
    else if (path.empty() && a[0] != '-') path = a;
    else Usage();
  }
  if (path.empty()) Usage();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "scstrace: %s: cannot be read\n", path.c_str());
    return 2;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t size = bytes.size();
  settings.needle = needle.c_str();
  if (prefix) {
    scsdrive::Prefix p;
    if (!scsdrive::ReadPrefix(data, size, &p)) return 0;
    settings = p.settings;
    data += 2;
    size -= 2;
  }

  rdx::Document doc;
  doc.SetCountry(settings.reading.Country());
  doc.SetPageEndResult(settings.pageEndResult);
  doc.SetJournal([](std::string_view line) {
    std::fputs("J ", stdout);
    std::fwrite(line.data(), 1, line.size(), stdout);
  });
  svc::Mapper mapper;
  mapper.SetLogSink(PrintLog);
  scsdrive::Drive(data, size, settings, doc, mapper, [](rdx::Document& d) { d.TakeModel(); });
  return std::fflush(stdout) == 0 ? 0 : 2;
}
