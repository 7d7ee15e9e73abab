// Renderers: the page model to PDF, PNG, SVG and plain text. Pages are fed
// one at a time as the conversion produces them, so memory does not grow
// with the document.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "viewer/docbuilder/page_model.h"

namespace scsrender {

// Takes the next bytes of an output; false when they could not be written.
using ByteSink = std::function<bool(const char* data, size_t n)>;
// The sink for page number n (1-based) of a format written one file a page.
using PageSinkFactory = std::function<ByteSink(int pageNumber)>;

class PageWriter {
 public:
  virtual ~PageWriter() = default;
  virtual bool AddPage(const rdx::Page& page) = 0;
  // Completes the output; no page may follow.
  virtual bool Finish() = 0;
  // Why the last call failed.
  virtual std::string error() const = 0;
};

// One stream, pages separated by form feeds, fixed-pitch columns kept.
std::unique_ptr<PageWriter> MakeTextWriter(ByteSink out);
// One PDF with a page per page; the same input gives the same bytes.
std::unique_ptr<PageWriter> MakePdfWriter(ByteSink out);
// One file a page.
std::unique_ptr<PageWriter> MakePngWriter(PageSinkFactory sinkForPage, int dpi);
std::unique_ptr<PageWriter> MakeSvgWriter(PageSinkFactory sinkForPage);

// One page as plain text, without a trailing form feed.
std::string PageText(const rdx::Page& page);

}  // namespace scsrender
