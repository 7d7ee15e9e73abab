// scsgen: writes a large, realistic SCS print file for the benchmarks
// (see bench/generator/report_generator.h).
//
//   scsgen --mb 50 -o big.scs [--seed N]
//   scsgen --pages 5000 -o big.scs
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/generator/report_generator.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: scsgen --mb N | --pages N -o FILE [--seed N]\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  double mb = 0;
  long pages = 0;
  // A fixed default, so that runs without --seed ask for the same report.
  uint64_t seed = 1;
  const char* output = nullptr;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--mb" && k + 1 < argc)
      mb = std::atof(argv[++k]);
    else if (arg == "--pages" && k + 1 < argc)
      pages = std::atol(argv[++k]);
    else if (arg == "--seed" && k + 1 < argc)
      seed = std::strtoull(argv[++k], nullptr, 10);
    else if (arg == "-o" && k + 1 < argc)
      output = argv[++k];
    else
      return Usage();
  }
  // The filter addresses its input with 32-bit offsets.
  if (output == nullptr || mb < 0 || mb > 4000 || pages < 0 || pages > 10000000 ||
      (mb == 0 && pages == 0))
    return Usage();
  // "-" sends the file to standard output, which is why all messages go to stderr.
  std::FILE* out = std::strcmp(output, "-") == 0 ? stdout : std::fopen(output, "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "scsgen: %s: cannot be written\n", output);
    return 2;
  }
  scsgen::Target target;
  // A target of 0 means no limit of that kind. With both --mb and --pages given, the one reached
  // first ends the file.
  target.bytes = static_cast<uint64_t>(mb * 1024 * 1024);
  target.pages = static_cast<uint32_t>(pages);
  target.seed = seed;
  // A short write returns false, which makes Generate give up and report failure.
  const scsgen::Generated made = scsgen::Generate(target, [out](const uint8_t* data, size_t n) {
    return std::fwrite(data, 1, n, out) == n;
  });
  // Buffered bytes can still fail here, so the flush or close counts as part of the write.
  // Standard output is flushed only, as this program didn't open it.
  const bool ok = made.ok && (out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0);
  if (!ok) {
    std::fprintf(stderr, "scsgen: %s: write failed\n", output);
    return 2;
  }
  std::fprintf(stderr, "scsgen: %s: %llu bytes, %u pages\n", output,
               static_cast<unsigned long long>(made.bytes), made.pages);
  return 0;
}
