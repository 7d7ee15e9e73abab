// The server's JSON API, through httplib's client, against a server in this
// process on a free loopback port: the file list, info, a page in each
// format with and without hits marked, search both ways, exports of page
// ranges, and every kind of bad request answered with its status and a JSON
// error while the server keeps serving.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/generator/report_generator.h"
#include "tests/serve_support.h"
#include "tests/test_files.h"
#include "viewer/docbuilder/codepages.h"
#include "viewer/job/formats.h"
#include "viewer/render/font_cache.h"
#include "viewer/render/render.h"
#include "viewer/serve/font_registry.h"

// fontconfig leaks a little of the configuration it parses on first use
// (inside FcInitLoadConfigAndFonts); not ours to fix, so LeakSanitizer
// builds do not count it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

namespace fs = std::filesystem;
using scstest::RunningServer;

const std::string kSamples = SAMPLES_DIR;
const std::string kReport = kSamples + "/report.scs";
constexpr int32_t kBigPages = 3000;

// The files served, by their index in the list.
enum File { kReportFile, kChanging, kVanishing, kJapanese, kBig, kVanishedUnopened, kHebrew };

// A folder of its own for the files the tests change, and a generated file
// large enough that its scan is still running when the first page is asked.
struct Files {
  std::string dir;
  std::vector<std::string> paths;
  Files() {
    std::string pattern = (fs::temp_directory_path() / "serve_api_test_XXXXXX").string();
    dir = mkdtemp(pattern.data());
    auto copy = [&](const std::string& name) {
      fs::copy_file(kReport, dir + "/" + name);
      return dir + "/" + name;
    };
    const std::string big = dir + "/big.scs";
    std::ofstream out(big, std::ios::binary);
    scsgen::Target target;
    target.pages = kBigPages;
    scsgen::Generate(target, [&out](const uint8_t* data, size_t n) {
      out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
      return bool(out);
    });
    out.close();
    paths = {kReport, copy("changing.scs"), copy("vanishing.scs"),
             kSamples + "/scripts/japanese.scs", big, copy("vanished-unopened.scs"),
             kSamples + "/scripts/hebrew.scs"};
  }
  ~Files() { fs::remove_all(dir); }
};

scsserve::ServerOptions Options() {
  scsserve::ServerOptions o;
  o.jobs = 4;
  o.creator = "scsview test";
  return o;
}

class ServeApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new Files;
    server_ = new RunningServer(files_->paths, Options());
  }
  static void TearDownTestSuite() {
    delete server_;
    delete files_;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->bound()) << server_->error();
    client_ = server_->Client();
  }

  httplib::Result Get(const std::string& target, const httplib::Headers& headers = {}) {
    return client_->Get(target.c_str(), headers);
  }
  // The answer's body after checking its status.
  std::string Body(const std::string& target, int status = 200) {
    httplib::Result r = Get(target);
    if (!r) return "no answer: " + httplib::to_string(r.error());
    EXPECT_EQ(r->status, status) << target << ": " << r->body;
    return r->body;
  }
  // The same, asked again while the scan has yet to reach what it asks for.
  std::string BodyAfterScan(const std::string& target, int status = 200) {
    httplib::Result r = scstest::GetAfterScan(*client_, target);
    if (!r) return "no answer: " + httplib::to_string(r.error());
    EXPECT_EQ(r->status, status) << target << ": " << r->body;
    return r->body;
  }
  // Waits, a bounded time, for the file's scan to end; its info then.
  std::string InfoWhenComplete(int file) {
    std::string info;
    for (int k = 0; k < 600; ++k) {
      info = Body("/api/info?file=" + std::to_string(file));
      if (info.find("\"complete\":true") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return info;
  }

  static Files* files_;
  static RunningServer* server_;
  std::unique_ptr<httplib::Client> client_;
};

Files* ServeApi::files_ = nullptr;
RunningServer* ServeApi::server_ = nullptr;

TEST_F(ServeApi, ListsTheFilesByIndexNameSizeAndVersion) {
  const std::string body = Body("/api/files");
  const std::string report = "{\"file\":0,\"name\":\"report.scs\",\"size\":" +
                             std::to_string(fs::file_size(kReport)) + ",\"version\":\"";
  const size_t at = body.find(report);
  ASSERT_NE(at, std::string::npos) << body;
  // The version a page asks with is the file's own: answered as without it.
  const std::string version = body.substr(at + report.size(), 16);
  EXPECT_EQ(version.find_first_not_of("0123456789abcdef"), std::string::npos) << version;
  EXPECT_EQ(Body("/api/page?file=0&n=2&format=text&v=" + version),
            scstest::PageTextOf(kReport, 2));
  EXPECT_NE(body.find("{\"file\":3,\"name\":\"japanese.scs\""), std::string::npos) << body;
  EXPECT_EQ(body.find(files_->dir), std::string::npos) << "no path is shown: " << body;
}

TEST_F(ServeApi, InfoTellsPagesSizeAndReading) {
  EXPECT_EQ(
      InfoWhenComplete(kReportFile),
      "{\"file\":0,\"name\":\"report.scs\",\"size\":" + std::to_string(fs::file_size(kReport)) +
          ",\"pages\":3,\"complete\":true,\"scanned\":1,\"width\":12240,\"depth\":15840,"
          "\"codePage\":37,\"country\":1,\"textOrder\":\"visual\",\"codePageReason\":\"given\","
          "\"codePageWhy\":\"37 (given)\",\"codePages\":[37,875],\"doubleByte\":false}\n");
}

// A file read under a country without double-byte text: its info counts the
// runs left out (as `scsview info` does) and names the code pages that show
// them; read in one of those, or under a double-byte country, it says none.
TEST_F(ServeApi, InfoCountsTheDoubleByteRunsACountryLeavesOut) {
  const std::string info = InfoWhenComplete(kJapanese);
  EXPECT_NE(info.find("\"doubleByteLeftOut\":2,\"doubleByteCodePages\":[930,933,935,937]"),
            std::string::npos)
      << info;
  for (const char* reading : {"&codepage=930", "&codepage=37&country=81"}) {
    const std::string shown = Body(std::string("/api/info?file=3") + reading);
    EXPECT_EQ(shown.find("doubleByteLeftOut"), std::string::npos) << reading << ": " << shown;
    EXPECT_EQ(shown.find("doubleByteCounting"), std::string::npos) << reading << ": " << shown;
  }
}

// UTF-8 as a URL's query value.
std::string Query(const std::string& utf8) {
  std::string out;
  for (unsigned char c : utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// textOrder=logical reads right-to-left text as stored for a display: the
// page's text is the same, its SVG lets the browser order the line, and a
// word is found only as typed. Stored as printed (the default), the line
// stands as stored and the word shown read from the right is found too.
TEST_F(ServeApi, TextOrderOfTheRequestReadsRightToLeftTextSo) {
  const std::string file = "/api/%s?file=" + std::to_string(kHebrew) + "&codepage=424";
  auto url = [&file](const char* what, const std::string& more) {
    std::string u = file;
    u.replace(u.find("%s"), 2, what);
    return u + more;
  };
  EXPECT_NE(Body(url("info", "&textOrder=logical")).find("\"textOrder\":\"logical\""),
            std::string::npos);
  EXPECT_NE(Body(url("info", "")).find("\"textOrder\":\"visual\""), std::string::npos);
  const std::string line = "\u05d3\u05d5\u05d7 \u05de\u05db\u05d9\u05e8\u05d5\u05ea "
                           "\u05d9\u05e8\u05d5\u05e9\u05dc\u05d9\u05dd 2026";
  for (const char* order : {"", "&textOrder=visual", "&textOrder=logical"})
    EXPECT_NE(Body(url("page", "&n=1&format=text") + order).find(line), std::string::npos) << order;
  const std::string visual = Body(url("page", "&n=1&format=svg"));
  const std::string logical = Body(url("page", "&n=1&format=svg&textOrder=logical"));
  EXPECT_NE(visual.find("direction=\"ltr\" unicode-bidi=\"bidi-override\""), std::string::npos);
  EXPECT_EQ(visual.find("direction=\"rtl\""), std::string::npos);
  EXPECT_NE(logical.find("direction=\"rtl\" unicode-bidi=\"isolate\""), std::string::npos);
  // Jerusalem as the visual line shows it, read from the right.
  const std::string shown = Query("\u05dd\u05d9\u05dc\u05e9\u05d5\u05e8\u05d9");
  EXPECT_EQ(Body(url("find", "&text=" + shown)), "{\"found\":true,\"page\":1}\n");
  EXPECT_EQ(Body(url("find", "&text=" + shown + "&textOrder=logical")), "{\"found\":false}\n");
  EXPECT_EQ(Body(url("find", "&text=" + Query("\u05d9\u05e8\u05d5\u05e9\u05dc\u05d9\u05dd") +
                                 "&textOrder=logical")),
            "{\"found\":true,\"page\":1}\n");
}

// Served without a code page, each file is read in its own, and its
// country follows; a request that names one still wins.
TEST(ServeDetected, EachFileInItsOwnCodePage) {
  scsserve::ServerOptions options = Options();
  options.detectCodePage = true;
  RunningServer server({kReport, kSamples + "/invoice-ja.scs"}, options);
  ASSERT_TRUE(server.bound()) << server.error();
  auto client = server.Client();
  auto body = [&](const std::string& target) {
    httplib::Result r = client->Get(target.c_str());
    return r ? r->body : "no answer: " + httplib::to_string(r.error());
  };
  const std::string japanese = body("/api/info?file=1");
  EXPECT_NE(japanese.find("\"codePage\":939,\"country\":81,\"textOrder\":\"visual\","
                          "\"codePageReason\":\"statistics\","
                          "\"codePageWhy\":\"939 (detected from the text: double-byte codes"),
            std::string::npos)
      << japanese;
  const std::string text = body("/api/page?file=1&n=1&format=text");
  EXPECT_NE(text.find("\u8acb\u6c42\u66f8"), std::string::npos) << text;
  const std::string report = body("/api/info?file=0");
  EXPECT_NE(report.find("\"codePage\":37,\"country\":1,\"textOrder\":\"visual\","
                        "\"codePageReason\":\"default\""),
            std::string::npos)
      << report;
  const std::string given = body("/api/info?file=1&codepage=37");
  EXPECT_NE(given.find("\"codePage\":37,\"country\":1,\"textOrder\":\"visual\","
                       "\"codePageReason\":\"given\""),
            std::string::npos)
      << given;
}

// A code page given alone brings the country it implies, as on the command line.
// The code pages the viewer offers are those the command lists, in its
// order, and each one offered is one a request may read a file in.
TEST_F(ServeApi, ListsTheCodePagesACommandLineWouldTake) {
  httplib::Result r = Get("/api/codepages");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  const std::string& body = r->body;
  size_t at = 0, listed = 0;
  for (const rdx::CodePageInfo& cp : rdx::CodePageCatalogue()) {
    const std::string entry = "{\"number\":" + std::to_string(cp.number) + ",";
    const size_t found = body.find(entry, at);
    ASSERT_NE(found, std::string::npos) << cp.number << " missing or out of order: " << body;
    at = found + entry.size();
    ++listed;
  }
  EXPECT_GT(listed, 10u);
  EXPECT_NE(body.find("{\"number\":930,\"script\":\"Japanese Katakana\",\"mixed\":true,"
                      "\"doubleByte\":false,\"country\":81}"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("{\"number\":37,\"script\":\"Latin-1\",\"mixed\":false,\"doubleByte\":false,"
                      "\"country\":"),
            std::string::npos)
      << body;
  EXPECT_EQ(body.find("{\"number\":1,"), std::string::npos) << body;
  for (const char* asked : {"37", "500", "930"}) {
    httplib::Result info = Get(std::string("/api/info?file=0&codepage=") + asked);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->status, 200) << asked << ": " << info->body;
  }
  httplib::Result unknown = Get("/api/info?file=0&codepage=1");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400) << unknown->body;
}

TEST_F(ServeApi, ACodePageOfTheRequestReadsTheFileInIt) {
  const std::string info = InfoWhenComplete(kJapanese);
  EXPECT_NE(info.find("\"codePage\":37,\"country\":1"), std::string::npos) << info;
  std::string japanese;
  for (int k = 0; k < 600; ++k) {
    japanese = Body("/api/info?file=3&codepage=930");
    if (japanese.find("\"complete\":true") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(japanese.find("\"codePage\":930,\"country\":81"), std::string::npos) << japanese;
  EXPECT_NE(japanese.find("\"doubleByte\":true"), std::string::npos) << japanese;
  const std::string text = Body("/api/page?file=3&n=1&format=text&codepage=930");
  EXPECT_NE(text.find("東京"), std::string::npos) << text;
  EXPECT_EQ(text, scstest::PageTextOf(files_->paths[kJapanese], 1, 930, 81));
}

TEST_F(ServeApi, APageAsTextIsThePageTheViewerCoreMakes) {
  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(Body("/api/page?file=0&n=" + std::to_string(n) + "&format=text"),
              scstest::PageTextOf(kReport, n))
        << "page " << n;
}

TEST_F(ServeApi, APageAsSvgHasItsTextAndLinksFontsServedHere) {
  httplib::Result r = Get("/api/page?file=0&n=1&format=svg");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/svg+xml");
  const std::string& svg = r->body;
  EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
  EXPECT_NE(svg.find("QUARTERLY OPERATIONS REPORT"), std::string::npos);
  EXPECT_EQ(svg.find("class=\"hit\""), std::string::npos) << "no search, no hit";
  EXPECT_EQ(svg.find("base64"), std::string::npos) << "fonts are linked, not embedded";
  // Every font the page links answers with a font file.
  size_t at = 0, fonts = 0;
  while ((at = svg.find("url(\"/font/", at)) != std::string::npos) {
    const size_t end = svg.find('"', at + 5);
    const std::string url = svg.substr(at + 5, end - at - 5);
    httplib::Result font = Get(url);
    ASSERT_TRUE(font) << url;
    EXPECT_EQ(font->status, 200) << url;
    EXPECT_EQ(font->get_header_value("Content-Type"), "font/ttf") << url;
    EXPECT_EQ(font->body.substr(0, 4), std::string("\0\1\0\0", 4)) << url << " is a TrueType font";
    at = end;
    ++fonts;
  }
  EXPECT_GE(fonts, 1u);
}

// The faces of the font looks are served whole at the URL a page links,
// OCR B's CFF outlines as an OpenType font.
TEST(ServeFonts, TheFacesOfTheLooksAreServedWithTheirType) {
  struct Case {
    scsrender::Family family;
    const char* url;
    const char* type;
    std::string magic;
  };
  const Case cases[] = {
      {scsrender::Family::kSerifMono, "/font/scs-FreeMono", "font/ttf", std::string("\0\1\0\0", 4)},
      {scsrender::Family::kSerifMonoSlant, "/font/scs-FreeMonoOblique", "font/ttf",
       std::string("\0\1\0\0", 4)},
      {scsrender::Family::kSansMonoSlant, "/font/scs-DejaVuSansMono-Oblique", "font/ttf",
       std::string("\0\1\0\0", 4)},
      {scsrender::Family::kOcrB, "/font/scs-OCRB", "font/otf", "OTTO"},
  };
  scsserve::FontRegistry registry;
  for (const Case& c : cases) {
    const scsrender::Face* face = scsrender::FontCache::Instance().Get(c.family, false);
    ASSERT_NE(face, nullptr) << c.url;
    EXPECT_EQ(registry.UrlOf(*face), c.url);
    scsserve::FontRegistry::Font font;
    ASSERT_TRUE(registry.Find(std::string(c.url).substr(6), &font)) << c.url;
    EXPECT_STREQ(font.mimeType, c.type) << c.url;
    std::ifstream file(face->file, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(font.bytes) << c.url;
    EXPECT_EQ(*font.bytes, whole) << c.url;
    EXPECT_EQ(font.bytes->substr(0, 4), c.magic) << c.url;
  }
}

TEST_F(ServeApi, APageAsPngIsAnImageAtTheResolutionAsked) {
  struct Case {
    const char* query;
    uint32_t width, height;  // 8.5 x 11 in
  } cases[] = {{"", 816, 1056}, {"&dpi=24", 204, 264}, {"&dpi=150", 1275, 1650}};
  for (const Case& c : cases) {
    httplib::Result r = Get(std::string("/api/page?file=0&n=2&format=png") + c.query);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << c.query;
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
    const std::string& png = r->body;
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    auto be32 = [&](size_t k) {
      return uint32_t(uint8_t(png[k])) << 24 | uint32_t(uint8_t(png[k + 1])) << 16 |
             uint32_t(uint8_t(png[k + 2])) << 8 | uint32_t(uint8_t(png[k + 3]));
    };
    EXPECT_EQ(be32(16), c.width) << c.query;
    EXPECT_EQ(be32(20), c.height) << c.query;
  }
}

// The hit is marked on the page that holds it, as the filter's highlights
// make it, and matches case only when asked to.
TEST_F(ServeApi, APageWithSearchTextHasItsHitsMarked) {
  struct Case {
    const char* name;
    const char* query;
    bool hit;
  } cases[] = {
      {"on its page", "n=3&find=PAY3007", true},
      {"not on another", "n=2&find=PAY3007", false},
      {"any case", "n=3&find=pay3007", true},
      {"case asked, not matching", "n=3&find=pay3007&case=1", false},
      {"case asked, matching", "n=3&find=PAY3007&case=1", true},
      // Asked without it after all those: unmarked.
      {"none asked after all those", "n=3", false},
  };
  for (const Case& c : cases) {
    const std::string svg = Body(std::string("/api/page?file=0&format=svg&") + c.query);
    EXPECT_EQ(svg.find("<rect class=\"hit\"") != std::string::npos, c.hit) << c.name;
  }
  // And the page without the text is as it was.
  EXPECT_EQ(Body("/api/page?file=0&n=2&format=svg&find=PAY3007"),
            Body("/api/page?file=0&n=2&format=svg"));
}

// A session that made a marked page or searched is lent again without the
// mark: an export, which sets none of its own, shows none.
TEST_F(ServeApi, AnExportAfterMarkedPagesAndSearchesIsNotMarked) {
  const std::string before = Body("/api/export?file=0&format=pdf&pages=3");
  ASSERT_EQ(before.rfind("%PDF-", 0), 0u) << before;
  for (const char* marking : {"/api/page?file=0&n=3&format=svg&find=PAY3007",
                              "/api/page?file=0&n=3&format=text&find=PAY3007",
                              "/api/find?file=0&text=PAY3007&from=1"})
    ASSERT_EQ(Get(marking)->status, 200) << marking;
  EXPECT_EQ(Body("/api/export?file=0&format=pdf&pages=3"), before);
}

// The hits counted page by page are the marks the pages draw: for each page
// listed, as many as its SVG has; none for a page not listed; through the
// last page, where the count ends.
TEST_F(ServeApi, HitsCountTheMarksOfEachPage) {
  InfoWhenComplete(kReportFile);
  struct Case {
    const char* name;
    const char* query;
    const char* answer;
  } cases[] = {
      {"every page, any case", "text=page&from=1",
       "{\"hits\":[[1,2],[2,2],[3,2]],\"through\":3,\"end\":true}"},
      {"from a page on", "text=page&from=2", "{\"hits\":[[2,2],[3,2]],\"through\":3,\"end\":true}"},
      {"one page only", "text=PAY2007&from=1", "{\"hits\":[[2,1]],\"through\":3,\"end\":true}"},
      {"case asked, matching", "text=Page&case=1&from=1",
       "{\"hits\":[[1,1],[2,1],[3,1]],\"through\":3,\"end\":true}"},
      {"case asked, none", "text=PAGE&case=1&from=1", "{\"hits\":[],\"through\":3,\"end\":true}"},
      {"past the last page", "text=page&from=9", "{\"hits\":[],\"through\":8,\"end\":true}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Body(std::string("/api/hits?file=0&") + c.query), std::string(c.answer) + "\n")
        << c.name;
  for (int n = 1; n <= 3; ++n) {
    const std::string svg = Body("/api/page?file=0&format=svg&find=page&n=" + std::to_string(n));
    size_t marks = 0;
    for (size_t at = svg.find("<rect class=\"hit\""); at != std::string::npos;
         at = svg.find("<rect class=\"hit\"", at + 1))
      ++marks;
    EXPECT_EQ(marks, 2u) << "page " << n;
  }
  Body("/api/hits?file=0&from=1", 400);
  Body("/api/hits?file=0&text=page&from=0", 400);
}

TEST_F(ServeApi, FindGoesForwardAndBackFromAPage) {
  struct Case {
    const char* name;
    const char* query;
    const char* answer;
  } cases[] = {
      {"forward to the only page", "text=PAY3007&from=1", "{\"found\":true,\"page\":3}"},
      {"the page it starts on counts", "text=PAY3007&from=3", "{\"found\":true,\"page\":3}"},
      {"next by default", "text=PAY2007&from=1", "{\"found\":true,\"page\":2}"},
      {"forward past it", "text=PAY1007&from=2&dir=next", "{\"found\":false}"},
      {"back to it", "text=PAY1007&from=3&dir=prev", "{\"found\":true,\"page\":1}"},
      {"back, the nearest", "text=QUARTERLY&from=3&dir=prev", "{\"found\":true,\"page\":3}"},
      {"back past it", "text=PAY3007&from=2&dir=prev", "{\"found\":false}"},
      {"any case", "text=pay2007&from=1", "{\"found\":true,\"page\":2}"},
      {"case asked", "text=pay2007&from=1&case=1", "{\"found\":false}"},
      {"words with a blank", "text=End%20of%20page%202", "{\"found\":true,\"page\":2}"},
      {"nowhere", "text=NOWHERE", "{\"found\":false}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Body(std::string("/api/find?file=0&") + c.query), std::string(c.answer) + "\n")
        << c.name;
}

// The big file's pages as text, made once, through a session of its own.
const std::vector<std::string>& BigPageTexts(const std::string& path) {
  static const std::vector<std::string> texts = [&path] {
    scstest::ReferencePages reference(path);
    std::vector<std::string> made(1);  // page 0: none
    for (int32_t n = 1; n <= reference.pages(); ++n) made.push_back(reference.Text(n));
    return made;
  }();
  return texts;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A search through more pages than one answer searches comes in parts: an
// answer with no hit says the last page it searched and where to go on,
// forward or back, each part as long as the bound (cut to a stretch's
// pages or not); asked on from there, it reaches the hit the reference
// pages put nearest, or the file's end, which an answer says without a
// page to go on from, also when its part ends right there.
TEST_F(ServeApi, AFindThroughMorePagesThanAnAnswerSearchesComesInParts) {
  constexpr int32_t kPart = 250;  // not a whole number of stretches
  scsserve::ServerOptions options = Options();
  options.findPages = kPart;
  RunningServer bounded(files_->paths, options);
  ASSERT_TRUE(bounded.bound()) << bounded.error();
  auto client = bounded.Client();
  ASSERT_TRUE(scstest::ScanEnds(*client, kBig));
  const std::vector<std::string>& texts = BigPageTexts(files_->paths[kBig]);
  ASSERT_EQ(texts.size(), size_t(kBigPages) + 1);
  // The run number in a page's heading, found on few pages.
  auto runOf = [&texts](int32_t n) {
    const size_t at = texts[n].find("RUN ");
    return at == std::string::npos ? std::string("no run") : texts[n].substr(at, 8);
  };
  auto nearest = [&texts](const std::string& text, int32_t from, bool forward) {
    const std::string needle = Lower(text);
    for (int32_t n = from; n >= 1 && n <= kBigPages; n += forward ? 1 : -1)
      if (Lower(texts[n]).find(needle) != std::string::npos) return n;
    return 0;
  };
  struct Case {
    const char* name;
    int32_t from;
    bool forward;
    int32_t textOf;  // the page whose run is searched for
    int32_t parts;   // answers with no hit before the last
  } cases[] = {
      {"forward, parts before the hit", 1, true, 2345, 9},
      {"back, parts before the hit", kBigPages, false, 300, 10},
      {"forward, none to the end", 2100, true, 5, 3},
      {"back, none to the first page", 600, false, 2990, 2},
      {"forward, a part ends at the end", kBigPages - kPart + 1, true, 5, 0},
      {"back, a part ends at the first page", kPart, false, 2990, 0},
  };
  for (const Case& c : cases) {
    const std::string text = runOf(c.textOf);
    ASSERT_NE(text, "no run") << c.name << ": " << texts[c.textOf];
    const int32_t expected = nearest(text, c.from, c.forward);
    const std::string target = "/api/find?file=4&dir=" + std::string(c.forward ? "next" : "prev") +
                               "&text=" + text.substr(0, 3) + "%20" + text.substr(4) + "&from=";
    int32_t from = c.from, parts = 0;
    std::string last;
    for (int k = 0; k < kBigPages / kPart + 2; ++k) {
      httplib::Result r = client->Get(target + std::to_string(from));
      ASSERT_TRUE(r) << c.name;
      ASSERT_EQ(r->status, 200) << c.name << ": " << r->body;
      last = r->body;
      if (last.find("\"next\":") == std::string::npos) break;
      // A part is kPart pages from where it was asked.
      const int32_t searched = c.forward ? from + kPart - 1 : from - kPart + 1;
      const int32_t next = c.forward ? searched + 1 : searched - 1;
      EXPECT_EQ(last, "{\"found\":false,\"searched\":" + std::to_string(searched) +
                          ",\"next\":" + std::to_string(next) + "}\n")
          << c.name << " from " << from;
      from = next;
      ++parts;
    }
    EXPECT_EQ(parts, c.parts) << c.name << ": " << text << " nearest on page " << expected;
    EXPECT_EQ(last, expected > 0 ? "{\"found\":true,\"page\":" + std::to_string(expected) + "}\n"
                                 : std::string("{\"found\":false}\n"))
        << c.name << ": " << text;
  }
}

TEST_F(ServeApi, ExportsARangeAsPdfAndAsText) {
  httplib::Result pdf = Get("/api/export?file=0&format=pdf&pages=2-3");
  ASSERT_TRUE(pdf);
  ASSERT_EQ(pdf->status, 200) << pdf->body;
  EXPECT_EQ(pdf->get_header_value("Content-Type"), "application/pdf");
  EXPECT_EQ(pdf->get_header_value("Content-Disposition"),
            "attachment; filename=\"report-2-3.pdf\"");
  EXPECT_EQ(pdf->body.rfind("%PDF-", 0), 0u);
  // pdfinfo reads it and counts its pages.
  const std::string path = files_->dir + "/export.pdf";
  std::ofstream(path, std::ios::binary) << pdf->body;
  std::FILE* pipe = popen(("pdfinfo '" + path + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string info;
  char buf[512];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) info.append(buf, n);
  EXPECT_EQ(pclose(pipe), 0) << info;
  EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           report.scs\n"), std::string::npos) << info;

  EXPECT_EQ(Body("/api/export?file=0&format=text&pages=3,1"),
            scstest::PageTextOf(kReport, 3) + "\f" + scstest::PageTextOf(kReport, 1));
  EXPECT_EQ(Body("/api/export?file=0&format=text"),
            scstest::PageTextOf(kReport, 1) + "\f" + scstest::PageTextOf(kReport, 2) + "\f" +
                scstest::PageTextOf(kReport, 3));
  EXPECT_EQ(Body("/api/export?file=0&format=text&pages=2-99"),
            scstest::PageTextOf(kReport, 2) + "\f" + scstest::PageTextOf(kReport, 3))
      << "a range past the end is cut there, as convert cuts it";
}

// An export of many ranges, overlapping and each cut into stretches as it
// goes, has every page asked for in the order asked, each range whole:
// ranges shorter and longer than a stretch, meeting and crossing its
// edges, one page alone, the whole file again and again, one cut at the
// end.
TEST_F(ServeApi, ExportsManyOverlappingRangesPageForPage) {
  InfoWhenComplete(kBig);
  const std::vector<std::string>& texts = BigPageTexts(files_->paths[kBig]);
  ASSERT_EQ(texts.size(), size_t(kBigPages) + 1);
  std::string wholeFile, wholeReport;
  for (int k = 0; k < 6; ++k) wholeFile += std::string(k > 0 ? "," : "") + (k % 2 ? "1-" : "-3000");
  for (int k = 0; k < 150; ++k) wholeReport += std::string(k > 0 ? "," : "") + "1-";
  struct Case {
    const char* name;
    int file;
    std::string pages;
    int copies;                                           // of the ranges, one after another
    std::vector<std::pair<int32_t, int32_t>> expected;  // ranges, each once
  } cases[] = {
      {"stretch edges", kBig, "16-17,1-16,17-33,15,2990-,2985-3000", 1,
       {{16, 17}, {1, 16}, {17, 33}, {15, 15}, {2990, 3000}, {2985, 3000}}},
      {"the whole big file, 6 times", kBig, wholeFile, 6, {{1, kBigPages}}},
      {"the whole report, 150 times", kReportFile, wholeReport, 150, {{1, 3}}},
      {"cut at the end among whole ranges", kReportFile, "2-99,1-,-2,3", 1,
       {{2, 3}, {1, 3}, {1, 2}, {3, 3}}},
  };
  const std::string report[] = {"", scstest::PageTextOf(kReport, 1),
                                scstest::PageTextOf(kReport, 2), scstest::PageTextOf(kReport, 3)};
  for (const Case& c : cases) {
    ASSERT_LE(c.pages.size(), 512u) << c.name;
    const std::string body = Body("/api/export?file=" + std::to_string(c.file) +
                                  "&format=text&pages=" + c.pages);
    // Page for page: the body is the pages' texts between form feeds.
    std::vector<std::string_view> got;
    for (size_t at = 0;;) {
      const size_t feed = body.find('\f', at);
      got.push_back(std::string_view(body).substr(at, feed - at));
      if (feed == std::string::npos) break;
      at = feed + 1;
    }
    std::vector<int32_t> want;
    for (int k = 0; k < c.copies; ++k)
      for (const auto& [first, last] : c.expected)
        for (int32_t n = first; n <= last; ++n) want.push_back(n);
    ASSERT_EQ(got.size(), want.size()) << c.name;
    for (size_t k = 0; k < want.size(); ++k) {
      if (got[k] != (c.file == kBig ? texts[want[k]] : report[want[k]])) {
        ADD_FAILURE() << c.name << ": part " << k << " is not page " << want[k];
        break;
      }
    }
  }
}

// Each route against every format there is: one it offers answers in its
// MIME type with bytes of that type (an export named with its extension),
// and the route's default when none is asked; any other, and a name in
// capitals, is refused with the list of those it offers.
TEST_F(ServeApi, EachRouteOffersItsFormatsAndRefusesTheRest) {
  const struct {
    scsjob::Route route;
    std::string target;
    const char* offered;
    int count;
    const char* defaultType;
  } routes[] = {{scsjob::Route::kPage, "/api/page?file=0&n=2", "svg, png or text", 3,
                 "image/svg+xml"},
                {scsjob::Route::kExport, "/api/export?file=0&pages=2", "pdf or text", 2,
                 "application/pdf"}};
  for (const auto& route : routes) {
    int offered = 0;
    for (const scsjob::FormatRow& f : scsjob::Formats()) {
      const std::string target = route.target + "&format=" + f.name;
      SCOPED_TRACE(target);
      httplib::Result r = scstest::GetAfterScan(*client_, target);
      ASSERT_TRUE(r);
      if (f.served[static_cast<int>(route.route)] == 0) {
        EXPECT_EQ(r->status, 400);
        const std::string refusal =
            std::string("format must be ") + route.offered + ", not '" + f.name + "'";
        EXPECT_NE(r->body.find(refusal), std::string::npos) << r->body;
        continue;
      }
      ++offered;
      ASSERT_EQ(r->status, 200) << r->body;
      EXPECT_EQ(r->get_header_value("Content-Type"), f.mimeType);
      std::string why;
      EXPECT_TRUE(scstest::IsOfType(f.mimeType, r->body, &why)) << why;
      if (route.route == scsjob::Route::kExport) {
        EXPECT_EQ(r->get_header_value("Content-Disposition"),
                  std::string("attachment; filename=\"report-2.") + f.extension + "\"");
      }
      std::string upper = f.name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(Get(route.target + "&format=" + upper)->status, 400) << upper;
    }
    EXPECT_EQ(offered, route.count);
    httplib::Result r = scstest::GetAfterScan(*client_, route.target);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), route.defaultType);
  }
}

// Page 1 of a large file answers while its scan may still run; the last
// page comes once the scan reaches it and is the right one; the page after
// it is none.
TEST_F(ServeApi, ALargeFileAnswersAnyPageItsScanReaches) {
  const std::string& big = files_->paths[kBig];
  EXPECT_EQ(Body("/api/page?file=4&n=1&format=text"), scstest::PageTextOf(big, 1));
  const std::string info = Body("/api/info?file=4");
  EXPECT_NE(info.find("\"pages\":"), std::string::npos) << info;
  EXPECT_EQ(BodyAfterScan("/api/page?file=4&n=" + std::to_string(kBigPages) + "&format=text"),
            scstest::PageTextOf(big, kBigPages));
  EXPECT_NE(BodyAfterScan("/api/find?file=4&text=PAGE%2012&from=" + std::to_string(kBigPages) +
                          "&dir=prev")
                .find("\"found\":true"),
            std::string::npos);
  BodyAfterScan("/api/page?file=4&n=" + std::to_string(kBigPages + 1), 404);
  EXPECT_NE(
      InfoWhenComplete(kBig).find("\"pages\":" + std::to_string(kBigPages) + ",\"complete\":true"),
      std::string::npos);
}

// The pages at the edge of a running scan are whole pages, the very ones a
// conversion from the start makes: the page the scan has just finished,
// asked for while it goes on.
TEST(ServeWhileScanning, ThePageAtTheEdgeOfTheScanIsWhole) {
  constexpr int32_t kPages = 12000;
  const std::string dir =
      mkdtemp((fs::temp_directory_path() / "serve_edge_XXXXXX").string().data());
  const std::string path = dir + "/edge.scs";
  {
    std::ofstream out(path, std::ios::binary);
    scsgen::Target target;
    target.pages = kPages;
    target.seed = 7;
    scsgen::Generate(target, [&out](const uint8_t* data, size_t n) {
      out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
      return bool(out);
    });
  }
  scstest::ReferencePages reference(path);
  ASSERT_EQ(reference.pages(), kPages);
  RunningServer server({path}, Options());
  ASSERT_TRUE(server.bound()) << server.error();
  auto client = server.Client();
  int edges = 0;
  for (int k = 0; k < 2000; ++k) {
    httplib::Result info = client->Get("/api/info?file=0");
    ASSERT_TRUE(info);
    if (info->body.find("\"complete\":true") != std::string::npos) break;
    const int32_t pages = std::atoi(info->body.c_str() + info->body.find("\"pages\":") + 8);
    if (pages < 1) continue;
    httplib::Result page =
        client->Get("/api/page?file=0&format=text&n=" + std::to_string(pages));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200) << page->body;
    EXPECT_EQ(page->body, reference.Text(pages)) << "page " << pages << " while scanning";
    ++edges;
  }
  EXPECT_GT(edges, 0) << "the scan ended before a page at its edge was asked for";
  std::printf("%d pages at the scan's edge checked\n", edges);
  fs::remove_all(dir);
}

// Every answer carries the headers that keep a browser from running or
// reading what it should not, errors too.
TEST_F(ServeApi, EveryAnswerHasTheSecurityHeaders) {
  for (const char* target : {"/", "/viewer.js", "/api/files", "/api/page?file=0&n=1", "/nothing",
                             "/api/page?file=0&n=0"}) {
    httplib::Result r = Get(target);
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << target;
    EXPECT_EQ(r->get_header_value("Content-Security-Policy").rfind("default-src 'self'", 0), 0u)
        << target;
  }
  struct Case {
    const char* target;
    const char* type;
    const char* cache;
  } cases[] = {
      {"/", "text/html; charset=utf-8", "no-cache"},
      {"/viewer.js", "text/javascript; charset=utf-8", "no-cache"},
      {"/viewer.css", "text/css; charset=utf-8", "no-cache"},
      {"/favicon.svg", "image/svg+xml", "public, max-age=86400"},
      {"/api/files", "application/json", "no-store"},
      {"/api/info?file=0", "application/json", "no-store"},
      {"/api/page?file=0&n=1&format=text", "text/plain; charset=utf-8", "private, max-age=600"},
      {"/api/export?file=0&format=text", "text/plain; charset=utf-8", "no-store"},
  };
  for (const Case& c : cases) {
    httplib::Result r = Get(c.target);
    ASSERT_TRUE(r) << c.target;
    EXPECT_EQ(r->get_header_value("Content-Type"), c.type) << c.target;
    EXPECT_EQ(r->get_header_value("Cache-Control"), c.cache) << c.target;
  }
}

// A page's SVG opened on its own lays out its text with its own style and
// fonts: its one policy allows that and still no script; other pages' answers
// keep the strict one.
TEST_F(ServeApi, ThePageSvgMayUseItsOwnStyleAndFontsOnly) {
  httplib::Result svg = Get("/api/page?file=0&n=1&format=svg");
  ASSERT_TRUE(svg);
  ASSERT_EQ(svg->status, 200);
  ASSERT_EQ(svg->get_header_value_count("Content-Security-Policy"), 1u);
  const std::string policy = svg->get_header_value("Content-Security-Policy");
  EXPECT_NE(policy.find("style-src 'unsafe-inline'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("font-src 'self' data:"), std::string::npos) << policy;
  EXPECT_NE(policy.find("script-src 'none'"), std::string::npos) << policy;
  EXPECT_NE(svg->body.find("<style>"), std::string::npos);
  EXPECT_NE(svg->body.find("@font-face"), std::string::npos);
  for (const char* target : {"/api/page?file=0&n=1&format=text", "/", "/api/page?file=0&n=1&format=png"}) {
    httplib::Result r = Get(target);
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->get_header_value_count("Content-Security-Policy"), 1u) << target;
    EXPECT_EQ(r->get_header_value("Content-Security-Policy").find("unsafe-inline"), std::string::npos)
        << target;
  }
}

TEST_F(ServeApi, ThePageIsBuiltIn) {
  const std::string html = Body("/");
  EXPECT_NE(html.find("<script src=\"viewer.js\""), std::string::npos) << html;
  EXPECT_EQ(html.find("http"), std::string::npos) << "nothing from the network";
  EXPECT_NE(Body("/viewer.js").find("/api/page"), std::string::npos);
}

// ---- bad requests: each answers its status with a JSON error, and the
// server goes on serving.

struct BadRequest {
  const char* name;
  std::string target;
  int status;
};

const std::vector<BadRequest>& BadRequests() {
  static const std::vector<BadRequest> cases = {
      {"PageZero", "/api/page?file=0&n=0", 400},
      {"PagePastTheEnd", "/api/page?file=0&n=4", 404},
      {"PageNotANumber", "/api/page?file=0&n=two", 400},
      {"PageWithTrailingText", "/api/page?file=0&n=1x", 400},
      {"PageNegative", "/api/page?file=0&n=-1", 400},
      {"PageWithASign", "/api/page?file=0&n=%2B1", 400},
      {"PageEmpty", "/api/page?file=0&n=", 400},
      {"PageHuge", "/api/page?file=0&n=99999999999999999999", 400},
      {"PageMissing", "/api/page?file=0", 400},
      {"FileUnknown", "/api/page?file=99&n=1", 404},
      {"FileNotANumber", "/api/info?file=report.scs", 400},
      {"FileByPath", "/api/info?file=..%2F..%2Fetc%2Fpasswd", 400},
      {"FileMissing", "/api/info", 400},
      {"FormatUnknown", "/api/page?file=0&n=1&format=gif", 400},
      {"DpiZero", "/api/page?file=0&n=1&format=png&dpi=0", 400},
      {"DpiTooHigh", "/api/page?file=0&n=1&format=png&dpi=100000", 400},
      {"CaseNotABoolean", "/api/find?file=0&text=PAY&case=2", 400},
      {"CodePageTooLarge", "/api/info?file=0&codepage=70000", 400},
      {"CodePageUnknown", "/api/info?file=0&codepage=1", 400},
      {"TextOrderUnknown", "/api/info?file=0&textOrder=backwards", 400},
      {"TextOrderInAnotherCase", "/api/page?file=0&n=1&textOrder=Logical", 400},
      {"VersionOfAnotherFile", "/api/page?file=0&n=1&format=text&v=0123456789abcdef", 409},
      {"SearchEmpty", "/api/find?file=0&text=", 400},
      {"SearchMissing", "/api/find?file=0", 400},
      {"SearchTooLong", "/api/find?file=0&text=" + std::string(300, 'A'), 400},
      {"SearchNotInTheCodePage", "/api/find?file=0&text=%E6%9D%B1", 400},
      {"SearchWithANul", "/api/find?file=0&text=PAY%00X", 400},
      {"HighlightTooLong", "/api/page?file=0&n=1&find=" + std::string(300, 'A'), 400},
      {"FindDirectionUnknown", "/api/find?file=0&text=PAY&dir=up", 400},
      {"FindFromPastTheEnd", "/api/find?file=0&text=PAY&from=9", 404},
      {"FindFromZero", "/api/find?file=0&text=PAY&from=0", 400},
      {"ExportFormatUnknown", "/api/export?file=0&format=png", 400},
      {"ExportPagesNotAList", "/api/export?file=0&pages=two", 400},
      {"ExportPagesBackwards", "/api/export?file=0&pages=3-1", 400},
      {"ExportPagesEmpty", "/api/export?file=0&pages=", 400},
      {"ExportPagesPastTheEnd", "/api/export?file=0&pages=2,9", 404},
      {"UnknownPath", "/api/nothing", 404},
      {"NoFilesFromDisk", "/samples/report.scs", 404},
      {"NoDirectoryListing", "/api/", 404},
      {"NoEscapeUpward", "/../../etc/passwd", 404},
      {"FontNeverUsed", "/font/scs-NoSuchFont", 404},
      {"FontNameWithAPath", "/font/..%2F..%2Fetc%2Fpasswd", 404},
      {"TooLong", "/api/info?file=0&pad=" + std::string(3000, 'x'), 414},
  };
  return cases;
}

class ServeBadRequest : public ServeApi, public ::testing::WithParamInterface<BadRequest> {};

TEST_P(ServeBadRequest, AnswersItsStatusWithAJsonError) {
  const BadRequest& c = GetParam();
  httplib::Result r = Get(c.target);
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, c.status) << r->body;
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(r->body.rfind("{\"error\":\"", 0), 0u) << r->body;
  EXPECT_EQ(Body("/api/page?file=0&n=1&format=text"), scstest::PageTextOf(kReport, 1))
      << "and the server goes on serving";
}

INSTANTIATE_TEST_SUITE_P(Cases, ServeBadRequest, ::testing::ValuesIn(BadRequests()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServeApi, OtherMethodsAreRefused) {
  httplib::Result r = client_->Post("/api/info?file=0", "x", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 405);
  EXPECT_EQ(r->get_header_value("Allow"), "GET, HEAD");
  EXPECT_EQ(r->body.rfind("{\"error\":", 0), 0u) << r->body;
}

// A page of another site whose name resolves to 127.0.0.1 sends its own
// name as Host: it must not read the files served.
TEST_F(ServeApi, ARequestForAnotherHostIsRefused) {
  httplib::Result r =
      Get("/api/files", {{"Host", "evil.example:" + std::to_string(server_->port())}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403) << r->body;
  for (const std::string host : {"localhost", "127.0.0.1", "[::1]"}) {
    httplib::Result ok =
        Get("/api/files", {{"Host", host + ":" + std::to_string(server_->port())}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200) << host;
  }
}

TEST_F(ServeApi, AFileThatChangedAnswers409) {
  Body("/api/page?file=1&n=1&format=text");
  std::ofstream(files_->paths[kChanging], std::ios::app) << "more";
  for (const char* target : {"/api/info?file=1", "/api/page?file=1&n=1",
                             "/api/find?file=1&text=PAY", "/api/export?file=1"}) {
    const std::string body = Body(target, 409);
    EXPECT_NE(body.find("changing.scs changed"), std::string::npos) << body;
  }
  Body("/api/page?file=0&n=1");  // the others are still served
}

TEST_F(ServeApi, AFileThatIsGoneAnswers410) {
  Body("/api/page?file=2&n=1&format=text");
  fs::remove(files_->paths[kVanishing]);
  for (const char* target : {"/api/info?file=2", "/api/page?file=2&n=2"})
    EXPECT_NE(Body(target, 410).find("vanishing.scs is gone"), std::string::npos);
  fs::remove(files_->paths[kVanishedUnopened]);
  EXPECT_NE(Body("/api/info?file=5", 410).find("is gone"), std::string::npos);
}

// ---- what is served: files inside the folders named, names shown as
// they cannot disguise themselves, files that change or go.

// A folder of the test's own, removed with everything in it.
struct TempDir {
  std::string path;
  explicit TempDir(const char* stem) {
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "_XXXXXX")).string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

std::vector<std::string> NamesOf(const std::vector<scsserve::ServedFileEntry>& files) {
  std::vector<std::string> names;
  for (const scsserve::ServedFileEntry& e : files) names.push_back(e.name);
  return names;
}

// In a served folder, a link is taken only when the file it leads to lies
// inside the folder; a link to a file inside that is listed itself is not
// listed again. Files outside hold a page too, so that a wrong answer
// would show.
TEST(ServedFiles, ALinkIsTakenOnlyWhenItsFileLiesInsideTheFolder) {
  TempDir tmp("served_links");
  const std::string served = tmp.path + "/served", outside = tmp.path + "/outside";
  fs::create_directories(served + "/data");
  fs::create_directories(served + "/sub");
  fs::create_directories(outside);
  fs::copy_file(kReport, served + "/own.scs");
  fs::copy_file(kReport, served + "/data/raw.bin");
  fs::copy_file(kReport, outside + "/secret.scs");
  struct Link {
    const char* name;    // under the served folder
    std::string target;  // as the link holds it
  } links[] = {
      {"passwd.scs", outside + "/secret.scs"},          // out, absolute
      {"up.scs", "../outside/secret.scs"},              // out, relative
      {"sub/deeper.scs", "../../outside/secret.scs"},   // out from a subfolder
      {"alias.scs", "own.scs"},                         // in, to a file listed
      {"sub/back.scs", "../own.scs"},                   // in, from a subfolder
      {"current.scs", "data/raw.bin"},                  // in, to a file not listed
      {"again.scs", served + "/data/raw.bin"},          // in, the same file once more
      {"dangling.scs", "nothing-there.scs"},            // to no file
      {"elsewhere", outside},                           // a folder: not entered
  };
  for (const Link& l : links) fs::create_symlink(l.target, served + "/" + l.name);

  std::vector<std::string> problems;
  const std::vector<scsserve::ServedFileEntry> files =
      scsserve::CollectFiles({served}, &problems);
  EXPECT_EQ(NamesOf(files), (std::vector<std::string>{"again.scs", "own.scs"}))
      << "alias.scs and sub/back.scs are own.scs; again.scs comes before current.scs";
  // Each link out is said to be left out; a link to no file is no file.
  std::vector<std::string> out;
  for (const std::string& p : problems)
    if (p.find(": left out: a link to a file outside " + served) != std::string::npos)
      out.push_back(p.substr(served.size() + 1, p.find(':') - served.size() - 1));
  std::sort(out.begin(), out.end());
  EXPECT_EQ(out, (std::vector<std::string>{"passwd.scs", "sub/deeper.scs", "up.scs"}));
  EXPECT_EQ(problems.size(), out.size());

  // Named on the command line, a link is served as named, even out.
  problems.clear();
  EXPECT_EQ(NamesOf(scsserve::CollectFiles({served + "/passwd.scs"}, &problems)),
            std::vector<std::string>{"passwd.scs"});

  // The server answers for the two files only; what is outside is no file.
  RunningServer server({served}, Options());
  ASSERT_TRUE(server.bound()) << server.error();
  auto client = server.Client();
  httplib::Result list = client->Get("/api/files");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->body.find("secret"), std::string::npos) << list->body;
  EXPECT_EQ(list->body.find("passwd"), std::string::npos) << list->body;
  for (int k = 0; k < 2; ++k) {
    httplib::Result page =
        client->Get("/api/page?file=" + std::to_string(k) + "&n=1&format=text");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200) << page->body;
  }
  httplib::Result third = client->Get("/api/info?file=2");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->status, 404) << third->body;
}

// A file listed and then replaced by a link to a file elsewhere, before
// it is first read: the name now leads to another file, which is refused.
// A file swapped after the listing for something else is refused as
// changed: a link to a file outside the folder, or a FIFO, which no request
// waits on for a writer (nor the one after it). The other files still serve.
TEST(ServedFiles, AFileSwappedAfterTheListingIsRefused) {
  struct Case {
    const char* name;
    void (*swap)(const std::string& dir, const std::string& served);
  };
  const Case cases[] = {
      {"ALinkOutside",
       [](const std::string& dir, const std::string& served) {
         fs::create_symlink(dir + "/secret.scs", dir + "/served/link");
         fs::rename(dir + "/served/link", served);
       }},
      {"AFifo",
       [](const std::string&, const std::string& served) {
         fs::remove(served);
         ASSERT_EQ(mkfifo(served.c_str(), 0600), 0) << std::strerror(errno);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp("served_swap");
    fs::create_directories(tmp.path + "/served");
    const std::string served = tmp.path + "/served/report.scs";
    fs::copy_file(kReport, served);
    fs::copy_file(kReport, tmp.path + "/served/second.scs");
    fs::copy_file(kSamples + "/scripts/japanese.scs", tmp.path + "/secret.scs");
    RunningServer server({tmp.path + "/served"}, Options());
    ASSERT_TRUE(server.bound()) << server.error();
    // However the case ends, a request that did wait on the FIFO is let
    // go before the server stops, so that it can.
    struct LetGo {
      const std::string& fifo;
      ~LetGo() {
        struct stat st;
        if (lstat(fifo.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
      }
    } letGo{served};
    c.swap(tmp.path, served);
    auto client = server.Client(10);
    for (const char* target : {"/api/page?file=0&n=1&format=text", "/api/info?file=0"}) {
      httplib::Result r = client->Get(target);
      ASSERT_TRUE(r) << target << ": " << httplib::to_string(r.error());
      EXPECT_EQ(r->status, 409) << target << ": " << r->body;
      EXPECT_NE(r->body.find("report.scs changed"), std::string::npos) << r->body;
    }
    httplib::Result other = client->Get("/api/page?file=1&n=2&format=text");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200) << other->body;
    EXPECT_EQ(other->body, scstest::PageTextOf(kReport, 2));
  }
}

// The characters that reorder, hide or break a name are shown escaped;
// the rest of the name, and any other text, as it is.
TEST(ServedFiles, DisplayNamesEscapeWhatDisguisesAName) {
  struct Case {
    const char* name;
    std::string raw, shown;
  } cases[] = {
      {"plain", "report.scs", "report.scs"},
      {"accents and CJK", "r\xC3\xA9sum\xC3\xA9-\xE6\x9D\xB1\xE4\xBA\xAC.scs",
       "r\xC3\xA9sum\xC3\xA9-\xE6\x9D\xB1\xE4\xBA\xAC.scs"},
      {"right-to-left override", "invoice\xE2\x80\xAE" "fdp.scs", "invoice\\u202Efdp.scs"},
      {"every embedding and override",
       "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD.scs", "\\u202A\\u202B\\u202C\\u202D.scs"},
      {"isolates", "\xE2\x81\xA6" "a\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9.scs",
       "\\u2066a\\u2067\\u2068\\u2069.scs"},
      {"marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C.scs", "\\u200E\\u200F\\u061C.scs"},
      {"line breaks and a tab", "two\nlines\r\tx.scs", "two\\nlines\\r\\tx.scs"},
      {"other C0, DEL and C1", "\x1B[31m\x7F\xC2\x85\xC2\x9F.scs", "\\u001B[31m\\u007F\\u0085\\u009F.scs"},
      {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9.scs", "a\\u2028b\\u2029.scs"},
      {"a character of four bytes", "\xF0\x9F\x93\x84.scs", "\xF0\x9F\x93\x84.scs"},
      {"a backslash, doubled", "a\\u202E\\n.scs", "a\\\\u202E\\\\n.scs"},
      // Bytes that are no UTF-8 each as its own escape: a cut sequence
      // does not swallow what follows it.
      {"not UTF-8", "\xFF\xE2\x80.scs", "\\xFF\\xE2\\x80.scs"},
      {"overlong", "\xC0\x8A.scs", "\\xC0\\x8A.scs"},
      {"a surrogate", "\xED\xA0\x80.scs", "\\xED\\xA0\\x80.scs"},
  };
  for (const Case& c : cases) EXPECT_EQ(scsserve::DisplayName(c.raw), c.shown) << c.name;
}

// Served from a folder, such names are listed and titled escaped, and the
// files open by their number; names that escape alike stay apart.
TEST(ServedFiles, TheApiShowsNamesEscapedAndTheFilesOpen) {
  TempDir tmp("served_names");
  const std::string rlo = "invoice\xE2\x80\xAE" "fdp.scs", lf = "two\nlines.scs",
                    literal = "two\\nlines.scs";
  for (const std::string& name : {rlo, lf, literal}) fs::copy_file(kReport, tmp.path + "/" + name);
  RunningServer server({tmp.path}, Options());
  ASSERT_TRUE(server.bound()) << server.error();
  auto client = server.Client();
  httplib::Result list = client->Get("/api/files");
  ASSERT_TRUE(list);
  const std::string& body = list->body;
  // In JSON a backslash is written twice.
  EXPECT_NE(body.find("{\"file\":0,\"name\":\"invoice\\\\u202Efdp.scs\""), std::string::npos)
      << body;
  EXPECT_EQ(body.find("\xE2\x80\xAE"), std::string::npos) << "no override as it is";
  // The line break and the backslash of the other name each escaped, so
  // the two do not show alike.
  EXPECT_NE(body.find("\"name\":\"two\\\\nlines.scs\""), std::string::npos) << body;
  EXPECT_NE(body.find("\"name\":\"two\\\\\\\\nlines.scs\""), std::string::npos) << body;
  EXPECT_EQ(body.find('\n'), body.size() - 1) << "no line break but the last";
  EXPECT_EQ(body.find(tmp.path), std::string::npos) << "no path is shown: " << body;
  httplib::Result info = client->Get("/api/info?file=0");
  ASSERT_TRUE(info);
  EXPECT_NE(info->body.find("\"name\":\"invoice\\\\u202Efdp.scs\""), std::string::npos)
      << info->body;
  for (int k = 0; k < 3; ++k) {
    httplib::Result page = client->Get("/api/page?file=" + std::to_string(k) + "&n=2&format=text");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200) << k << ": " << page->body;
    EXPECT_EQ(page->body, scstest::PageTextOf(kReport, 2)) << k;
  }
}

// A file too large to count through while its info waits is counted in the
// background: its info says so meanwhile, then tells the count.
TEST(ServeDoubleByte, ALargeFileIsCountedWhileItsInfoAnswers) {
  TempDir tmp("served_counted");
  const std::string path = tmp.path + "/many.scs";
  std::string one;
  {
    std::ifstream in(kSamples + "/scripts/japanese.scs", std::ios::binary);
    one.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_FALSE(one.empty());
  const size_t copies = (9u << 20) / one.size() + 1;  // past the 8 MB counted inline
  {
    std::ofstream out(path, std::ios::binary);
    for (size_t k = 0; k < copies; ++k) out << one;
  }
  RunningServer server({path}, Options());
  ASSERT_TRUE(server.bound()) << server.error();
  auto client = server.Client();
  std::string info;
  for (int k = 0; k < 600; ++k) {
    httplib::Result r = client->Get("/api/info?file=0");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    info = r->body;
    if (info.find("doubleByteCounting") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(info.find("\"doubleByteLeftOut\":" + std::to_string(2 * copies) + ","),
            std::string::npos)
      << info;
}

// Collected again when the list is asked for: a file added to the folder is
// listed under a number of its own and opens; one that changed is listed
// anew (its old number answers 409 still) and one that went is no longer
// listed; a file named on the command line stays.
TEST(ServedFiles, TheListFollowsTheFolderWithoutARestart) {
  TempDir tmp("served_rescan");
  fs::create_directories(tmp.path + "/dir");
  const std::string first = tmp.path + "/dir/first.scs", second = tmp.path + "/dir/second.scs";
  const std::string named = tmp.path + "/named.scs";
  fs::copy_file(kReport, first);
  fs::copy_file(kReport, named);
  scsserve::ServerOptions options = Options();
  options.rescan = {tmp.path + "/dir", named};
  RunningServer server(options.rescan, options);
  ASSERT_TRUE(server.bound()) << server.error();
  auto client = server.Client();
  // The list as it reads once it holds `want` (asked again, a bounded number of times).
  auto listWith = [&](const std::string& want) {
    std::string body;
    for (int k = 0; k < 100; ++k) {
      httplib::Result r = client->Get("/api/files");
      body = r ? r->body : "no answer";
      if (body.find(want) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return body;
  };
  std::string list = listWith("first.scs");
  EXPECT_NE(list.find("{\"file\":0,\"name\":\"first.scs\""), std::string::npos) << list;
  EXPECT_NE(list.find("{\"file\":1,\"name\":\"named.scs\""), std::string::npos) << list;

  fs::copy_file(kReport, second);
  list = listWith("second.scs");
  EXPECT_NE(list.find("{\"file\":2,\"name\":\"second.scs\""), std::string::npos) << list;
  httplib::Result page = client->Get("/api/page?file=2&n=2&format=text");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200) << page->body;
  EXPECT_EQ(page->body, scstest::PageTextOf(kReport, 2));

  httplib::Result read = client->Get("/api/page?file=0&n=1&format=text");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->status, 200) << read->body;
  std::ofstream(first, std::ios::app) << "more";
  fs::remove(second);
  list = listWith("\"file\":3,");
  EXPECT_NE(list.find("{\"file\":3,\"name\":\"first.scs\""), std::string::npos) << list;
  EXPECT_EQ(list.find("\"file\":0,"), std::string::npos) << "the first as it was: " << list;
  EXPECT_EQ(list.find("second.scs"), std::string::npos) << "gone: " << list;
  EXPECT_NE(list.find("{\"file\":1,\"name\":\"named.scs\""), std::string::npos) << list;
  httplib::Result old = client->Get("/api/page?file=0&n=1&format=text");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 409) << old->body;
  httplib::Result fresh = client->Get("/api/info?file=3");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->status, 200) << fresh->body;
}

// A file that went answers 410 "gone", whether it had been read or not; one
// that changed, or that another file took the name of, 409 "changed".
TEST(ServedFiles, AFileThatWentIsGoneAndOneThatChangedIsChanged) {
  TempDir tmp("served_gone");
  enum What { kDelete, kAppend, kTouch, kRenameOver };
  struct Case {
    const char* name;
    What what;
    bool readFirst;
    int status;
    const char* says;
  } cases[] = {
      {"deleted-after-reading.scs", kDelete, true, 410, "is gone"},
      {"deleted-unread.scs", kDelete, false, 410, "is gone"},
      {"appended.scs", kAppend, true, 409, "changed"},
      {"touched.scs", kTouch, true, 409, "changed"},
      {"renamed-over-after-reading.scs", kRenameOver, true, 409, "changed"},
      {"renamed-over-unread.scs", kRenameOver, false, 409, "changed"},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    paths.push_back(tmp.path + "/" + c.name);
    fs::copy_file(kReport, paths.back());
  }
  RunningServer server(paths, Options());
  ASSERT_TRUE(server.bound()) << server.error();
  auto client = server.Client();
  for (size_t k = 0; k < paths.size(); ++k) {
    const Case& c = cases[k];
    const std::string page = "/api/page?file=" + std::to_string(k) + "&n=1&format=text";
    if (c.readFirst) {
      httplib::Result r = client->Get(page);
      ASSERT_TRUE(r);
      ASSERT_EQ(r->status, 200) << c.name << ": " << r->body;
    }
    switch (c.what) {
      case kDelete: fs::remove(paths[k]); break;
      case kAppend: std::ofstream(paths[k], std::ios::app) << "more"; break;
      case kTouch:
        fs::last_write_time(paths[k], fs::last_write_time(paths[k]) - std::chrono::hours(1));
        break;
      case kRenameOver:
        fs::copy_file(kReport, paths[k] + ".new");
        fs::rename(paths[k] + ".new", paths[k]);
        break;
    }
    for (const std::string& target : {page, "/api/info?file=" + std::to_string(k)}) {
      httplib::Result r = client->Get(target);
      ASSERT_TRUE(r) << target;
      EXPECT_EQ(r->status, c.status) << c.name << ": " << target << ": " << r->body;
      EXPECT_NE(r->body.find(std::string(c.name) + " " + c.says), std::string::npos)
          << c.name << ": " << r->body;
    }
  }
}

// ---- scans that take their time: a request does not hold its connection
// while it waits for one, and documents are bounded.

// Reads of a file's scans past a point wait there until the gate opens:
// the scans of every document of the file stop at it, while the pages
// before it convert.
class Gate {
 public:
  explicit Gate(uint64_t at) : at_(at) {}
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  // Whether a read came to the gate within the time given: a scan is then
  // held, and the pages it counts stay as they are.
  bool WaitUntilHeld(int seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return opened_.wait_for(lock, std::chrono::seconds(seconds), [this] { return held_ > 0; });
  }
  // What a document reads in place of its file.
  std::shared_ptr<scsjob::InputSource> Over(std::shared_ptr<scsjob::InputSource> inner) {
    return std::make_shared<Gated>(std::move(inner), this);
  }

 private:
  class Gated : public scsjob::InputSource {
   public:
    Gated(std::shared_ptr<scsjob::InputSource> inner, Gate* gate)
        : inner_(std::move(inner)), gate_(gate) {
      name_ = inner_->name();
    }
    int32_t ReadAt(uint64_t offset, uint32_t count, void* dest) override {
      if (offset + count > gate_->at_ && scsserve::ServedDocument::OnScanThread()) {
        std::unique_lock<std::mutex> lock(gate_->mutex_);
        ++gate_->held_;
        gate_->opened_.notify_all();
        gate_->opened_.wait(lock, [this] { return gate_->open_; });
      }
      return inner_->ReadAt(offset, count, dest);
    }
    uint64_t size() const override { return inner_->size(); }

   private:
    std::shared_ptr<scsjob::InputSource> inner_;
    Gate* gate_;
  };
  const uint64_t at_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  int held_ = 0;  // reads that came to the gate
};

// A generated file served with its scans held at the middle of it until
// the test opens the gate; however the test ends, the gate opens before
// the server goes (its scans must end for it to).
struct HeldServer {
  static constexpr int32_t kPages = 400;
  TempDir tmp{"serve_held"};
  std::string path = tmp.path + "/held.scs";
  std::unique_ptr<Gate> gate;
  std::unique_ptr<RunningServer> server;
  explicit HeldServer(scsserve::ServerOptions options = Options()) {
    {
      std::ofstream out(path, std::ios::binary);
      scsgen::Target target;
      target.pages = kPages;
      target.seed = 5;
      scsgen::Generate(target, [&out](const uint8_t* data, size_t n) {
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
        return bool(out);
      });
    }
    gate = std::make_unique<Gate>(fs::file_size(path) / 2);
    options.readThrough = [g = gate.get()](std::shared_ptr<scsjob::InputSource> in) {
      return g->Over(std::move(in));
    };
    server = std::make_unique<RunningServer>(std::vector<std::string>{path}, options);
  }
  ~HeldServer() {
    gate->Open();
    server.reset();
  }
};

// A page the scan has not reached is answered 202 with Retry-After and
// where the scan is, rather than after the scan (held, it never comes);
// once the scan passes, asking again brings the page.
TEST(ServeHeldScan, APagePastTheScanAnswers202AndComesOnceTheScanPasses) {
  HeldServer held;
  ASSERT_TRUE(held.server->bound()) << held.server->error();
  auto client = held.server->Client();
  const std::string last =
      "/api/page?file=0&format=text&n=" + std::to_string(HeldServer::kPages);
  httplib::Result first = client->Get("/api/page?file=0&n=1&format=text");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200) << "page 1 is before the gate: " << first->body;
  ASSERT_TRUE(held.gate->WaitUntilHeld(60)) << "the scan never came to the gate";
  for (const std::string& target :
       {last, "/api/page?file=0&format=svg&n=" + std::to_string(HeldServer::kPages + 1),
        "/api/find?file=0&text=PAGE&from=" + std::to_string(HeldServer::kPages)}) {
    httplib::Result r = client->Get(target);
    ASSERT_TRUE(r) << target << ": " << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 202) << target << ": " << r->body;
    EXPECT_EQ(r->get_header_value("Retry-After"), "1") << target;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << target;
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store") << target;
    // Where the scan is: the pages info counts, short of the gate.
    httplib::Result info = client->Get("/api/info?file=0");
    ASSERT_TRUE(info);
    const std::string pages = info->body.substr(info->body.find("\"pages\":") + 8);
    const int32_t known = std::atoi(pages.c_str());
    EXPECT_GT(known, 0);
    EXPECT_LT(known, HeldServer::kPages);
    EXPECT_NE(r->body.find("\"pages\":" + std::to_string(known) + ","), std::string::npos)
        << r->body << " against " << info->body;
    EXPECT_NE(r->body.find("has reached page " + std::to_string(known) + ";"), std::string::npos)
        << r->body;
  }
  held.gate->Open();
  httplib::Result page = scstest::GetAfterScan(*client, last);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200) << page->body;
  EXPECT_EQ(page->body, scstest::PageTextOf(held.path, HeldServer::kPages));
  httplib::Result none = scstest::GetAfterScan(
      *client, "/api/page?file=0&format=svg&n=" + std::to_string(HeldServer::kPages + 1));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404) << none->body;
}

// A search forward that finds nothing up to where the scan is held is
// answered 202 with the last page searched, rather than after the scan; it
// goes on from the page after once the scan passes. A hit before the scan
// is answered at once.
TEST(ServeHeldScan, ASearchThatReachesTheScanAnswers202WithThePagesSearched) {
  HeldServer held;
  ASSERT_TRUE(held.server->bound()) << held.server->error();
  auto client = held.server->Client();
  const std::string page1 = scstest::PageTextOf(held.path, 1);
  const size_t word = page1.find_first_not_of(" \n");
  ASSERT_NE(word, std::string::npos) << page1;
  const std::string first = page1.substr(word, page1.find_first_of(" \n", word) - word);
  httplib::Result hit = client->Get("/api/find?file=0&from=1&text=" + first);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->status, 200) << hit->body;
  EXPECT_EQ(hit->body, "{\"found\":true,\"page\":1}\n") << first;
  ASSERT_TRUE(held.gate->WaitUntilHeld(60)) << "the scan never came to the gate";

  const std::string nowhere = "/api/find?file=0&text=NOWHERE&from=";
  httplib::Result r = client->Get(nowhere + "1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 202) << r->body;
  EXPECT_EQ(r->get_header_value("Retry-After"), "1");
  httplib::Result info = client->Get("/api/info?file=0");
  ASSERT_TRUE(info);
  const int32_t known = std::atoi(info->body.c_str() + info->body.find("\"pages\":") + 8);
  ASSERT_GT(known, 0) << info->body;
  EXPECT_NE(r->body.find("\"searched\":" + std::to_string(known) + ","), std::string::npos)
      << r->body << " against " << info->body;

  held.gate->Open();
  for (const std::string& from : {std::to_string(known + 1), std::string("1")}) {
    httplib::Result rest = scstest::GetAfterScan(*client, nowhere + from);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->status, 200) << from << ": " << rest->body;
    EXPECT_EQ(rest->body, "{\"found\":false}\n") << from;
  }
}

// An export waits for the scan to pass the last page it asks for (the
// file's end for an open range) a short while only, as a page does: it is
// answered 202 with Retry-After meanwhile, so that exports of a large file
// hold no connection thread and pages are answered while they wait. One
// whose pages the scan has passed is made at once, and once the scan ends
// every export is.
TEST(ServeHeldScan, AnExportPastTheScanAnswers202AndPagesAreAnsweredMeanwhile) {
  scsserve::ServerOptions options = Options();
  constexpr int kThreads = 2;
  options.connections.threads = kThreads;
  HeldServer held(options);
  ASSERT_TRUE(held.server->bound()) << held.server->error();
  auto client = held.server->Client(20);
  httplib::Result opened = client->Get("/api/info?file=0");  // the scan begins
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->status, 200) << opened->body;
  ASSERT_TRUE(held.gate->WaitUntilHeld(60)) << "the scan never came to the gate";

  const std::string last = std::to_string(HeldServer::kPages);
  struct Case {
    std::string pages;  // empty: none given, the whole file
    std::string awaits;
  };
  const Case cases[] = {
      {"", "the whole file"},
      {"3-", "the whole file"},
      {"1," + last, "page " + std::to_string(HeldServer::kPages)},
      {"-" + last, "page " + std::to_string(HeldServer::kPages)},
      {"2-999999", "page 999,999"},
  };
  // More exports at once than the server has threads, each asked on a
  // connection of its own, and a page asked for while they wait.
  std::vector<std::future<std::pair<int, std::string>>> exports;
  for (int round = 0; round < 2 * kThreads; ++round) {
    for (const Case& c : cases) {
      exports.push_back(std::async(std::launch::async, [&held, &c] {
        auto mine = held.server->Client(20);
        const std::string target =
            "/api/export?file=0&format=pdf" + (c.pages.empty() ? "" : "&pages=" + c.pages);
        httplib::Result r = mine->Get(target);
        if (!r) return std::make_pair(0, target + ": " + httplib::to_string(r.error()));
        if (r->get_header_value("Retry-After") != "1" ||
            r->get_header_value("Content-Type") != "application/json")
          return std::make_pair(-1, target + ": " + r->body);
        return std::make_pair(r->status, r->body);
      }));
    }
  }
  httplib::Result page = client->Get("/api/page?file=0&n=3&format=text");
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  EXPECT_EQ(page->status, 200) << page->body;
  EXPECT_EQ(page->body, scstest::PageTextOf(held.path, 3));
  for (size_t k = 0; k < exports.size(); ++k) {
    ASSERT_EQ(exports[k].wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto [status, body] = exports[k].get();
    const Case& c = cases[k % std::size(cases)];
    EXPECT_EQ(status, 202) << c.pages << ": " << body;
    EXPECT_NE(body.find("the export begins once it has read " + c.awaits + "\""),
              std::string::npos)
        << c.pages << ": " << body;
  }
  // Pages the scan has passed are exported at once.
  httplib::Result early = client->Get("/api/export?file=0&format=text&pages=2,1");
  ASSERT_TRUE(early) << httplib::to_string(early.error());
  EXPECT_EQ(early->status, 200) << early->body;
  EXPECT_EQ(early->body,
            scstest::PageTextOf(held.path, 2) + "\f" + scstest::PageTextOf(held.path, 1));

  held.gate->Open();
  scstest::ReferencePages reference(held.path);
  ASSERT_EQ(reference.pages(), HeldServer::kPages);
  httplib::Result whole =
      scstest::GetAfterScan(*client, "/api/export?file=0&format=text&pages=-2," + last);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200) << whole->body;
  EXPECT_EQ(whole->body, reference.Text(1) + "\f" + reference.Text(2) + "\f" +
                             reference.Text(HeldServer::kPages));
  httplib::Result past = scstest::GetAfterScan(*client, "/api/export?file=0&pages=2-999999");
  ASSERT_TRUE(past);
  EXPECT_EQ(past->status, 200) << "cut at the end, as convert cuts it: " << past->body;
  EXPECT_EQ(past->body.rfind("%PDF-", 0), 0u);
}

// Forty requests at once, each for a page past the end in a reading of
// its own (another country), while the scans are held: sixteen open a
// document and are told to come back, the others are refused with 503 and
// Retry-After, and so is a reading asked for again; no more documents are
// opened. A document asked for before stays and answers at once. Once no
// document has been asked for in a while, a refused reading gets its page.
TEST(ServeHeldScan, DocumentsAreBoundedAndTheRestAreToldToComeBack) {
  HeldServer held;
  ASSERT_TRUE(held.server->bound()) << held.server->error();
  auto client = held.server->Client();
  const std::string before = "/api/page?file=0&n=2&format=text";
  httplib::Result opened = client->Get(before);
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->status, 200) << opened->body;
  // More readings than documents, yet fewer connections than one address
  // may hold at once, so that every refusal is the documents' own.
  constexpr int kReadings = 24;
  static_assert(kReadings > int(scsserve::kMaxDocuments) &&
                kReadings + 1 < scsserve::kMaxConnectionsPerAddress);
  struct Answer {
    int status = 0;
    std::string retryAfter, body;
  };
  std::vector<std::future<Answer>> asked;
  for (int k = 0; k < kReadings; ++k) {
    asked.push_back(std::async(std::launch::async, [&held, k] {
      auto client = held.server->Client();
      httplib::Result r = client->Get("/api/page?file=0&format=svg&country=" +
                                      std::to_string(100 + k) +
                                      "&n=" + std::to_string(HeldServer::kPages + 1));
      Answer a;
      if (r) a = {r->status, r->get_header_value("Retry-After"), r->body};
      return a;
    }));
  }
  int told = 0, refused = 0;
  std::vector<int> refusedCountries;
  for (int k = 0; k < kReadings; ++k) {
    ASSERT_EQ(asked[k].wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const Answer a = asked[k].get();
    EXPECT_EQ(a.retryAfter, "1") << a.status << " " << a.body;
    if (a.status == 202) {
      ++told;
    } else {
      EXPECT_EQ(a.status, 503) << a.body;
      EXPECT_EQ(a.body.rfind("{\"error\":\"16 files or readings are being read now", 0), 0u)
          << a.body;
      ++refused;
      refusedCountries.push_back(100 + k);
    }
  }
  const int room = int(scsserve::kMaxDocuments) - 1;  // one was open before
  EXPECT_EQ(told, room);
  EXPECT_EQ(refused, kReadings - room);
  EXPECT_EQ(held.server->server().stats().documents, scsserve::kMaxDocuments);
  httplib::Result still = client->Get(before);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->status, 200) << still->body;
  EXPECT_EQ(still->body, scstest::PageTextOf(held.path, 2));
  ASSERT_FALSE(refusedCountries.empty());
  const int country = refusedCountries.front();
  httplib::Result again =
      client->Get("/api/info?file=0&country=" + std::to_string(country));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 503) << again->body;

  held.gate->Open();
  const std::string page = "/api/page?file=0&n=2&format=text&country=" + std::to_string(country);
  httplib::Result r = scstest::GetAfterScan(*client, page);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->body, scstest::PageTextOf(held.path, 2, 37, country));
  EXPECT_LE(held.server->server().stats().documents, scsserve::kMaxDocuments);
}

// Stop ends the serving, also while a request waits for a scan that has far
// to go; the request is answered or its connection closed, and neither it
// nor Run hangs.
TEST(ServeStop, RunEndsAndAWaitingRequestEndsToo) {
  Files files;
  RunningServer server({files.paths[kBig]}, Options());
  ASSERT_TRUE(server.bound()) << server.error();
  auto waiting = std::async(std::launch::async, [&] {
    auto client = server.Client(60);
    httplib::Result r =
        client->Get("/api/page?file=0&n=" + std::to_string(kBigPages) + "&format=png");
    return r ? r->status : 0;
  });
  auto client = server.Client();
  httplib::Result first = client->Get("/api/info?file=0");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  server.server().Stop();
  EXPECT_TRUE(server.RunEnded(30));
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const int status = waiting.get();
  // 202: told to come back, as the scan had not reached the page yet.
  EXPECT_TRUE(status == 0 || status == 200 || status == 202 || status == 503) << status;
}

// An export given up part way, as a browser's cancelled download is, and
// a stop during an export: the export's work ends, and the server goes on
// serving, or ends.
TEST(ServeExport, ADownloadGivenUpPartWayLeavesTheServerServing) {
  Files files;
  RunningServer server({files.paths[kBig]}, Options());
  ASSERT_TRUE(server.bound()) << server.error();
  ASSERT_TRUE(scstest::ScanEnds(*server.Client(), 0));
  size_t got = 0;
  httplib::Result r = server.Client()->Get("/api/export?file=0&format=pdf",
                                           [&got](const char*, size_t n) {
                                             got += n;
                                             return got < 4096;
                                           });
  EXPECT_FALSE(r) << "the client gave up";
  EXPECT_GT(got, 0u);
  httplib::Result page = server.Client()->Get("/api/page?file=0&n=2&format=text");
  ASSERT_TRUE(page) << "the server is still there";
  EXPECT_EQ(page->body, scstest::PageTextOf(files.paths[kBig], 2));
  server.server().Stop();
  EXPECT_TRUE(server.RunEnded(30));
}

TEST(ServeExport, AStopDuringAnExportEndsIt) {
  Files files;
  RunningServer server({files.paths[kBig]}, Options());
  ASSERT_TRUE(server.bound()) << server.error();
  ASSERT_TRUE(scstest::ScanEnds(*server.Client(), 0));
  bool stopped = false;
  server.Client()->Get("/api/export?file=0&format=pdf&pages=1-,1-,1-",
                       [&](const char*, size_t) {
                         if (!stopped) server.server().Stop();
                         stopped = true;
                         return true;
                       });
  EXPECT_TRUE(stopped) << "the export had begun";
  EXPECT_TRUE(server.RunEnded(30));
}

TEST(ServeStop, AStopBeforeRunEndsItAtOnce) {
  std::vector<std::string> problems;
  scsserve::ViewerServer server(scsserve::CollectFiles({kReport}, &problems), Options());
  std::string error;
  ASSERT_TRUE(server.Bind(&error)) << error;
  server.Stop();
  auto run = std::async(std::launch::async, [&] { return server.Run(); });
  ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(run.get());
}

// ---- the command: scsview serve as a child process, stopped by a signal.

struct Child {
  pid_t pid = -1;
  int out = -1, err = -1;
};

Child Spawn(const std::vector<std::string>& args) {
  int out[2], err[2];
  Child c;
  if (pipe(out) != 0 || pipe(err) != 0) return c;
  c.pid = fork();
  if (c.pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  c.out = out[0];
  c.err = err[0];
  return c;
}

// What the descriptor gives until a newline, its end, or a bound on the wait.
std::string ReadLine(int fd, int seconds) {
  std::string line;
  char c;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, seconds * 1000) == 1 && read(fd, &c, 1) == 1) {
    if (c == '\n') break;
    line += c;
  }
  return line;
}

std::string ReadAll(int fd) {
  std::string all;
  char buf[512];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) all.append(buf, size_t(n));
  return all;
}

// The exit status, or -1 when the child has not ended within the bound.
int Reap(pid_t pid, int seconds) {
  for (int k = 0; k < seconds * 100; ++k) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

struct CommandCase {
  const char* name;
  std::vector<std::string> args;  // after "scsview serve"
  int signal;                     // sent once it serves; 0: it ends by itself
  int exit;
  const char* out;  // the first line begins so
  const char* err;  // standard error holds this
};

class ServeCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ServeCommand, ServesAndStopsAsItSays) {
  const CommandCase& c = GetParam();
  std::vector<std::string> args = {SCSVIEW_PATH, "serve"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  // A folder of its own, with a file that is no .scs file.
  const std::string empty =
      mkdtemp((fs::temp_directory_path() / "serve_empty_XXXXXX").string().data());
  std::ofstream(empty + "/notes.txt") << "not SCS";
  std::replace(args.begin(), args.end(), std::string("EMPTY_DIR"), empty);
  // serve keeps an index of what it serves in the user's cache: here, the
  // test's own folder (out of the way of the one it serves).
  setenv("XDG_CACHE_HOME", (empty + "/.cache").c_str(), 1);
  const Child child = Spawn(args);
  ASSERT_GT(child.pid, 0);
  const std::string line = ReadLine(child.out, 30);
  EXPECT_EQ(line.rfind(c.out, 0), 0u) << line;
  if (c.signal != 0 && line.rfind("serving http://", 0) == 0) {
    // It answers before it is stopped.
    const std::string url = line.substr(8);
    const size_t colon = url.rfind(':');
    httplib::Client client("127.0.0.1", std::atoi(url.c_str() + colon + 1));
    httplib::Result r = client.Get("/api/files");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    kill(child.pid, c.signal);
  }
  EXPECT_EQ(Reap(child.pid, 30), c.exit);
  const std::string err = ReadAll(child.err);
  EXPECT_NE(err.find(c.err), std::string::npos) << err;
  close(child.out);
  close(child.err);
  fs::remove_all(empty);
}

const CommandCase kCommandCases[] = {
    {"StopsOnSigint", {kReport, "--port", "0"}, SIGINT, 0, "serving http://127.0.0.1:", ""},
    {"StopsOnSigterm", {kSamples, "--port", "0"}, SIGTERM, 0, "serving http://127.0.0.1:", ""},
    {"WarnsOnAnAddressOthersReach",
     {kReport, "--port", "0", "--bind", "0.0.0.0"},
     SIGTERM,
     0,
     "serving http://0.0.0.0:",
     "warning: serving on 0.0.0.0, which other machines may reach"},
    {"NoFileToShow", {kSamples + "/nothing-here"}, 0, 2, "", "serve: no file to show"},
    {"AFolderWithoutScsFiles", {"EMPTY_DIR"}, 0, 2, "", "holds no .scs file"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ServeCommand, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
