#include "viewer/job/find.h"

#include <algorithm>

#include "host/countries.h"
#include "viewer/render/bidi.h"
#include "viewer/render/render.h"
#include "viewer/render/unicode_class.h"

namespace scsjob {

namespace {

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \n");
  if (first == std::string::npos) return "";
  const size_t last = s.find_last_not_of(" \n");
  return s.substr(first, last - first + 1);
}

bool Contains(rdx::Document& doc, std::string_view line, const std::string& needle,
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

// The printed line (all text on the baseline, in that orientation) as UTF-8.
std::string LineAt(const rdx::Page& page, const rdx::TextRun& at) {
  rdx::Page one;
  one.textOrder = page.textOrder;
  one.width = page.width;
  one.depth = page.depth;
  for (const rdx::Item& item : page.items)
    if (const auto* run = std::get_if<rdx::TextRun>(&item);
        run != nullptr && run->b == at.b && run->orientI == at.orientI && run->orientB == at.orientB)
      one.AddRun(*run, page.Bytes(*run), page.Cells(*run));
  return Trim(scsrender::PageText(one));
}

// Whether page p (0-based) holds the text, and if so its matching lines. A
// search can run past the end of a page that ends by line count (searching
// never ends a page on its own), so a hit is confirmed on the converted
// page; an unconfirmed hit belongs to a later page.
bool PageHolds(Session& s, int32_t p, const std::vector<std::string>& needles, bool ignoreCase,
               std::vector<std::string>* lines) {
  // A hit of any form from here on is worth converting the page for.
  bool hit = false;
  for (size_t k = 0; k < needles.size() && !hit; ++k) {
    if (k > 0) s.doc.TakeModel();
    s.JumpTo(p);
    hit = s.filter->SCSSearch(needles[k].c_str(), ignoreCase ? 1 : 0, 0) == 1;
  }
  if (!hit) return false;
  s.doc.TakeModel();
  s.JumpTo(p);
  s.ConvertCall();
  rdx::PageModel model = s.doc.TakeModel();
  bool found = false;
  if (!model.pages.empty()) {
    std::vector<std::string> matched = MatchingLines(s.doc, model.pages.front(), needles, ignoreCase);
    found = !matched.empty();
    if (lines != nullptr) *lines = std::move(matched);
  }
  s.doc.Recycle(std::move(model));
  return found;
}

}  // namespace

std::optional<std::string> EncodeSearchText(const std::string& utf8, int32_t codePage,
                                            int32_t country) {
  const uint16_t effective = EffectiveCodePage(static_cast<uint16_t>(codePage), country);
  return rdx::EncodeUtf8(utf8, effective, country);
}

std::vector<std::string> SearchForms(const std::string& utf8, rdx::TextOrder order) {
  std::vector<std::string> forms{utf8};
  if (order != rdx::TextOrder::kVisual) return forms;
  std::u32string text;
  bool rightToLeft = false;
  for (size_t k = 0; k < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[k]);
    const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t ch = n == 1 ? b : b & (0x7F >> n);
    for (size_t j = 1; j < n && k + j < utf8.size(); ++j) ch = (ch << 6) | (utf8[k + j] & 0x3F);
    rightToLeft |= scsrender::IsRtlScript(ch);
    text += ch;
    k += n;
  }
  if (!rightToLeft) return forms;
  // The text may stand in a line of either direction.
  for (auto base : {scsrender::BaseDirection::kRightToLeft, scsrender::BaseDirection::kLeftToRight}) {
    std::string printed;
    for (char32_t ch : scsrender::VisualOrder(text, base)) scsrender::AppendUtf8(printed, ch);
    if (std::find(forms.begin(), forms.end(), printed) == forms.end()) forms.push_back(printed);
  }
  return forms;
}

std::vector<std::string> MatchingLines(rdx::Document& doc, const rdx::Page& page,
                                       const std::string& needle, bool ignoreCase) {
  return MatchingLines(doc, page, std::vector<std::string>{needle}, ignoreCase);
}

std::vector<std::string> MatchingLines(rdx::Document& doc, const rdx::Page& page,
                                       const std::vector<std::string>& needles, bool ignoreCase) {
  // The runs in drawing order, joined where one starts where the previous
  // ended: the stretches the filter wrote as one line segment and that its
  // search compares with the text.
  std::vector<std::string> lines;
  std::vector<const rdx::TextRun*> seen;  // one line per baseline
  std::string segment;
  const rdx::TextRun* first = nullptr;
  const rdx::TextRun* previous = nullptr;
  auto finish = [&]() {
    if (first == nullptr ||
        std::none_of(needles.begin(), needles.end(), [&](const std::string& needle) {
          return Contains(doc, segment, needle, ignoreCase);
        }))
      return;
    for (const rdx::TextRun* r : seen)
      if (r->b == first->b && r->orientI == first->orientI && r->orientB == first->orientB) return;
    seen.push_back(first);
    lines.push_back(LineAt(page, *first));
  };
  for (const rdx::Item& item : page.items) {
    const auto* run = std::get_if<rdx::TextRun>(&item);
    if (run == nullptr) continue;
    const bool continues = previous != nullptr && run->i == previous->i + previous->width;
    if (!continues) {
      finish();
      segment.clear();
      first = run;
    }
    segment += page.Bytes(*run);
    previous = run;
  }
  finish();
  return lines;
}

void FindPages(Session& session, int32_t pages, const std::vector<PageRange>& ranges,
               const std::string& needle, bool ignoreCase,
               const std::function<bool(int32_t, const std::vector<std::string>&)>& onPage) {
  FindPages(session, pages, ranges, std::vector<std::string>{needle}, ignoreCase, onPage);
}

void FindPages(Session& session, int32_t pages, const std::vector<PageRange>& ranges,
               const std::vector<std::string>& needles, bool ignoreCase,
               const std::function<bool(int32_t, const std::vector<std::string>&)>& onPage) {
  std::vector<std::string> lines;
  for (const PageRange& r : ranges) {
    for (int32_t p = r.first; p <= r.last && p <= pages; ++p) {
      if (!PageHolds(session, p - 1, needles, ignoreCase, &lines)) continue;
      if (!onPage(p, lines)) return;
    }
  }
}

int32_t FindFrom(Session& session, int32_t pages, int32_t from, bool forward,
                 const std::string& needle, bool ignoreCase) {
  if (from < 1 || from > pages) return 0;
  return FindBetween(session, from, forward ? pages : 1, needle, ignoreCase);
}

int32_t FindBetween(Session& session, int32_t from, int32_t to, const std::string& needle,
                    bool ignoreCase) {
  return FindBetween(session, from, to, std::vector<std::string>{needle}, ignoreCase);
}

int32_t FindBetween(Session& session, int32_t from, int32_t to,
                    const std::vector<std::string>& needles, bool ignoreCase) {
  const int32_t step = to >= from ? 1 : -1;
  for (int32_t p = from;; p += step) {
    if (p >= 1 && PageHolds(session, p - 1, needles, ignoreCase, nullptr)) return p;
    if (p == to) return 0;
  }
}

}  // namespace scsjob
