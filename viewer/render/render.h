// Renderers: the page model to PDF, PNG, SVG and plain text.
//
// A writer makes one output (a PDF, a text file, or one file a page) from
// pages fed one at a time, so memory does not grow with the document. The
// work of a page is split in two, so that pages can be made on several
// threads and still be written in their order:
//   - a PartMaker turns a page into a PagePart (its text, its image, its
//     compressed content stream and the glyphs it uses). Makers are
//     thread-confined: each worker thread has its own, from NewMaker().
//   - the writer takes the parts in page order on its own thread (AddPart),
//     puts them into the output and, at Finish, completes it.
// AddPage does both for a single-threaded caller. The same pages give the
// same bytes however the work was split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "viewer/docbuilder/page_model.h"

namespace scsrender {

// Takes the next bytes of an output; false when they could not be written.
using ByteSink = std::function<bool(const char* data, size_t n)>;
// The sink of page number n (the document's own, 1-based) of a format
// written one file a page.
using PageSinkFactory = std::function<ByteSink(int pageNumber)>;

// " (page N)", said after what failed on page N.
inline std::string PageWhere(int pageNumber) { return " (page " + std::to_string(pageNumber) + ")"; }

// One page made into what its writer needs; each writer knows its own kind.
class PagePart {
 public:
  virtual ~PagePart() = default;
  int pageNumber = 0;  // the document's own page number, 1-based
  // Drawn on a larger page than its own, for content past its edge.
  bool grown = false;
};

class PartMaker {
 public:
  virtual ~PartMaker() = default;
  // Null with a reason (set in *error) when the page cannot be made.
  virtual std::unique_ptr<PagePart> Make(const rdx::Page& page, std::string* error) = 0;
  // The part of the document's page `number`, numbered so; null with the
  // reason and " (page N)" in *error.
  std::unique_ptr<PagePart> MakeNumbered(const rdx::Page& page, int number, std::string* error) {
    std::string why;
    std::unique_ptr<PagePart> part = Make(page, &why);
    if (part)
      part->pageNumber = number;
    else
      *error = why + PageWhere(number);
    return part;
  }
};

class PageWriter {
 public:
  virtual ~PageWriter() = default;
  // A maker for one thread; it may outlive nothing but the writer.
  virtual std::unique_ptr<PartMaker> NewMaker() = 0;
  // Adds the next page's part; false on failure, with error().
  virtual bool AddPart(std::unique_ptr<PagePart> part) = 0;
  // Completes the output; no page may follow.
  virtual bool Finish() = 0;
  // Why the last call failed.
  virtual std::string error() const = 0;

  // Makes and adds a page on the caller's thread; its number is the count
  // of pages added so far plus one unless given.
  virtual bool AddPage(const rdx::Page& page, int pageNumber = 0) = 0;
};

// Settings of a PDF as a whole.
struct PdfSettings {
  std::string title;    // document information; none when empty
  std::string creator;  // "scsview 0.1.0"
  // Creation date as seconds since the epoch; negative: none. Never the
  // clock, so that the same input gives the same bytes.
  int64_t created = -1;
};

struct Face;

// How an SVG page carries the fonts of its text. The browser must draw with
// the very faces the glyph layout chose, whatever fonts its machine has.
struct SvgSettings {
  enum class Fonts {
    // Each page holds subsets of the faces it uses, as data URLs: a file
    // that shows the same anywhere (convert --format svg).
    kEmbedded,
    // Each face's @font-face source is the URL fontUrl gives, so that a
    // browser showing many pages loads each face once; the family names
    // are the same on every page (SvgFontFamily in svg_fonts.h).
    kLinked,
  };
  Fonts fonts = Fonts::kEmbedded;
  // kLinked: the URL of a face's font file (what to serve there: FaceFontFile
  // in font_subset.h, of MIME type FontMimeType in svg_fonts.h). Called for
  // every face a page uses, on the thread making the page; an empty answer,
  // or no function, embeds that face.
  std::function<std::string(const Face& face)> fontUrl;
};

// One stream, pages separated by form feeds, fixed-pitch columns kept.
std::unique_ptr<PageWriter> MakeTextWriter(ByteSink out);
// One PDF with a page per page, written by our own writer: content streams
// from the glyph layout, fonts embedded as subsets with their Unicode text,
// pages streamed out as they come.
std::unique_ptr<PageWriter> MakePdfWriter(ByteSink out, const PdfSettings& settings = {});
// The same, drawn by cairo: the engine to compare ours with.
std::unique_ptr<PageWriter> MakeCairoPdfWriter(ByteSink out, const PdfSettings& settings = {});
// One file a page.
std::unique_ptr<PageWriter> MakePngWriter(PageSinkFactory sinkForPage, int dpi);
// One SVG a page, its text as <text> elements of real characters, so that a
// browser finds, selects and copies it; fonts embedded.
std::unique_ptr<PageWriter> MakeSvgWriter(PageSinkFactory sinkForPage);
std::unique_ptr<PageWriter> MakeSvgWriter(PageSinkFactory sinkForPage, const SvgSettings& settings);

// One page as plain text, without a trailing form feed.
std::string PageText(const rdx::Page& page);

// One page as an SVG document, for a server answering a request: made by a
// maker kept for the calling thread, so its buffers are reused. The same
// page and settings give the same bytes.
std::string PageSvg(const rdx::Page& page, const SvgSettings& settings);

}  // namespace scsrender
