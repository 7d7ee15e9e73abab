// Our own PDF writer. A maker lays a page out, writes its content stream
// and compresses it, noting the glyphs it used; the writer puts each page's
// objects into the file as the page comes and keeps only what the end
// needs: object offsets, the pages where fonts were first used, and each
// face's glyphs with their text. The fonts, the page tree, the catalog and
// the document information follow the last page.
//
// Objects: 1 the root of the page tree, 2 the catalog, 3 the document
// information; then, in the order the pages are added, each page's content
// stream and page object, a font dictionary number where a font (a face's
// block of one-byte codes, or its two-byte font, at an advance) is first
// used, and a page-tree node for every kPagesPerNode pages after the first
// ones; the fonts' other objects at the end, then, when the root would hold
// more than kPagesPerNode nodes, the nodes of nodes above them. Numbers are
// given in page order, so the same pages give the same file however they
// were made.
//
// The writer keeps nothing per page but the offsets of its two objects
// (ObjectOffsets: a byte or three, deflated a chunk at a time), so its
// memory stays flat however long the document; the page tree's numbers are
// walked again at the end from where the font dictionaries came.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "viewer/render/glyph_layout.h"
#include "viewer/render/pdf_content.h"
#include "viewer/render/pdf_fonts.h"
#include "viewer/render/pdf_objects.h"
#include "viewer/render/render.h"
#include "viewer/render/writer_base.h"

namespace scsrender {

namespace {

// The root of the page tree holds the first pages itself and a node for
// each further group of this many; a page knows its parent when it is
// written, before the document's length is known.
constexpr uint32_t kPagesPerNode = 64;
constexpr double kTwipsPerPoint = 20;

constexpr uint32_t kPagesObject = 1;
constexpr uint32_t kCatalogObject = 2;
constexpr uint32_t kInfoObject = 3;

struct PdfPart : PagePart {
  std::unique_ptr<char[]> stream;  // compressed content
  size_t streamSize = 0;
  double width = 0, depth = 0;  // the MediaBox: the drawn box, points
  int rotate = 0;
  PageGlyphs used;
};

// Compressing the content streams is the largest part of a page's work
// (StreamCompressor).
class PdfMaker : public PartMaker {
 public:
  std::unique_ptr<PagePart> Make(const rdx::Page& page, std::string* error) override {
    layout_.Build(page);
    auto part = std::make_unique<PdfPart>();
    content_.Write(layout_, raw_, part->used);
    part->stream.reset(new char[compressor_.Bound(raw_.size())]);
    part->streamSize = compressor_.Compress(raw_.data(), raw_.size(), part->stream.get());
    if (part->streamSize == 0) {
      *error = "PDF: not enough memory for the compressor";
      return nullptr;
    }
    const PageFrame& frame = layout_.frame();
    part->width = frame.width / kTwipsPerPoint;
    part->depth = frame.depth / kTwipsPerPoint;
    part->rotate = frame.pdfRotate();
    part->grown = frame.grown;
    return part;
  }

 private:
  StreamCompressor compressor_;
  PageLayout layout_;
  ContentWriter content_;
  PdfBuffer raw_;
};

// The font dictionaries AddPart reserved before a page's own objects.
struct FontsReserved {
  uint32_t page;   // index
  uint32_t count;
};

// The numbers AddPart gave, page by page again: a node before every
// kPagesPerNode-th page after the first ones, the dictionaries of the fonts
// a page used first, then the page's contents and the page.
class PageNumbers {
 public:
  explicit PageNumbers(const std::vector<FontsReserved>& fonts) : fonts_(fonts) {}
  struct Numbers {
    uint32_t node;  // reserved before the page; 0 none
    uint32_t page;
  };
  Numbers Next() {
    Numbers n{0, 0};
    if (index_ >= kPagesPerNode && index_ % kPagesPerNode == 0) n.node = ++last_;
    for (; font_ < fonts_.size() && fonts_[font_].page == index_; ++font_) last_ += fonts_[font_].count;
    last_ += 2;  // the contents, then the page
    n.page = last_;
    ++index_;
    return n;
  }

 private:
  const std::vector<FontsReserved>& fonts_;
  size_t font_ = 0;
  uint32_t index_ = 0;
  uint32_t last_ = kInfoObject;
};

class PdfWriter : public WriterBase {
 public:
  PdfWriter(ByteSink out, const PdfSettings& settings)
      : settings_(settings), file_(std::move(out)) {
    file_.Header();
    for (uint32_t object : {kPagesObject, kCatalogObject, kInfoObject})
      if (file_.Reserve() != object) failed_ = true;
  }

  std::unique_ptr<PartMaker> NewMaker() override { return std::make_unique<PdfMaker>(); }

  bool AddPart(std::unique_ptr<PagePart> base) override {
    ++pages_;
    if (finished_) return Fail("PDF: a page was added after Finish");
    const auto& part = static_cast<const PdfPart&>(*base);
    const uint32_t index = pageCount_++;
    if (index >= kPagesPerNode && index % kPagesPerNode == 0) node_ = file_.Reserve();
    const uint32_t parent = index < kPagesPerNode ? kPagesObject : node_;
    const uint32_t before = file_.objects();
    fonts_.Add(part.used, file_, &fontResources_);
    if (file_.objects() != before) fontsReserved_.push_back({index, file_.objects() - before});
    const uint32_t contents = file_.Reserve(), page = file_.Reserve();

    file_.Stream(contents, "/Filter/FlateDecode", std::string_view(part.stream.get(), part.streamSize));
    PdfBuffer& out = file_.Begin(page);
    out.Raw("<</Type/Page/Parent ").Ref(parent).Raw("/MediaBox[0 0 ");
    out.Real(part.width, 3).Char(' ').Real(part.depth, 3).Char(']');
    if (part.rotate != 0) out.Raw("/Rotate ").Int(part.rotate);
    out.Raw("/Resources<<");
    if (!fontResources_.empty()) {
      out.Raw("/Font<<");
      for (const PdfFonts::Resource& font : fontResources_)
        out.Char('/').Raw(*font.name).Char(' ').Ref(font.object);
      out.Raw(">>");
    }
    out.Raw(">>/Contents ").Ref(contents).Raw(">>");
    file_.End();
    if (file_.failed()) return Fail("PDF: the output could not be written" + Where(part.pageNumber));
    return true;
  }

  bool Finish() override {
    if (finished_) return error().empty();
    finished_ = true;
    if (pageCount_ == 0) return Fail("PDF: the document has no pages");
    std::string why;
    if (!fonts_.Write(file_, &why)) return Fail("PDF: " + why);

    // The page tree: the root holds the first pages and the nodes, each
    // node the next kPagesPerNode pages; past kPagesPerNode nodes, layers
    // of nodes of nodes between them and the root, kPagesPerNode kids
    // each. Long lists of kids go to the sink as they are written.
    const uint32_t total = pageCount_;
    struct Layer {
      uint32_t count;
      uint32_t first;  // the number of its first node; the pages' nodes have none
      uint64_t pages;  // under each of its nodes, the last one's fewer
    };
    std::vector<Layer> layers{{total > kPagesPerNode ? (total - 1) / kPagesPerNode : 0, 0, kPagesPerNode}};
    while (layers.back().count > kPagesPerNode) {
      const Layer& below = layers.back();
      layers.push_back({(below.count + kPagesPerNode - 1) / kPagesPerNode, 0, below.pages * kPagesPerNode});
    }
    for (size_t j = 1; j < layers.size(); ++j) {
      layers[j].first = file_.Reserve();
      for (uint32_t i = 1; i < layers[j].count; ++i) file_.Reserve();
    }
    // Node i of layer j: its parent, its pages, the start of its object.
    auto parentOf = [&layers](size_t j, uint32_t i) {
      return j + 1 < layers.size() ? layers[j + 1].first + i / kPagesPerNode : kPagesObject;
    };
    auto beginNode = [&](size_t j, uint32_t i, uint32_t object) {
      const uint64_t pages = std::min<uint64_t>(layers[j].pages, total - kPagesPerNode - layers[j].pages * i);
      PdfBuffer& out = file_.Begin(object);
      out.Raw("<</Type/Pages/Parent ").Ref(parentOf(j, i)).Raw("/Count ");
      out.Int(static_cast<int64_t>(pages)).Raw("/Kids[");
    };
    auto endNode = [this] {
      file_.out().Raw("]>>");
      file_.End();
    };
    {
      PageNumbers walk(fontsReserved_);
      for (uint32_t k = 0; k < total; ++k) {
        const PageNumbers::Numbers n = walk.Next();
        if (k < kPagesPerNode) continue;
        if (n.node != 0) beginNode(0, (k - kPagesPerNode) / kPagesPerNode, n.node);
        file_.out().Ref(n.page).Char(' ');
        if ((k + 1) % kPagesPerNode == 0 || k + 1 == total) endNode();
      }
    }
    if (layers.size() > 1) {
      // The first layer above the pages' nodes lists their numbers.
      PageNumbers walk(fontsReserved_);
      uint32_t node = 0;
      for (uint32_t k = 0; k < total; ++k) {
        const PageNumbers::Numbers n = walk.Next();
        if (n.node == 0) continue;
        if (node % kPagesPerNode == 0) beginNode(1, node / kPagesPerNode, layers[1].first + node / kPagesPerNode);
        file_.out().Ref(n.node).Char(' ');
        if (++node % kPagesPerNode == 0 || node == layers[0].count) endNode();
      }
    }
    for (size_t j = 2; j < layers.size(); ++j) {
      for (uint32_t i = 0; i < layers[j].count; ++i) {
        beginNode(j, i, layers[j].first + i);
        const uint32_t end = std::min(layers[j - 1].count, (i + 1) * kPagesPerNode);
        for (uint32_t kid = i * kPagesPerNode; kid < end; ++kid)
          file_.out().Ref(layers[j - 1].first + kid).Char(' ');
        endNode();
      }
    }
    PdfBuffer& out = file_.Begin(kPagesObject);
    out.Raw("<</Type/Pages/Count ").Int(total).Raw("/Kids[");
    PageNumbers again(fontsReserved_);
    for (uint32_t k = 0; k < total; ++k) {
      const PageNumbers::Numbers n = again.Next();
      if (k < kPagesPerNode) {
        out.Ref(n.page).Char(' ');
      } else if (layers.size() > 1) {
        break;
      } else if (n.node != 0) {
        out.Ref(n.node).Char(' ');
      }
    }
    if (layers.size() > 1)
      for (uint32_t i = 0; i < layers.back().count; ++i) out.Ref(layers.back().first + i).Char(' ');
    out.Raw("]>>");
    file_.End();

    file_.Begin(kCatalogObject).Raw("<</Type/Catalog/Pages ").Ref(kPagesObject).Raw(">>");
    file_.End();

    PdfBuffer& info = file_.Begin(kInfoObject);
    info.Raw("<<");
    if (!settings_.title.empty()) info.Raw("/Title").TextString(settings_.title);
    if (!settings_.creator.empty()) info.Raw("/Creator").TextString(settings_.creator);
    info.Raw("/Producer(scsview)");
    if (settings_.created >= 0) {
      const std::string date = PdfDate(settings_.created);
      info.Raw("/CreationDate").Literal(date).Raw("/ModDate").Literal(date);
    }
    info.Raw(">>");
    file_.End();

    PdfBuffer trailer;
    trailer.Raw("/Root ").Ref(kCatalogObject).Raw("/Info ").Ref(kInfoObject);
    if (failed_ || !file_.Finish(trailer.view())) return Fail("PDF: the output could not be written");
    return true;
  }

 private:
  PdfSettings settings_;
  PdfFile file_;
  PdfFonts fonts_;
  uint32_t pageCount_ = 0;  // pages added
  uint32_t node_ = 0;       // the page-tree node of the pages being added
  std::vector<FontsReserved> fontsReserved_;  // one entry a page that began using fonts
  std::vector<PdfFonts::Resource> fontResources_;  // of the page being added
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<PageWriter> MakePdfWriter(ByteSink out, const PdfSettings& settings) {
  return std::make_unique<PdfWriter>(std::move(out), settings);
}

}  // namespace scsrender
