/*
 * Turns a page list such as 2,5-7 into inclusive ranges and later fits them to a document. Parse
 * and Between work before the page count is known and mark an open end with kToEnd; Within puts
 * the last page in its place, and PageCount sums the result. A selection without ranges means
 * every page.
 */
#include "viewer/job/page_ranges.h"

#include <cerrno>
#include <cstdlib>

namespace scsjob {

namespace {

bool ParsePage(std::string_view text, int32_t* out) {
  // Ten digits, as many as INT32_MAX has, keep v far from overflowing int64_t.
  if (text.empty() || text.size() > 10) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // INT32_MAX itself is refused, as it is kToEnd, the mark of an open range.
  if (v < 1 || v > INT32_MAX - 1) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

bool PageSelection::Parse(std::string_view text, PageSelection* out, std::string* error) {
  out->ranges_.clear();
  const std::string shown(text);
  auto bad = [&]() {
    *error = "bad page list '" + shown + "' (pages count from 1, e.g. 2,5-7, 3- or -5)";
    return false;
  };
  if (text.empty()) return bad();
  size_t start = 0;
  // The <= lets a trailing comma yield an empty item: for "2," start reaches 2, the size, and
  // ParsePage refuses the item.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = text.substr(start, comma - start);
    const size_t dash = item.find('-');
    PageRange r{};
    if (dash == std::string_view::npos) {
      if (!ParsePage(item, &r.first)) return bad();
      r.last = r.first;
    } else {
      const std::string_view from = item.substr(0, dash), to = item.substr(dash + 1);
      if (from.empty() && to.empty()) return bad();
      r.first = 1;
      r.last = kToEnd;
      if (!from.empty() && !ParsePage(from, &r.first)) return bad();
      if (!to.empty() && !ParsePage(to, &r.last)) return bad();
      if (r.last < r.first) return bad();
    }
    out->ranges_.push_back(r);
    start = comma + 1;
  }
  return true;
}

PageSelection PageSelection::Between(int32_t first, int32_t last) {
  PageSelection s;
  // No limit at either end: left without ranges, so all() holds.
  if (first <= 1 && last <= 0) return s;
  s.ranges_.push_back({first > 0 ? first : 1, last > 0 ? last : kToEnd});
  return s;
}

std::vector<PageRange> PageSelection::Within(int32_t count, std::vector<std::string>* warnings) const {
  if (ranges_.empty()) {
    if (count <= 0) return {};
    return {{1, count}};
  }
  std::vector<PageRange> within;
  bool cut = false;
  // Each r is a copy, so the selection can be fitted again to another count.
  for (PageRange r : ranges_) {
    if (r.first > count) {
      cut = true;
      continue;
    }
    if (r.last > count) {
      // An open range ends at the last page by design; only a page number
      // past the end is worth a word.
      cut |= r.last != kToEnd;
      r.last = count;
    }
    within.push_back(r);
  }
  if (cut && warnings != nullptr)
    warnings->push_back("pages past the last (" + std::to_string(count) + ") left out");
  return within;
}

int64_t PageCount(const std::vector<PageRange>& ranges) {
  int64_t n = 0;
  // Overlapping ranges count twice: 1-3,2 gives 4.
  for (const PageRange& r : ranges) n += int64_t{r.last} - r.first + 1;
  return n;
}

}  // namespace scsjob
