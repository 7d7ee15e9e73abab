// The pages asked for: "2,5-7", open ranges ("3-" to the end, "-5" from the
// first), 1-based as people count them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scsjob {

struct PageRange {
  int32_t first;  // 1-based
  int32_t last;   // inclusive; kToEnd for an open range
};

inline constexpr int32_t kToEnd = INT32_MAX;

class PageSelection {
 public:
  // Every page.
  PageSelection() = default;
  // false with a reason for text that is no page list.
  static bool Parse(std::string_view text, PageSelection* out, std::string* error);
  // first to last, as -f and -l give them (0: from the first, to the end).
  static PageSelection Between(int32_t first, int32_t last);

  bool all() const { return ranges_.empty(); }
  const std::vector<PageRange>& ranges() const { return ranges_; }

  // The ranges within a document of `count` pages, in the order asked. A
  // range reaching past the end is cut there, with a warning; one wholly
  // past it is left out, with a warning. Empty when nothing remains.
  std::vector<PageRange> Within(int32_t count, std::vector<std::string>* warnings) const;

 private:
  std::vector<PageRange> ranges_;
};

// The number of pages of ranges that Within gave.
int64_t PageCount(const std::vector<PageRange>& ranges);

}  // namespace scsjob
