// Pages made on several threads: a worker reaches its first page by a jump,
// so a page reached by a jump must come out as it does when a conversion
// runs into it, and the output must be the same bytes for any number of
// workers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/test_files.h"
#include "viewer/job/convert.h"
#include "viewer/job/session.h"

// fontconfig keeps what it loads for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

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

TEST(Jobs, APageReachedByAJumpIsThePageRunIntoAsWell) {
  for (const Input& in : Inputs()) {
    SCOPED_TRACE(in.name + " cp " + std::to_string(in.codePage));
    auto source = std::make_shared<scsjob::MemorySource>(in.bytes);
    scsjob::SessionSettings settings;
    settings.codePage = in.codePage;
    settings.country = in.country;
    std::string error;
    // In order, each page as its conversion call ends it.
    scsjob::Session sequential;
    ASSERT_TRUE(sequential.Start(source, settings, &error)) << error;
    sequential.filter->SetSearchText("E", 0);
    std::vector<std::string> pages;
    for (int calls = 0; !sequential.Ended() && calls < 1000; ++calls) {
      sequential.ConvertCall();
      for (const rdx::Page& p : sequential.doc.TakeModel().pages) pages.push_back(Describe(p));
    }
    // Every page by a jump, in an order of their own: by the session that
    // scanned (which --pages uses), and by one that follows it, as a worker
    // does.
    scsjob::Session scanning;
    ASSERT_TRUE(scanning.Start(source, settings, &error)) << error;
    scanning.filter->SetSearchText("E", 0);
    const int32_t indexed = scanning.Scan();
    scsjob::SessionSettings follower = settings;
    scanning.LetFollow(&follower);
    scsjob::Session following;
    ASSERT_TRUE(following.Start(source, follower, &error)) << error;
    following.filter->SetSearchText("E", 0);
    const int32_t n = std::min<int32_t>(indexed, static_cast<int32_t>(pages.size()));
    for (scsjob::Session* jumping : {&scanning, &following}) {
      for (int32_t k = 0; k < n; ++k) {
        const int32_t p = (k * 7 + n - 1) % n;  // not in order, the last first
        jumping->doc.TakeModel();
        jumping->JumpTo(p);
        jumping->ConvertCall();
        const rdx::PageModel model = jumping->doc.TakeModel();
        ASSERT_FALSE(model.pages.empty()) << "page " << p;
        EXPECT_EQ(Describe(model.pages.front()), pages[p]) << "page " << p;
      }
    }
  }
}

// Streams whose pages begin with something the page before left open (a
// grid line, a raised baseline, an underscore, half a double-byte pair, an
// unsettled pitch), kept in fuzz/regressions, each read as it shows. The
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
};

struct Converted {
  std::string bytes;
  int64_t pages = 0;
};

Converted ConvertBytes(const std::string& bytes, const OpenAtPageStart& c, scsjob::Format format,
                       int jobs, const std::string& pages) {
  scsjob::ConvertRequest r;
  r.input = std::make_shared<scsjob::MemorySource>(bytes);
  r.settings.codePage = c.codePage;
  r.settings.country = c.country;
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

INSTANTIATE_TEST_SUITE_P(
    Formats, JobsFormat,
    ::testing::Values(FormatCase{"Text", scsjob::Format::kText, scsjob::PdfEngine::kOwn},
                      FormatCase{"Pdf", scsjob::Format::kPdf, scsjob::PdfEngine::kOwn},
                      FormatCase{"CairoPdf", scsjob::Format::kPdf, scsjob::PdfEngine::kCairo},
                      FormatCase{"Png", scsjob::Format::kPng, scsjob::PdfEngine::kOwn},
                      FormatCase{"Svg", scsjob::Format::kSvg, scsjob::PdfEngine::kOwn}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
