// Pages made on several threads: a worker reaches its first page by a jump,
// so a page reached by a jump must come out as it does when a conversion
// runs into it, and the output must be the same bytes for any number of
// workers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/test_files.h"
#include "viewer/job/convert.h"
#include "viewer/job/find.h"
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
