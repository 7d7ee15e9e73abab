#include "viewer/render/pdf_content.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "viewer/render/pdf_fonts.h"
#include "viewer/render/unicode_class.h"

namespace scsrender {

namespace {

constexpr double kTwipsPerPoint = 20;
// Coordinates in points to a thousandth (a fiftieth of a twip): positions
// in whole twips come out exact.
constexpr int kPointDecimals = 3;
// Tz in percent: 1/1024 steps of scale are 0.09765625 %, kept to 1e-6 of
// the scale.
constexpr int kScaleDecimals = 4;
// TJ adjustments in thousandths of the text space unit, to a tenth.
constexpr int kAdjustDecimals = 1;
// A glyph is moved by a TJ adjustment only when the advances of the glyphs
// before it would leave it further than this from its place: half a twip,
// the rounding of the page model's own positions (1/30 pixel at 96 dpi).
constexpr double kPenTolerance = 0.5;
// The most a glyph can add to its run's text (escaped bytes, a TJ
// adjustment, a change of rise), so a run reserves its room at once.
constexpr size_t kMostPerGlyph = 64;
constexpr size_t kMostPerRun = 256;
// The widest cell a font of cells declares, in millionths of an em (a
// thousand ems): wider ones are reached by adjustments, as glyphs of their
// own advance are.
constexpr int64_t kMostCell = 1'000'000'000;

// Bytes of a literal string that need a backslash (a bare CR would read
// as LF).
struct EscapeTable {
  bool escape[256] = {};
  char as[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 256; ++c) as[c] = static_cast<char>(c);
    escape['('] = escape[')'] = escape['\\'] = escape['\r'] = true;
    as['\r'] = 'r';
  }
};
constexpr EscapeTable kEscape;

inline char* Put(char* p, std::string_view s) {
  for (char c : s) *p++ = c;
  return p;
}
inline char* Points(char* p, double twips) {
  return PdfBuffer::WriteReal(p, twips / kTwipsPerPoint, kPointDecimals);
}
// A glyph's code: its id's low byte in its block's font, else the id.
inline char* CodeBytes(char* p, uint32_t id, bool oneByte) {
  if (!oneByte) {
    const unsigned char high = static_cast<unsigned char>(id >> 8);
    if (kEscape.escape[high]) *p++ = '\\';
    *p++ = kEscape.as[high];
  }
  const unsigned char low = static_cast<unsigned char>(id);
  if (kEscape.escape[low]) *p++ = '\\';
  *p++ = kEscape.as[low];
  return p;
}

// The character of a cluster's text a glyph stands for: its UTF-8 bytes.
struct CharacterOf {
  uint32_t at = 0, size = 0;
};
constexpr uint32_t kMostSplitCluster = 8;

// Each of a cluster's count glyphs (glyphAt(k), in reading order) matched to
// a character of its text whose glyph in the face it is, each character
// once: own[k] for glyph k. False when the text has another number of
// characters or a glyph is none of theirs.
template <typename GlyphAt>
bool MatchCharacters(const Face& face, std::string_view text, std::span<const PlacedGlyph> glyphs,
                     uint32_t count, const GlyphAt& glyphAt, CharacterOf* own) {
  char32_t ch[kMostSplitCluster];
  CharacterOf where[kMostSplitCluster];
  uint32_t n = 0;
  for (size_t at = 0; at < text.size(); ++n) {
    if (n == count) return false;
    const size_t from = at;
    ch[n] = NextUtf8(text, &at);
    where[n] = {static_cast<uint32_t>(from), static_cast<uint32_t>(at - from)};
  }
  if (n != count) return false;
  bool taken[kMostSplitCluster] = {};
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t id = glyphs[glyphAt(k)].id;
    uint32_t m = 0;
    for (; m < n; ++m) {
      uint32_t g = 0;
      if (!taken[m] && face.Glyph(ch[m], &g) && g == id) break;
    }
    if (m == n) return false;
    taken[m] = true;
    own[k] = where[m];
  }
  return true;
}

}  // namespace

ContentWriter::FaceSlot& ContentWriter::SlotOf(const Face* face, int64_t cell,
                                               PageGlyphs& used) {
  FaceSlot* slot = nullptr;
  for (FaceSlot& s : slots_)
    if (s.face == face && s.cell == cell) slot = &s;
  if (slot == nullptr) {
    slot = &slots_.emplace_back();
    slot->face = face;
    slot->cell = cell;
    slot->name = "/" + FontResourceName(*face, cell) + " ";
    slot->oneByteFace = OneByteFace(*face);
    slot->forced = false;
    slot->page = 0;
    slot->twoBytePage = 0;
    slot->fontPage.resize((face->advances.size() + 255) / 256);
    slot->blockNames.resize(slot->fontPage.size());
    slot->marks.resize(face->advances.size());
    slot->widths.resize(face->advances.size());
    slot->codes.resize(face->advances.size());
    const double cellWidth = static_cast<double>(cell) / 1000;
    for (uint32_t g = 0; g < slot->widths.size(); ++g) {
      slot->widths[g] = cell != 0 ? cellWidth : PdfWidth(*face, g);
      FaceSlot::Code& code = slot->codes[g];
      code.milliWidth = static_cast<int32_t>(ScaledForPdf(slot->widths[g], kWidthDecimals));
      code.oneSize = static_cast<uint8_t>(CodeBytes(code.one, g, true) - code.one);
      code.twoSize = static_cast<uint8_t>(CodeBytes(code.two, g, false) - code.two);
    }
  }
  if (slot->page != serial_) {
    slot->page = serial_;
    slot->index = static_cast<uint32_t>(used.faces.size());
    slot->oneByte = slot->oneByteFace && !slot->forced;
    slot->blocks = 0;
    used.faces.push_back(face);
    used.cells.push_back(cell);
  }
  return *slot;
}

void ContentWriter::Note(FaceSlot& slot, uint32_t id, std::string_view text, PageGlyphs& used) {
  if (id >= slot.marks.size()) slot.marks.resize(id + 1);
  GlyphMark& mark = slot.marks[id];
  if (mark.page == serial_) {
    if (text.empty() || mark.hasText) return;
    PageGlyphs::Glyph& g = used.glyphs[mark.entry];
    g.textBegin = static_cast<uint32_t>(used.text.size());
    g.textSize = static_cast<uint32_t>(text.size());
  } else {
    mark.page = serial_;
    mark.entry = static_cast<uint32_t>(used.glyphs.size());
    used.glyphs.push_back({slot.index, id, static_cast<uint32_t>(used.text.size()),
                           static_cast<uint32_t>(text.size())});
  }
  mark.hasText = !text.empty();
  used.text.append(text);
}

void ContentWriter::NoteGlyph(FaceSlot& slot, uint32_t j, uint32_t id, std::string_view text,
                              uint32_t textBegin, PageGlyphs& used) {
  if (id == 0 && !text.empty()) {
    missing_.push_back({j, textBegin, static_cast<uint32_t>(text.size())});
    text = {};
  }
  Note(slot, id, text, used);
}

void ContentWriter::NoteGlyphs(const PageLayout& layout, const GlyphRun& run, FaceSlot& slot,
                               PageGlyphs& used) {
  missing_.clear();
  const auto glyphs = layout.Glyphs(run);
  const std::string_view text = layout.Text(run);
  const uint32_t n = static_cast<uint32_t>(glyphs.size());
  const auto textAt = [&text](uint32_t byte, int bytes) {
    return text.substr(std::min<size_t>(byte, text.size()), static_cast<size_t>(bytes));
  };
  // Clusters are in logical order; a right-to-left run's glyphs are in
  // visual order, so its first cluster is its last glyphs, and of a
  // cluster's glyphs the last one comes first in reading.
  const auto clusters = layout.Clusters(run);
  uint32_t done = 0, byte = 0;
  if (!run.rightToLeft && clusters.size() == n) {
    // A glyph a cluster, as laid out cells are: most glyphs were seen
    // before on the page and cost a look at their mark.
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t id = glyphs[j].id;
      const int bytes = clusters[j].glyphs == 1 ? clusters[j].bytes : -1;
      if (bytes < 0) break;
      if (id != 0 && id < slot.marks.size() && slot.marks[id].page == serial_ &&
          (slot.marks[id].hasText || bytes == 0)) {
        byte += static_cast<uint32_t>(bytes);
      } else {
        NoteGlyph(slot, j, id, textAt(byte, bytes), byte, used);
        byte += static_cast<uint32_t>(bytes);
      }
      ++done;
    }
    if (done == n) return;
    // A cluster of other than one glyph: the rest the general way.
    done = 0;
    byte = 0;
    missing_.clear();
  }
  for (const GlyphCluster& c : clusters) {
    const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(c.glyphs), n - done);
    const uint32_t begin = run.rightToLeft ? n - done - count : done;
    // In reading order: a right-to-left run's glyphs are in visual order.
    const auto glyphAt = [&](uint32_t k) { return run.rightToLeft ? begin + count - 1 - k : begin + k; };
    const std::string_view t = textAt(byte, c.bytes);
    // A letter and its marks: when each glyph is the face's own glyph of one
    // of the cluster's characters, each stands for that character, so that
    // the letter alone elsewhere reads the same. (The glyphs may stand in
    // another order than the characters, as a vowel sign drawn first.)
    CharacterOf own[kMostSplitCluster];
    if (count > 1 && count <= kMostSplitCluster && MatchCharacters(*run.face, t, glyphs, count,
                                                                   glyphAt, own)) {
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t j = glyphAt(k);
        NoteGlyph(slot, j, glyphs[j].id, t.substr(own[k].at, own[k].size),
                  byte + own[k].at, used);
      }
    } else {
      // A ligature, or a character of several glyphs: the first in reading
      // order stands for the cluster's text.
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t j = glyphAt(k);
        NoteGlyph(slot, j, glyphs[j].id, k == 0 ? t : std::string_view(), byte, used);
      }
    }
    done += count;
    byte += static_cast<uint32_t>(c.bytes);
  }
  for (uint32_t j = done; j < n; ++j)
    Note(slot, glyphs[run.rightToLeft ? n - 1 - j : j].id, std::string_view(), used);
  if (run.rightToLeft)
    std::sort(missing_.begin(), missing_.end(),
              [](const Missing& a, const Missing& b) { return a.glyph < b.glyph; });
}

void ContentWriter::WriteBox(const Box& box, PdfBuffer& out) const {
  const Affine m = TextToSheet(box.orientation, frame_);
  const double x0 = m.X(box.i, box.b), y0 = m.Y(box.i, box.b);
  const double x1 = m.X(box.i + box.width, box.b + box.height);
  const double y1 = m.Y(box.i + box.width, box.b + box.height);
  char* p = out.Reserve(4 * PdfBuffer::kMaxNumber + 16);
  p = Points(p, std::min(x0, x1) - frame_.left);
  *p++ = ' ';
  p = Points(p, top_ - std::max(y0, y1));
  *p++ = ' ';
  p = Points(p, std::abs(x1 - x0));
  *p++ = ' ';
  p = Points(p, std::abs(y1 - y0));
  p = Put(p, " re f\n");
  out.Commit(p);
}

void ContentWriter::Begin(const PageLayout& layout, PdfBuffer& out, PageGlyphs& used) {
  out.Clear();
  used.Clear();
  if (++serial_ == 0) {
    for (FaceSlot& s : slots_) {
      s.page = s.twoBytePage = 0;
      std::fill(s.marks.begin(), s.marks.end(), GlyphMark{});
      std::fill(s.fontPage.begin(), s.fontPage.end(), 0);
    }
    serial_ = 1;
  }
  frame_ = layout.frame();
  top_ = frame_.top + frame_.depth;
  inText_ = inArray_ = inString_ = false;
  orientation_ = -1;
  font_ = nullptr;
  block_ = kTwoByteCodes;
  size_ = 0;
  scale_ = 1;
  rise_ = 0;
  riseY_ = 0;
  leading_ = 0;
  again_ = false;
}

int64_t ContentWriter::CellOf(const GlyphRun& run) {
  if (run.cell <= 0) return 0;
  const double pdfSize = RoundedTo(run.size / kTwipsPerPoint, kPointDecimals) * kTwipsPerPoint;
  return std::clamp<int64_t>(ScaledForPdf(run.cell / pdfSize * 1000, kWidthDecimals), 1, kMostCell);
}

void ContentWriter::Write(const PageLayout& layout, PdfBuffer& out, PageGlyphs& used) {
  for (FaceSlot* slot : forced_) slot->forced = false;
  forced_.clear();
  // A face whose glyphs turn out to lie in more blocks than a page takes
  // in one-byte fonts is forced to its two-byte font, and the page written
  // again: rare, and cheaper than a look at every glyph's block first.
  do {
    Begin(layout, out, used);
    if (!layout.shades().empty()) {
      out.Raw("1 1 0.6 rg\n");
      for (const Box& shade : layout.shades()) WriteBox(shade, out);
      out.Raw("0 g\n");
    }
    for (const DrawOp& op : layout.ops()) {
      if (op.kind == DrawOp::kFill) {
        out.Commit(EndText(out.Reserve(8)));
        WriteBox(layout.fill(op.index), out);
      } else {
        // Glyphs centred in wider (or narrower) cells than their own advance
        // take the cell's advance in a font of their own: text tools then see
        // the cells' characters side by side, a word, not letters apart. Where
        // they are drawn stays the same.
        const GlyphRun& run = layout.run(op.index);
        WriteRun(layout, run, SlotOf(run.face, CellOf(run), used), out, used);
      }
    }
    out.Commit(EndText(out.Reserve(8)));
  } while (again_);
}

void ContentWriter::FitScale(const GlyphRun& run, std::span<const PlacedGlyph> glyphs,
                             const FaceSlot& slot) {
  // Cells of one pitch: the scale that makes the font's advance the pitch
  // itself, near the layout's (kept to 1/1024 for the shapes), so that
  // the pen stays on the cells without adjustments. The next run mostly
  // has the same as the last.
  const double spacing = glyphs.size() >= 2 ? glyphs[1].x - glyphs[0].x : 0;
  const double width =
      !glyphs.empty() && glyphs[0].id < slot.widths.size() ? slot.widths[glyphs[0].id] : 0;
  if (run.size == last_.size && run.scaleX == last_.scaleX && spacing == last_.spacing &&
      width == last_.width && run.cell == last_.cell)
    return;
  last_ = {run.size, run.scaleX, spacing, width, run.cell, 0, 0};
  last_.pdfSize = RoundedTo(run.size / kTwipsPerPoint, kPointDecimals) * kTwipsPerPoint;
  last_.pdfScale = RoundedTo(run.scaleX * 100, kScaleDecimals) / 100;
  // Glyphs in cells keep their shape: their scale is the layout's.
  if (spacing != 0 && width > 0 && run.cell == 0) {
    const double exact = spacing / (width * last_.pdfSize / 1000);
    if (std::abs(exact - run.scaleX) <= run.scaleX / 1024)
      last_.pdfScale = RoundedTo(exact * 100, kScaleDecimals) / 100;
  }
}

void ContentWriter::WriteRun(const PageLayout& layout, const GlyphRun& run, FaceSlot& slot,
                             PdfBuffer& out, PageGlyphs& used) {
  // Cells, nearly all text, are noted as they are written: one pass over
  // their glyphs, not two.
  const bool noteAsWritten = run.glyphPerCluster && !run.rightToLeft &&
                             layout.Clusters(run).size() == run.glyphCount;
  if (noteAsWritten)
    missing_.clear();
  else
    NoteGlyphs(layout, run, slot, used);
  const auto glyphs = layout.Glyphs(run);
  FitScale(run, glyphs, slot);
  char* p = out.Reserve(kMostPerRun + kMostPerGlyph * glyphs.size());
  // A run that goes on the open array's line in the same font continues
  // it, its gap a TJ adjustment (and a change of block's font, if any, in
  // the glyphs).
  if (!(inArray_ && orientation_ == run.orientation && chainB_ == run.b && font_ == &slot &&
        size_ == last_.pdfSize && scale_ == last_.pdfScale)) {
    const int32_t block = !slot.oneByte ? kTwoByteCodes
                          : glyphs.empty() ? block_
                                           : static_cast<int32_t>(glyphs[0].id >> 8);
    p = StartRun(p, run, slot, block, used);
  }
  if (noteAsWritten)
    WriteGlyphs<true>(layout, run, slot, p, out, used);
  else
    WriteGlyphs<false>(layout, run, slot, p, out, used);
}

char* ContentWriter::SelectFont(char* p, FaceSlot& slot, int32_t block, double size,
                                PageGlyphs& used) {
  const std::string* name = &slot.name;
  if (block == kTwoByteCodes) {
    if (slot.twoBytePage != serial_) {
      slot.twoBytePage = serial_;
      used.fonts.push_back({slot.index, block});
    }
  } else {
    const size_t b = static_cast<size_t>(block);
    if (b >= slot.fontPage.size()) {
      slot.fontPage.resize(b + 1);
      slot.blockNames.resize(b + 1);
    }
    std::string& named = slot.blockNames[b];
    if (named.empty()) named = "/" + FontResourceName(*slot.face, slot.cell, block) + " ";
    name = &named;
    if (slot.fontPage[b] != serial_) {
      slot.fontPage[b] = serial_;
      used.fonts.push_back({slot.index, block});
      if (++slot.blocks > kMostOneByteBlocks && !slot.forced) {
        slot.forced = true;
        forced_.push_back(&slot);
        again_ = true;
      }
    }
  }
  p = Put(p, *name);
  p = PdfBuffer::WriteReal(p, size / kTwipsPerPoint, kPointDecimals);
  p = Put(p, " Tf\n");
  font_ = &slot;
  block_ = block;
  size_ = size;
  return p;
}

char* ContentWriter::StartRun(char* p, const GlyphRun& run, FaceSlot& slot, int32_t block,
                              PageGlyphs& used) {
  const double size = last_.pdfSize, scale = last_.pdfScale;
  p = EndArray(p);
  if (!inText_) {
    p = Put(p, "BT\n");
    inText_ = true;
    orientation_ = -1;
  }
  if (orientation_ == run.orientation) {
    // Relative to the last line's origin, in the same text space.
    const double di = RoundedTo((run.i - lineI_) / kTwipsPerPoint, kPointDecimals);
    const double db = RoundedTo((run.b - lineB_) / kTwipsPerPoint, kPointDecimals);
    if (di == 0 && db > 0) {
      // Down to a line straight below: T* by the leading, set when it
      // changes (then as long as the Td it stands for, else 8 bytes less).
      if (db != leading_) {
        p = PdfBuffer::WriteReal(p, db, kPointDecimals);
        p = Put(p, " TL\n");
        leading_ = db;
      }
      p = Put(p, "T*\n");
    } else {
      p = PdfBuffer::WriteReal(p, di, kPointDecimals);
      *p++ = ' ';
      p = PdfBuffer::WriteReal(p, -db, kPointDecimals);
      p = Put(p, " Td\n");
    }
    lineI_ += di * kTwipsPerPoint;
    lineB_ += db * kTwipsPerPoint;
  } else {
    // The text frame turned onto the page, y up: text space is points
    // along the line and up from the baseline.
    const Affine m = TextToSheet(run.orientation, frame_);
    const double x = m.X(run.i, run.b) - frame_.left, y = top_ - m.Y(run.i, run.b);
    if (orientation_ < 0 && run.orientation == 0) {
      p = Points(p, x);
      *p++ = ' ';
      p = Points(p, y);
      p = Put(p, " Td\n");
    } else {
      const int a = static_cast<int>(m.xx), b = static_cast<int>(-m.yx);
      const int c = static_cast<int>(-m.xy), d = static_cast<int>(m.yy);
      for (int v : {a, b, c, d}) {
        p = PdfBuffer::WriteInt(p, v);
        *p++ = ' ';
      }
      p = Points(p, x);
      *p++ = ' ';
      p = Points(p, y);
      p = Put(p, " Tm\n");
    }
    orientation_ = run.orientation;
    lineI_ = run.i;
    lineB_ = run.b;
  }
  pen_ = 0;
  if (font_ != &slot || size_ != size || block_ != block) p = SelectFont(p, slot, block, size, used);
  if (scale_ != scale) {
    p = PdfBuffer::WriteReal(p, scale * 100, kScaleDecimals);
    p = Put(p, " Tz\n");
    scale_ = scale;
  }
  *p++ = '[';
  inArray_ = true;
  chainB_ = run.b;
  return p;
}

template <bool kNote>
void ContentWriter::WriteGlyphs(const PageLayout& layout, const GlyphRun& run, FaceSlot& slot,
                                char* p, PdfBuffer& out, PageGlyphs& used) {
  const auto glyphs = layout.Glyphs(run);
  // What NoteGlyphs' first loop does, here for each glyph as it comes.
  const GlyphCluster* clusters = kNote ? layout.Clusters(run).data() : nullptr;
  const GlyphMark* marks = slot.marks.data();
  size_t markCount = slot.marks.size();
  const uint32_t serial = serial_;
  uint32_t byte = 0;
  const FaceSlot::Code* codes = slot.codes.data();
  const size_t widthCount = slot.codes.size();
  const double size = last_.pdfSize;
  const double unit = size * last_.pdfScale / 1000;  // twips along the line per thousandth
  const double origin = run.i - lineI_;
  // The pen as pen_ plus a whole number of millionths of the text space
  // unit (widths and adjustments both are): no sum of rounded products
  // to drift, and no glyph waits for the one before to find its place.
  static_assert(kWidthDecimals == 3);
  constexpr double kMilli = 1000;  // 10 to the kWidthDecimals
  const double step = unit / kMilli;
  const double start = pen_;
  int64_t moved = 0;
  // The state in locals: the bytes stored through p could otherwise be
  // members, and the compiler would reload them for every glyph.
  double rise = rise_, riseY = riseY_;
  bool inString = inString_;
  const bool oneByte = slot.oneByte;
  int32_t block = block_;
  const std::string_view runText = layout.Text(run);
  size_t missing = 0;  // the next of missing_
  const size_t count = glyphs.size();
  for (size_t k = 0; k < count; ++k) {
    if constexpr (kNote) {
      // Nearly every glyph of cells: seen before on the page, of the block
      // whose font is selected, on the run's baseline and in its place. A
      // loop of its own for them; any other goes the whole way below.
      if (oneByte && inString) {
        for (; k < count; ++k) {
          const PlacedGlyph& g = glyphs[k];
          const uint32_t id = g.id;
          // The marks are never fewer than the codes. The missing glyph
          // never has its text noted, so one standing for text leaves
          // below, while one for none writes alike either way.
          if (id >= widthCount || static_cast<int32_t>(id >> 8) != block || g.y != riseY) break;
          const GlyphMark& mark = marks[id];
          const int bytes = clusters[k].bytes;
          if (mark.page != serial || !(mark.hasText || bytes == 0)) break;
          const double delta = origin + g.x - (start + static_cast<double>(moved) * step);
          if (delta > kPenTolerance || delta < -kPenTolerance) break;
          const FaceSlot::Code& code = codes[id];
          const int32_t width = code.milliWidth;
          const uint8_t size1 = code.oneSize;
          std::memcpy(p, code.one, 2);
          p += size1;
          moved += width;
          byte += static_cast<uint32_t>(bytes);
        }
        if (k == count) break;
      }
    }
    const PlacedGlyph& g = glyphs[k];
    if constexpr (kNote) {
      const uint32_t id = g.id;
      const int bytes = clusters[k].bytes;
      if (id == 0 || id >= markCount || marks[id].page != serial ||
          !(marks[id].hasText || bytes == 0)) [[unlikely]] {
        NoteGlyph(slot, static_cast<uint32_t>(k), id,
                  runText.substr(std::min<size_t>(byte, runText.size()), static_cast<size_t>(bytes)),
                  byte, used);
        marks = slot.marks.data();  // Note may have grown them
        markCount = slot.marks.size();
      }
      byte += static_cast<uint32_t>(bytes);
    }
    if (g.y != riseY) {
      riseY = g.y;
      const double wanted = RoundedTo(-g.y / kTwipsPerPoint, kPointDecimals);
      if (wanted != rise) {
        // Marks above or below their letter: the text rise moves them
        // without moving the pen.
        p = Put(p, inString ? ")]TJ\n" : "]TJ\n");
        p = PdfBuffer::WriteReal(p, wanted, kPointDecimals);
        p = Put(p, " Ts\n[");
        rise = wanted;
        inString = false;
      }
    }
    if (oneByte && static_cast<int32_t>(g.id >> 8) != block) [[unlikely]] {
      // A glyph of another block: its font, the pen where it was.
      out.Commit(p);
      p = out.Reserve(2 * kMostPerRun + kMostPerGlyph * (glyphs.size() - k));
      p = Put(p, inString ? ")]TJ\n" : "]TJ\n");
      p = SelectFont(p, slot, static_cast<int32_t>(g.id >> 8), size, used);
      *p++ = '[';
      block = block_;
      inString = false;
    }
    const double delta = origin + g.x - (start + static_cast<double>(moved) * step);
    if (delta > kPenTolerance || delta < -kPenTolerance) {
      // Snapped to its place exactly: a glyph left at the edge of the
      // tolerance would halve the adjustments of a steady drift, but
      // moves overstruck text against its twin (pdftotext then reads
      // the two in another order than cairo's PDF gives).
      const double adjust = RoundedTo(-delta / unit, kAdjustDecimals);
      if (adjust != 0) {
        if (inString) *p++ = ')';
        p = PdfBuffer::WriteReal(p, adjust, kAdjustDecimals);
        inString = false;
        moved -= ScaledForPdf(adjust, kWidthDecimals);
      }
    }
    if (g.id == 0 && missing < missing_.size() && missing_[missing].glyph == k) [[unlikely]] {
      // The missing glyph in a marked span of its own that carries its text.
      const Missing& m = missing_[missing++];
      utf16_.assign("\xFE\xFF");
      AppendUtf16Be(utf16_, runText.substr(m.textBegin, m.textSize));
      out.Commit(p);
      out.Raw(inString ? ")]TJ\n/Span<</ActualText" : "]TJ\n/Span<</ActualText").Hex(utf16_);
      p = out.Reserve(kMostPerRun + kMostPerGlyph * (glyphs.size() - k));
      p = Put(p, ">>BDC\n[(");
      p = CodeBytes(p, 0, oneByte);
      p = Put(p, ")]TJ\nEMC\n[");
      inString = false;
      moved += widthCount > 0 ? codes[0].milliWidth : ScaledForPdf(PdfWidth(*run.face, 0), kWidthDecimals);
      continue;
    }
    if (!inString) {
      *p++ = '(';
      inString = true;
    }
    if (g.id < widthCount) [[likely]] {
      // Whole words copied (the run reserved room): the size says how much counts.
      const FaceSlot::Code& code = codes[g.id];
      if (oneByte) {
        std::memcpy(p, code.one, 2);
        p += code.oneSize;
      } else {
        std::memcpy(p, code.two, 4);
        p += code.twoSize;
      }
      moved += code.milliWidth;
    } else {
      p = CodeBytes(p, g.id, oneByte);
      moved += ScaledForPdf(PdfWidth(*run.face, g.id), kWidthDecimals);
    }
  }
  pen_ = start + static_cast<double>(moved) * step;
  rise_ = rise;
  riseY_ = riseY;
  inString_ = inString;
  out.Commit(p);
}

char* ContentWriter::EndArray(char* p) {
  if (inString_) *p++ = ')';
  if (inArray_) p = Put(p, "]TJ\n");
  inString_ = inArray_ = false;
  return p;
}

char* ContentWriter::EndText(char* p) {
  p = EndArray(p);
  if (inText_) p = Put(p, "ET\n");
  inText_ = false;
  return p;
}

}  // namespace scsrender
