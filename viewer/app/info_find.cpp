// scsview info and scsview find.
#include <algorithm>
#include <cstdio>
#include <string>

#include "viewer/app/commands.h"
#include "viewer/app/session.h"
#include "viewer/render/render.h"

namespace scsview {

namespace {

// 19008 twips -> "13.2"; 15840 -> "11".
std::string Inches(int32_t twips) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", twips / 1440.0);
  std::string s(text);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \n");
  if (first == std::string::npos) return "";
  const size_t last = s.find_last_not_of(" \n");
  return s.substr(first, last - first + 1);
}

// The runs of a page in drawing order, joined where one starts where the
// previous ended: the stretches that the filter wrote as one line segment
// and that its search compares with the text.
std::vector<std::pair<std::string, const rdx::TextRun*>> Segments(const rdx::Page& page) {
  std::vector<std::pair<std::string, const rdx::TextRun*>> segments;
  const rdx::TextRun* previous = nullptr;
  for (const rdx::Item& item : page.items) {
    const auto* run = std::get_if<rdx::TextRun>(&item);
    if (run == nullptr) continue;
    const bool continues = previous != nullptr && run->i == previous->i + previous->width;
    if (!continues) segments.emplace_back(std::string(), run);
    segments.back().first += page.Bytes(*run);
    previous = run;
  }
  return segments;
}

bool Contains(rdx::Document& doc, const std::string& line, const std::string& needle,
              bool ignoreCase) {
  if (needle.empty()) return true;
  for (size_t p = 0; p + needle.size() <= line.size(); ++p) {
    const auto* a = reinterpret_cast<const uint8_t*>(needle.data());
    const auto* b = reinterpret_cast<const uint8_t*>(line.data() + p);
    if (ignoreCase ? RDX_fld_memicmp(doc.handle(), a, b, static_cast<int32_t>(needle.size())) == 0
                   : std::equal(needle.begin(), needle.end(), line.begin() + static_cast<long>(p)))
      return true;
  }
  return false;
}

// The printed line (all text on the baseline of the hit) as UTF-8.
std::string LineAt(const rdx::Page& page, int32_t baseline) {
  rdx::Page one;
  one.width = page.width;
  one.depth = page.depth;
  for (const rdx::Item& item : page.items)
    if (const auto* run = std::get_if<rdx::TextRun>(&item); run != nullptr && run->b == baseline)
      one.AddRun(*run, page.Bytes(*run), page.Cells(*run));
  return Trim(scsrender::PageText(one));
}

}  // namespace

int RunInfo(const Invocation& inv) {
  Session s;
  if (!StartSession(inv, &s)) return kExitError;
  const int32_t pages = s.Scan();
  int32_t width = 0, depth = 0;
  s.filter->GetSize(&width, &depth);
  std::printf("pages: %d\npage size: %d x %d twips (%s x %s in)\n", pages, width, depth,
              Inches(width).c_str(), Inches(depth).c_str());
  return kExitOk;
}

// The search runs page by page from the page index. A search can run past
// the end of a page that ends by line count (searching never ends a page on
// its own), so each hit is confirmed on the converted page, which also gives
// the line to print; an unconfirmed hit belongs to a later page.
int RunFind(const Invocation& inv) {
  Session s;
  std::string needle;  // must outlive every filter call below
  if (!StartSession(inv, &s) || !EncodeSearchText(inv, &needle)) return kExitError;
  const int32_t flags = inv.ignoreCase ? 1 : 0;
  const int32_t pages = s.Scan();
  bool found = false;
  for (int32_t p = 0; p < pages; ++p) {
    s.filter->SCSSetPos(p, 0);
    if (s.filter->SCSSearch(needle.c_str(), flags, 0) != 1) continue;
    s.doc.TakeModel();
    s.filter->SCSSetPos(p, 0);
    s.filter->SCSCvtFile();
    const rdx::PageModel model = s.doc.TakeModel();
    if (model.pages.empty()) continue;
    const rdx::Page& page = model.pages.front();
    for (const auto& [bytes, run] : Segments(page)) {
      if (!Contains(s.doc, bytes, needle, inv.ignoreCase)) continue;
      std::printf("page %d: %s\n", p + 1, LineAt(page, run->b).c_str());
      found = true;
      break;
    }
  }
  std::fflush(stdout);
  return found ? kExitOk : kExitNotFound;
}

}  // namespace scsview
