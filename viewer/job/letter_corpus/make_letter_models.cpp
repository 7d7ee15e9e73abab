// Builds the letter bigram models of the languages from their texts (one
// UTF-8 file a language, named by its code): for each language and pair of
// states, the cost of the second after the first in quarter bits, smoothed
// towards the letter's own frequency so that a pair the text lacks still
// costs what its letter does (15 bits at most). Written as a C++ table to
// include.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "viewer/job/letter_alphabet.h"

namespace {

using namespace scsjob::letters;

std::u32string Decode(const std::string& s) {
  std::u32string out;
  for (size_t k = 0; k < s.size();) {
    const unsigned char c = s[k];
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int j = 1; j < n && k + j < s.size(); ++j) cp = cp << 6 | (s[k + j] & 0x3F);
    out += cp;
    k += n;
  }
  return out;
}

bool IsLetterish(char32_t c) { return LetterState(Lower(c)) >= 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_letter_models OUT.inc CORPUS...\n");
    return 2;
  }
  std::string table = "// Made by make_letter_models from letter_corpus/*.txt.\n";
  std::string names;
  for (int a = 2; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[a]);
      return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const std::u32string text = Decode(ss.str());
    std::vector<double> pair(kStates * kStates, 0.0), from(kStates, 0.0), unigram(kStates, 0.0);
    int prev = kEdge;
    for (char32_t c : text) {
      // Whatever is no letter ends a word; the texts hold no symbol inside one.
      const int s = IsLetterish(c) ? LetterState(Lower(c)) : kEdge;
      if (s == kEdge && prev == kEdge) continue;
      pair[prev * kStates + s] += 1;
      from[prev] += 1;
      unigram[s] += 1;
      prev = s;
    }
    double total = 0;
    for (double u : unigram) total += u;
    table += "{";
    for (int p = 0; p < kStates; ++p) {
      for (int s = 0; s < kStates; ++s) {
        const double pu = (unigram[s] + 0.05) / (total + 0.05 * kStates);
        constexpr double kWeight = 8.0;
        const double prob = (pair[p * kStates + s] + kWeight * pu) / (from[p] + kWeight);
        // At most 15 bits: a letter the text lacks is still likelier than a
        // symbol inside a word, which the detector charges 20.
        const long cost = std::lround(-std::log2(prob) * 4);
        table += std::to_string(cost > 60 ? 60 : cost) + ",";
      }
      table += "\n";
    }
    table += "},\n";
    std::string name = argv[a];
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    names += "\"" + name + "\",";
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << "constexpr int kLanguageCount = " << argc - 2 << ";\n"
      << "constexpr const char* kLanguageCodes[] = {" << names << "};\n"
      << "constexpr uint8_t kLanguageCosts[][" << kStates * kStates << "] = {\n"
      << table << "};\n";
  return out ? 0 : 1;
}
