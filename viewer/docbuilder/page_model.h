// The page model: what the document builder records while imaging is on, and
// what every renderer replays. Positions are twips in the text frame of the
// orientation the item was written in (baseline b, inline i, from that
// frame's origin), before the medium origin is added; viewer/render maps
// them onto the sheet.
//
// A page keeps the bytes and cells of all its runs in two flat buffers that
// the runs index, so recording a run allocates nothing once a page's buffers
// have grown, and a page handed back to the builder (Document::Recycle) is
// reused with its capacity.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace rdx {

// One character of a text run, decoded to Unicode, with the advance the
// builder gave it (SIA included for every character but the last).
struct Cell {
  char32_t ch;
  int32_t advance;
  uint8_t bytes;  // 1, or 2 for a double-byte character
};

struct TextRun {
  int32_t b = 0;            // baseline
  int32_t i = 0;            // inline start
  uint16_t slot = 0;        // font slot 1..22
  int32_t font = 0;         // font identifier declared for the slot
  uint16_t cpgid = 0;       // code page the bytes were translated for
  int32_t height = 0;       // tenths of a point, as declared for the slot
  int32_t encoding = 0;     // last RDX_SetEncoding value
  int32_t svi = 0;          // blank width in force (0 none)
  int32_t sia = 0;          // inter-character space in force
  int32_t orientI = 0;      // inline direction, units of 2 degrees
  int32_t orientB = 45;     // baseline direction, units of 2 degrees
  bool highlighted = false;
  bool proportional = false;  // measured with the proportional face
  bool bold = false;          // an emphasized slot
  bool doubleByte = false;    // bytes decode as the country's double-byte code page
  int32_t width = 0;        // total advance
  // The advance of every cell when all have the same (fixed-pitch
  // single-byte text without SVI or SIA, nearly all text); 0 otherwise.
  int32_t pitch = 0;
  // The run's bytes (output encoding) and cells in its page's buffers.
  uint32_t firstByte = 0;
  uint32_t byteCount = 0;
  uint32_t firstCell = 0;
  uint32_t cellCount = 0;
};

// A filled rectangle: from (b, i) along the inline direction by width and
// along the baseline direction by height, in the text frame it was written in.
struct Rect {
  int32_t b = 0;  // top edge
  int32_t i = 0;  // left edge
  int32_t width = 0;
  int32_t height = 0;
  int32_t orientI = 0;
  int32_t orientB = 45;
};

using Item = std::variant<TextRun, Rect>;

// Cells are added by the builder a run at a time and each written as soon
// as it is added: growing the buffer need not clear them first.
template <typename T>
struct UnclearedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnclearedAllocator<U>;
  };
  UnclearedAllocator() = default;
  template <typename U>
  UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using CellBuffer = std::vector<Cell, UnclearedAllocator<Cell>>;

// The order right-to-left text is stored in. Print data holds it as printed,
// left to right (visual); data made for a display holds it as read
// (logical), to be reordered for showing.
enum class TextOrder : uint8_t { kVisual, kLogical };

struct Page {
  int32_t width = 0;    // extent in force when the page ended
  int32_t depth = 0;
  int32_t originB = 0;  // medium origin
  int32_t originI = 0;
  TextOrder textOrder = TextOrder::kVisual;  // the document's, for every page alike
  std::vector<Item> items;
  std::string bytes;        // every run's bytes, in the order of the runs
  CellBuffer cells;         // every run's cells, likewise

  std::string_view Bytes(const TextRun& run) const {
    return std::string_view(bytes).substr(run.firstByte, run.byteCount);
  }
  std::span<const Cell> Cells(const TextRun& run) const {
    return std::span<const Cell>(cells).subspan(run.firstCell, run.cellCount);
  }

  // Appends a run with its bytes and cells; for pages made by hand (tools,
  // tests). The run's buffer indices are set here.
  TextRun& AddRun(TextRun run, std::string_view runBytes, std::span<const Cell> runCells) {
    run.firstByte = static_cast<uint32_t>(bytes.size());
    run.byteCount = static_cast<uint32_t>(runBytes.size());
    run.firstCell = static_cast<uint32_t>(cells.size());
    run.cellCount = static_cast<uint32_t>(runCells.size());
    bytes.append(runBytes);
    cells.insert(cells.end(), runCells.begin(), runCells.end());
    return std::get<TextRun>(items.emplace_back(run));
  }

  // Empties the page and keeps its buffers' capacity.
  void Clear() {
    width = depth = originB = originI = 0;
    items.clear();
    bytes.clear();
    cells.clear();
  }
};

struct PageModel {
  std::vector<Page> pages;
};

// The text orientation the builder's direction pair stands for, as the SCS
// orientation it was set from: degrees clockwise, 0, 90, 180 or 270.
//   (0, 45)   0: inline to the right, lines downward
//   (135, 0)  90: inline downward, lines to the left
//   (90, 135) 180: inline to the left, lines upward
//   (45, 90)  270: inline upward, lines to the right
// Any other pair counts as 0.
constexpr int OrientationDegrees(int32_t orientI, int32_t orientB) {
  if (orientI == 135 && orientB == 0) return 90;
  if (orientI == 90 && orientB == 135) return 180;
  if (orientI == 45 && orientB == 90) return 270;
  return 0;
}

}  // namespace rdx
