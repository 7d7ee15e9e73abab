// One page index shared by the filters of one file: the owner's lists store
// into it, readers' lists read through it and keep only what differs; and
// the page list under the real filter, alone and shared.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "viewer/services/mapper.h"

namespace {

using scstest::Ebcdic;
using scstest::Harness;
using scstest::Options;
using svc::PageIndexRole;

constexpr size_t kLength = 240;

uint32_t Mix(uint32_t a, uint32_t b) {
  uint64_t x = (uint64_t(a) << 32 | b) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  return uint32_t(x >> 32);
}

// Page k's record, shaped like a report's page start: a template with the
// file position and the line number changing.
std::string Record(uint32_t k, uint32_t variant = 0) {
  std::string r(kLength, '\0');
  for (size_t i = 0; i < kLength; ++i) r[i] = char(Mix(variant, uint32_t(i)) % 7);
  const uint32_t filePos = 4000 * k + Mix(1, k) % 1000;
  const uint32_t lineNo = Mix(2, k) % 66;
  std::memcpy(&r[8], &filePos, 4);
  std::memcpy(&r[160], &lineNo, 4);
  return r;
}

std::string Got(PageList list, int32_t number) {
  const void* p = LISTGet(list, number);
  return p == nullptr ? std::string("(none)") : std::string(static_cast<const char*>(p), kLength);
}

void Store(PageList list, int32_t number, const std::string& record) {
  EXPECT_EQ(LISTUpdateEntry(list, number, "", record.data(), int32_t(record.size())), 1);
}

// An index, its owner's mapper and list with pages 0..pages-1 stored as a
// scan stores them (each page twice), and reader mappers.
struct Shared {
  explicit Shared(uint32_t pages = 3000) : index(std::make_shared<svc::PageIndex>()) {
    ownerMapper.AttachPageIndex(index, PageIndexRole::kOwner);
    owner = GetSList(int32_t(kLength), ownerMapper.handle());
    LISTClear(owner);
    for (uint32_t k = 0; k < pages; ++k) {
      Store(owner, int32_t(k), Record(k));
      Store(owner, int32_t(k), Record(k));
    }
  }
  ~Shared() {
    for (PageList list : readers) DeleteSList(list);
    DeleteSList(owner);
  }
  PageList Reader() {
    auto mapper = std::make_unique<svc::Mapper>();
    mapper->AttachPageIndex(index, PageIndexRole::kReader);
    readers.push_back(GetSList(int32_t(kLength), mapper->handle()));
    LISTClear(readers.back());  // as the filter's Open does
    readerMappers.push_back(std::move(mapper));
    return readers.back();
  }

  std::shared_ptr<svc::PageIndex> index;
  svc::Mapper ownerMapper;
  PageList owner = nullptr;
  std::vector<std::unique_ptr<svc::Mapper>> readerMappers;
  std::vector<PageList> readers;
};

TEST(SharedIndex, OwnerStoresAndReadersReadThrough) {
  Shared s;
  EXPECT_EQ(s.index->records(), 3000u);
  EXPECT_EQ(s.index->highest(), 2999);
  EXPECT_EQ(svc::ListRecords(s.owner), 0u) << "the owner keeps nothing of its own";
  PageList a = s.Reader();
  PageList b = s.Reader();
  for (uint32_t k = 0; k < 3000; ++k) {
    ASSERT_EQ(Got(a, int32_t(k)), Record(k)) << k;
    ASSERT_EQ(Got(b, int32_t(2999 - k)), Record(2999 - k)) << k;
    ASSERT_EQ(Got(s.owner, int32_t(k)), Record(k)) << k;
  }
  EXPECT_EQ(LISTGet(a, 3000), nullptr);
  EXPECT_EQ(LISTGet(a, -1), nullptr);
}

// A worker converting pages stores each one again, with the same bytes.
TEST(SharedIndex, ReaderStoreOfTheSameRecordIsNotKept) {
  Shared s;
  PageList a = s.Reader();
  const size_t readerBytes = svc::ListMemoryBytes(a);
  const size_t indexBytes = s.index->memoryBytes();
  for (uint32_t k = 0; k < 3000; ++k) Store(a, int32_t(k), Record(k));
  EXPECT_EQ(svc::ListRecords(a), 0u);
  EXPECT_EQ(svc::ListMemoryBytes(a), readerBytes);
  EXPECT_EQ(s.index->memoryBytes(), indexBytes);
  EXPECT_EQ(Got(a, 1234), Record(1234));
}

TEST(SharedIndex, ReaderStoreOfAnotherRecordStaysPrivate) {
  Shared s;
  PageList a = s.Reader();
  PageList b = s.Reader();
  Store(a, 5, Record(5, 1));
  Store(a, 5000, Record(5000));
  Store(a, -7, Record(7, 2));
  EXPECT_EQ(svc::ListRecords(a), 3u);
  EXPECT_EQ(Got(a, 5), Record(5, 1));
  EXPECT_EQ(Got(a, 5000), Record(5000));
  EXPECT_EQ(Got(a, -7), Record(7, 2));
  EXPECT_EQ(Got(a, 6), Record(6)) << "its other pages still come from the index";
  EXPECT_EQ(Got(b, 5), Record(5));
  EXPECT_EQ(LISTGet(b, 5000), nullptr);
  EXPECT_EQ(Got(s.owner, 5), Record(5));
  EXPECT_EQ(s.index->records(), 3000u);
  // The same record as the index's again: the private copy goes.
  Store(a, 5, Record(5));
  EXPECT_EQ(Got(a, 5), Record(5));
  EXPECT_EQ(svc::ListRecords(a), 2u);
}

TEST(SharedIndex, ReaderClearKeepsTheSharedRecords) {
  Shared s;
  PageList a = s.Reader();
  Store(a, 5, Record(5, 1));
  Store(a, 4000, Record(4000));
  LISTClear(a);
  EXPECT_EQ(svc::ListRecords(a), 0u);
  EXPECT_EQ(Got(a, 5), Record(5));
  EXPECT_EQ(LISTGet(a, 4000), nullptr);
  EXPECT_EQ(s.index->records(), 3000u);
  for (uint32_t k = 0; k < 3000; k += 97) EXPECT_EQ(Got(a, int32_t(k)), Record(k)) << k;
}

TEST(SharedIndex, OwnerClearEmptiesTheIndexForEveryone) {
  Shared s;
  PageList a = s.Reader();
  Store(a, 5, Record(5, 1));
  LISTClear(s.owner);
  EXPECT_EQ(s.index->records(), 0u);
  EXPECT_FALSE(s.index->highest().has_value());
  EXPECT_EQ(LISTGet(a, 6), nullptr);
  EXPECT_EQ(Got(a, 5), Record(5, 1)) << "the reader's own record stays";
  Store(s.owner, 6, Record(6));
  EXPECT_EQ(Got(a, 6), Record(6));
}

// The scanning filter goes when its scan is done; the workers go on.
TEST(SharedIndex, OutlivesTheOwnerAndItsMapper) {
  std::shared_ptr<svc::PageIndex> index = std::make_shared<svc::PageIndex>();
  {
    svc::Mapper ownerMapper;
    ownerMapper.AttachPageIndex(index, PageIndexRole::kOwner);
    PageList owner = GetSList(int32_t(kLength), ownerMapper.handle());
    for (uint32_t k = 0; k < 100; ++k) Store(owner, int32_t(k), Record(k));
    DeleteSList(owner);
  }
  svc::Mapper readerMapper;
  readerMapper.AttachPageIndex(index, PageIndexRole::kReader);
  PageList a = GetSList(int32_t(kLength), readerMapper.handle());
  readerMapper.AttachPageIndex(nullptr, PageIndexRole::kReader);
  PageList plain = GetSList(int32_t(kLength), readerMapper.handle());
  index.reset();  // the list holds it now
  EXPECT_EQ(Got(a, 42), Record(42));
  EXPECT_EQ(LISTGet(plain, 42), nullptr) << "a list made after the index was taken off is plain";
  DeleteSList(plain);
  DeleteSList(a);
}

TEST(SharedIndex, ReaderSeesTheIndexOnlyWithTheOwnersRecordLength) {
  Shared s;
  svc::Mapper mapper;
  mapper.AttachPageIndex(s.index, PageIndexRole::kReader);
  PageList shorter = GetSList(int32_t(kLength) - 4, mapper.handle());
  EXPECT_EQ(LISTGet(shorter, 1), nullptr);
  DeleteSList(shorter);
}

// The browser shows page 1 while the scan goes on: a reader may come first.
TEST(SharedIndex, ReaderMadeBeforeTheOwnerSeesWhatItStoresLater) {
  std::shared_ptr<svc::PageIndex> index = std::make_shared<svc::PageIndex>();
  svc::Mapper readerMapper, ownerMapper;
  readerMapper.AttachPageIndex(index, PageIndexRole::kReader);
  ownerMapper.AttachPageIndex(index, PageIndexRole::kOwner);
  PageList a = GetSList(int32_t(kLength), readerMapper.handle());
  EXPECT_EQ(LISTGet(a, 0), nullptr);
  EXPECT_FALSE(index->highest().has_value());
  PageList owner = GetSList(int32_t(kLength), ownerMapper.handle());
  LISTClear(owner);
  Store(owner, 0, Record(0));
  EXPECT_EQ(Got(a, 0), Record(0));
  EXPECT_EQ(index->highest(), 0);
  DeleteSList(owner);
  DeleteSList(a);
}

// One owner storing pages as a scan does while readers on other threads look
// up pages already stored, checking every byte; readers also store the
// pages they read again, as converting workers do.
TEST(SharedIndexThreads, ReadersCheckEveryByteWhileTheOwnerStores) {
  constexpr uint32_t kPages = SCS_SANITIZED ? 6000 : 30000;
  constexpr int kReaders = 4;
  constexpr int kLookups = SCS_SANITIZED ? 1500 : 6000;
  std::shared_ptr<svc::PageIndex> index = std::make_shared<svc::PageIndex>();
  svc::Mapper ownerMapper;
  ownerMapper.AttachPageIndex(index, PageIndexRole::kOwner);
  PageList owner = GetSList(int32_t(kLength), ownerMapper.handle());
  LISTClear(owner);
  std::vector<std::unique_ptr<svc::Mapper>> mappers;
  std::vector<PageList> lists;
  for (int r = 0; r < kReaders; ++r) {
    mappers.push_back(std::make_unique<svc::Mapper>());
    mappers.back()->AttachPageIndex(index, PageIndexRole::kReader);
    lists.push_back(GetSList(int32_t(kLength), mappers.back()->handle()));
  }

  std::atomic<int> wrong{0};
  std::atomic<int> looked{0};
  std::thread scanner([&] {
    for (uint32_t k = 0; k < kPages; ++k) {
      const std::string r = Record(k);
      LISTUpdateEntry(owner, int32_t(k), "", r.data(), int32_t(kLength));
      LISTUpdateEntry(owner, int32_t(k), "", r.data(), int32_t(kLength));
    }
  });
  std::vector<std::thread> workers;
  for (int r = 0; r < kReaders; ++r) {
    workers.emplace_back([&, r] {
      std::mt19937 random{uint32_t(r)};
      PageList list = lists[size_t(r)];
      for (int n = 0; n < kLookups; ++n) {
        const std::optional<int32_t> highest = index->highest();
        if (!highest) {
          std::this_thread::yield();
          continue;
        }
        // Mostly random pages, now and then a run of pages in order.
        uint32_t page = std::uniform_int_distribution<uint32_t>(0, uint32_t(*highest))(random);
        const int run = n % 10 == 0 ? 20 : 1;
        for (int k = 0; k < run && page <= uint32_t(*highest); ++k, ++page) {
          const std::string expected = Record(page);
          const void* got = LISTGet(list, int32_t(page));
          if (got == nullptr || std::memcmp(got, expected.data(), kLength) != 0) ++wrong;
          if (k == 0 && n % 3 == 0)
            LISTUpdateEntry(list, int32_t(page), "", expected.data(), int32_t(kLength));
          ++looked;
        }
      }
    });
  }
  scanner.join();
  for (std::thread& t : workers) t.join();

  EXPECT_EQ(wrong.load(), 0) << "of " << looked.load() << " lookups";
  EXPECT_GE(looked.load(), kReaders * kLookups / 2);
  EXPECT_EQ(index->records(), kPages);
  for (PageList list : lists) {
    EXPECT_EQ(svc::ListRecords(list), 0u);
    EXPECT_EQ(Got(list, int32_t(kPages) - 1), Record(kPages - 1));
    DeleteSList(list);
  }
  DeleteSList(owner);
}

// ---- through the real filter

// A damaged or hostile file of form feeds is a page a byte. Some pages carry
// text, so that a jump to a wrong page shows in the journal.
std::string FormFeedFile() {
  std::string bytes(200000, '\x0C');
  for (size_t at : {size_t(1500), size_t(70001), size_t(150000), size_t(199900)}) {
    const std::string text = Ebcdic("PAGE AT " + std::to_string(at));
    bytes.replace(at, text.size(), text);
  }
  return bytes;
}

// The pages a test jumps to: the first, chunk edges, the text pages and the last.
const std::vector<int32_t> kJumpPages = {0, 1, 1023, 1024, 1025, 1500, 1501, 69988, 150000, 199700};

Options Quiet() {
  Options o;
  o.log = false;
  return o;
}

// The journal of each page in kJumpPages of FormFeedFile(), converted in
// order from the start (made once: it is the dearest part of these tests).
const std::map<int32_t, std::string>& InOrderJournals() {
  static const std::map<int32_t, std::string> journals = [] {
    Harness h(FormFeedFile(), Quiet());
    std::map<int32_t, std::string> made;
    const int32_t last = *std::max_element(kJumpPages.begin(), kJumpPages.end());
    for (int32_t page = 0; page <= last; ++page) {
      h.Forget();
      h.f().SCSCvtFile();
      if (std::find(kJumpPages.begin(), kJumpPages.end(), page) != kJumpPages.end())
        made[page] = h.journal();
    }
    return made;
  }();
  return journals;
}

// Jumps to each page (page 0 first) and converts it. A filter that has
// scanned has begun its document already, so its page 0 lacks only the
// document's beginning.
void ExpectJumpsConvertAsInOrder(Harness& h, const std::map<int32_t, std::string>& journals,
                                 uint32_t seed, bool scanned) {
  std::vector<int32_t> pages(kJumpPages.begin() + 1, kJumpPages.end());
  std::mt19937 random(seed);
  std::shuffle(pages.begin(), pages.end(), random);
  pages.insert(pages.begin(), 0);
  for (int32_t page : pages) {
    h.f().SCSSetPos(page, 0);
    h.Forget();  // SCSSetPos selects the font again; the page's own calls follow
    h.f().SCSCvtFile();
    const std::string& expected = journals.at(page);
    if (page == 0 && scanned) {
      EXPECT_TRUE(expected.starts_with("RDX_DOC_Begin\n") && expected.ends_with(h.journal()))
          << h.journal();
    } else {
      EXPECT_EQ(h.journal(), expected) << "page " << page;
    }
  }
}

TEST(FilterPageIndex, FormFeedFileKeepsItsIndexSmallAndJumpsConvertAsInOrder) {
  const std::string bytes = FormFeedFile();
  const std::map<int32_t, std::string>& journals = InOrderJournals();
  ASSERT_NE(journals.at(1500).find("PAGE AT 1500"), std::string::npos) << "the text page is there";

  Harness h(bytes, Quiet());
  h.f().SCSScnFile();
  int32_t flag = 0;
  const int32_t pages = int32_t(h.f().SCSGetPos(0, &flag));
  EXPECT_GT(pages, 199700);
  EXPECT_EQ(svc::ListRecords(FilterFields::index(h.f()).list), size_t(pages) + 1);
  // Plain copies would take 150 MB.
  EXPECT_LT(svc::ListMemoryBytes(FilterFields::index(h.f()).list), 64u * 1024);
  ExpectJumpsConvertAsInOrder(h, journals, 1, true);
}

// A worker pool: one filter scans as the owner, workers jump and convert
// through the shared index and keep no copies of their own.
TEST(FilterPageIndex, WorkersConvertThroughTheScannersIndex) {
  const std::string bytes = FormFeedFile();
  const std::map<int32_t, std::string>& journals = InOrderJournals();

  auto index = std::make_shared<svc::PageIndex>();
  Options closed = Quiet();
  closed.open = false;
  auto scanner = std::make_unique<Harness>(bytes, closed);
  scanner->mapper().AttachPageIndex(index, PageIndexRole::kOwner);
  ASSERT_EQ(scanner->f().Open(0), 1);
  scanner->f().SCSScnFile();
  const size_t records = index->records();
  EXPECT_GT(records, 199700u);
  EXPECT_LT(index->memoryBytes(), 64u * 1024);
  scanner.reset();  // the index stays with its holders

  for (uint32_t worker = 0; worker < 2; ++worker) {
    Harness h(bytes, closed);
    h.mapper().AttachPageIndex(index, PageIndexRole::kReader);
    ASSERT_EQ(h.f().Open(0), 1);
    ExpectJumpsConvertAsInOrder(h, journals, 10 + worker, false);
    EXPECT_EQ(svc::ListRecords(FilterFields::index(h.f()).list), 0u)
        << "every page stored again was the same";
  }
  EXPECT_EQ(index->records(), records);
}

}  // namespace
