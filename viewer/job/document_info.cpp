#include "viewer/job/document_info.h"

#include <algorithm>

namespace scsjob {

namespace {

// Gathers the scan's page summaries as groups of equal pages.
class Summaries : public rdx::PageObserver {
 public:
  explicit Summaries(DocumentInfo* info) : info_(info) {}

  void PageEnds(const rdx::PageSummary& s) override {
    ++page_;
    for (int k = 0; k < s.codePageCount; ++k) {
      const uint16_t cp = s.codePages[k];
      if (std::find(info_->codePages.begin(), info_->codePages.end(), cp) == info_->codePages.end())
        info_->codePages.push_back(cp);
    }
    info_->moreCodePages |= s.more;
    info_->doubleByte |= s.doubleByte;
    auto& groups = all_;
    if (!groups.empty() && groups.back().last == page_ - 1 && groups.back().width == s.width &&
        groups.back().depth == s.depth && groups.back().orientations == s.orientations) {
      groups.back().last = page_;
      return;
    }
    groups.push_back({page_, page_, s.width, s.depth, s.orientations});
  }

  std::vector<PageGroup> all_;

 private:
  DocumentInfo* info_;
  int32_t page_ = 0;
};

}  // namespace

DocumentInfo ScanInfo(Session& session, const PageSelection& pages,
                      std::vector<std::string>* warnings) {
  DocumentInfo info;
  Summaries summaries(&info);
  info.pages = session.Scan(&summaries);
  // The size of the first page: its state, not the one the scan ended with.
  session.FirstPageSize(&info.width, &info.depth);
  // The scan ends each page once more at the end of the data; what lies
  // past the pages indexed is not a page of its own.
  for (const PageRange& r : pages.Within(info.pages, warnings)) {
    for (const PageGroup& g : summaries.all_) {
      const int32_t first = std::max(g.first, r.first), last = std::min(g.last, r.last);
      if (first > last) continue;
      PageGroup part = g;
      part.first = first;
      part.last = last;
      if (!info.groups.empty() && info.groups.back().last + 1 == first &&
          info.groups.back().width == g.width && info.groups.back().depth == g.depth &&
          info.groups.back().orientations == g.orientations)
        info.groups.back().last = last;
      else
        info.groups.push_back(part);
    }
  }
  return info;
}

}  // namespace scsjob
