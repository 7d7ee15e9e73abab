// The scsview command on good and bad input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/harness.h"
#include "tests/test_files.h"

namespace {

using scstest::Slurp;
using scstest::Spit;

using ::testing::HasSubstr;
using ::testing::StartsWith;

// What one run of the command left behind; exit stays -1 unless the process ended normally, so a
// crash cannot pass for an expected code.
struct Result {
  int exit = -1;
  std::string out;
  std::string err;
};

// The static is set up once, on first use, so every test of the process shares one directory and
// keeps its files apart by name. The process id separates test programs running at the same time.
std::string Dir() {
  static const std::string dir = [] {
    std::string d = ::testing::TempDir() + "scsview_test_" + std::to_string(getpid());
    mkdir(d.c_str(), 0755);
    return d;
  }();
  return dir;
}

// Runs scsview with the arguments (already quoted for the shell).
Result Scsview(const std::string& args) {
  // Each run overwrites the same two files, so runs must follow one another; the Result holds
  // copies and stays valid after the next run.
  const std::string out = Dir() + "/stdout", err = Dir() + "/stderr";
  // The paths are put in single quotes here, while args goes to the shell as it is. A path holding
  // a single quote would break the command.
  const std::string command =
      std::string("'") + SCSVIEW_PATH + "' " + args + " >'" + out + "' 2>'" + err + "'";
  const int status = std::system(command.c_str());
  Result r;
  // The status from system() packs more than the exit code, and WEXITSTATUS means something only
  // when WIFEXITED holds.
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

const std::string kReport = std::string(SAMPLES_DIR) + "/report.scs";

// Text output puts a form feed between pages and none after the last, so n pages give n - 1: three
// pages count 2 and a single page 0.
int FormFeeds(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\f')); }

TEST(Viewer, InfoReportsPagesAndPageSize) {
  const Result r = Scsview("info '" + kReport + "'");
  EXPECT_EQ(r.exit, 0) << r.err;
  // The whole output is compared, so a changed word or line order fails too. A twip is 1/1440
  // inch: 12240 / 1440 = 8.5 and 15840 / 1440 = 11.
  EXPECT_EQ(r.out,
            "pages: 3\npage size: 12240 x 15840 twips (8.5 x 11 in)\norientation: 0\n"
            "code page: 37 (the default: the text reads alike in every Latin code page)\n"
            "code pages: 37, 875\ndouble-byte text: no\n");
}

TEST(Viewer, InfoOfTheWideDefaults) {
  const std::string file = Dir() + "/wide.scs";
  // The data holds no page size command, so the default width shows: 19008 / 1440 = 13.2 inches.
  // The one form feed between A and B makes the two pages.
  Spit(file, scstest::Ebcdic("A") + scstest::Hex("0C") + scstest::Ebcdic("B"));
  const Result r = Scsview("info '" + file + "'");
  EXPECT_THAT(r.out, StartsWith("pages: 2\npage size: 19008 x 15840 twips (13.2 x 11 in)\n"));
}

TEST(Viewer, ConvertsToTextPageByPageOrWhole) {
  const std::string out = Dir() + "/report.txt";
  Result r = Scsview("convert '" + kReport + "' --format text -o '" + out + "'");
  ASSERT_EQ(r.exit, 0) << r.err;
  const std::string text = Slurp(out);
  EXPECT_THAT(text, HasSubstr("QUARTERLY OPERATIONS REPORT"));
  EXPECT_THAT(text, HasSubstr(" North              1,204"));
  EXPECT_EQ(FormFeeds(text), 2) << "three pages";

  // This run writes to standard output and the one before to a file, so the comparison below also
  // shows that both destinations get the same bytes.
  r = Scsview("convert '" + kReport + "' --format text --whole-file -o -");
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, text) << "one call gives the same pages";
}

// A page begun by the end of the data that holds nothing is no page: not
// after a last form feed, whether or not the whole file runs in one call,
// nor after a form feed and a control printed blank (EM, 0x19). A blank
// page ended by a form feed of its own stays.
TEST(Viewer, NoEmptyPageAtTheEnd) {
  // The pages field is what info must report; the form feeds expected in the text and the first
  // page number out of range are both derived from it.
  const struct {
    const char* name;
    std::string bytes;
    int pages;
  } cases[] = {
      {"form feed last", scstest::Ebcdic("A") + scstest::Hex("0C") + scstest::Ebcdic("B") +
                             scstest::Hex("0C"), 2},
      {"form feed and EM last", scstest::Ebcdic("A") + scstest::Hex("0C") +
                                    scstest::Ebcdic("B") + scstest::Hex("0C 19"), 2},
      {"text last", scstest::Ebcdic("A") + scstest::Hex("0C") + scstest::Ebcdic("B"), 2},
      {"a blank page of its own", scstest::Ebcdic("A") + scstest::Hex("0C 0C"), 2},
      {"a form feed only", scstest::Hex("0C"), 1},
      {"EM only", scstest::Hex("19"), 1},
  };
  const std::string file = Dir() + "/ends.scs";
  for (const auto& c : cases) {
    Spit(file, c.bytes);
    // The new line in the expected prefix ends the number, so 1 page cannot match a count of 10 or
    // more.
    const Result info = Scsview("info -q '" + file + "'");
    EXPECT_THAT(info.out, StartsWith("pages: " + std::to_string(c.pages) + "\n")) << c.name;
    const Result calls = Scsview("convert -q '" + file + "' --format text -o -");
    const Result whole = Scsview("convert -q '" + file + "' --format text --whole-file -o -");
    ASSERT_EQ(calls.exit, 0) << c.name << calls.err;
    ASSERT_EQ(whole.exit, 0) << c.name << whole.err;
    // For A and two form feeds, the first ends page 1 and the second ends the blank page 2. The
    // output keeps one separator, 2 - 1, and the page begun after the second form feed is dropped.
    EXPECT_EQ(FormFeeds(calls.out), c.pages - 1) << c.name;
    EXPECT_EQ(whole.out, calls.out) << c.name;
    // Asking for the number after the last must fail, so a dropped page cannot be reached by its
    // number either.
    const Result past = Scsview("convert -q '" + file + "' --format text --pages " +
                                std::to_string(c.pages + 1) + " -o -");
    EXPECT_EQ(past.exit, 2) << c.name << ": no page past the last";
  }
}

TEST(Viewer, ConvertsTheRequestedPagesOnly) {
  const Result all = Scsview("convert '" + kReport + "' --format text -o -");
  const Result two = Scsview("convert '" + kReport + "' --format text --pages 2 -o -");
  ASSERT_EQ(two.exit, 0) << two.err;
  EXPECT_THAT(two.out, HasSubstr("Page 2"));
  EXPECT_THAT(two.out, ::testing::Not(HasSubstr("Page 1")));
  EXPECT_EQ(FormFeeds(two.out), 0);
  // The list mixes a single page with a range and goes backwards: 3,1-2 must give pages 3, 1 and
  // 2, with two separators between them.
  const Result some = Scsview("convert '" + kReport + "' --format text --pages 3,1-2 -o -");
  ASSERT_EQ(some.exit, 0) << some.err;
  EXPECT_EQ(FormFeeds(some.out), 2);
  EXPECT_LT(some.out.find("Page 3"), some.out.find("Page 1")) << "in the order asked";
  // The same three pages with the same two separators have the same total length in either order,
  // though the bytes differ.
  EXPECT_EQ(all.out.size(), some.out.size());
}

TEST(Viewer, DefaultOutputTakesTheFormatsExtension) {
  // Without -o the output lands beside the input, so the test converts a copy in its own directory
  // and leaves the samples directory alone.
  const std::string copy = Dir() + "/copy.scs";
  Spit(copy, Slurp(kReport));
  const Result r = Scsview("convert '" + copy + "' --format text");
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_THAT(Slurp(Dir() + "/copy.txt"), HasSubstr("QUARTERLY"));
}

TEST(Viewer, TraceAndLogFilesHoldTheJournalAndTheLog) {
  const std::string trace = Dir() + "/trace", log = Dir() + "/log";
  const Result r = Scsview("convert '" + kReport + "' --format text -o - --trace '" + trace +
                       "' --log '" + log + "'");
  ASSERT_EQ(r.exit, 0) << r.err;
  // StartsWith pins the first call of the journal. The patterns below begin with a new line to
  // match only at the start of a line, and those that also end with one match a whole line.
  EXPECT_THAT(Slurp(trace), StartsWith("RDX_GetDbcsType\n"));
  EXPECT_THAT(Slurp(trace), HasSubstr("\nRDX_LMD_SetHUB 1440\n"));
  EXPECT_THAT(Slurp(trace), HasSubstr("\nRDX_DOC_End\n"));
  EXPECT_THAT(Slurp(log), HasSubstr("\n SCSCvtFile - ENTER"));
  EXPECT_THAT(Slurp(log), HasSubstr("\n---- ESCset-SIC(WP)"));
}

TEST(Viewer, FindListsEachPageWithItsLine) {
  const Result r = Scsview("find '" + kReport + "' 'End of page'");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "page 1: End of page 1\npage 2: End of page 2\npage 3: End of page 3\n");
  // The text is typed in lower case, but the line comes back as the document prints it.
  const Result folded = Scsview("find '" + kReport + "' 'batch job pay2007' --ignore-case");
  EXPECT_EQ(folded.exit, 0) << folded.err;
  EXPECT_THAT(folded.out, StartsWith("page 2: 7. Batch job PAY2007 completed"));
  // Finding nothing has its own exit code, 1, with empty output, so a script can tell it from the
  // 2 and 64 of the failures tested in BadInputGetsOneClearMessage.
  const Result none = Scsview("find '" + kReport + "' 'NO SUCH TEXT'");
  EXPECT_EQ(none.exit, 1);
  EXPECT_EQ(none.out, "");
}

TEST(Viewer, FindReportsAHitOnTheRightPageOfPagesEndedByLineCount) {
  // 300 lines in the wide defaults: the first page ends by count after 255.
  std::string bytes;
  for (int k = 1; k <= 300; ++k) bytes += scstest::Ebcdic("LINE " + std::to_string(k)) + "\x15";
  bytes += scstest::Ebcdic("LAST WORDS");
  const std::string file = Dir() + "/long.scs";
  Spit(file, bytes);
  EXPECT_EQ(Scsview("info '" + file + "'").out.substr(0, 9), "pages: 2\n");
  EXPECT_EQ(Scsview("find '" + file + "' 'LINE 255'").out, "page 1: LINE 255\n");
  EXPECT_EQ(Scsview("find '" + file + "' 'LINE 256'").out, "page 2: LINE 256\n");
  EXPECT_EQ(Scsview("find '" + file + "' 'LAST WORDS'").out, "page 2: LAST WORDS\n");
}

TEST(Viewer, ConvertHighlightsWhatItIsAskedToFind) {
  const std::string trace = Dir() + "/find-trace";
  const Result r = Scsview("convert '" + kReport + "' --format text -o - --find 'status OK' --trace '" +
                       trace + "'");
  ASSERT_EQ(r.exit, 0) << r.err;
  const std::string journal = Slurp(trace);
  size_t hits = 0;
  // The closing quote is part of the pattern, so only highlighted runs that hold exactly the text
  // count. Searching on from at + 1 keeps the loop from finding the same call again.
  for (size_t at = journal.find("RDX_PTX_WriteHilited \"status OK\""); at != std::string::npos;
       at = journal.find("RDX_PTX_WriteHilited \"status OK\"", at + 1))
    ++hits;
  EXPECT_EQ(hits, 45u) << "15 lines on each of three pages";
}

// One failing command line: args as Scsview takes them, the exit code, and a part of the message.
// In the table, 64 marks a command line that is itself wrong, and 2 a file, page or text that
// cannot be used.
struct BadInput {
  const char* name;
  std::string args;
  int exit;
  const char* message;
};

TEST(Viewer, BadInputGetsOneClearMessage) {
  const std::string dir = Dir();
  const BadInput cases[] = {
      {"missing file", "info '" + dir + "/nothing.scs'", 2, "nothing.scs: no such file"},
      {"a directory", "convert '" + dir + "' -o -", 2, "is a directory"},
      {"unknown option", "convert '" + kReport + "' --colour", 64, "unknown option '--colour'"},
      {"unknown format", "convert '" + kReport + "' --format doc", 64, "unknown format 'doc'"},
      {"unknown command", "print '" + kReport + "'", 64, "unknown command 'print'"},
      {"no input", "info", 64, "info needs exactly one INPUT"},
      {"bad page list", "convert '" + kReport + "' --pages 0", 64, "bad page list '0'"},
      {"page out of range", "convert '" + kReport + "' --pages 9 -o -", 2,
       "no page to convert (it has 3)"},
      {"missing output directory", "convert '" + kReport + "' --format text -o '" + dir +
                                       "/no/such/dir/out.txt'", 2, "no such directory"},
      {"output under a file", "convert '" + kReport + "' --format text -o '" + kReport +
                                  "/out.txt'", 2, "a part of the path is not a directory"},
      {"text the code page cannot hold", "find '" + kReport + "' '\xe4\xb8\x80'", 2,
       "cannot be written in code page 37"},
  };
  // The failure text carries the case name, since all cases share these checks. The prefix check
  // wants the program's own message first on standard error, not one from the shell.
  for (const BadInput& c : cases) {
    const Result r = Scsview(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.name << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.name;
    EXPECT_THAT(r.err, StartsWith("scsview: ")) << c.name;
  }
}

TEST(Viewer, OnePagePerFileFormatsGoToStandardOutputOnePageAtATime) {
  const Result one = Scsview("convert '" + kReport + "' --format png --pages 2 -o -");
  EXPECT_EQ(one.exit, 0) << one.err;
  // The hex escape ends at P, which is no hex digit, so the literal is the four bytes that begin a
  // PNG file.
  EXPECT_EQ(one.out.substr(0, 4), "\x89PNG");
  const Result all = Scsview("convert '" + kReport + "' --format svg -o -");
  EXPECT_EQ(all.exit, 2);
  EXPECT_THAT(all.err, HasSubstr("standard output: takes a single page"));
  // The report has three pages, so the run must be refused before the first is written; a failure
  // on reaching page 2 would leave page 1 in the output.
  EXPECT_EQ(all.out, "") << "nothing half-written";
}

TEST(Viewer, AFailedRunKeepsAnExistingOutput) {
  const std::string out = Dir() + "/kept.txt";
  Spit(out, "keep me");
  // The report has only three pages, so asking for page 7 makes the run fail while the output file
  // already exists.
  const Result r = Scsview("convert '" + kReport + "' --format text --pages 7 -o '" + out + "'");
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(Slurp(out), "keep me");
  // Nothing half-written is left beside it either.
  for (const auto& entry : std::filesystem::directory_iterator(Dir()))
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(StartsWith(".kept.txt")));
}

TEST(Viewer, EmptyInputIsOneEmptyPage) {
  const std::string file = Dir() + "/empty.scs";
  Spit(file, "");
  const Result info = Scsview("info '" + file + "'");
  EXPECT_THAT(info.out, StartsWith("pages: 1\npage size: 19008 x 15840 twips (13.2 x 11 in)\n"));
  EXPECT_THAT(info.err, HasSubstr("is empty"));
  const Result text = Scsview("convert '" + file + "' --format text -o -");
  EXPECT_EQ(text.exit, 0) << text.err;
  // One page needs no separator and holds no text, so the correct output is no bytes at all, still
  // with exit code 0.
  EXPECT_EQ(text.out, "");
  const std::string pdf = Dir() + "/empty.pdf";
  const Result r = Scsview("convert '" + file + "' -o '" + pdf + "'");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(Slurp(pdf).substr(0, 5), "%PDF-");
}

// A 2 GiB file of zero bytes (sparse, so it costs no disk): the viewer
// reads it through without a crash, and its memory does not grow with the
// file. Sanitized builds run it at 64 MiB, as they are many times slower.
TEST(Viewer, HugeSparseFileKeepsMemoryFlat) {
  // The off_t factor makes the product 64 bits wide where off_t is: 2048 MiB is 2147483648, one
  // more than a 32-bit int can hold.
  const off_t size = (SCS_SANITIZED ? 64 : 2048) * off_t{1024 * 1024};
  const std::string file = Dir() + "/sparse.scs";
  // truncate() needs an existing file, so an empty one is created first and then extended; the
  // added range reads as zeros.
  std::ofstream(file, std::ios::binary).close();
  ASSERT_EQ(truncate(file.c_str(), size), 0);
  const Result r = Scsview("info '" + file + "'");
  // The file goes before the checks, so it is removed even when one of them fails.
  unlink(file.c_str());
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("pages: 1\npage size: 19008 x 15840 twips (13.2 x 11 in)\n"));
  // The largest resident size of any scsview this suite has run so far.
  struct rusage usage;
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  // ru_maxrss is in KiB on Linux and is the largest single child, not a sum. The plain limit of
  // 128 * 1024 KiB is 128 MiB, a sixteenth of the 2 GiB file, so a run holding the whole file in
  // memory would exceed it.
  EXPECT_LT(usage.ru_maxrss, (SCS_SANITIZED ? 512 : 128) * 1024L) << "KiB";
}

// An output that cannot be made and an input that cannot be read fail the
// same way for root and everyone else: see the AnOutputUnderAFile,
// ADirectoryAsTheInput and ADanglingLink cases of cli_test.cpp.

TEST(Viewer, HelpAndVersion) {
  // No input is named here, so help must be answered before the check that otherwise ends "info"
  // alone with code 64.
  for (const char* command : {"convert", "info", "find"}) {
    const Result r = Scsview(std::string(command) + " --help");
    EXPECT_EQ(r.exit, 0);
    EXPECT_THAT(r.out, HasSubstr(std::string("usage: scsview ") + command));
  }
  EXPECT_THAT(Scsview("--version").out, StartsWith("scsview "));
}

}  // namespace
