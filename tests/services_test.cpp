// The services library: log formatting, error reports and the page list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "viewer/services/mapper.h"
#include "viewer/services/record_store.h"

namespace {

struct LoggedMapper {
  LoggedMapper() {
    mapper.SetLogSink([this](std::string_view t) { text.append(t); });
  }
  svc::Mapper mapper;
  std::string text;
  LoggerHandle logger() { return SMapperGetLogger(mapper.handle()); }
};

TEST(Logger, FormatsThirtyTwoBitValues) {
  LoggedMapper m;
  SLog(m.logger(), "\n---- NL ");
  SLogv1(m.logger(), "(%lx)", 11);
  SLogv2(m.logger(), "(%ld,RM=%ld)", 80, -11520);
  SLogv3(m.logger(), "[%lx %lx %ld]", -1, 0, 7);
  SLogv4(m.logger(), "(LS=%ld,LPI=%ld,LPP=%ld,LINE=%ld ", 240, 6, 60, 0);
  SLogn(m.logger(), "A\0B", 3);
  static const char kExpected[] =
      "\n---- NL (b)(80,RM=-11520)[ffffffff 0 7](LS=240,LPI=6,LPP=60,LINE=0 A\0B";
  EXPECT_EQ(m.text, std::string(kExpected, sizeof kExpected - 1));
}

TEST(Logger, OnFlagIsTheFirstWordAndFollowsTheSink) {
  LoggedMapper m;
  EXPECT_TRUE(SLogIsOn(m.logger()));
  EXPECT_EQ(*reinterpret_cast<const int32_t*>(m.logger()), 1);
  m.mapper.SetLogSink({});
  EXPECT_FALSE(SLogIsOn(m.logger()));
  SLog(m.logger(), "ignored");  // no sink: nothing happens, no crash
  EXPECT_EQ(m.text, "");
}

TEST(ErrorReport, NamesTheNumberAndRemembersIt) {
  svc::Mapper mapper;
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  mapper.SetErrorStream(stream);
  EXPECT_EQ(mapper.lastError(), 0);
  NvxErrorMessage(mapper.handle(), SMapperGetException(mapper.handle()), 1325, 0, 0);
  EXPECT_EQ(mapper.lastError(), 1325);
  std::rewind(stream);
  char text[128] = {};
  ASSERT_NE(std::fgets(text, sizeof text, stream), nullptr);
  EXPECT_NE(std::string(text).find("1325"), std::string::npos);
  std::fclose(stream);
}


// ---- page list

// A list made by GetSList and a model of what it must hold.
class CheckedList {
 public:
  explicit CheckedList(size_t length) : length_(length), list_(GetSList(int32_t(length), nullptr)) {}
  ~CheckedList() { DeleteSList(list_); }
  CheckedList(const CheckedList&) = delete;
  CheckedList& operator=(const CheckedList&) = delete;

  PageList list() const { return list_; }
  const std::map<int32_t, std::string>& model() const { return model_; }

  void Put(int32_t number, const std::string& record) {
    ASSERT_EQ(record.size(), length_);
    EXPECT_EQ(LISTUpdateEntry(list_, number, "", record.data(), int32_t(length_)), 1);
    model_[number] = record;
  }

  // LISTGet answers the model's record byte for byte, or null when the
  // model has none.
  ::testing::AssertionResult Matches(int32_t number) const {
    const void* got = LISTGet(list_, number);
    const auto it = model_.find(number);
    if (it == model_.end()) {
      if (got == nullptr) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "number " << number << " has a record";
    }
    if (got == nullptr) return ::testing::AssertionFailure() << "number " << number << " lost";
    const std::string bytes(static_cast<const char*>(got), length_);
    if (bytes == it->second) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (bytes[at] == it->second[at]) ++at;
    return ::testing::AssertionFailure() << "number " << number << " differs at byte " << at;
  }

  // Every stored number in increasing, decreasing and shuffled order.
  void CheckAll(uint32_t seed) const {
    std::vector<int32_t> numbers;
    for (const auto& entry : model_) numbers.push_back(entry.first);
    for (int32_t n : numbers) ASSERT_TRUE(Matches(n));
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) ASSERT_TRUE(Matches(*it));
    std::mt19937 random(seed);
    std::shuffle(numbers.begin(), numbers.end(), random);
    for (int32_t n : numbers) ASSERT_TRUE(Matches(n));
    EXPECT_EQ(svc::ListRecords(list_), model_.size());
  }

 private:
  size_t length_;
  PageList list_;
  std::map<int32_t, std::string> model_;
};

uint32_t Mix(uint32_t a, uint32_t b) {
  uint64_t x = (uint64_t(a) << 32 | b) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  return uint32_t(x >> 32);
}

constexpr size_t kStateLength = 240;  // as the filter's PageState

// Bytes that stay the same from record to record, none of them zero: a
// pointer, padding, tab stops.
std::string Template(size_t length) {
  std::string t(length, '\0');
  for (size_t i = 0; i < length; ++i) t[i] = char(1 + Mix(7, uint32_t(i)) % 255);
  return t;
}

// The bytes of the word that fit: short records keep what they can.
void SetWord(std::string& r, size_t offset, uint32_t v) {
  if (offset < r.size()) std::memcpy(&r[offset], &v, std::min<size_t>(4, r.size() - offset));
}

// A form-feed file's page starts: only the 32-bit file position moves on, by one.
std::string FormFeedShaped(uint32_t k, size_t length) {
  std::string r = Template(length);
  SetWord(r, 8, k);
  return r;
}

// A report's page starts: the file position moves on by 3,000 to 5,000
// bytes, the line number at the page start varies, an attribute word changes
// now and then, and every 40 pages six fields of the format mode flip at once.
std::string ReportShaped(uint32_t k, size_t length) {
  std::string r = Template(length);
  SetWord(r, 8, 4000 * k + Mix(1, k) % 1000);
  SetWord(r, 160, Mix(2, k) % 66);
  if (k % 7 == 0) SetWord(r, 176, Mix(3, k) % 16);
  if (k / 40 % 2 == 1)
    for (size_t offset : {0, 116, 132, 144, 148, 228}) SetWord(r, offset, 2160 + uint32_t(offset));
  return r;
}

std::string EveryByteDiffers(uint32_t k, size_t length) {
  std::string r(length, '\0');
  for (size_t i = 0; i < length; ++i) r[i] = char(Mix(k, uint32_t(i)));
  return r;
}

std::string AllWordsStep(uint32_t k, size_t length) {
  std::string r = Template(length);
  for (size_t offset = 0; offset + 4 <= length; offset += 4)
    SetWord(r, offset, Mix(5, uint32_t(offset)) + k * uint32_t(offset + 1));
  return r;
}

std::string SameThroughout(uint32_t, size_t length) { return Template(length); }

std::string AlternatingValues(uint32_t k, size_t length) {
  std::string r = Template(length);
  SetWord(r, 20, k % 2 == 0 ? 19008 : 12240);
  SetWord(r, 160, k % 3);
  return r;
}

std::string WrappingJumps(uint32_t k, size_t length) {
  std::string r = Template(length);
  SetWord(r, 8, k * 0x9E3779B9u);
  SetWord(r, 12, 0u - k);
  SetWord(r, length - 8, k % 5 == 0 ? 0xFFFFFFFFu : 0);
  return r;
}

// The last bytes of a length that is no multiple of 4 change.
std::string OddTail(uint32_t k, size_t length) {
  std::string r = FormFeedShaped(k, length);
  r[length - 1] = char(k);
  r[length - 2] = char(k % 3);
  return r;
}

TEST(PageList, StoresReplacesAndLooksUpByNumber) {
  svc::Mapper mapper;
  PageList list = GetSList(8, mapper.handle());
  ASSERT_NE(list, nullptr);
  const char first[8] = {'p', 'a', 'g', 'e', '0', 0, 0, 1};
  const char second[8] = {'p', 'a', 'g', 'e', '0', 0, 0, 2};
  EXPECT_EQ(LISTGet(list, 0), nullptr);
  EXPECT_EQ(LISTUpdateEntry(list, 0, "", first, 8), 1);
  const void* stored = LISTGet(list, 0);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(stored), 8), std::string(first, 8));
  EXPECT_EQ(LISTUpdateEntry(list, 0, "", second, 8), 1);
  stored = LISTGet(list, 0);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(stored), 8), std::string(second, 8));
  EXPECT_EQ(svc::ListRecords(list), 1u);
  EXPECT_EQ(LISTGet(list, 1), nullptr);
  EXPECT_EQ(LISTGet(list, -1), nullptr);
  LISTClear(list);
  EXPECT_EQ(LISTGet(list, 0), nullptr);
  EXPECT_EQ(svc::ListRecords(list), 0u);
  DeleteSList(list);
}

TEST(PageList, ShortUpdateReplacesTheStartOfTheRecord) {
  PageList list = GetSList(6, nullptr);
  LISTUpdateEntry(list, 3, "", "abc", 3);
  ASSERT_NE(LISTGet(list, 3), nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(LISTGet(list, 3)), 6), std::string("abc\0\0\0", 6));
  LISTUpdateEntry(list, 3, "", "uvwxyz", 6);
  LISTUpdateEntry(list, 3, "", "AB", 2);
  EXPECT_EQ(std::string(static_cast<const char*>(LISTGet(list, 3)), 6), "ABwxyz");
  EXPECT_EQ(LISTUpdateEntry(list, 4, "", nullptr, 6), 0);
  EXPECT_EQ(LISTGet(list, 4), nullptr);
  DeleteSList(list);
}

// The answer is the list's copy: writing into it changes nothing stored.
TEST(PageList, AnswerIsACopyThatCannotChangeTheRecord) {
  CheckedList c(kStateLength);
  for (uint32_t k = 0; k < 10; ++k) c.Put(int32_t(k), FormFeedShaped(k, kStateLength));
  std::memset(LISTGet(c.list(), 4), 0x55, kStateLength);
  c.CheckAll(1);
}

TEST(PageList, NullListAndZeroLength) {
  EXPECT_EQ(LISTGet(nullptr, 0), nullptr);
  EXPECT_EQ(LISTUpdateEntry(nullptr, 0, "", "x", 1), 0);
  LISTClear(nullptr);
  DeleteSList(nullptr);
  PageList list = GetSList(0, nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(LISTGet(list, 9), nullptr);
  EXPECT_EQ(LISTUpdateEntry(list, 9, "", "", 0), 1);
  EXPECT_NE(LISTGet(list, 9), nullptr) << "a stored empty record is there";
  DeleteSList(list);
}

// ---- numbers of any kind

struct NumbersCase {
  const char* name;
  std::vector<int32_t> stored;  // in this order, each with a record of its own
  std::vector<int32_t> absent;
};

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

const NumbersCase kNumbersCases[] = {
    {"Negative", {-1, -2, -1024, -1025, -3000}, {0, -3, -1023, 1, -2999}},
    {"Extremes", {kMin, kMax, 0}, {kMin + 1, kMax - 1, -1, 1}},
    {"Sparse", {0, 1023, 1024, 5000000, -5000000, 1 << 30}, {1, 1022, 1025, 4999999, 2048}},
    {"Descending", {3000, 2000, 1025, 1024, 1023, 10, 9, 0}, {1, 8, 11, 1022, 2999, 3001}},
    {"GapsInsideAChunk", {0, 2, 700, 701, 1000, 1, 1023}, {3, 699, 702, 999, 1024}},
    {"SameNumberManyTimes", {7, 7, 7, 7, 7, 7}, {6, 8, 0}},
    {"Interleaved", {0, 5000, 1, 5001, 2, 5002, 0, 5000}, {3, 4999, 5003}},
    {"AcrossZero", {-2, -1, 0, 1, 2}, {-3, 3}},
};

void PrintTo(const NumbersCase& c, std::ostream* os) { *os << c.name; }

class PageListNumbers : public ::testing::TestWithParam<NumbersCase> {};

TEST_P(PageListNumbers, HoldsWhatWasStoredAndNothingElse) {
  const NumbersCase& c = GetParam();
  CheckedList list(kStateLength);
  for (int32_t n : c.absent) EXPECT_TRUE(list.Matches(n));
  uint32_t k = 0;
  for (int32_t n : c.stored) {
    list.Put(n, EveryByteDiffers(k++, kStateLength));
    ASSERT_TRUE(list.Matches(n));
  }
  list.CheckAll(2);
  for (int32_t n : c.absent) EXPECT_TRUE(list.Matches(n));
  LISTClear(list.list());
  for (int32_t n : c.stored) EXPECT_EQ(LISTGet(list.list(), n), nullptr) << n;
}

INSTANTIATE_TEST_SUITE_P(PageList, PageListNumbers, ::testing::ValuesIn(kNumbersCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- records that change in few or many bytes

struct ShapeCase {
  const char* name;
  size_t length;
  std::string (*record)(uint32_t k, size_t length);  // the k-th page's record
};

const ShapeCase kShapeCases[] = {
    {"FilePositionByOne", kStateLength, FormFeedShaped},
    {"ReportFields", kStateLength, ReportShaped},
    {"EveryByteDiffers", kStateLength, EveryByteDiffers},
    {"AllWordsStepTogether", kStateLength, AllWordsStep},
    {"SameThroughout", kStateLength, SameThroughout},
    {"AlternatingValues", kStateLength, AlternatingValues},
    {"WrappingJumps", kStateLength, WrappingJumps},
    {"OddLengthTail", 243, OddTail},
    {"ShortRecord", 5, OddTail},
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class PageListShapes : public ::testing::TestWithParam<ShapeCase> {};

// As a scan stores pages: each one at the end of one conversion call and
// again at the start of the next, here the first time with other bytes, now
// and then a third time, and now and then the second time with other bytes;
// then pages stored again later, the same or different, inside chunks
// already closed.
TEST_P(PageListShapes, ReadsBackEveryRecordInAnyOrder) {
  const ShapeCase& c = GetParam();
  CheckedList list(c.length);
  constexpr uint32_t kPages = 3000;  // three chunks and a part
  for (uint32_t k = 0; k < kPages; ++k) {
    if (k % 7 == 3) {
      list.Put(int32_t(k), c.record(k, c.length));
      list.Put(int32_t(k), c.record(k + 7777, c.length));
      continue;
    }
    list.Put(int32_t(k), c.record(k + 7777, c.length));
    list.Put(int32_t(k), c.record(k, c.length));
    if (k % 5 == 0) list.Put(int32_t(k), c.record(k, c.length));
    // An earlier page changes while the pages go on: in the chunk being
    // filled (pages 1500 to 1630 share the chunk of 1030), near the end of
    // it, and in another chunk.
    if (k == 1500) list.Put(1030, c.record(k, c.length));
    if (k == 1612) list.Put(1607, c.record(k, c.length));
    if (k == 1630) list.Put(1040, c.record(k, c.length));
    if (k == 2100) list.Put(1800, c.record(k, c.length));
    if (k % 500 == 0) {
      ASSERT_TRUE(list.Matches(int32_t(k)));
    }
  }
  list.CheckAll(3);
  for (uint32_t k : {0u, 1u, 1023u, 1024u, 1500u, 2047u, 2999u}) list.Put(int32_t(k), c.record(k, c.length));
  for (uint32_t k : {5u, 1023u, 1024u, 1501u, 2998u}) list.Put(int32_t(k), c.record(k + 1, c.length));
  list.Put(int32_t(kPages) + 20, c.record(1, c.length));
  list.CheckAll(4);
}

INSTANTIATE_TEST_SUITE_P(PageList, PageListShapes, ::testing::ValuesIn(kShapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pages stored in a random order, over many chunks, each several times.
TEST(PageList, RandomOrderOfStoresReadsBack) {
  CheckedList list(kStateLength);
  std::mt19937 random(5);
  std::uniform_int_distribution<int32_t> number(-3000, 9000);
  for (int k = 0; k < 6000; ++k) {
    const int32_t n = number(random);
    list.Put(n, ReportShaped(uint32_t(n + 3000 + (k % 3 == 0 ? 1 : 0)), kStateLength));
  }
  list.CheckAll(6);
}

TEST(PageList, LongReportReadsBackInAnyOrder) {
  CheckedList list(kStateLength);
  constexpr uint32_t kPages = 60000;
  for (uint32_t k = 0; k < kPages; ++k) {
    list.Put(int32_t(k), ReportShaped(k, kStateLength));
    list.Put(int32_t(k), ReportShaped(k, kStateLength));
  }
  list.CheckAll(7);
}

// The store under the lists, with erasing (a reader's overlay erases a
// record that became the same as the index's): random stores, erases and
// lookups over a few chunks, numbers of either sign, against a model.
TEST(RecordStore, RandomStoresErasesAndLookupsAgreeWithAModel) {
  for (size_t length : {kStateLength, size_t(9)}) {
    svc::RecordStore store(length);
    svc::RecordStore::Lookup lookup(length);
    std::map<int32_t, std::string> model;
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> number(-1100, 2300);
    auto check = [&](int32_t n) {
      const auto it = model.find(n);
      const bool found = store.Get(n, lookup);
      if (it == model.end()) return !found;
      return found && std::memcmp(lookup.record(), it->second.data(), length) == 0;
    };
    for (int op = 0; op < 10000; ++op) {
      const int32_t n = number(random);
      const uint32_t kind = random() % 20;
      if (kind < 11) {
        // Mostly records close to their neighbours', some wholly new.
        const std::string r = kind < 10 ? ReportShaped(uint32_t(n + 1100), length)
                                       : EveryByteDiffers(uint32_t(op), length);
        store.Put(n, r.data());
        model[n] = r;
      } else if (kind < 14) {
        // A run of pages in order, as a scan stores them: each page twice,
        // the second time now and then with other bytes.
        for (int32_t k = n; k < n + 40; ++k) {
          const std::string r = FormFeedShaped(uint32_t(k), length);
          store.Put(k, r.data());
          model[k] = k % 3 == 0 ? ReportShaped(uint32_t(k + 5000), length) : r;
          store.Put(k, model[k].data());
        }
      } else if (kind < 17) {
        store.Erase(n);
        model.erase(n);
      }
      ASSERT_TRUE(check(n)) << "op " << op << " number " << n;
      ASSERT_TRUE(check(n + 1)) << "op " << op << " number " << n + 1;
      ASSERT_EQ(store.records(), model.size()) << "op " << op;
    }
    for (int32_t n = -1100; n <= 2340; ++n) ASSERT_TRUE(check(n)) << n;
  }
}

// ---- memory

// 100 MB of form feeds are 100 million pages; the page index must stay far
// below a byte a page for them (256 MiB in all).
TEST(PageListMemory, FormFeedShapedRecordsTakeAFractionOfAByteEach) {
  constexpr uint32_t kPages = SCS_SANITIZED ? 1000000 : 4000000;
  PageList list = GetSList(int32_t(kStateLength), nullptr);
  std::string r = FormFeedShaped(0, kStateLength);
  for (uint32_t k = 0; k <= kPages; ++k) {
    SetWord(r, 8, k);
    LISTUpdateEntry(list, int32_t(k), "", r.data(), int32_t(kStateLength));
    LISTUpdateEntry(list, int32_t(k), "", r.data(), int32_t(kStateLength));
  }
  EXPECT_EQ(svc::ListRecords(list), kPages + 1);
  EXPECT_LT(svc::ListMemoryBytes(list), kPages / 4 + 16384);
  // Still the right records, far from the start of their chunks too.
  for (uint32_t k : {0u, 1u, 1023u, 1024u, 777777u, kPages - 1, kPages}) {
    SetWord(r, 8, k);
    const void* got = LISTGet(list, int32_t(k));
    ASSERT_NE(got, nullptr) << k;
    EXPECT_EQ(std::memcmp(got, r.data(), kStateLength), 0) << k;
  }
  DeleteSList(list);
}

TEST(PageListMemory, ReportShapedRecordsTakeAFewBytesEach) {
  constexpr uint32_t kPages = 100000;
  PageList list = GetSList(int32_t(kStateLength), nullptr);
  for (uint32_t k = 0; k <= kPages; ++k) {
    const std::string r = ReportShaped(k, kStateLength);
    LISTUpdateEntry(list, int32_t(k), "", r.data(), int32_t(kStateLength));
  }
  EXPECT_LT(svc::ListMemoryBytes(list), kPages * 12);
  DeleteSList(list);
}

TEST(PageListMemory, ClearGivesTheMemoryBack) {
  PageList list = GetSList(int32_t(kStateLength), nullptr);
  const size_t empty = svc::ListMemoryBytes(list);
  for (uint32_t k = 0; k < 20000; ++k) {
    const std::string r = EveryByteDiffers(k, kStateLength);
    LISTUpdateEntry(list, int32_t(k), "", r.data(), int32_t(kStateLength));
  }
  EXPECT_GT(svc::ListMemoryBytes(list), 20000 * kStateLength / 2) << "random bytes do not shrink";
  LISTClear(list);
  EXPECT_EQ(svc::ListMemoryBytes(list), empty);
  DeleteSList(list);
}

}  // namespace
