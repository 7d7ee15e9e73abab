#include "viewer/job/detect_codepage.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "host/countries.h"
#include "host/rdx.h"
#include "viewer/docbuilder/arabic_fold.h"
#include "viewer/docbuilder/codepages.h"
#include "viewer/docbuilder/iconv_util.h"
#include "viewer/job/decoding.h"
#include "viewer/job/letter_alphabet.h"
#include "viewer/job/scs_framer.h"

namespace scsjob {

namespace {

#include "letter_models.inc"

namespace L = letters;

constexpr int kChunks = 8;
constexpr uint32_t kChunkBytes = kSampleBytes / kChunks;
// Fewer letters than this, or fewer double-byte codes, tell nothing.
constexpr int kMinLetters = 12;
constexpr int kMinPairs = 4;
constexpr int kMinVariedLetterPairs = 12;
constexpr uint8_t kBreak = 0x40;  // the blank: what every control in the text becomes

// What the sample holds: its single-byte text (controls and commands each
// a blank), the codes of its shifted-out text and the code page ids its
// set-font commands name before any letter: one named later changes the
// page of what follows it only, and the filter heeds it there anyway: the
// text from there on is left out, since it tells nothing of the file's own.
struct Sample {
  std::vector<uint8_t> text;
  std::vector<uint16_t> pairs;
  std::vector<uint16_t> named;
};

// What the sample keeps of the framed bytes: the text and the code page
// ids of SCG (2B D1 N 01 GCGID CPGID).
class SampleSink {
 public:
  explicit SampleSink(Sample* s) : s_(s) {}

  // A chunk from elsewhere in the file.
  void Restart() {
    half_ = -1;
    Break();
  }

  void Text(uint8_t b, bool shifted) {
    if (renamed_) return;
    if (!shifted) {
      s_->text.push_back(b);
      // The letters of every Latin page (those of 37).
      const uint8_t low = b & 0x0F;
      if ((b >= 0x81 && b <= 0xA9 && low >= 1 && low <= 9) ||
          (b >= 0xC1 && b <= 0xE9 && low >= 1 && low <= 9))
        lettersSeen_ = true;
    } else if (half_ < 0) {
      half_ = b;
    } else {
      const uint16_t code = static_cast<uint16_t>(half_ << 8 | b);
      if (code != 0x4040) s_->pairs.push_back(code);
      half_ = -1;
    }
  }

  void Control(uint8_t, bool) {
    half_ = -1;
    Break();
  }

  // Type 01 with a second parameter: the code page id; 0 keeps the page.
  void Command(uint8_t cls, uint32_t count, const uint8_t* param) {
    if (cls != 0xD1 || count < 7 || param[0] != 0x01) return;
    const uint16_t cpgid = static_cast<uint16_t>(param[3] << 8 | param[4]);
    if (cpgid == 0) return;
    if (lettersSeen_) renamed_ = true;
    else if (s_->named.size() < 16) s_->named.push_back(cpgid);
  }

 private:
  void Break() {
    if (!s_->text.empty() && s_->text.back() != kBreak) s_->text.push_back(kBreak);
  }

  Sample* s_;
  bool lettersSeen_ = false;
  bool renamed_ = false;  // a later SCG named a page: the rest is read in it
  int half_ = -1;
};

bool IsLineEnd(uint8_t b) { return b == 0x15 || b == 0x0D || b == 0x0C || b == 0x25; }

// The whole of a small input; of a larger one kChunks pieces spread evenly
// from its start to its end, each framed from its first line end on.
Sample ReadSample(InputSource& input) {
  Sample s;
  const uint64_t size = input.size();
  std::vector<uint8_t> buffer(std::min<uint64_t>(size, kSampleBytes));
  s.text.reserve(buffer.size());
  StreamFramer framer;
  SampleSink sink(&s);
  if (size <= kSampleBytes) {
    uint64_t at = 0;
    for (int32_t n; at < size && (n = input.ReadAt(at, static_cast<uint32_t>(size - at),
                                                   buffer.data() + at)) > 0;)
      at += static_cast<uint64_t>(n);
    framer.Feed(buffer.data(), at, sink);
    return s;
  }
  for (int c = 0; c < kChunks; ++c) {
    const uint64_t offset = (size - kChunkBytes) / (kChunks - 1) * static_cast<uint64_t>(c);
    const int32_t n = input.ReadAt(offset, kChunkBytes, buffer.data());
    if (n <= 0) break;
    size_t from = 0;
    if (c > 0) {
      framer.Restart();
      sink.Restart();
      while (from < static_cast<size_t>(n) && !IsLineEnd(buffer[from])) ++from;
    }
    framer.Feed(buffer.data() + from, static_cast<size_t>(n) - from, sink);
  }
  return s;
}

// ---- single-byte decodings

// Every catalogued code page's decoding, made at build time.
struct BuiltDecoding {
  uint16_t codePage;
  Decoding bytes;
};
constexpr BuiltDecoding kBuiltDecodings[] = {
#include "decodings.inc"
};

// The code page's bytes as Unicode (U+FFFD: none), built once.
const Decoding& DecodingOf(uint16_t codePage) {
  static std::mutex mutex;
  static std::map<uint16_t, std::unique_ptr<Decoding>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<Decoding>& d = cache[codePage];
  if (d) return *d;
  d = std::make_unique<Decoding>();
  const BuiltDecoding* built = std::find_if(std::begin(kBuiltDecodings), std::end(kBuiltDecodings),
                                            [codePage](const BuiltDecoding& b) { return b.codePage == codePage; });
  *d = built != std::end(kBuiltDecodings) ? built->bytes : DecodeWithIconv(codePage);
  (*d)[kBreak] = U' ';
  return *d;
}

enum class Script { kNone, kLatin, kGreek, kCyrillic, kHebrew, kArabic, kThai, kKana };

Script ScriptOf(char32_t c) {
  if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) return Script::kLatin;
  if ((c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7)) return Script::kLatin;
  if ((c >= 0x386 && c <= 0x3FF) || (c >= 0x1F00 && c <= 0x1FFF)) return Script::kGreek;
  if (c >= 0x400 && c <= 0x4FF) return Script::kCyrillic;
  if ((c >= 0x5D0 && c <= 0x5F4) || (c >= 0xFB1D && c <= 0xFB4F)) return Script::kHebrew;
  if ((c >= 0x621 && c <= 0x6FF) || (c >= 0xFB50 && c <= 0xFDFF) ||
      (c >= 0xFE70 && c <= 0xFEFC))
    return Script::kArabic;
  if (c >= 0xE01 && c <= 0xE5B) return Script::kThai;
  if (c >= 0xFF66 && c <= 0xFF9F) return Script::kKana;
  return Script::kNone;
}

// The letters that make up most of a script's text (about three quarters
// of it); text decoded in the wrong page of a script scatters over all.
bool IsFrequent(Script s, char32_t c) {
  std::u32string_view frequent;
  switch (s) {
    case Script::kLatin:
      c = letters::Lower(c);
      frequent = U"eaiotnsrlhdcu";
      break;
    case Script::kGreek:
      if (c >= 0x391 && c <= 0x3A9) c += 0x20;
      frequent = U"αεοιτνσςηκπρυμλάέίόή";
      break;
    case Script::kCyrillic:
      if (c >= 0x410 && c <= 0x42F) c += 0x20;
      frequent = U"оеаинтсрвлкмдпу";
      break;
    case Script::kHebrew:
      frequent = U"יוהלארמתבנשדםע";
      break;
    case Script::kArabic:
      c = rdx::FoldArabic(c);
      frequent = U"اليمونرتبهعدسفكةأ";
      break;
    case Script::kThai:
      frequent = U"านรอกเงมยลวดทสตะีิ่้ั";
      break;
    default:
      return false;
  }
  return frequent.find(c) != std::u32string_view::npos;
}

// What ends a word without making it doubtful.
bool IsEdge(char32_t c) {
  if (c == U' ' || c == 0xA0 || (c >= U'0' && c <= U'9')) return true;
  switch (c) {
    case U'.': case U',': case U';': case U':': case U'!': case U'?': case U'"': case U'\'':
    case U'(': case U')': case U'[': case U']': case U'-': case U'/': case 0xAB: case 0xBB:
    case 0xBF: case 0xA1:
      return true;
    default:
      return false;
  }
}

// How well the text reads in a script's code page: the share of letters in
// words of that script or of Latin letters alone (a Latin word with at most
// half its letters accented), less the letters of mixed, foreign or
// symbol-ridden words, less four for each byte that is no character; plus
// the share of all letters that are the script's frequent ones.
struct ScriptReading {
  double score = -1;
  int letters = 0;         // of any script
  int scriptLetters = 0;   // of the code page's own script
};

ScriptReading ReadScript(const std::vector<uint8_t>& text, const Decoding& d, Script own) {
  ScriptReading r;
  int good = 0, bad = 0, invalid = 0, frequent = 0;
  int wordLetters = 0, wordAccented = 0;
  bool wordBad = false;
  Script wordScript = Script::kNone;
  auto endWord = [&] {
    if (wordLetters > 0) {
      if (!wordBad && wordScript == Script::kLatin && wordAccented * 2 > wordLetters)
        wordBad = true;
      if (wordScript != own && wordScript != Script::kLatin) wordBad = true;
      (wordBad ? bad : good) += wordLetters;
    }
    wordLetters = wordAccented = 0;
    wordBad = false;
    wordScript = Script::kNone;
  };
  // What each byte is in this page, told once rather than at every byte.
  enum : uint8_t { kInvalid = 1, kEdge = 2, kSymbol = 4, kFrequent = 8, kAccented = 16 };
  std::array<uint8_t, 256> kind;
  std::array<Script, 256> script;
  for (size_t b = 0; b < 256; ++b) {
    const char32_t c = d[b];
    script[b] = Script::kNone;
    if (c == U'\uFFFD') {
      kind[b] = kInvalid;
    } else if (IsEdge(c)) {
      kind[b] = kEdge;
    } else if (const Script s = ScriptOf(c); s == Script::kNone) {
      kind[b] = kSymbol;
    } else {
      script[b] = s;
      kind[b] = static_cast<uint8_t>((s == own && IsFrequent(s, c) ? kFrequent : 0) |
                                     (s == Script::kLatin && c >= 0x80 ? kAccented : 0));
    }
  }
  for (uint8_t b : text) {
    const uint8_t k = kind[b];
    if ((k & kInvalid) != 0) {
      ++invalid;
      endWord();
      continue;
    }
    if ((k & kEdge) != 0) {
      endWord();
      continue;
    }
    if ((k & kSymbol) != 0) {  // a symbol inside a word
      wordBad = true;
      continue;
    }
    const Script s = script[b];
    ++r.letters;
    if (s == own) {
      ++r.scriptLetters;
      if ((k & kFrequent) != 0) ++frequent;
    }
    if (wordScript != Script::kNone && wordScript != s) wordBad = true;
    wordScript = s;
    ++wordLetters;
    if ((k & kAccented) != 0) ++wordAccented;
  }
  endWord();
  const int total = good + bad + invalid;
  if (total == 0) return r;
  r.score = static_cast<double>(good - bad - 4 * invalid) / total;
  // Of all letters: a few letters of a script among many Latin ones are no
  // text of it, however frequent they are in it.
  if (r.letters > 0) r.score += static_cast<double>(frequent) / r.letters;
  return r;
}

// ---- Latin letters by language

// A symbol or foreign letter next to a letter: 40 bits, dearer than any two
// letters of the models (15 bits at most each); one standing alone between
// blanks: 6 bits for the symbols business text has ("&", "$", "%"), 12 for
// the others ("{", "¦", "~"), which stand alone in prose about as rarely
// as the national letters they are in other pages ("è" in 280 is "}" in
// 37, "ä" in 273 "{").
constexpr int kOtherInWordCost = 160;
constexpr int kCommonAloneCost = 24;
constexpr int kRareAloneCost = 48;
// Bytes between the brackets of a pair, at most.
constexpr int64_t kBracketSpan = 64;

bool IsCommonSymbol(char32_t c) {
  return std::u32string_view(U"&$#@%*+=<>§£€¥¤°").find(c) != std::u32string_view::npos;
}

struct LetterReading {
  int64_t cost = 0;  // quarter bits, of the language that read best
  int language = 0;
  int64_t letters = 0;
};

// The punctuation that never comes straight before a letter: where it does,
// the byte is a national letter of another code page.
bool IsClosing(char32_t c) {
  return c == U'!' || c == U'?' || c == U';' || c == U':' || c == U',' || c == U')' ||
         c == U']';
}

// The state of each letter the models know, by its code point (all are
// below U+0180), so that a decoding's 256 bytes need no search of them.
constexpr size_t kLetterCodes = 0x180;
constexpr std::array<int8_t, kLetterCodes> kLetterStates = [] {
  std::array<int8_t, kLetterCodes> states{};
  for (int8_t& state : states) state = -1;
  for (size_t k = 0; k < std::size(L::kLetters); ++k)
    states[L::kLetters[k]] = static_cast<int8_t>(L::kFirstLetter + static_cast<int>(k));
  return states;
}();
static_assert(L::kStates <= 127, "a letter's state fits kLetterStates");
static_assert(L::kStates * L::kStates <= 65536, "a pair of states fits a uint16_t");

constexpr bool LettersBelowTable() {
  for (char32_t c : L::kLetters)
    if (c >= kLetterCodes) return false;
  return true;
}
static_assert(LettersBelowTable(), "every letter has its place in kLetterStates");

int LetterStateOf(char32_t lower) {
  return lower < kLetterCodes ? kLetterStates[lower] : -1;
}

// The sample's pairs of consecutive bytes (the second at 1 and on), each
// once with its count, and the bytes it holds: made once and read in every
// Latin code page, so that a page reads a few hundred pairs rather than
// every byte, and decodes only the bytes there are.
struct BytePairs {
  std::vector<uint16_t> codes;  // first << 8 | second, ascending
  std::vector<int32_t> counts;
  std::vector<uint8_t> bytes;   // ascending, each once
  // Where each byte stands: the positions of bytes[i] are
  // positions[first[i] .. first[i + 1]).
  std::vector<uint32_t> positions;
  std::vector<uint32_t> first;
};

BytePairs CountBytePairs(const std::vector<uint8_t>& text) {
  BytePairs p;
  std::array<uint32_t, 257> start{};
  for (const uint8_t b : text) ++start[b + 1u];
  for (size_t b = 0; b < 256; ++b) {
    if (start[b + 1] != 0) {
      p.bytes.push_back(static_cast<uint8_t>(b));
      p.first.push_back(start[b]);
    }
    start[b + 1] += start[b];
  }
  p.first.push_back(static_cast<uint32_t>(text.size()));
  p.positions.resize(text.size());
  for (size_t k = 0; k < text.size(); ++k) p.positions[start[text[k]]++] = static_cast<uint32_t>(k);
  std::vector<uint16_t> all;
  all.reserve(text.size());
  for (size_t k = 1; k < text.size(); ++k)
    all.push_back(static_cast<uint16_t>(text[k - 1] << 8 | text[k]));
  std::sort(all.begin(), all.end());
  for (size_t k = 0; k < all.size();) {
    size_t end = k;
    while (end < all.size() && all[end] == all[k]) ++end;
    p.codes.push_back(all[k]);
    p.counts.push_back(static_cast<int32_t>(end - k));
    k = end;
  }
  return p;
}

// *counts: the caller's scratch for the counts of pairs of states, reused
// from call to call and left cleared.
//
// A byte's state is its letter's, an edge's or "other"; punctuation that
// closes (",", ")") before a letter, and a bracket without its twin, read
// as "other" where they stand. Those marked bytes are read where they
// stand, with the pairs they are in; every other pair of bytes is read
// once from `pairs`, as many times as the sample holds it.
LetterReading ReadLetters(const std::vector<uint8_t>& text, const BytePairs& pairs,
                          const Decoding& d, std::vector<int32_t>* counts) {
  enum : uint8_t { kClosing = 1, kOpen = 2, kClose = 4 };
  // Filled for the bytes the sample holds, the only ones read.
  std::array<int16_t, 256> state, aloneCost;
  std::array<bool, 256> letter, word;
  std::array<uint8_t, 256> marks;
  for (const uint8_t b : pairs.bytes) {
    const char32_t c = d[b];
    marks[b] = static_cast<uint8_t>((IsClosing(c) ? kClosing : 0) | (c == U'[' ? kOpen : 0) |
                                    (c == U']' ? kClose : 0));
    aloneCost[b] = IsCommonSymbol(c) ? kCommonAloneCost : kRareAloneCost;
    letter[b] = false;
    if (c == U'\uFFFD') state[b] = L::kOther;
    else if (IsEdge(c)) state[b] = L::kEdge;
    else if (const int s = LetterStateOf(L::Lower(c)); s >= 0) state[b] = static_cast<int16_t>(s), letter[b] = true;
    else state[b] = L::kOther;
    word[b] = letter[b] || (c >= U'0' && c <= U'9');
  }
  // Left cleared by the call before: only the pairs it saw are cleared again.
  if (counts->size() != static_cast<size_t>(L::kStates * L::kStates))
    counts->assign(L::kStates * L::kStates, 0);
  // The pairs of states seen (some twice, once taken back): a sample holds
  // a few hundred of the models' eight thousand, and every language sums
  // over them.
  std::vector<uint16_t> seen;
  seen.reserve(2 * pairs.codes.size() + 8);
  LetterReading r;
  int64_t otherCost = 0;
  // A byte of state s after one of state prev, `times` times (-1: taken back).
  const auto add = [&](int prev, int s, uint8_t b, int32_t times) {
    if (s == L::kEdge && prev == L::kEdge) return;
    if (s >= L::kFirstLetter) r.letters += times;
    if (s == L::kOther || prev == L::kOther) {
      if (s >= L::kFirstLetter || prev >= L::kFirstLetter) otherCost += int64_t{kOtherInWordCost} * times;
      else if (s == L::kOther && prev == L::kEdge) otherCost += int64_t{aloneCost[b]} * times;
    } else {
      const size_t pair = static_cast<size_t>(prev * L::kStates + s);
      if ((*counts)[pair] == 0) seen.push_back(static_cast<uint16_t>(pair));
      (*counts)[pair] += times;
    }
  };
  for (size_t k = 0; k < pairs.codes.size(); ++k) {
    const uint8_t first = static_cast<uint8_t>(pairs.codes[k] >> 8);
    const uint8_t second = static_cast<uint8_t>(pairs.codes[k]);
    add(state[first], state[second], second, pairs.counts[k]);
  }
  const size_t n = text.size();
  int64_t openAt = -1;  // the "[" a "]" may close
  // The state of the byte at k where it stands; called in the order of the
  // marked bytes, which alone move openAt.
  const auto standing = [&](size_t k) -> int {
    const uint8_t b = text[k];
    int s = state[b];
    const uint8_t m = marks[b];
    if (m == 0) return s;
    if ((m & kClosing) != 0 && k + 1 < n && letter[text[k + 1]]) s = L::kOther;
    // Brackets come in pairs around words ("[Nr. 12]"); one without its
    // twin is another page's letter or sign ("confianza!" in 284 is
    // "confianza]" in 37).
    if ((m & kOpen) != 0) {
      bool paired = false;
      for (size_t j = k + 1; j < n && j <= k + kBracketSpan && !paired; ++j)
        paired = (marks[text[j]] & kClose) != 0;
      if (paired && k + 1 < n && word[text[k + 1]]) openAt = static_cast<int64_t>(k);
      else s = L::kOther;
    } else if ((m & kClose) != 0) {
      if (openAt < 0 || static_cast<int64_t>(k) - openAt > kBracketSpan || !word[text[k - 1]])
        s = L::kOther;
      openAt = -1;
    }
    return s;
  };
  // The pairs a marked byte is in, read again where they stand: the one it
  // ends and the one it begins. The first byte follows an edge.
  size_t last = SIZE_MAX;  // the byte whose standing state is lastState
  int lastState = L::kEdge;
  const auto exact = [&](size_t j) {
    const int s = standing(j);
    if (j == 0) {
      add(L::kEdge, s, text[0], 1);
    } else {
      const int prev = last == j - 1 ? lastState : state[text[j - 1]];
      add(state[text[j - 1]], state[text[j]], text[j], -1);
      add(prev, s, text[j], 1);
    }
    last = j;
    lastState = s;
  };
  std::vector<uint32_t> marked;
  for (size_t i = 0; i < pairs.bytes.size(); ++i)
    if (marks[pairs.bytes[i]] != 0)
      marked.insert(marked.end(), pairs.positions.begin() + pairs.first[i],
                    pairs.positions.begin() + pairs.first[i + 1]);
  std::sort(marked.begin(), marked.end());
  if (n > 0 && marks[text[0]] == 0) exact(0);
  for (const uint32_t at : marked) {
    const size_t k = at;
    if (last == SIZE_MAX || k > last) exact(k);
    if (k + 1 < n && marks[text[k + 1]] == 0) exact(k + 1);
  }
  std::sort(seen.begin(), seen.end());
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  r.cost = INT64_MAX;
  for (int lang = 0; lang < kLanguageCount; ++lang) {
    int64_t cost = otherCost;
    const uint8_t* costs = kLanguageCosts[lang];
    for (const uint16_t pair : seen) cost += static_cast<int64_t>((*counts)[pair]) * costs[pair];
    if (cost < r.cost) {
      r.cost = cost;
      r.language = lang;
    }
  }
  for (const uint16_t pair : seen) (*counts)[pair] = 0;
  return r;
}

// ---- double-byte codes

struct DoubleByteTable {
  int32_t mixed;       // what a file of it is read as
  uint16_t codePage;   // its double-byte half
  int32_t country;
  uint16_t space;      // what the table gives for a code without a character
  // The common characters' codes in the table's output encoding, and what
  // each counts: Japanese kanji half, since Chinese text reads as kanji too
  // and only Japanese text has kana.
  struct Range {
    uint16_t from, to;
    double weight = 1;
  };
  Range common[4];
};

constexpr DoubleByteTable kDoubleByte[] = {
    {930, 300, kCountryJapan, 0x8140,
     {{0x8141, 0x817E}, {0x829F, 0x82F1}, {0x8340, 0x8396}, {0x889F, 0x9872, 0.5}}},
    {933, 834, kCountryKorea, 0xA1A1, {{0xA1A2, 0xA1FE}, {0xB0A1, 0xC8FE}, {0, 0}, {0, 0}}},
    {935, 837, kCountrySimplifiedChinese, 0xA1A1,
     {{0xA1A2, 0xA1FE}, {0xB0A1, 0xD7FE}, {0, 0}, {0, 0}}},
    {937, 835, kCountryTraditionalChinese, 0xA140,
     {{0xA141, 0xA1FE}, {0xA440, 0xC67E}, {0, 0}, {0, 0}}},
};

// The share of the codes that are common characters of the table, less
// twice the share that are no character at all.
double ReadPairs(const std::vector<uint16_t>& pairs, const DoubleByteTable& t) {
  const uint16_t* table = rdx::XlateTable(t.codePage, t.country);
  const bool korean = t.country == kCountryKorea;
  double common = 0;
  int64_t none = 0;
  for (uint16_t code : pairs) {
    if (code <= 0x4140) {
      ++none;
      continue;
    }
    const uint16_t out = table[rdx::PairIndex(code, korean)];
    if (out == t.space) {
      ++none;
      continue;
    }
    for (const DoubleByteTable::Range& r : t.common)
      if (out >= r.from && out <= r.to) {
        common += r.weight;
        break;
      }
  }
  return (common - 2.0 * static_cast<double>(none)) / static_cast<double>(pairs.size());
}

// ---- the candidates

struct ScriptPage {
  int32_t codePage;
  Script script;
};

// The first of each script is what its text is read as.
constexpr ScriptPage kScriptPages[] = {
    {37, Script::kLatin},     {875, Script::kGreek},   {1025, Script::kCyrillic},
    {424, Script::kHebrew},   {420, Script::kArabic},  {838, Script::kThai},
};

// 37 first: of pages that read alike, it is kept.
constexpr int32_t kLatinPages[] = {37,  273, 277, 278, 280, 284, 285,
                                   297, 500, 871, 870, 1026};

// The page with the euro in place of the currency sign.
int32_t EuroTwin(int32_t codePage) {
  switch (codePage) {
    case 37: return 1140;
    case 273: return 1141;
    case 277: return 1142;
    case 278: return 1143;
    case 280: return 1144;
    case 284: return 1145;
    case 285: return 1146;
    case 297: return 1147;
    case 500: return 1148;
    case 871: return 1149;
    case 870: return 1153;
    case 1025: return 1154;
    case 1026: return 1155;
    default: return 0;
  }
}

// The euro form when the sample holds a byte the base page reads as the
// currency sign and the twin as the euro.
int32_t WithEuro(int32_t codePage, const std::vector<uint8_t>& text) {
  const int32_t twin = EuroTwin(codePage);
  if (twin == 0) return codePage;
  const Decoding& base = DecodingOf(static_cast<uint16_t>(codePage));
  const Decoding& euro = DecodingOf(static_cast<uint16_t>(twin));
  bool seen[256] = {};
  for (uint8_t b : text) seen[b] = true;
  for (size_t b = 0; b < 256; ++b)
    if (seen[b] && base[b] == 0xA4 && euro[b] == 0x20AC) return twin;
  return codePage;
}

// The Latin page of the language's country; 0 for none.
int32_t HomePage(std::string_view language) {
  static constexpr struct {
    std::string_view language;
    int32_t codePage;
  } kHomes[] = {{"en", 37},  {"de", 273}, {"da", 277}, {"no", 277}, {"sv", 278}, {"fi", 278},
                {"it", 280}, {"es", 284}, {"fr", 297}, {"is", 871}, {"pt", 37},  {"nl", 37},
                {"pl", 870}, {"cs", 870}, {"hu", 870}, {"tr", 1026}};
  for (const auto& h : kHomes)
    if (h.language == language) return h.codePage;
  return 0;
}

// Whether two pages read the bytes the sample holds alike.
bool ReadAlike(int32_t a, int32_t b, const bool (&seen)[256]) {
  const Decoding& da = DecodingOf(static_cast<uint16_t>(a));
  const Decoding& db = DecodingOf(static_cast<uint16_t>(b));
  for (size_t k = 0; k < 256; ++k)
    if (seen[k] && da[k] != db[k]) return false;
  return true;
}

// The different pairs of letters (A-Z, a-z as 37 reads them) standing
// side by side in the text: a line of one letter repeated, or a word or two,
// tells no language whatever single character comes with it.
int VariedLetterPairs(const std::vector<uint8_t>& text) {
  auto upper = [](uint8_t c) { return static_cast<uint8_t>(c | 0x40); };
  auto letter = [&](uint8_t c) {
    const uint8_t u = upper(c);
    return (u >= 0xC1 && u <= 0xC9) || (u >= 0xD1 && u <= 0xD9) || (u >= 0xE2 && u <= 0xE9);
  };
  std::vector<bool> seen(1 << 16);
  int pairs = 0;
  for (size_t k = 1; k < text.size(); ++k) {
    if (!letter(text[k - 1]) || !letter(text[k])) continue;
    const size_t pair = (static_cast<size_t>(upper(text[k - 1])) << 8) | upper(text[k]);
    if (!seen[pair]) {
      seen[pair] = true;
      ++pairs;
    }
  }
  return pairs;
}

// The best first; the runners-up, when the text is given, only those that
// read it otherwise than the best.
void Rank(std::vector<CodePageScore>* scores, CodePageGuess* g,
          const std::vector<uint8_t>* text = nullptr) {
  std::stable_sort(scores->begin(), scores->end(),
                   [](const CodePageScore& a, const CodePageScore& b) { return a.score > b.score; });
  g->codePage = scores->front().codePage;
  bool seen[256] = {};
  if (text != nullptr)
    for (uint8_t b : *text) seen[b] = true;
  for (size_t k = 1; k < scores->size() && g->runnersUp.size() < 3; ++k) {
    if (text != nullptr && ReadAlike(g->codePage, (*scores)[k].codePage, seen)) continue;
    g->runnersUp.push_back((*scores)[k]);
  }
  g->margin = g->runnersUp.empty() ? 0 : scores->front().score - g->runnersUp.front().score;
}

// Japanese text is read in 939 (Latin letters in the single-byte half)
// unless its single-byte text reads as katakana in 930 and as no language
// in 939.
int32_t JapanesePage(const std::vector<uint8_t>& text) {
  const Decoding& latin = DecodingOf(939);
  const Decoding& kana = DecodingOf(930);
  int kanaBytes = 0;
  bool seen[256] = {};
  for (uint8_t b : text) seen[b] = true;
  for (size_t b = 0; b < 256; ++b)
    if (seen[b] && ScriptOf(kana[b]) == Script::kKana && latin[b] != kana[b]) ++kanaBytes;
  if (kanaBytes == 0) return 939;
  std::vector<int32_t> counts;
  const LetterReading r = ReadLetters(text, CountBytePairs(text), latin, &counts);
  if (r.letters < kMinLetters) return 930;
  const double bitsPerLetter = static_cast<double>(r.cost) / 4.0 / static_cast<double>(r.letters);
  return bitsPerLetter > 6.0 ? 930 : 939;
}

std::string Fixed(double v, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

}  // namespace

int32_t CcsidOfCodePageId(uint16_t cpgid) {
  switch (cpgid) {
    case 290: case 300: return 930;
    case 1027: return 939;
    case 833: case 834: return 933;
    case 836: case 837: return 935;
    case 835: return 937;
    default: break;
  }
  if (cpgid == 0 || !rdx::IsKnownCodePage(cpgid)) return 0;
  return cpgid;
}

CodePageGuess DetectCodePage(InputSource& input) {
  CodePageGuess g;
  const Sample s = ReadSample(input);

  for (uint16_t id : s.named) {
    if (const int32_t cp = CcsidOfCodePageId(id); cp != 0) {
      g.codePage = cp;
      g.reason = CodePageReason::kStream;
      g.basis = "code page id " + std::to_string(id);
      return g;
    }
  }

  if (s.pairs.size() >= static_cast<size_t>(kMinPairs)) {
    std::vector<CodePageScore> scores;
    for (const DoubleByteTable& t : kDoubleByte) scores.push_back({t.mixed, ReadPairs(s.pairs, t)});
    CodePageGuess dbcs;
    Rank(&scores, &dbcs);
    if (scores.front().score > 0.2) {
      g = dbcs;
      if (g.codePage == 930) g.codePage = JapanesePage(s.text);
      g.reason = CodePageReason::kStatistics;
      g.basis = "double-byte codes";
      return g;
    }
  }

  std::vector<CodePageScore> scripts;
  int letters = 0;  // in the page that reads the most
  double latin = -1;
  for (const ScriptPage& p : kScriptPages) {
    const ScriptReading r = ReadScript(s.text, DecodingOf(static_cast<uint16_t>(p.codePage)), p.script);
    letters = std::max(letters, r.letters);
    if (p.script == Script::kLatin) {
      latin = r.score;
      scripts.push_back({p.codePage, r.score});
    } else if (r.scriptLetters >= kMinLetters / 2) {
      scripts.push_back({p.codePage, r.score});
    }
  }
  if (letters < kMinLetters) {
    g.defaultWhy = letters == 0 ? "no letters to tell by" : "too few letters to tell by";
    return g;
  }
  CodePageGuess byScript;
  Rank(&scripts, &byScript, &s.text);
  // Another script wins only by a clear margin over Latin letters.
  if (byScript.codePage != 37 && scripts.front().score > latin + 0.1) {
    g = byScript;
    g.codePage = WithEuro(g.codePage, s.text);
    g.reason = CodePageReason::kStatistics;
    g.basis = "script";
    return g;
  }

  std::vector<CodePageScore> pages;
  std::vector<int> languages;
  std::vector<int32_t> counts;
  const BytePairs bytePairs = CountBytePairs(s.text);
  int64_t letterCount = 1;
  // A reading depends on the decodings of the bytes the sample holds only:
  // a page that decodes them all as one read before reads as it did (most
  // Latin pages differ in a few signs a short text seldom holds).
  struct Read {
    const Decoding* decoding;
    LetterReading reading;
  };
  std::vector<Read> read;
  read.reserve(std::size(kLatinPages));
  for (int32_t cp : kLatinPages) {
    const Decoding& d = DecodingOf(static_cast<uint16_t>(cp));
    const auto same = std::find_if(read.begin(), read.end(), [&](const Read& e) {
      return std::all_of(bytePairs.bytes.begin(), bytePairs.bytes.end(),
                         [&](uint8_t b) { return (*e.decoding)[b] == d[b]; });
    });
    const LetterReading r = same != read.end() ? same->reading : ReadLetters(s.text, bytePairs, d, &counts);
    if (same == read.end()) read.push_back({&d, r});
    if (cp == 37) letterCount = std::max<int64_t>(r.letters, 1);
    // Bits a letter of 37's letters: the same text measured the same way.
    pages.push_back({cp, -static_cast<double>(r.cost) / 4.0 / static_cast<double>(letterCount)});
    languages.push_back(r.language);
  }
  std::vector<CodePageScore> ranked = pages;
  Rank(&ranked, &g, &s.text);
  // Pages that read the text about as well as 37 are no reason to leave it.
  constexpr double kWeakBitsALetter = 0.02;
  if (g.codePage != 37 && ranked.front().score - pages.front().score < kWeakBitsALetter) {
    CodePageGuess weak;
    weak.defaultWhy = "no Latin code page reads the text clearly better";
    return weak;
  }
  if (g.runnersUp.empty()) {
    CodePageGuess alike;
    alike.defaultWhy = "the text reads alike in every Latin code page";
    return alike;
  }
  if (VariedLetterPairs(s.text) < kMinVariedLetterPairs) {
    CodePageGuess few;
    few.defaultWhy = "too little varied text to tell a language by";
    return few;
  }
  for (size_t k = 0; k < pages.size(); ++k)
    if (pages[k].codePage == g.codePage) g.language = kLanguageCodes[languages[k]];
  // Of pages that read the sample alike, the one of the language's country:
  // Finnish without "å" reads alike in 273 and 278, and is 278.
  if (const int32_t home = HomePage(g.language); home != 0 && home != g.codePage) {
    bool seen[256] = {};
    for (uint8_t b : s.text) seen[b] = true;
    if (ReadAlike(g.codePage, home, seen)) g.codePage = home;
  }
  g.codePage = WithEuro(g.codePage, s.text);
  g.reason = CodePageReason::kStatistics;
  g.basis = "letters";
  return g;
}

std::string CodePageGuess::Describe() const {
  std::string text = std::to_string(codePage);
  switch (reason) {
    case CodePageReason::kGiven:
      return text + " (given)";
    case CodePageReason::kStream:
      return text + " (named by the file: " + basis + ")";
    case CodePageReason::kDefault:
      return text + " (the default: " + (defaultWhy.empty() ? "nothing to tell by" : defaultWhy) +
             ")";
    case CodePageReason::kStatistics:
      break;
  }
  text += " (detected from the text: " + basis;
  if (!language.empty()) text += " read as " + language;
  if (!runnersUp.empty()) {
    text += ", " + (basis == "letters" ? Fixed(margin, 2) + " bits a letter"
                                       : Fixed(margin, 2) + " of the " +
                                             (basis == "script" ? "letters" : "codes")) +
            " over " + std::to_string(runnersUp.front().codePage);
    text += "; runners-up";
    for (size_t k = 0; k < runnersUp.size(); ++k)
      text += (k == 0 ? " " : ", ") + std::to_string(runnersUp[k].codePage);
  }
  return text + ")";
}

}  // namespace scsjob
