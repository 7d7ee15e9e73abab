/*
 * Turns numbers, strings and dates into PDF syntax in a growing buffer, compresses streams with
 * libdeflate, and closes the file with its cross-reference section. PdfFile::Begin notes where an
 * object starts, the body goes into the shared buffer, and End may hand that buffer to the sink.
 * Offsets collect in ObjectOffsets as packed distances until Finish walks them in number order.
 * Header comes first and Finish last, and each object is begun once. A sink failure is latched in
 * a flag and reported by Finish.
 */
#include "viewer/render/pdf_objects.h"

#include <libdeflate.h>

#include <algorithm>
#include <ctime>
#include <new>
#include <utility>

#include "viewer/render/unicode_class.h"
#include "viewer/util/fnv1a.h"

namespace scsrender {

namespace {

// Indexed by the number of decimals, so only 0 to 6 are valid.
constexpr int64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

constexpr char kHexDigits[] = "0123456789ABCDEF";

// On the generated report's pages (8.6 KB of content each) libdeflate's
// level 1 takes 40-60 us a page for 3.3 KB; level 2 costs some 40 % more
// time for 1.3 % fewer bytes. ISA-L's level 1 took half the time for 3 %
// more bytes, but gave other bytes for the same stream now and then when
// pages were made on several threads.
constexpr int kContentCompression = 1;

}  // namespace

struct StreamCompressor::Impl {
  // May be null when memory fails; Bound and Compress then answer 0.
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(kContentCompression);
  ~Impl() { libdeflate_free_compressor(compressor); }
};

StreamCompressor::StreamCompressor() : impl_(std::make_unique<Impl>()) {}
StreamCompressor::~StreamCompressor() = default;

size_t StreamCompressor::Bound(size_t n) const {
  return impl_->compressor != nullptr ? libdeflate_zlib_compress_bound(impl_->compressor, n) : 0;
}

size_t StreamCompressor::Compress(const char* data, size_t n, char* out) {
  if (impl_->compressor == nullptr) return 0;
  return libdeflate_zlib_compress(impl_->compressor, data, n, out, Bound(n));
}

// Doubles from at least 4096 until n more bytes fit: with 4000 of 4096 used and n = 10000, 8192 is
// still too small and 16384 is taken. Only committed bytes are copied, and pointers from an
// earlier Reserve no longer hold.
void PdfBuffer::Grow(size_t n) {
  size_t capacity = std::max<size_t>(capacity_ * 2, 4096);
  while (capacity - size_ < n) capacity *= 2;
  std::unique_ptr<char[]> data(new char[capacity]);
  if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

namespace {

// "00" to "99": numbers are written two digits a step.
struct DigitPairs {
  char at[200] = {};
  constexpr DigitPairs() {
    for (int k = 0; k < 100; ++k) {
      at[2 * k] = static_cast<char>('0' + k / 10);
      at[2 * k + 1] = static_cast<char>('0' + k % 10);
    }
  }
};
constexpr DigitPairs kDigitPairs;

// The decimals of each thousandth, trailing zeros dropped ("5" of 500,
// "125"), and their count: coordinates, the most written numbers, have
// three.
struct Thousandths {
  // Leading zeros are kept, since they carry the place value: 50 is stored as "05" with count 2,
  // for .050. Entry 0 stays empty; WriteReal returns before it would look there.
  char digits[1000][3] = {};
  uint8_t count[1000] = {};
  constexpr Thousandths() {
    for (int f = 1; f < 1000; ++f) {
      int n = 3, v = f;
      while (v % 10 == 0) {
        v /= 10;
        --n;
      }
      count[f] = static_cast<uint8_t>(n);
      for (int k = n - 1; k >= 0; --k, v /= 10) digits[f][k] = static_cast<char>('0' + v % 10);
    }
  }
};
constexpr Thousandths kThousandths;

// Fills a scratch array from its end, two digits a step, then copies the result to p: 12345 gives
// 45, 23, then 1. Twenty digits hold the largest 64-bit value.
inline char* WriteUnsigned(char* p, uint64_t u) {
  if (u < 10) {
    *p = static_cast<char>('0' + u);
    return p + 1;
  }
  char digits[20];
  char* const end = digits + sizeof digits;
  char* q = end;
  for (; u >= 100; u /= 100) {
    q -= 2;
    std::memcpy(q, kDigitPairs.at + 2 * (u % 100), 2);
  }
  if (u >= 10) {
    q -= 2;
    std::memcpy(q, kDigitPairs.at + 2 * u, 2);
  } else {
    *--q = static_cast<char>('0' + u);
  }
  const size_t n = static_cast<size_t>(end - q);
  std::memcpy(p, q, n);
  return p + n;
}

}  // namespace

char* PdfBuffer::WriteInt(char* p, int64_t v) {
  uint64_t u = static_cast<uint64_t>(v);
  if (v < 0) {
    *p++ = '-';
    // Negated as unsigned, because the lowest int64_t has no positive counterpart and -v would
    // overflow.
    u = ~u + 1;
  }
  return WriteUnsigned(p, u);
}

// Works on the scaled integer, so rounding is done before the sign is chosen: 12.5 with three
// decimals is 12500, split into 12 and 500, and -0.0001 rounds to 0 and is written without a
// minus.
char* PdfBuffer::WriteReal(char* p, double v, int decimals) {
  int64_t scaled = ScaledForPdf(v, decimals);
  if (scaled < 0) {
    *p++ = '-';
    scaled = -scaled;
  }
  const uint64_t magnitude = static_cast<uint64_t>(scaled);
  const uint64_t unit = static_cast<uint64_t>(kPowersOfTen[decimals]);
  p = WriteUnsigned(p, magnitude / unit);
  uint64_t fraction = magnitude % unit;
  if (fraction == 0) return p;
  // Trailing zeros dropped: 12.5, not 12.500.
  *p++ = '.';
  if (decimals == 3) {
    // Copies three bytes whatever the count, so the room reserved must cover them; those past the
    // count are overwritten by what follows.
    std::memcpy(p, kThousandths.digits[fraction], 3);
    return p + kThousandths.count[fraction];
  }
  // Each zero dropped also takes one off decimals, so the digits left keep their places: 500 of
  // four decimals becomes 5 of two, written "05".
  while (fraction % 10 == 0) {
    fraction /= 10;
    --decimals;
  }
  for (int k = decimals - 1; k >= 0; --k) {
    p[k] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return p + decimals;
}

PdfBuffer& PdfBuffer::Literal(std::string_view bytes) {
  // The worst case is every byte escaped, plus the two parentheses.
  char* p = Reserve(2 * bytes.size() + 2);
  *p++ = '(';
  for (char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      *p++ = '\\';
    } else if (c == '\r') {
      *p++ = '\\';
      c = 'r';
    }
    *p++ = c;
  }
  *p++ = ')';
  Commit(p);
  return *this;
}

PdfBuffer& PdfBuffer::Hex(std::string_view bytes) {
  char* p = Reserve(2 * bytes.size() + 2);
  *p++ = '<';
  for (const char ch : bytes) {
    // Without the cast, a byte above 127 could be negative and index before kHexDigits.
    const auto c = static_cast<unsigned char>(ch);
    *p++ = kHexDigits[c >> 4];
    *p++ = kHexDigits[c & 15];
  }
  *p++ = '>';
  Commit(p);
  return *this;
}

PdfBuffer& PdfBuffer::TextString(std::string_view utf8) {
  // Control characters and DEL also fail this test and go out as UTF-16; an empty string passes
  // and becomes "()".
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
    return Literal(utf8);
  std::string utf16 = "\xFE\xFF";
  AppendUtf16Be(utf16, utf8);
  return Hex(utf16);
}

void AppendUtf16Be(std::string& out, std::string_view utf8) {
  auto unit = [&out](uint32_t u) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  };
  for (size_t k = 0; k < utf8.size();) {
    // The loop has no step of its own: NextUtf8 moves k on.
    uint32_t ch = NextUtf8(utf8, &k);
    if (ch >= 0x10000) {
      // U+1F600 leaves 0xF600 here, whose upper and lower ten bits give D83D and DE00.
      ch -= 0x10000;
      unit(0xD800 | (ch >> 10));
      unit(0xDC00 | (ch & 0x3FF));
    } else {
      unit(ch);
    }
  }
}

// Zero seconds gives "D:19700101000000Z". The text takes 17 of the 24 bytes.
std::string PdfDate(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[24] = "D:";
  char* p = text + 2;
  auto two = [&p](int v) {
    *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
  };
  const int year = tm.tm_year + 1900;
  two(year / 100);
  two(year % 100);
  two(tm.tm_mon + 1);
  two(tm.tm_mday);
  two(tm.tm_hour);
  two(tm.tm_min);
  two(tm.tm_sec);
  *p++ = 'Z';
  return std::string(text, p);
}

// Chunks are deflated once each, so thoroughly: offsets of pages alike
// repeat every few bytes.
constexpr int kOffsetsCompression = 6;

ObjectOffsets::ObjectOffsets() : open_(new uint8_t[kChunk]) {}
ObjectOffsets::~ObjectOffsets() = default;

// Keeps one entry in the chunks for every number below next_. With next_ at 3, setting object 6
// puts zeros for 3, 4 and 5, then the distance of 6; a later Set of 4 finds its place taken and
// goes to SetLate. A zero can therefore mean only "look in the runs".
void ObjectOffsets::Set(uint32_t object, uint64_t offset) {
  if (object < next_) {
    SetLate(object, offset);
    return;
  }
  for (; next_ < object; ++next_) Put(0);
  next_ = object + 1;
  if (offset > last_) {
    PutNumber(offset - last_);
    last_ = offset;
  } else {
    Put(0);  // never so: an object's offset is past the one before
    SetLate(object, offset);
  }
}

// A run holds its first object in full and the others as pairs in lateBytes_: 5 at 1000, then 7 at
// 1200, adds the distances 2 and 200. A number or offset that does not rise starts a new run. Only
// the last run grows, which keeps the bytes of each run together.
void ObjectOffsets::SetLate(uint32_t object, uint64_t offset) {
  if (runs_.empty() || object <= lateObject_ || offset <= lateOffset_) {
    runs_.push_back({lateBytes_.size(), object, offset, 1});
  } else {
    // Number first, then offset: ForEach reads them back in this order.
    for (uint64_t v : {uint64_t{object - lateObject_}, offset - lateOffset_}) {
      for (; v >= 0x80; v >>= 7) lateBytes_.push_back(static_cast<uint8_t>(v | 0x80));
      lateBytes_.push_back(static_cast<uint8_t>(v));
    }
    ++runs_.back().count;
  }
  lateObject_ = object;
  lateOffset_ = offset;
}

// Put calls this when the chunk is full, possibly in the middle of a number, so readers must carry
// a number over from one chunk to the next.
void ObjectOffsets::Pack() {
  Packed packed{nullptr, 0};
  if (libdeflate_compressor* c = libdeflate_alloc_compressor(kOffsetsCompression)) {
    const size_t bound = libdeflate_deflate_compress_bound(c, kChunk);
    std::unique_ptr<uint8_t[]> out(new uint8_t[bound]);
    const size_t n = libdeflate_deflate_compress(c, open_.get(), kChunk, out.get(), bound);
    libdeflate_free_compressor(c);
    // Zero means the compressor failed. A size of kChunk is reserved for chunks kept as they were,
    // which is how Chunk tells the two apart.
    if (n > 0 && n < kChunk) {
      packed.bytes.reset(new uint8_t[n]);
      std::memcpy(packed.bytes.get(), out.get(), n);
      packed.size = static_cast<uint32_t>(n);
    }
  }
  if (!packed.bytes) {
    packed.bytes = std::move(open_);
    packed.size = kChunk;
    open_.reset(new uint8_t[kChunk]);
  }
  packed_.push_back(std::move(packed));
  used_ = 0;
}

// The answer may point into scratch, so it holds only until scratch is filled again.
const uint8_t* ObjectOffsets::Chunk(size_t n, uint8_t* scratch) const {
  if (n >= packed_.size()) return open_.get();
  const Packed& p = packed_[n];
  if (p.size == kChunk) return p.bytes.get();
  bool unpacked = false;
  if (libdeflate_decompressor* d = libdeflate_alloc_decompressor()) {
    size_t size = 0;
    unpacked = libdeflate_deflate_decompress(d, p.bytes.get(), p.size, scratch, kChunk, &size) ==
                   LIBDEFLATE_SUCCESS &&
               size == kChunk;
    libdeflate_free_decompressor(d);
  }
  // Zeros read as objects without a distance; those not found in the runs make ForEach answer
  // false.
  if (!unpacked) std::memset(scratch, 0, kChunk);
  return scratch;
}

size_t ObjectOffsets::RetainedBytes() const {
  size_t bytes = kChunk + packed_.capacity() * sizeof(Packed) + lateBytes_.capacity() +
                 runs_.capacity() * sizeof(Run);
  for (const Packed& p : packed_) bytes += p.size;
  return bytes;
}

PdfFile::PdfFile(ByteSink sink, uint64_t classicLimit)
    : sink_(std::move(sink)), classicLimit_(classicLimit) {}

void PdfFile::Header() {
  // The second line's bytes above 127 tell tools the file is binary.
  out_.Raw("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
}

PdfBuffer& PdfFile::Begin(uint32_t object) {
  // Taken before "N 0 obj" is written, as the offset must point at the object's number. Flushing
  // moves bytes from one term to the other and leaves the sum as it was.
  offsets_.Set(object, flushed_ + out_.size());
  return out_.Int(object).Raw(" 0 obj\n");
}

void PdfFile::End() {
  out_.Raw("\nendobj\n");
  FlushIfFull();
}

void PdfFile::Stream(uint32_t object, std::string_view entries, std::string_view data) {
  Begin(object).Raw("<<").Raw(entries).Raw("/Length ").Int(static_cast<int64_t>(data.size()));
  out_.Raw(">>\nstream\n");
  // The Flush keeps the object's opening ahead of its data. The buffer is never empty here, so
  // Flush also catches an empty sink and sets failed_ before sink_ is called directly.
  if (data.size() >= kFlushSize) {
    // Large data goes to the sink as it is, not through the buffer.
    Flush();
    if (!failed_ && !sink_(data.data(), data.size())) failed_ = true;
    flushed_ += data.size();
  } else {
    out_.Raw(data);
  }
  out_.Raw("\nendstream");
  End();
}

void PdfFile::Flush() {
  if (out_.size() == 0) return;
  if (!failed_ && !(sink_ && sink_(out_.data(), out_.size()))) failed_ = true;
  // Counted after a failure too, so offsets stay consistent.
  flushed_ += out_.size();
  out_.Clear();
}

namespace {

void Mix(uint64_t& hash, uint64_t v) { hash = scsutil::Fnv1aWord(hash, v); }

}  // namespace

// Sixteen bytes: the first eight are the hash of offsets and trailer, the last eight the same hash
// with start mixed in.
std::string PdfFile::Identifier(uint64_t hash, std::string_view trailer, uint64_t start) {
  for (char c : trailer) Mix(hash, static_cast<unsigned char>(c));
  std::string id;
  for (int half = 0; half < 2; ++half, Mix(hash, start))
    for (int shift = 56; shift >= 0; shift -= 8) id += static_cast<char>(hash >> shift);
  return id;
}

bool PdfFile::Finish(std::string_view trailer) {
  // Where "xref" will begin, so taken before anything more is written; startxref repeats it.
  const uint64_t start = flushed_ + out_.size();
  if (start >= classicLimit_) return FinishWithStream(trailer);
  // One more than the objects, for the free entry of object 0.
  const int64_t size = static_cast<int64_t>(offsets_.count()) + 1;
  out_.Raw("xref\n0 ").Int(size).Raw("\n0000000000 65535 f \n");
  // The file's identifier from where its objects lie and what the trailer
  // names: the same file gives the same one.
  uint64_t hash = scsutil::kFnv1aStart;
  const bool whole = offsets_.ForEach([&](uint64_t offset) {
    Mix(hash, offset);
    // Ten digits, generation 0, in use; the end of line is two bytes.
    char* p = out_.Reserve(20);
    for (int k = 9; k >= 0; --k) {
      p[k] = static_cast<char>('0' + offset % 10);
      offset /= 10;
    }
    std::memcpy(p + 10, " 00000 n \n", 10);
    out_.Commit(p + 20);
    FlushIfFull();
  });
  const std::string id = Identifier(hash, trailer, start);
  out_.Raw("trailer\n<</Size ").Int(size).Raw(trailer).Raw("/ID[");
  out_.Hex(id).Hex(id).Raw("]>>\nstartxref\n");
  out_.Int(static_cast<int64_t>(start)).Raw("\n%%EOF\n");
  Flush();
  // Read after the last Flush, which may itself set failed_.
  return whole && !failed_;
}

bool PdfFile::FinishWithStream(std::string_view trailer) {
  // The stream is an object of its own, the last; its entries a type
  // byte, the offset in five bytes (a terabyte) and the generation in two,
  // as they are.
  constexpr int kEntry = 8;
  // Reserved before the offsets are walked and begun before them too, so the table includes its
  // own object.
  const uint32_t self = offsets_.Reserve();
  const uint64_t start = flushed_ + out_.size();
  PdfBuffer& out = Begin(self);
  uint64_t hash = scsutil::kFnv1aStart;
  // The identifier stands in the dictionary, ahead of the data, so the offsets are walked once for
  // the hash and again for the entries.
  const bool whole = offsets_.ForEach([&hash](uint64_t offset) { Mix(hash, offset); });
  const std::string id = Identifier(hash, trailer, start);
  // With ten objects and this one as the eleventh, 12 entries and a Length of 96.
  const int64_t size = static_cast<int64_t>(self) + 1;
  out.Raw("<</Type/XRef/Size ").Int(size).Raw("/W[1 5 2]").Raw(trailer).Raw("/ID[");
  out.Hex(id).Hex(id).Raw("]/Length ").Int(size * kEntry).Raw(">>\nstream\n");
  auto entry = [this](int type, uint64_t offset, uint16_t generation) {
    char* p = out_.Reserve(kEntry);
    p[0] = static_cast<char>(type);
    // Lowest byte last: PDF reads these fields high byte first.
    for (int k = 5; k >= 1; --k, offset >>= 8) p[k] = static_cast<char>(offset & 0xFF);
    p[6] = static_cast<char>(generation >> 8);
    p[7] = static_cast<char>(generation & 0xFF);
    out_.Commit(p + kEntry);
    FlushIfFull();
  };
  // Object 0 heads the list of free objects, with generation 65535 as in the classic table.
  entry(0, 0, 0xFFFF);
  offsets_.ForEach([&entry](uint64_t offset) { entry(1, offset, 0); });
  out_.Raw("\nendstream");
  End();
  out_.Raw("startxref\n").Int(static_cast<int64_t>(start)).Raw("\n%%EOF\n");
  Flush();
  return whole && !failed_;
}

}  // namespace scsrender
