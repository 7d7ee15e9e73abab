// make_decodings OUT: writes every catalogued code page's decoding
// (decoding.h) as rows of a C++ table, for detect_codepage.cpp.
#include <cstdio>

#include "viewer/job/decoding.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_decodings OUT\n");
    return 64;
  }
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  std::fprintf(out, "// Made by make_decodings from glibc's iconv.\n");
  for (const rdx::CodePageInfo& c : rdx::CodePageCatalogue()) {
    const scsjob::Decoding d = scsjob::DecodeWithIconv(c.number);
    std::fprintf(out, "{%u, {", static_cast<unsigned>(c.number));
    for (unsigned b = 0; b < 256; ++b)
      std::fprintf(out, "%s0x%x", b == 0 ? "" : b % 16 == 0 ? ",\n " : ", ", static_cast<unsigned>(d[b]));
    std::fprintf(out, "}},\n");
  }
  return std::fclose(out) == 0 ? 0 : 2;
}
