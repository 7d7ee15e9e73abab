// Pages made on several threads: a worker reaches its first page by a jump,
// so a page reached by a jump must come out as it does when a conversion
// runs into it, and the output must be the same bytes for any number of
// workers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "tests/test_files.h"
#include "viewer/job/convert.h"
#include "viewer/job/find.h"
#include "viewer/job/session.h"
#include "viewer/render/render.h"

// fontconfig keeps what it loads for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// cairo takes its own locks in crossing orders (a font's, then its glyph
// cache's; the cache's, then the font's whose glyphs make room), on one
// thread as much as on several. Threads never do so at once, for
// LockCairoGlyphs is held around it all; ThreadSanitizer knows no lock that
// guards others, so it would report a deadlock that cannot happen.
extern "C" const char* __tsan_default_suppressions() { return "deadlock:libcairo.so\n"; }

namespace {

using scstest::Hex;
using scstest::Slurp;

namespace fs = std::filesystem;

// A page as a comparable text: every field a writer reads.
std::string Describe(const rdx::Page& p) {
  std::ostringstream o;
  o << p.width << "x" << p.depth << "@" << p.originB << "," << p.originI << "\n";
  for (const rdx::Item& item : p.items) {
    if (const auto* r = std::get_if<rdx::TextRun>(&item)) {
      o << "T " << r->b << " " << r->i << " " << r->slot << " " << r->font << " " << r->cpgid << " "
        << r->height << " " << r->svi << " " << r->sia << " " << r->orientI << "," << r->orientB
        << " " << r->highlighted << r->bold << r->proportional << r->doubleByte << " " << r->width
        << " [" << p.Bytes(*r) << "]\n";
    } else {
      const auto& q = std::get<rdx::Rect>(item);
      o << "R " << q.b << " " << q.i << " " << q.width << " " << q.height << " " << q.orientI << ","
        << q.orientB << "\n";
    }
  }
  return o.str();
}

// A document of many pages in both format modes, turned and upright.
std::string ManyPages(int n) {
  std::string bytes;
  for (int k = 1; k <= n; ++k) {
    if (k % 5 == 0) bytes += scstest::Hex("2B D2 03 45 01");          // letter defaults
    if (k % 7 == 0) bytes += scstest::Hex("2B D3 06 F6 00 00 2D 00");  // turned by 90
    if (k % 7 == 1) bytes += scstest::Hex("2B D3 06 F6 00 00 00 00");  // upright again
    for (int line = 0; line < 20; ++line)
      bytes += scstest::Ebcdic("PAGE " + std::to_string(k) + " LINE " + std::to_string(line)) +
               scstest::Hex("05") + scstest::Ebcdic("AMOUNT 12.50") + scstest::Hex("15");
    bytes += scstest::Hex("0C");
  }
  return bytes;
}

std::string Be16(int v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// A document drawn with many cairo fonts: each line in a code page of
// another script (Latin, Greek, Cyrillic, Hebrew, Arabic, Thai, Devanagari,
// Vietnamese: Thai and Devanagari from faces fontconfig falls back to), at
// one of six pitches, fixed or proportional, some bold, some with
// double-byte text; the pages turned every way. Then every sample, the
// scripts' each in its code page. No two of the generated pages are alike.
// Read in either of kManyFontsReadings: the first shows the scripts, the
// second the double-byte text (its single-byte text all in one code page).
std::string ManyFonts(int pages) {
  constexpr int kCodePages[] = {37, 875, 1025, 424, 420, 838, 1137, 1130};
  constexpr int kWidths[] = {72, 96, 120, 144, 180, 240};  // twips a character: 20 to 6 cpi
  std::string bytes;
  for (int k = 0; k < pages; ++k) {
    bytes += Hex("2B D3 06 F6 0000") + Be16(k % 4 * 90 * 128);  // STO 0, 90, 180, 270
    for (int line = 0; line < 24; ++line) {
      bytes += Hex("2B D1 07 01 0000") + Be16(kCodePages[(k + line) % 8]) + Hex("00");  // SCG
      bytes += Hex("2B D1 07 05") + Be16(line % 2 == 0 ? 0x0B : 0x9A) +  // FSG fixed, proportional
               Be16(kWidths[(k * 3 + line) % 6]) + Hex("00");
      const bool bold = line % 5 == 0;
      if (bold) bytes += Hex("2B D1 03 8A 00");  // BES
      const int first = 0x41 + (k * 7 + line) % 60;
      for (int b = first; b < first + 48; ++b) bytes += static_cast<char>(b);
      if (bold) bytes += Hex("2B D1 03 8E 00");  // EES
      if (line % 4 == 0) {
        bytes += Hex("0E");  // SO: ten double-byte characters
        for (int c = 0; c < 10; ++c) {
          bytes += static_cast<char>(0x45 + (k + line + c) % 32);
          bytes += static_cast<char>(0x41 + (c * 13 + k) % 189);
        }
        bytes += Hex("0F");  // SI
      }
      bytes += Hex("15");
    }
    bytes += Hex("0C");
  }
  const std::map<std::string, int> scripts = {{"greek.scs", 875}, {"hebrew.scs", 424},
                                              {"arabic.scs", 420}};
  std::vector<fs::path> samples;
  for (const char* dir : {SAMPLES_DIR, SAMPLES_DIR "/scripts"})
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file() && e.path().extension() == ".scs") samples.push_back(e.path());
  std::sort(samples.begin(), samples.end());
  for (const fs::path& sample : samples) {
    const auto cp = scripts.find(sample.filename().string());
    bytes += Hex("2B D1 07 01 0000") + Be16(cp != scripts.end() ? cp->second : 930) + Hex("00");
    bytes += Slurp(sample);
  }
  return bytes;
}

constexpr scsjob::Reading kManyFontsReadings[] = {{.codePage = 37, .country = 1},
                                                  {.codePage = 930, .country = 81}};

// Every file of a folder, name and bytes, by name.
std::vector<std::pair<std::string, std::string>> FilesIn(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : fs::directory_iterator(dir))
    files.emplace_back(e.path().filename().string(), Slurp(e.path()));
  std::sort(files.begin(), files.end());
  return files;
}

struct Input {
  std::string name;
  std::string bytes;
  int32_t codePage;
  int32_t country;
};

// The samples and every fuzz seed and regression, each in a few readings.
std::vector<Input> Inputs() {
  std::vector<Input> inputs;
  for (const char* dir : {SAMPLES_DIR, SAMPLES_DIR "/scripts", SAMPLES_DIR "/../fuzz/corpus",
                          SAMPLES_DIR "/../fuzz/regressions"}) {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (!e.is_regular_file() || e.path().filename() == "README") continue;
      const std::string bytes = Slurp(e.path());
      for (auto [cp, country] : {std::pair{37, 1}, std::pair{930, 81}, std::pair{420, 73}})
        inputs.push_back({e.path().filename().string(), bytes, cp, country});
    }
  }
  inputs.push_back({"many pages", ManyPages(30), 37, 1});
  return inputs;
}

// The forms find looks for: the text as typed, and on text stored as
// printed the forms a printed line holds it in, in a line read from the
// right and in one read from the left; each once.
TEST(Jobs, SearchFormsOfATypedText) {
  using scstest::Utf8;
  struct Case {
    std::u32string typed;
    rdx::TextOrder order;
    std::vector<std::u32string> forms;
  };
  const Case cases[] = {
      {U"STATUS OK", rdx::TextOrder::kVisual, {U"STATUS OK"}},
      {U"\u05e9\u05dc\u05d5\u05dd", rdx::TextOrder::kLogical, {U"\u05e9\u05dc\u05d5\u05dd"}},
      {U"\u05e9\u05dc\u05d5\u05dd", rdx::TextOrder::kVisual,
       {U"\u05e9\u05dc\u05d5\u05dd", U"\u05dd\u05d5\u05dc\u05e9"}},
      // A number keeps its digits' order; read from the right it stands left.
      {U"\u05e9\u05dc\u05d5\u05dd 2026", rdx::TextOrder::kVisual,
       {U"\u05e9\u05dc\u05d5\u05dd 2026", U"2026 \u05dd\u05d5\u05dc\u05e9"}},
      // Latin words first: a line read from the left keeps them there.
      {U"AB \u05d0\u05d1", rdx::TextOrder::kVisual,
       {U"AB \u05d0\u05d1", U"\u05d1\u05d0 AB", U"AB \u05d1\u05d0"}},
      // Brackets around right-to-left text are mirrored as printed.
      {U"(\u05d0\u05d1)", rdx::TextOrder::kVisual, {U"(\u05d0\u05d1)", U"(\u05d1\u05d0)"}},
      {U"\u0633\u0644\u0627\u0645", rdx::TextOrder::kVisual,
       {U"\u0633\u0644\u0627\u0645", U"\u0645\u0627\u0644\u0633"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    for (const std::u32string& f : c.forms) expected.push_back(Utf8(f));
    EXPECT_EQ(scsjob::SearchForms(Utf8(c.typed), c.order), expected) << Utf8(c.typed);
  }
}

TEST(Jobs, APageReachedByAJumpIsThePageRunIntoAsWell) {
  for (const Input& in : Inputs()) {
    SCOPED_TRACE(in.name + " cp " + std::to_string(in.codePage));
    auto source = std::make_shared<scsjob::MemorySource>(in.bytes);
    scsjob::SessionSettings settings;
    settings.reading = {.codePage = in.codePage, .country = in.country};
    std::string error;
    // In order, each page as its conversion call ends it.
    scsjob::Session sequential;
    ASSERT_TRUE(sequential.Start(source, settings, &error)) << error;
    sequential.SetHighlight("E", false);
    std::vector<std::string> pages;
    sequential.ConvertAll([&pages](const rdx::Page& p, int32_t n) {
      pages.push_back(Describe(p));
      return n < 1000;
    });
    // Every page by a jump, in an order of their own: by the session that
    // scanned (which --pages uses), and by one that follows it, as a worker
    // does.
    scsjob::Session scanning;
    ASSERT_TRUE(scanning.Start(source, settings, &error)) << error;
    scanning.SetHighlight("E", false);
    const int32_t indexed = scanning.Scan();
    scsjob::SessionSettings follower = settings;
    scanning.LetFollow(&follower);
    scsjob::Session following;
    ASSERT_TRUE(following.Start(source, follower, &error)) << error;
    following.SetHighlight("E", false);
    const int32_t n = std::min<int32_t>(indexed, static_cast<int32_t>(pages.size()));
    for (scsjob::Session* jumping : {&scanning, &following}) {
      for (int32_t k = 0; k < n; ++k) {
        const int32_t p = (k * 7 + n - 1) % n;  // not in order, the last first
        std::string made = "no page made";
        jumping->ConvertPage(p + 1, [&made](const rdx::Page& page, int32_t) {
          made = Describe(page);
          return true;
        });
        EXPECT_EQ(made, pages[p]) << "page " << p;
      }
    }
  }
}

// A session over ManyPages(30), scanned; its pages as a conversion from the
// start makes them.
struct ScannedPages {
  scsjob::Session session;
  std::vector<std::string> pages;  // pages[n - 1]: page n, described
  int32_t indexed = 0;
};

void ScanManyPages(ScannedPages* s, const scsjob::SessionSettings& settings = {}) {
  auto source = std::make_shared<scsjob::MemorySource>(ManyPages(30));
  std::string error;
  scsjob::Session sequential;
  ASSERT_TRUE(sequential.Start(source, settings, &error)) << error;
  int32_t expected = 1;
  sequential.ConvertAll([&](const rdx::Page& page, int32_t n) {
    EXPECT_EQ(n, expected++);
    s->pages.push_back(Describe(page));
    return n < 1000;
  });
  ASSERT_TRUE(s->session.Start(source, settings, &error)) << error;
  s->indexed = s->session.Scan();
}

// Page n is the n-th page, counted from 1: each range visits its pages in
// order, whether it follows the one before (no jump), goes back, or stands
// alone; a visitor that says stop stops the range there.
TEST(Session, RangesOfPagesAreNumberedFromOne) {
  ScannedPages s;
  ASSERT_NO_FATAL_FAILURE(ScanManyPages(&s));
  ASSERT_EQ(s.indexed, 30);
  ASSERT_GE(s.pages.size(), 30u);
  struct Case {
    const char* name;
    int32_t first, last;
    int32_t stopAt;  // the visitor answers false on this page; 0: never
  } cases[] = {
      {"the first page", 1, 1, 0},
      {"the last page", 30, 30, 0},
      {"a range", 5, 9, 0},
      {"the range right after it", 10, 12, 0},
      {"one further back", 2, 4, 0},
      {"every page", 1, 30, 0},
      {"stopped inside", 6, 20, 8},
      {"on after the stop", 9, 9, 0},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> visited;
    auto visit = [&](const rdx::Page& page, int32_t n) {
      visited.push_back(n);
      EXPECT_EQ(Describe(page), s.pages[static_cast<size_t>(n - 1)]) << c.name << ": page " << n;
      EXPECT_THAT(scsrender::PageText(page),
                  testing::HasSubstr("PAGE " + std::to_string(n) + " LINE 0"))
          << c.name;
      return n != c.stopAt;
    };
    const bool whole = s.session.ConvertPages(c.first, c.last, visit);
    const int32_t end = c.stopAt != 0 ? c.stopAt : c.last;
    std::vector<int32_t> expected;
    for (int32_t n = c.first; n <= end; ++n) expected.push_back(n);
    EXPECT_EQ(visited, expected) << c.name;
    EXPECT_EQ(whole, c.stopAt == 0) << c.name;
  }
}

// The first page from one toward another, either way, both included; 0
// when none between holds it.
TEST(Session, SearchGoesEitherWayBetweenTwoPages) {
  ScannedPages s;
  ASSERT_NO_FATAL_FAILURE(ScanManyPages(&s));
  // Pages 7, 14, 21 and 28 hold it.
  auto holds = [](const rdx::Page& page) {
    const std::string text = scsrender::PageText(page);
    for (int k : {7, 14, 21, 28})
      if (text.find("PAGE " + std::to_string(k) + " LINE 0") != std::string::npos) return true;
    return false;
  };
  struct Case {
    int32_t from, to, hit;
  } cases[] = {
      {1, 30, 7},  {30, 1, 28}, {8, 30, 14}, {20, 8, 14}, {15, 20, 0},
      {20, 15, 0}, {7, 7, 7},   {8, 8, 0},   {29, 30, 0}, {13, 1, 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s.session.Search(c.from, c.to, holds), c.hit) << c.from << " to " << c.to;
  // Wherever the searches left it, a page is still itself.
  s.session.ConvertPage(3, [&](const rdx::Page& page, int32_t n) {
    EXPECT_EQ(n, 3);
    EXPECT_EQ(Describe(page), s.pages[2]);
    return true;
  });
}

// The filter's own search from a page's start on through the file.
TEST(Session, HoldsFromTellsWhetherThatPageOrALaterOneHoldsIt) {
  ScannedPages s;
  ASSERT_NO_FATAL_FAILURE(ScanManyPages(&s));
  struct Case {
    int32_t from;
    const char* text;
    bool holds;
  } cases[] = {
      {1, "PAGE 30 LINE", true},  {30, "PAGE 30 LINE", true},  {1, "PAGE 3 LINE", true},
      {3, "PAGE 3 LINE", true},   {4, "PAGE 3 LINE", false},   {1, "NOWHERE", false},
      {30, "PAGE 29 LINE", false}, {12, "AMOUNT 12.50", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s.session.HoldsFrom(c.from, c.text, false), c.holds) << c.text << " from " << c.from;
}

// The filter points at the highlight: the session keeps its own copy, so
// the caller's string may go (AddressSanitizer would see a read of it).
TEST(Session, TheHighlightLivesInTheSession) {
  ScannedPages s;
  ASSERT_NO_FATAL_FAILURE(ScanManyPages(&s));
  struct Case {
    const char* name;
    const char* text;
    bool ignoreCase;
    bool marked;
  } cases[] = {
      {"as printed", "AMOUNT", false, true},
      {"in another case, ignored", "amount", true, true},
      {"in another case, matched", "amount", false, false},
      {"none", "", false, false},
  };
  for (const Case& c : cases) {
    {
      auto text = std::make_unique<std::string>(c.text);
      s.session.SetHighlight(*text, c.ignoreCase);
      text->assign(64, 'Q');
    }
    EXPECT_EQ(s.session.highlight(), c.text) << c.name;
    int highlighted = 0;
    s.session.ConvertPage(4, [&](const rdx::Page& page, int32_t) {
      for (const rdx::Item& item : page.items)
        if (const auto* run = std::get_if<rdx::TextRun>(&item); run != nullptr && run->highlighted)
          ++highlighted;
      return true;
    });
    EXPECT_EQ(highlighted > 0, c.marked) << c.name;
  }
  // Unmarked again, the page is as it was made without a highlight.
  s.session.ConvertPage(4, [&](const rdx::Page& page, int32_t) {
    EXPECT_EQ(Describe(page), s.pages[3]);
    return true;
  });
}

// The country a reading resolves to: the one given, else the one the code
// page implies, else the default; readings that read alike resolve equal.
TEST(Session, AReadingResolvesItsCountry) {
  struct Case {
    scsjob::Reading reading;
    int32_t country;
  } cases[] = {
      {{.codePage = 37, .country = std::nullopt}, kCountryDefault},
      {{.codePage = 930, .country = std::nullopt}, kCountryJapan},
      {{.codePage = 933, .country = std::nullopt}, kCountryKorea},
      {{.codePage = 930, .country = 1}, 1},
      {{.codePage = 37, .country = 81}, 81},
      {{.codePage = 424, .country = std::nullopt}, kCountryDefault},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.reading.Country(), c.country) << c.reading.codePage;
    EXPECT_EQ(c.reading.Resolved().country, c.country) << c.reading.codePage;
  }
  EXPECT_EQ((scsjob::Reading{.codePage = 930, .country = std::nullopt}).Resolved(),
            (scsjob::Reading{.codePage = 930, .country = 81}).Resolved());
  EXPECT_NE((scsjob::Reading{.codePage = 930, .country = std::nullopt}).Resolved(),
            (scsjob::Reading{.codePage = 930, .country = 1}).Resolved());
}

// Streams whose pages begin with something the page before left open (a
// grid line, a raised baseline, an underscore, half a double-byte pair, an
// unsettled pitch, a character that wrapped onto it), kept in fuzz/regressions, each read as it shows. The
// last page of each leaves nothing open, so a jump from the end of the scan
// finds the filter in another state than the page's own.
struct OpenAtPageStart {
  const char* file;
  int32_t codePage;
  int32_t country;
};

constexpr OpenAtPageStart kOpenAtPageStart[] = {
    {"grid_line_pending_across_a_page_end", 37, 1},
    {"baseline_shift_carried_onto_a_new_page", 37, 1},
    {"underscore_ended_on_an_empty_line_before_a_page_end", 37, 1},
    {"double_byte_pair_split_by_a_page_end", 930, 81},
    {"double_byte_pair_width_in_a_justified_line", 930, 81},
    {"unlisted_pitch_at_a_page_start", 37, 1},
    {"character_wrapped_onto_a_page_a_call_ends", 37, 1},
};

struct Converted {
  std::string bytes;
  int64_t pages = 0;
};

Converted ConvertBytes(const std::string& bytes, const OpenAtPageStart& c, scsjob::Format format,
                       int jobs, const std::string& pages) {
  scsjob::ConvertRequest r;
  r.input = std::make_shared<scsjob::MemorySource>(bytes);
  r.settings.reading = {.codePage = c.codePage, .country = c.country};
  r.format = format;
  r.jobs = jobs;
  r.output = "out";
  std::string why;
  if (!pages.empty()) {
    EXPECT_TRUE(scsjob::PageSelection::Parse(pages, &r.pages, &why)) << why;
  }
  Converted out;
  r.sink = [&out](const char* data, size_t n) {
    out.bytes.append(data, n);
    return true;
  };
  scsjob::WorkerPool pool(jobs > 1 ? jobs : 0);
  const scsjob::ConvertResult result = scsjob::Convert(r, &pool);
  EXPECT_TRUE(result.ok) << result.error;
  out.pages = result.pages;
  return out;
}

// "1,2,...,n": every page a range of its own, so each is reached by a jump
// (with several workers, each by a worker of its own).
std::string EveryPageAlone(int64_t n, bool backwards = false) {
  std::string list;
  for (int64_t k = 1; k <= n; ++k) {
    if (k > 1) list += ",";
    list += std::to_string(backwards ? n + 1 - k : k);
  }
  return list;
}

std::vector<std::string> TextPages(const std::string& text) {
  std::vector<std::string> pages(1);
  for (char ch : text) {
    if (ch == '\f')
      pages.emplace_back();
    else
      pages.back() += ch;
  }
  return pages;
}

TEST(Jobs, PagesBegunWithSomethingOpenAreTheSameBytesAfterAJump) {
  for (const OpenAtPageStart& c : kOpenAtPageStart) {
    SCOPED_TRACE(c.file);
    const std::string bytes = Slurp(SAMPLES_DIR "/../fuzz/regressions/" + std::string(c.file));
    ASSERT_FALSE(bytes.empty());
    // Repeated, it has pages far enough in for workers to begin stretches
    // there, each page begun with the thing open.
    std::string repeated;
    for (int k = 0; k < 40; ++k) repeated += bytes;
    for (scsjob::Format format : {scsjob::Format::kText, scsjob::Format::kPdf}) {
      SCOPED_TRACE(scsjob::ExtensionOf(format));
      const Converted all = ConvertBytes(bytes, c, format, 1, "");
      ASSERT_GE(all.pages, 3);
      EXPECT_EQ(ConvertBytes(bytes, c, format, 1, EveryPageAlone(all.pages)).bytes, all.bytes);
      EXPECT_EQ(ConvertBytes(bytes, c, format, 4, "").bytes, all.bytes);

      const Converted longer = ConvertBytes(repeated, c, format, 1, "");
      ASSERT_EQ(longer.pages, 40 * (all.pages - 1) + 1) << "the last page runs into the next copy";
      EXPECT_TRUE(ConvertBytes(repeated, c, format, 4, "").bytes == longer.bytes) << "4 workers";
      EXPECT_TRUE(ConvertBytes(repeated, c, format, 3, EveryPageAlone(longer.pages)).bytes ==
                  longer.bytes)
          << "every page by a worker's jump";
      if (format != scsjob::Format::kText) continue;
      // Each page on its own after the scan, and all of them last first:
      // jumps from states other than the page's own.
      const std::vector<std::string> pages = TextPages(all.bytes);
      ASSERT_EQ(static_cast<int64_t>(pages.size()), all.pages);
      for (int64_t k = 1; k <= all.pages; ++k)
        EXPECT_EQ(ConvertBytes(bytes, c, format, 1, std::to_string(k)).bytes, pages[k - 1])
            << "page " << k;
      std::vector<std::string> backwards =
          TextPages(ConvertBytes(bytes, c, format, 1, EveryPageAlone(all.pages, true)).bytes);
      std::reverse(backwards.begin(), backwards.end());
      EXPECT_EQ(backwards, pages);
    }
  }
}

struct FormatCase {
  const char* name;
  scsjob::Format format;
  scsjob::PdfEngine engine;
};

class JobsFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(JobsFormat, TheSameBytesForAnyNumberOfWorkers) {
  const std::string dir = ::testing::TempDir() + "jobs_test_" + std::to_string(getpid()) + "_" +
                          GetParam().name;
  fs::create_directories(dir);
  auto source = std::make_shared<scsjob::MemorySource>(ManyPages(150));
  auto convert = [&](int jobs) {
    scsjob::ConvertRequest r;
    r.input = source;
    r.format = GetParam().format;
    r.engine = GetParam().engine;
    r.dpi = 24;
    r.jobs = jobs;
    r.highlight = scstest::Ebcdic("AMOUNT");  // not yet translated: any bytes do
    r.output = dir + "/" + std::to_string(jobs) + "/out." + scsjob::ExtensionOf(r.format);
    fs::create_directories(dir + "/" + std::to_string(jobs));
    scsjob::WorkerPool pool(jobs > 1 ? jobs : 0);
    const scsjob::ConvertResult result = scsjob::Convert(r, &pool);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.pages, 150);
    // Everything written, file by file.
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : fs::directory_iterator(dir + "/" + std::to_string(jobs)))
      files.emplace_back(e.path().filename().string(), Slurp(e.path()));
    std::sort(files.begin(), files.end());
    return files;
  };
  const auto one = convert(1);
  EXPECT_EQ(one.size(), scsjob::OneFilePerPage(GetParam().format) ? 150u : 1u);
  EXPECT_TRUE(one == convert(4)) << "four workers";
  EXPECT_TRUE(one == convert(3)) << "three workers";
  fs::remove_all(dir);
}

// A conversion that follows a session which has scanned the input (split
// converts a document at a time so) reads that scan's page index instead of
// scanning again, and makes the bytes of one that scans itself, for every
// page or a selection, on one thread or several.
TEST(Jobs, AConversionThatFollowsAScanIsTheBytesOfOneThatScans) {
  // Counts the bytes read through it.
  class CountingSource : public scsjob::MemorySource {
   public:
    using MemorySource::MemorySource;
    int32_t ReadAt(uint64_t offset, uint32_t count, void* dest) override {
      const int32_t n = MemorySource::ReadAt(offset, count, dest);
      if (n > 0) read += static_cast<uint64_t>(n);
      return n;
    }
    std::atomic<uint64_t> read{0};
  };
  auto source = std::make_shared<CountingSource>(ManyPages(150));
  scsjob::Session scanned;
  std::string error;
  ASSERT_TRUE(scanned.Start(source, {}, &error)) << error;
  ASSERT_EQ(scanned.Scan(), 150);
  scsjob::SessionSettings following;
  scanned.LetFollow(&following);
  for (const scsjob::Format format : {scsjob::Format::kText, scsjob::Format::kPdf}) {
    for (const char* pages : {"", "3-40", "7", "149-160"}) {
      for (const int jobs : {1, 4}) {
        SCOPED_TRACE(std::string(scsjob::ExtensionOf(format)) + " pages '" + pages + "' jobs " +
                     std::to_string(jobs));
        auto convert = [&](const scsjob::SessionSettings& settings, std::string* bytes) {
          scsjob::ConvertRequest r;
          r.input = source;
          r.settings = settings;
          r.format = format;
          if (*pages != '\0') {
            EXPECT_TRUE(scsjob::PageSelection::Parse(pages, &r.pages, &error));
          }
          r.jobs = jobs;
          r.output = "out";
          r.sink = [bytes](const char* data, size_t n) { return bytes->append(data, n), true; };
          scsjob::WorkerPool pool(jobs > 1 ? jobs : 0);
          return scsjob::Convert(r, &pool);
        };
        std::string own, followed;
        source->read = 0;
        const scsjob::ConvertResult a = convert({}, &own);
        const uint64_t readScanning = source->read.exchange(0);
        const scsjob::ConvertResult b = convert(following, &followed);
        // Page 7 read (a window or two), not the file scanned again.
        if (std::string(pages) == "7") {
          EXPECT_GE(readScanning, source->size());
          EXPECT_LT(source->read.load(), source->size() / 2);
        }
        ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
        EXPECT_EQ(a.pages, b.pages);
        EXPECT_EQ(a.warnings, b.warnings);
        EXPECT_FALSE(own.empty());
        EXPECT_TRUE(own == followed);
      }
    }
  }
}

// An output that fails part way: every worker stops, nothing waits for
// ever, and the failure is the answer, on one thread or on several, while
// the scan still runs (every page) or after it (a page list, more
// stretches than are given ahead).
TEST(Jobs, AnOutputThatFailsStopsTheConversion) {
  auto source = std::make_shared<scsjob::MemorySource>(ManyPages(400));
  const FormatCase cases[] = {{"text", scsjob::Format::kText, scsjob::PdfEngine::kOwn},
                              {"pdf", scsjob::Format::kPdf, scsjob::PdfEngine::kOwn},
                              {"cairo pdf", scsjob::Format::kPdf, scsjob::PdfEngine::kCairo}};
  for (const FormatCase& c : cases) {
    for (int jobs : {1, 4}) {
      for (const char* pages : {"", "2-399"}) {
        const std::string what = std::string(c.name) + ", " + std::to_string(jobs) +
                                 " jobs, pages '" + pages + "'";
        scsjob::ConvertRequest r;
        r.input = source;
        r.format = c.format;
        r.engine = c.engine;
        r.jobs = jobs;
        r.output = "out";
        std::string why;
        if (*pages != '\0') {
          ASSERT_TRUE(scsjob::PageSelection::Parse(pages, &r.pages, &why)) << why;
        }
        size_t taken = 0;
        r.sink = [&taken](const char*, size_t n) {
          taken += n;
          return taken < 20000;
        };
        scsjob::WorkerPool pool(jobs > 1 ? jobs : 0);
        const scsjob::ConvertResult result = scsjob::Convert(r, &pool);
        EXPECT_FALSE(result.ok) << what;
        EXPECT_NE(result.error.find("out: "), std::string::npos) << what << ": " << result.error;
        EXPECT_LT(result.pages, 398) << what;
      }
    }
  }
}

// The address space this process has mapped, in bytes.
uint64_t MappedBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// A pool whose threads cannot all start, for want of address space for
// their stacks: the first or a later one. Those started are stopped again
// and the pool says so with an exception, where a joinable thread left
// behind used to end the process.
TEST(Jobs, APoolWhoseThreadsCannotStartThrowsAndStopsThoseStarted) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime maps memory of its own, which such a limit refuses";
#endif
  struct rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
  for (const uint64_t room : {uint64_t{0}, uint64_t{20} << 20}) {
    std::string what = "no exception";
    {
      // Nothing else allocates while the limit holds.
      struct rlimit tight = before;
      tight.rlim_cur = MappedBytes() + room;
      ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
      try {
        scsjob::WorkerPool pool(16);
      } catch (const std::system_error& e) {
        setrlimit(RLIMIT_AS, &before);
        what = e.what();
      }
      setrlimit(RLIMIT_AS, &before);
    }
    EXPECT_THAT(what, ::testing::StartsWith("cannot start 16 worker threads: ")) << room;
  }
  // Threads start again once there is room.
  scsjob::WorkerPool pool(4);
  EXPECT_EQ(pool.threads(), 4);
  EXPECT_EQ(pool.Submit([] { return 7; }).get(), 7);
}

// PNG pages of many cairo fonts on many workers. cairo's glyph caches serve
// all its fonts, and workers that drew at once without LockCairoGlyphs
// waited for each other for ever, or aborted cairo (a font let go while
// another thread drew with it). The bytes are one worker's.
TEST(Jobs, PngOfManyFontsOnManyWorkersIsTheBytesOfOne) {
  const std::string dir = ::testing::TempDir() + "jobs_test_fonts_" + std::to_string(getpid());
  constexpr int kGenerated = 60;
  auto source = std::make_shared<scsjob::MemorySource>(ManyFonts(kGenerated));
  for (const scsjob::Reading& reading : kManyFontsReadings) {
    SCOPED_TRACE("code page " + std::to_string(reading.codePage));
    auto convert = [&](int jobs) {
      const std::string out = dir + "/" + std::to_string(jobs);
      fs::remove_all(out);
      fs::create_directories(out);
      scsjob::ConvertRequest r;
      r.input = source;
      r.settings.reading = reading;
      r.format = scsjob::Format::kPng;
      r.dpi = 48;
      r.jobs = jobs;
      r.output = out + "/page.png";
      scsjob::WorkerPool pool(jobs > 1 ? jobs : 0);
      const scsjob::ConvertResult result = scsjob::Convert(r, &pool);
      EXPECT_TRUE(result.ok) << jobs << " jobs: " << result.error;
      EXPECT_GT(result.pages, kGenerated) << jobs << " jobs";
      return FilesIn(out);
    };
    const auto one = convert(1);
    std::set<std::string> images;
    for (const auto& [name, png] : one) images.insert(png);
    EXPECT_GE(images.size(), static_cast<size_t>(kGenerated)) << "pages drawn alike";
    for (int jobs : {15, 8}) EXPECT_TRUE(one == convert(jobs)) << jobs << " workers";
  }
  fs::remove_all(dir);
}

// The PNG writer on many threads at once, each with a writer of its own, as
// the server draws pages for its clients and more threads than a conversion
// uses, at two resolutions (cairo makes a font for each size it draws), and
// beside them cairo's PDF, whose surface reads its fonts' glyphs again as it
// emits pages and subsets: every page is the bytes one thread alone makes
// of it, and so is the PDF.
TEST(Jobs, CairoPagesDrawnOnManyThreadsAtOnceAreTheBytesOfOne) {
  auto source = std::make_shared<scsjob::MemorySource>(ManyFonts(16));
  std::vector<rdx::Page> pages;  // of every reading
  for (const scsjob::Reading& reading : kManyFontsReadings) {
    scsjob::SessionSettings settings;
    settings.reading = reading;
    scsjob::Session session;
    std::string error;
    ASSERT_TRUE(session.Start(source, settings, &error)) << error;
    session.ConvertAll([&pages](const rdx::Page& p, int32_t n) {
      pages.push_back(p);
      return n < 1000;
    });
  }
  ASSERT_GT(pages.size(), 2u * 16);
  // Each page's PNG by a writer of the calling thread, the pages from
  // `first` on; the error, if any, as page 0.
  using Images = std::map<int, std::string>;
  auto draw = [&pages](int dpi, size_t first, Images* images) {
    auto writer = scsrender::MakePngWriter(
        [images](int number) -> scsrender::ByteSink {
          return [images, number](const char* data, size_t n) {
            (*images)[number].append(data, n);
            return true;
          };
        },
        dpi);
    for (size_t k = 0; k < pages.size(); ++k) {
      const size_t p = (first + k) % pages.size();
      if (!writer->AddPage(pages[p], static_cast<int>(p) + 1)) {
        (*images)[0] = writer->error();
        return;
      }
    }
  };
  constexpr int kDpi[] = {48, 60};
  Images alone[std::size(kDpi)];
  for (size_t d = 0; d < std::size(kDpi); ++d) {
    draw(kDpi[d], 0, &alone[d]);
    ASSERT_EQ(alone[d].count(0), 0u) << alone[d][0];
    ASSERT_EQ(alone[d].size(), pages.size());
  }
  // The whole PDF, or why not.
  auto pdf = [&pages] {
    std::string bytes;
    auto writer = scsrender::MakeCairoPdfWriter([&bytes](const char* data, size_t n) {
      bytes.append(data, n);
      return true;
    });
    for (const rdx::Page& page : pages)
      if (!writer->AddPage(page)) return writer->error();
    return writer->Finish() ? bytes : writer->error();
  };
  const std::string pdfAlone = pdf();
  ASSERT_EQ(pdfAlone.rfind("%PDF-", 0), 0u) << pdfAlone;
  constexpr int kThreads = 12;
  std::vector<Images> each(kThreads);
  std::string pdfBeside;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(draw, kDpi[t % std::size(kDpi)], t * pages.size() / kThreads, &each[t]);
  threads.emplace_back([&] { pdfBeside = pdf(); });
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(pdfBeside == pdfAlone) << "cairo's PDF";
  for (int t = 0; t < kThreads; ++t)
    EXPECT_TRUE(each[t] == alone[t % std::size(kDpi)]) << "thread " << t;
}

// A PNG conversion that fails part way leaves no file behind, neither the
// pages written before the failure nor their hidden temporary files, on one
// worker or on many.
TEST(Jobs, APngConversionThatFailsLeavesNoFile) {
  // Thirty pages of an inch square, then pages too large at 400 dpi.
  std::string tooLarge = Hex("2B D2 06 40 05A0 05A0"   // SPPS 1440 x 1440
                             "2B D2 06 11 0090 0510"   // SHM 144 1296
                             "2B D2 06 49 0120 0510"   // SVM 288 1296
                             "0D");
  for (int k = 1; k <= 40; ++k) {
    if (k == 31) tooLarge += Hex("2B D2 06 40 7D00 7D00");  // SPPS 32000 x 32000
    tooLarge += scstest::Ebcdic("PAGE " + std::to_string(k)) + Hex("15 0C");
  }
  struct Case {
    const char* name;
    std::string bytes;
    int dpi;
    bool singleFile;
    int64_t written;                 // pages written before the failure
    std::vector<std::string> error;  // what the error says
  };
  const Case cases[] = {
      {"a page too large for the resolution", tooLarge, 400, false, 30,
       {"page.png: PNG: the page is too large at 400 dpi", "(page 31)"}},
      {"several pages into a single file", ManyPages(40), 24, true, 1,
       {"page.png: --single-file takes a single page"}},
  };
  for (const Case& c : cases) {
    for (int jobs : {1, 15}) {
      const std::string what = std::string(c.name) + ", " + std::to_string(jobs) + " jobs";
      const std::string dir = ::testing::TempDir() + "jobs_test_failing_" +
                              std::to_string(getpid()) + "_" + std::to_string(jobs);
      fs::create_directories(dir);
      scsjob::ConvertRequest r;
      r.input = std::make_shared<scsjob::MemorySource>(c.bytes);
      r.format = scsjob::Format::kPng;
      r.dpi = c.dpi;
      r.jobs = jobs;
      r.singleFile = c.singleFile;
      r.output = dir + "/page.png";
      scsjob::WorkerPool pool(jobs > 1 ? jobs : 0);
      const scsjob::ConvertResult result = scsjob::Convert(r, &pool);
      EXPECT_FALSE(result.ok) << what;
      EXPECT_EQ(result.pages, c.written) << what;
      for (const std::string& part : c.error)
        EXPECT_THAT(result.error, ::testing::HasSubstr(part)) << what;
      std::vector<std::string> left;
      for (const auto& [name, bytes] : FilesIn(dir)) left.push_back(name);
      EXPECT_EQ(left, std::vector<std::string>{}) << what;
      fs::remove_all(dir);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, JobsFormat,
    ::testing::Values(FormatCase{"Text", scsjob::Format::kText, scsjob::PdfEngine::kOwn},
                      FormatCase{"Pdf", scsjob::Format::kPdf, scsjob::PdfEngine::kOwn},
                      FormatCase{"CairoPdf", scsjob::Format::kPdf, scsjob::PdfEngine::kCairo},
                      FormatCase{"Png", scsjob::Format::kPng, scsjob::PdfEngine::kOwn},
                      FormatCase{"Svg", scsjob::Format::kSvg, scsjob::PdfEngine::kOwn}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
