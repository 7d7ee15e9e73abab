#include "viewer/render/bidi.h"

#include <hb.h>

#include <algorithm>

#include "viewer/render/unicode_class.h"

namespace scsrender {

namespace {

enum class Dir { kL, kR, kEuropeanNumber, kArabicNumber, kMark, kNeutral };

Dir Classify(char32_t ch) {
  if ((ch >= '0' && ch <= '9') || (ch >= 0x06F0 && ch <= 0x06F9)) return Dir::kEuropeanNumber;
  if ((ch >= 0x0660 && ch <= 0x0669) || ch == 0x066B || ch == 0x066C) return Dir::kArabicNumber;
  hb_unicode_general_category_t cat =
      hb_unicode_general_category(hb_unicode_funcs_get_default(), ch);
  if (cat == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
      cat == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK) {
    return Dir::kMark;
  }
  if (IsRtlScript(ch)) return ch == 0x060C ? Dir::kNeutral : Dir::kR;  // Arabic comma: neutral
  switch (cat) {
    case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER:
      return Dir::kL;
    default:
      return Dir::kNeutral;
  }
}

bool IsNumber(Dir d) { return d == Dir::kEuropeanNumber || d == Dir::kArabicNumber; }

}  // namespace

std::vector<LevelRun> VisualRuns(std::u32string_view text) {
  std::vector<Dir> dirs;
  dirs.reserve(text.size());
  for (char32_t ch : text) dirs.push_back(Classify(ch));

  Dir base = Dir::kL;
  for (Dir d : dirs) {
    if (d == Dir::kL || d == Dir::kR) {
      base = d;
      break;
    }
  }
  // A mark takes the direction of what it sits on; digits after
  // left-to-right text join it.
  Dir lastStrong = base;
  for (size_t k = 0; k < dirs.size(); ++k) {
    if (dirs[k] == Dir::kMark) dirs[k] = k == 0 ? base : dirs[k - 1];
    if (dirs[k] == Dir::kEuropeanNumber && lastStrong == Dir::kL) dirs[k] = Dir::kL;
    if (dirs[k] == Dir::kL || dirs[k] == Dir::kR) lastStrong = dirs[k];
  }
  // Neutrals between text of one direction take it, else the base.
  auto side = [](Dir d) { return d == Dir::kL ? Dir::kL : Dir::kR; };
  for (size_t k = 0; k < dirs.size();) {
    if (dirs[k] != Dir::kNeutral) {
      ++k;
      continue;
    }
    size_t end = k;
    while (end < dirs.size() && dirs[end] == Dir::kNeutral) ++end;
    Dir before = k == 0 ? base : side(dirs[k - 1]);
    Dir after = end == dirs.size() ? base : side(dirs[end]);
    std::fill(dirs.begin() + k, dirs.begin() + end, before == after ? before : base);
    k = end;
  }

  const int baseLevel = base == Dir::kR ? 1 : 0;
  std::vector<LevelRun> runs;
  for (size_t k = 0; k < dirs.size(); ++k) {
    int level = baseLevel;
    if (IsNumber(dirs[k])) {
      level = baseLevel + (baseLevel == 0 ? 2 : 1);
    } else if ((dirs[k] == Dir::kR) != (baseLevel == 1)) {
      level = baseLevel + 1;
    }
    if (!runs.empty() && runs.back().level == level) {
      runs.back().end = k + 1;
    } else {
      runs.push_back({k, k + 1, level});
    }
  }

  // From the highest level down to 1, reverse every stretch of runs at that
  // level or above.
  int highest = 0;
  for (const LevelRun& r : runs) highest = std::max(highest, r.level);
  for (int level = highest; level >= 1; --level) {
    for (size_t k = 0; k < runs.size();) {
      if (runs[k].level < level) {
        ++k;
        continue;
      }
      size_t end = k;
      while (end < runs.size() && runs[end].level >= level) ++end;
      std::reverse(runs.begin() + k, runs.begin() + end);
      k = end;
    }
  }
  return runs;
}

}  // namespace scsrender
