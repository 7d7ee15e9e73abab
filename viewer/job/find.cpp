#include "viewer/job/find.h"

#include <algorithm>

#include "common/limits.h"
#include "host/countries.h"
#include "viewer/docbuilder/codepages.h"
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
  one.width = page.width;
  one.depth = page.depth;
  for (const rdx::Item& item : page.items)
    if (const auto* run = std::get_if<rdx::TextRun>(&item);
        run != nullptr && run->b == at.b && run->orientI == at.orientI && run->orientB == at.orientB)
      one.AddRun(*run, page.Bytes(*run), page.Cells(*run));
  return Trim(scsrender::PageText(one));
}

// What the filter's search can find of a text (in the line encoding): the
// filter leaves out of the lines it searches the symbols that hyphens and
// underscores print as, so a text holding one is looked for by its longest
// stretch without them, and each page that stretch leads to is confirmed
// as converted. A two-byte character is kept whole whatever its bytes.
std::string SearchProbe(const std::string& needle, const Reading& reading) {
  const int32_t country = reading.Country();
  const uint16_t effective = EffectiveCodePage(static_cast<uint16_t>(reading.codePage), country);
  const rdx::Decoder& dec = rdx::DecoderFor(rdx::OutputEncoding(effective, country));
  size_t bestStart = 0, bestLength = 0, start = 0;
  for (size_t k = 0; k <= needle.size();) {
    const uint8_t b = k < needle.size() ? static_cast<uint8_t>(needle[k]) : 0;
    if (k == needle.size() || b == '-' || b == '_') {
      if (k - start > bestLength) {
        bestStart = start;
        bestLength = k - start;
      }
      start = ++k;
    } else {
      k += dec.lead[b] && k + 1 < needle.size() ? 2u : 1u;
    }
  }
  return needle.substr(bestStart, bestLength);
}

}  // namespace

std::optional<std::string> EncodeSearchText(const std::string& utf8, int32_t codePage,
                                            int32_t country) {
  const uint16_t effective = EffectiveCodePage(static_cast<uint16_t>(codePage), country);
  return rdx::EncodeUtf8(utf8, effective, country);
}

size_t LongestLineText() { return kLineSlots; }

std::vector<std::string> SearchForms(const std::string& utf8, rdx::TextOrder order) {
  std::vector<std::string> forms{utf8};
  if (order != rdx::TextOrder::kVisual) return forms;
  std::u32string text;
  bool rightToLeft = false;
  for (size_t k = 0; k < utf8.size();) {
    const char32_t ch = scsrender::NextUtf8(utf8, &k);
    rightToLeft |= scsrender::IsRtlScript(ch);
    text += ch;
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
                                       const std::vector<std::string>& needles, bool ignoreCase,
                                       std::vector<bool>* matched) {
  if (matched != nullptr) matched->assign(needles.size(), false);
  // The runs in drawing order, joined where one starts where the previous
  // ended: the stretches the filter wrote as one line segment and that its
  // search compares with the text.
  std::vector<std::string> lines;
  std::vector<const rdx::TextRun*> seen;  // one line per baseline
  std::string segment;
  const rdx::TextRun* first = nullptr;
  const rdx::TextRun* previous = nullptr;
  auto finish = [&]() {
    if (first == nullptr) return;
    bool any = false;
    for (size_t k = 0; k < needles.size(); ++k) {
      // Once the segment holds one, only what is still to be told is looked for.
      if (any && (matched == nullptr || (*matched)[k])) continue;
      if (!Contains(doc, segment, needles[k], ignoreCase)) continue;
      any = true;
      if (matched != nullptr) (*matched)[k] = true;
    }
    if (!any) return;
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

// One search runs on from a page to the next line that holds the text,
// wherever that is; the pages from there are converted in order (no jump
// between them) until one shows the text, and the next search starts after
// it. A page that ends by line count does not end a search, which is why a
// hit is placed by converting; so every byte is searched once and every
// page converted once at most, whatever ends the pages. (A search a page
// from each page ran on to the end of the file from every one.) Several
// forms of the text each keep their own search, so that each is searched
// through once as well.
void FindPages(Session& session, int32_t pages, const std::vector<PageRange>& ranges,
               const std::string& needle, bool ignoreCase,
               const std::function<bool(int32_t, const std::vector<std::string>&)>& onPage) {
  FindPages(session, pages, ranges, std::vector<std::string>{needle}, ignoreCase, onPage);
}

void FindPages(Session& session, int32_t pages, const std::vector<PageRange>& ranges,
               const std::vector<std::string>& needles, bool ignoreCase,
               const std::function<bool(int32_t, const std::vector<std::string>&)>& onPage) {
  std::vector<std::string> lines;
  std::vector<bool> shown(needles.size(), false);
  // What the last search of each form told of the pages from p on: a hit
  // not yet shown on a converted page, none at all, or not searched since
  // its last hit was shown.
  enum class Ahead { kNotSearched, kHit, kNone };
  std::vector<Ahead> ahead(needles.size(), Ahead::kNotSearched);
  std::vector<std::string> probes;
  for (const std::string& needle : needles) probes.push_back(SearchProbe(needle, session.reading()));
  int32_t looked = 0;  // the last page looked at
  for (const PageRange& r : ranges) {
    for (int32_t p = r.first; p <= r.last && p <= pages; ++p) {
      // Ranges come as given: one may go back to pages already passed.
      if (p <= looked) std::fill(ahead.begin(), ahead.end(), Ahead::kNotSearched);
      looked = p;
      bool anyHit = false;
      for (size_t k = 0; k < needles.size(); ++k) {
        if (ahead[k] == Ahead::kNotSearched)
          ahead[k] = session.HoldsFrom(p, probes[k], ignoreCase) ? Ahead::kHit : Ahead::kNone;
        anyHit |= ahead[k] == Ahead::kHit;
      }
      if (!anyHit) continue;
      // Converted on from the page before when that was the last converted.
      lines.clear();
      session.ConvertPage(p, [&](const rdx::Page& page, int32_t) {
        lines = MatchingLines(session.document(), page, needles, ignoreCase, &shown);
        // A stretch that this page shows without the whole text was what
        // the search found here: the next search starts after it.
        for (size_t k = 0; k < needles.size(); ++k)
          if (!shown[k] && ahead[k] == Ahead::kHit && probes[k] != needles[k] &&
              !MatchingLines(session.document(), page, probes[k], ignoreCase).empty())
            ahead[k] = Ahead::kNotSearched;
        return true;
      });
      // A form shown on this page is searched for again after it.
      for (size_t k = 0; k < needles.size(); ++k)
        if (shown[k]) ahead[k] = Ahead::kNotSearched;
      if (lines.empty()) continue;
      if (!onPage(p, lines)) return;
    }
  }
}

// Page by page, each converted: a search could not be held to the stretch
// (it runs on past a page that ends by line count), and stretches searched
// at once would each search on to the end of the file.
int32_t FindBetween(Session& session, int32_t from, int32_t to, const std::string& needle,
                    bool ignoreCase) {
  return FindBetween(session, from, to, std::vector<std::string>{needle}, ignoreCase);
}

int32_t FindBetween(Session& session, int32_t from, int32_t to,
                    const std::vector<std::string>& needles, bool ignoreCase) {
  // Highlighted as a search leaves them, which joins the same lines.
  session.SetHighlight(needles.front(), ignoreCase);
  return session.Search(from, to, [&](const rdx::Page& page) {
    return !MatchingLines(session.document(), page, needles, ignoreCase).empty();
  });
}

}  // namespace scsjob
