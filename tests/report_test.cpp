// Whole sample documents end to end: the report with margins, tab stops,
// emphasis, underscores and a ruled table, and one line in each script the
// code pages cover.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/harness.h"
#include "viewer/render/render.h"

namespace {

using ::testing::ElementsAre;

std::string Sample(const std::string& name) {
  std::ifstream in(std::string(SAMPLES_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const rdx::TextRun* RunWith(const rdx::Page& page, const std::string& bytes) {
  for (const rdx::Item& item : page.items)
    if (const auto* run = std::get_if<rdx::TextRun>(&item); run && page.Bytes(*run) == bytes) return run;
  return nullptr;
}

std::vector<rdx::Rect> Rects(const rdx::Page& page) {
  std::vector<rdx::Rect> rects;
  for (const rdx::Item& item : page.items)
    if (const auto* r = std::get_if<rdx::Rect>(&item)) rects.push_back(*r);
  return rects;
}

TEST(SampleReport, EveryLineAndRuleAtItsPlace) {
  scstest::Harness h(Sample("report.scs"), scstest::Options{.journal = false, .log = false});
  h.ConvertAll();
  const rdx::PageModel& model = h.doc().model();
  ASSERT_EQ(model.pages.size(), 3u);
  const rdx::Page& page = model.pages[1];
  EXPECT_EQ(page.width, 12240);
  EXPECT_EQ(page.depth, 15840);

  // The heading: emphasized (slot 10), at the top and left margins of the
  // letter defaults, underscored 120 / 7 below its baseline.
  const rdx::TextRun* heading = RunWith(page, "QUARTERLY OPERATIONS REPORT");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->b, 1584);
  EXPECT_EQ(heading->i, 2160);
  EXPECT_EQ(heading->slot, 10);
  const std::vector<rdx::Rect> rects = Rects(page);
  ASSERT_FALSE(rects.empty());
  EXPECT_EQ(rects[0].b, 1584 + 17);
  EXPECT_EQ(rects[0].i, 2160);
  EXPECT_EQ(rects[0].width, 27 * 144);
  EXPECT_EQ(rects[0].height, 2);

  // The table: columns on the tab stops 20, 32 and 46 from the left margin;
  // its rows half a line further apart than the text around them (360).
  const rdx::TextRun* units = RunWith(page, "Units");
  const rdx::TextRun* north = RunWith(page, " North");
  ASSERT_NE(units, nullptr);
  ASSERT_NE(north, nullptr);
  EXPECT_EQ(units->i, 2160 + 20 * 144);
  EXPECT_EQ(north->b, units->b + 360);
  // A rule across the table (from half a column in) above every row,
  // 270 above its baseline, and one below the last; the vertical lines of
  // a row run from its rule to the next.
  std::vector<int32_t> across;
  std::vector<int32_t> downAt;
  const int32_t top = units->b - 270;
  for (const rdx::Rect& r : rects) {
    if (r.width == 8640 - 72 && r.height == 2) across.push_back(r.b);
    if (r.width == 2 && r.height == 360 && r.b == top) downAt.push_back(r.i - 2160);
  }
  EXPECT_THAT(across, ElementsAre(top, top + 360, top + 720, top + 1080, top + 1440, top + 1800));
  std::sort(downAt.begin(), downAt.end());
  EXPECT_THAT(downAt, ElementsAre(72, 20 * 144 - 72, 32 * 144 - 72, 46 * 144 - 72, 8640));
  // No rule strikes through text: none lies between a row's capitals (about
  // 180 above its baseline at 12 points) and its descenders (50 below).
  for (const rdx::Item& item : page.items) {
    const auto* run = std::get_if<rdx::TextRun>(&item);
    if (run == nullptr) continue;
    for (int32_t rule : across)
      EXPECT_FALSE(rule > run->b - 180 && rule < run->b + 50)
          << "rule at " << rule << " through '" << page.Bytes(*run) << "' at " << run->b;
  }
}

std::string CollapseBlanks(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\f') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

struct ScriptCase {
  const char* file;
  const char* options;
  const char* text;  // UTF-8, blanks collapsed
  const char* word;  // found by scsview find
};

const ScriptCase kScripts[] = {
    {"japanese", "--country 81 --codepage 930", "売上報告 東京 ｶﾀｶﾅ 2026", "東京"},
    {"korean", "--country 82 --codepage 833", "매출 보고서 서울 2026", "서울"},
    {"chinese", "--country 86 --codepage 836", "销售报告 北京 2026", "北京"},
    {"taiwanese", "--country 88 --codepage 37", "銷售報告 台北 2026", "台北"},
    {"greek", "--codepage 875", "Αναφορά πωλήσεων Αθήνα 2026", "πωλήσεων"},
    {"hebrew", "--codepage 424", "דוח מכירות ירושלים 2026", "ירושלים"},
    {"hebrew", "--country 72 --codepage 0", "דוח מכירות ירושלים 2026", "מכירות"},
    {"arabic", "--codepage 420", "تقرير المبيعات القاهرة 2026", "القاهرة"},
};

// Runs scsview and answers its standard output; the exit status goes to *status.
std::string Scsview(const std::string& args, int* status) {
  std::FILE* pipe = popen((std::string("'") + SCSVIEW_PATH + "' " + args).c_str(), "r");
  std::string out;
  if (pipe == nullptr) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  *status = pclose(pipe);
  return out;
}

std::string ScriptFile(const ScriptCase& c) {
  return std::string("'") + SAMPLES_DIR + "/scripts/" + c.file + ".scs' ";
}

TEST(SampleScripts, EachConvertsToItsText) {
  for (const ScriptCase& c : kScripts) {
    int status = -1;
    const std::string out =
        Scsview("convert " + ScriptFile(c) + c.options + " --format text -o -", &status);
    EXPECT_EQ(status, 0) << c.file;
    EXPECT_EQ(CollapseBlanks(out), c.text) << c.file << " " << c.options;
  }
}

TEST(SampleScripts, EachFindsAWordOfItsLine) {
  for (const ScriptCase& c : kScripts) {
    int status = -1;
    const std::string out =
        Scsview("find " + ScriptFile(c) + "'" + c.word + "' " + c.options, &status);
    EXPECT_EQ(status, 0) << c.file;
    EXPECT_EQ(CollapseBlanks(out), std::string("page 1: ") + c.text) << c.file;
  }
}

}  // namespace
