// The scsview command line as a user meets it: options in getopt's and
// poppler-utils' manners, inputs of every kind, the messages, the files a
// run leaves behind, the names and metadata of what it writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "tests/test_files.h"
#include "viewer/job/formats.h"

namespace {

using scstest::Slurp;
using scstest::Spit;

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

using Result = scstest::CommandResult;

// A folder of this test's own, emptied for every test.
std::string Dir() { return scstest::TestFolder("cli_test"); }

// Runs a shell line (bash, for <(...)) in which SCSVIEW stands for the command.
Result Shell(const std::string& line, const std::string& dir) {
  std::string script = line;
  for (size_t at; (at = script.find("SCSVIEW")) != std::string::npos;)
    script.replace(at, 7, std::string("'") + SCSVIEW_PATH + "'");
  return scstest::RunShell(
      "cd " + scstest::ShellQuoted(dir) + " && exec bash -c " + scstest::ShellQuoted(script),
      dir + "/.stdout", dir + "/.stderr");
}

const std::string kSamples = SAMPLES_DIR;
const std::string kReport = kSamples + "/report.scs";

// The files a run left in a folder, hidden ones included.
std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A document of n pages, each saying its number, in the wide defaults.
std::string Pages(int n) {
  std::string bytes;
  for (int k = 1; k <= n; ++k) {
    bytes += scstest::Ebcdic("PAGE " + std::to_string(k) + " OF " + std::to_string(n));
    if (k < n) bytes += scstest::Hex("0C");
  }
  return bytes;
}

// ------------------------------------------------------------------ table

struct CliCase {
  const char* name;
  std::string line;     // SCSVIEW and the shell around it, run in the test's folder
  int exit;
  std::string err = {};     // a part of standard error; empty: standard error is empty
  std::string out = {};     // a part of standard output, if any
  std::string notOut = {};  // what standard output must not hold, if any
  std::vector<std::string> files = {};  // the folder afterwards (sorted), when given
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

const std::string R = "'" + kReport + "'";
const std::string kJapanese = "'" + kSamples + "/invoice-ja.scs'";
// A line of Hebrew stored as printed, v.scs in code page 424: the word
// shalom, its last letter first, and a number.
const std::string kVisualHebrew =
    "printf '\u05dd\u05d5\u05dc\u05e9 2026' | iconv -f UTF-8 -t IBM424 > v.scs && ";
// Two pages on a top margin of 60 twips: page 1 begins "\u00c9\u00c0\u00d6"; page 2
// has a blank line first, then "ACE".
const std::string kAccentsAtTheTop =
    "printf '\\x2b\\xd2\\x03\\x45\\x01\\x2b\\xd2\\x06\\x49\\x00\\x3c\\x3d\\xe0\\x0d"
    "\\x71\\x64\\xec\\x15\\x0c\\x15\\xc1\\xc3\\xc5\\x15\\x0c' > top.scs";
// German text in 273, without a command naming its code page.
const std::string kMakeGerman =
    "printf 'Bitte pr\u00fcfen Sie den Gesamtbetrag f\u00fcr B\u00fcrom\u00f6bel.' | "
    "iconv -f UTF-8 -t IBM273 > de.scs && ";
// A set-font command naming code page 273 (0x0111), then 273's "Ä" (0x4A).
const std::string kMakeNamed = "printf '\\x2b\\xd1\\x07\\x01\\x00\\x65\\x01\\x11\\x00\\x4a' > named.scs && ";

const std::vector<CliCase>& Cases() {
  static const std::vector<CliCase> cases = {
      // Option forms.
      {"LongOptionWithEquals", "SCSVIEW convert " + R + " --format=text -o -", 0, "", "QUARTERLY"},
      {"FirstAndLastPage", "SCSVIEW convert " + R + " --format text -f 2 -l 3 -o -", 0, "",
       "End of page 3", "End of page 1"},
      {"OpenRangeToTheEnd", "SCSVIEW convert " + R + " --format text --pages 3- -o -", 0, "",
       "End of page 3", "End of page 2"},
      {"OpenRangeFromTheFirst", "SCSVIEW convert " + R + " --format text --pages=-1 -o -", 0, "",
       "End of page 1", "End of page 2"},
      {"LastPagePastTheEndIsCut", "SCSVIEW convert " + R + " --format text --pages 2-9 -o -", 0,
       "warning: " + kReport + ": pages past the last (3) left out", "End of page 3",
       "End of page 1"},
      {"ShortSwitchesTogether", "SCSVIEW find " + R + " 'STATUS OK' -ic", 0, "",
       "page 1: 15\npage 2: 15\npage 3: 15\n"},
      // Inputs.
      {"StandardInput", "SCSVIEW convert - --format text -o - < " + R, 0, "", "QUARTERLY"},
      {"APipeAsTheInput", "SCSVIEW convert <(cat " + R + ") --format text -o -", 0, "", "QUARTERLY"},
      {"StandardInputIntoAFile", "cat " + R + " | SCSVIEW convert - -o from-stdin.txt", 0, "", "",
       "", {"from-stdin.txt"}},
      {"AMissingInput", "SCSVIEW info nothing.scs", 2, "scsview: nothing.scs: no such file\n"},
      {"ADirectoryAsTheInput", "mkdir d && SCSVIEW info d", 2, "scsview: d: is a directory\n"},
      {"ADanglingLink", "ln -s nowhere.scs gone.scs && SCSVIEW info gone.scs", 2,
       "scsview: gone.scs: no such file\n"},
      // The output.
      {"ExtensionInAnyCase", "SCSVIEW convert " + R + " -o OUT.PDF && head -c 5 OUT.PDF", 0, "",
       "%PDF-", "", {"OUT.PDF"}},
      {"TextExtensionInAnyCase", "SCSVIEW convert " + R + " -o out.Txt && cat out.Txt", 0, "",
       "QUARTERLY", "", {"out.Txt"}},
      {"AnExtensionThatIsNoFormat", "SCSVIEW convert " + R + " -o out.xyz", 64,
       "scsview: cannot tell a format from 'out.xyz': give --format\ntry 'scsview --help'\n", "", "",
       {}},
      {"TheOutputIsTheInput", "cp " + R + " v.scs && SCSVIEW convert v.scs --format text -o v.scs",
       2, "scsview: v.scs: is the input; choose another output\n", "", "", {"v.scs"}},
      {"TheOutputIsTheInputThroughALink",
       "cp " + R + " v.scs && ln -s v.scs w.scs && SCSVIEW convert w.scs --format text -o v.scs", 2,
       "is the input", "", "", {"v.scs", "w.scs"}},
      // Nothing else written over an input or an output: the diagnostic
      // files, and inputs of one name into one folder.
      {"ALogThatIsTheInput",
       "cp " + R + " v.scs && SCSVIEW convert v.scs --log v.scs -o v.pdf; s=$?; cmp v.scs " + R +
           " && exit $s",
       2, "scsview: v.scs: is an input; choose another file for --log\n", "", "", {"v.scs"}},
      {"ATraceThroughALinkToTheInput",
       "cp " + R + " v.scs && ln -s v.scs w.txt && SCSVIEW convert v.scs --trace w.txt -o v.pdf", 2,
       "scsview: w.txt: is an input; choose another file for --trace\n", "", "", {"v.scs", "w.txt"}},
      {"ALogThatIsTheOutput", "SCSVIEW convert " + R + " --log out.pdf -o out.pdf", 2,
       "scsview: out.pdf: is an output; choose another file for --log\n", "", "", {}},
      {"OneFileForLogAndTrace", "SCSVIEW convert " + R + " --log l.txt --trace l.txt -o out.pdf", 2,
       "scsview: l.txt: named by --log and --trace; choose two files\n", "", "", {}},
      {"TwoInputsOfOneNameIntoOneFolder",
       "mkdir a b out && cp " + R + " a/x.scs && cp " + R +
           " b/x.scs && SCSVIEW convert a/x.scs b/x.scs -O out; s=$?; ls out; exit $s",
       2, "scsview: out/x.pdf: a/x.scs and b/x.scs would both be written here\n", "", "x.pdf",
       {"a", "b", "out"}},
      {"AnOutputUnderAFile", "touch f && SCSVIEW convert " + R + " -o f/out.pdf", 2,
       "scsview: f/out.pdf: a part of the path is not a directory\n", "", "", {"f"}},
      {"AnOutputInAMissingFolder", "SCSVIEW convert " + R + " -o no/such/out.pdf", 2,
       "scsview: no/such/out.pdf: no such directory\n", "", "", {}},
      {"TheReasonOfAWriteFailure", "SCSVIEW convert " + R + " --format text -o - > /dev/full", 2,
       "scsview: standard output: No space left on device\n"},
      // Names that name nothing, and a folder that is not there: refused
      // before anything is converted (not INPUT.pdf, not one error a file).
      {"AnEmptyOutputName", "cp " + R + " v.scs && SCSVIEW convert v.scs -o ''", 64,
       "scsview: an empty OUTPUT: give a file name, or '-' for standard output\ntry 'scsview --help'\n",
       "", "", {"v.scs"}},
      {"AnEmptyOutputFolderName", "cp " + R + " v.scs && SCSVIEW convert v.scs -O ''", 64,
       "scsview: an empty DIR for --output-dir ('.' is this one)\n", "", "", {"v.scs"}},
      {"AnEmptyTraceName", "SCSVIEW convert " + R + " --trace '' -o out.pdf", 64,
       "scsview: an empty FILE for --trace\n", "", "", {}},
      {"AnEmptyLogName", "SCSVIEW convert " + R + " --log= -o out.pdf", 64,
       "scsview: an empty FILE for --log\n", "", "", {}},
      {"AMissingOutputFolder",
       "cp " + R + " a.scs && cp " + R + " b.scs && SCSVIEW convert a.scs b.scs -O out", 2,
       "scsview: out: no such directory\n", "", "", {"a.scs", "b.scs"}},
      {"AnOutputFolderThatIsAFile", "touch f && SCSVIEW convert " + R + " -O f", 2,
       "scsview: f: is not a directory\n", "", "", {"f"}},
      // A pipe's name makes no output name (/dev/fd/63.pdf).
      {"APipeWithoutAnOutputName", "SCSVIEW convert <(cat " + R + ")", 64,
       "is not a regular file; give -o OUTPUT\ntry 'scsview --help'\n", "", "", {}},
      {"APipeIntoAFolder", "mkdir out && SCSVIEW convert <(cat " + R + ") -O out --format text && ls out",
       0, "", ".txt"},
      // Into a folder, a name taken by a link (here to a file outside it),
      // a FIFO (never waited on) or a device is left as it is, that input
      // fails and the others are converted.
      {"ALinkInTheOutputFolderIsNotWrittenThrough",
       "mkdir out && echo kept > victim && ln -s ../victim out/a.txt && cp " + R + " a.scs && cp " +
           R + " b.scs && SCSVIEW convert a.scs b.scs -O out --format text; s=$?; cat victim; "
           "ls out; exit $s",
       2, "scsview: out/a.txt: is a symbolic link; left as it is\n", "kept\na.txt\nb.txt\n", "",
       {"a.scs", "b.scs", "out", "victim"}},
      {"AFifoInTheOutputFolderIsNotWaitedOn",
       "mkdir out && mkfifo out/a.txt && cp " + R +
           " a.scs && timeout -s KILL 60 SCSVIEW convert a.scs -O out --format text",
       2, "scsview: out/a.txt: is not a regular file; left as it is\n", "", "", {"a.scs", "out"}},
      {"APageFileInTheOutputFolderThatIsALink",
       "mkdir out && ln -s /dev/null out/a-1.png && cp " + R +
           " a.scs && SCSVIEW convert a.scs -O out --format png --dpi 10; s=$?; ls out; exit $s",
       2, "scsview: out/a-1.png: is a symbolic link; left as it is\n", "a-1.png\n", "a-2.png",
       {"a.scs", "out"}},
      // A file size limit: the write fails as any write does, with no
      // temporary file left (and no death by SIGXFSZ).
      {"AFileSizeLimit", "ulimit -f 8 && SCSVIEW convert " + R + " -o out.pdf", 2,
       "scsview: out.pdf: File too large\n", "", "", {}},
      {"AFileSizeLimitOnPageFiles", "ulimit -f 8 && SCSVIEW convert " + R + " --dpi 200 -o page.png", 2,
       "File too large\n", "", "", {}},
      // Binary bytes are not written to a terminal; text is.
      {"PdfIsNotWrittenToATerminal", "script -qec \"SCSVIEW convert " + R + " -o -\" typescript", 2,
       "", "scsview: PDF is not written to a terminal: redirect standard output or give -o FILE", "%PDF"},
      {"PngIsNotWrittenToATerminal",
       "script -qec \"SCSVIEW convert - --format png --pages 1 < " + R + "\" typescript", 2, "",
       "scsview: PNG is not written to a terminal", "IHDR"},
      {"TextIsWrittenToATerminal",
       "script -qec \"SCSVIEW convert " + R + " --format text -o -\" typescript", 0, "", "QUARTERLY"},
      {"AFailedRunKeepsAnOldOutput",
       "echo keep > old.txt && SCSVIEW convert " + R + " --format text --pages 7 -o old.txt; cat old.txt",
       0, "no page to convert (it has 3)", "keep", "", {"old.txt"}},
      // Messages.
      {"AUsageErrorIsOneLineAndAHint", "SCSVIEW convert " + R + " --colour", 64,
       "scsview: unknown option '--colour' for convert\ntry 'scsview --help'\n"},
      {"ALogInAMissingFolderHasOneReason",
       "SCSVIEW convert " + R + " --log /nonexistent/dir/log.txt -o out.pdf", 2,
       "scsview: /nonexistent/dir/log.txt: no such directory\n", "", "", {}},
      {"ResolutionAboveWhatAPageAllows",
       "SCSVIEW convert " + R + " --pages 1 --dpi 2400 -o big.png", 2,
       "the page is too large at 2400 dpi; 847 dpi is the most it allows", "", "", {}},
      {"QuietSaysNoWarnings", "printf '' > e.scs && SCSVIEW convert e.scs -q --format text -o -", 0,
       ""},
      {"VerboseSaysWhatWasDone", "SCSVIEW convert " + R + " -v -o out.pdf", 0,
       "scsview: " + kReport + ": 3 pages to out.pdf\n", "", "", {"out.pdf"}},
      {"ProgressWhenAskedForElsewhere", "SCSVIEW convert " + R + " --progress -o out.pdf", 0,
       "converting " + kReport + ": page 3 of 3\n", "", "", {"out.pdf"}},
      // What the input turns out to be.
      {"NotScsButAPdf",
       "SCSVIEW convert " + R + " -o x.pdf && SCSVIEW convert x.pdf --format text -o -", 0,
       "warning: x.pdf: does not look like SCS print data (it begins as a PDF document)"},
      {"NotScsButRandomBytes",
       "head -c 20000 /dev/urandom > r.bin && SCSVIEW convert r.bin --format text -o out.txt", 0,
       "warning: r.bin: does not look like SCS print data (most of its bytes are no SCS controls)", "",
       "", {"out.txt"}},
      {"AnEmptyInput", "printf '' > e.scs && SCSVIEW convert e.scs -o e.pdf", 0,
       "warning: e.scs: is empty\n", "", "", {"e.pdf", "e.scs"}},
      // Accents above the top of page 1; nothing past page 2's.
      {"InkPastTheEdgeNamesItsPagesInPdf", kAccentsAtTheTop + " && SCSVIEW convert top.scs", 0,
       "scsview: warning: top.scs: content past the page edge on page 1, drawn on a larger page\n",
       "", "", {"top.pdf", "top.scs"}},
      {"InkPastTheEdgeNamesItsPagesInCairosPdf",
       kAccentsAtTheTop + " && SCSVIEW convert top.scs --pdf-engine cairo", 0,
       "scsview: warning: top.scs: content past the page edge on page 1, drawn on a larger page\n",
       "", "", {"top.pdf", "top.scs"}},
      {"InkPastTheEdgeNamesItsPagesInPng",
       kAccentsAtTheTop + " && SCSVIEW convert top.scs --format png --dpi 30", 0,
       "scsview: warning: top.scs: content past the page edge on page 1, drawn on a larger page\n",
       "", "", {"top-1.png", "top-2.png", "top.scs"}},
      {"InkPastTheEdgeNamesItsPagesInSvg", kAccentsAtTheTop + " && SCSVIEW convert top.scs -o t.svg",
       0, "scsview: warning: top.scs: content past the page edge on page 1, drawn on a larger page\n",
       "", "", {"t-1.svg", "t-2.svg", "top.scs"}},
      {"InkPastTheEdgeIsNoMatterForText",
       kAccentsAtTheTop + " && SCSVIEW convert top.scs --format text -o -", 0, "", "\u00c9\u00c0\u00d6"},
      {"DoubleByteTextFromTheCodePageAlone",
       "SCSVIEW convert " + kJapanese + " --codepage 930 --format text -o -", 0, "",
       "\u8acb\u6c42\u66f8"},
      {"ShiftedOutTextTheCountryCannotShow",
       "SCSVIEW convert " + kJapanese + " --codepage 37 --format text -o out.txt", 0,
       "8 runs of double-byte text left out: country 1 has none; --country 81, 82, 86 or 88", "", "",
       {"out.txt"}},
      // The code page from the file itself.
      {"DoubleByteTextFromTheFileAlone", "SCSVIEW convert " + kJapanese + " --format text -o -",
       0, "", "\u8acb\u6c42\u66f8"},
      {"InfoSaysWhichCodePageAndWhy", kMakeGerman + "SCSVIEW info de.scs", 0, "",
       "code page: 273 (detected from the text: letters read as de, "},
      {"AutoAsAnOption", kMakeGerman + "SCSVIEW info de.scs --codepage auto", 0, "",
       "code page: 273 (detected from the text: "},
      {"VerboseConvertSaysTheCodePage", kMakeGerman + "SCSVIEW convert de.scs -v --format text -o -",
       0, "scsview: de.scs: code page 273 (detected from the text: letters read as de",
       "B\u00fcrom\u00f6bel"},
      {"FindInTheDetectedCodePage", kMakeGerman + "SCSVIEW find de.scs 'B\u00fcrom\u00f6bel'", 0,
       "", "page 1: Bitte pr\u00fcfen"},
      {"TheFileNamesItsCodePage", kMakeNamed + "SCSVIEW info named.scs", 0, "",
       "code page: 273 (named by the file: code page id 273)\n"},
      {"AGivenCodePageWinsOverTheFile", kMakeNamed + "SCSVIEW info named.scs --codepage 500", 0,
       "", "code page: 500 (given)\n"},
      {"DigitsKeep37", "printf '\\xf1\\xf2\\x40\\xf3' > d.scs && SCSVIEW info d.scs", 0, "",
       "code page: 37 (the default: no letters to tell by)\n"},
      {"AnUnknownCodePage", "SCSVIEW info " + R + " --codepage 1252", 64,
       "scsview: unknown code page '1252' ('scsview codepages' lists them)\n"},
      {"ACodePageOfAnotherScript", "SCSVIEW codepages", 0, "", "1153"},
      {"AnUnknownCountry", "SCSVIEW info " + R + " --country 999", 64,
       "scsview: unknown country code '999' (1, 72, 73, 81, 82, 86 or 88)\n"},
      {"ACountryOfNoDifference", "SCSVIEW convert " + R + " --country 49 --format text -o -", 64,
       "scsview: unknown country code '49'"},
      {"AKnownCountry", "SCSVIEW info " + R + " --country 73", 0, "", "pages: 3"},
      // Options that would do nothing say so (and -q keeps it quiet).
      {"SingleFileForText", "SCSVIEW convert " + R + " --single-file --format text -o out.txt", 0,
       "scsview: warning: --single-file does nothing for text (PNG and SVG only)\n", "", "",
       {"out.txt"}},
      {"SingleFileForPdf", "SCSVIEW convert " + R + " --single-file -o out.pdf", 0,
       "scsview: warning: --single-file does nothing for PDF (PNG and SVG only)\n", "", "",
       {"out.pdf"}},
      {"CairoEngineForSvg", "SCSVIEW convert " + R + " --pdf-engine cairo --pages 1 -o page.svg", 0,
       "scsview: warning: --pdf-engine cairo does nothing for SVG (PDF only)\n", "", "",
       {"page-1.svg"}},
      {"CairoEngineForTextQuietly",
       "SCSVIEW convert " + R + " --pdf-engine cairo --format text -q -o out.txt", 0, "", "", "",
       {"out.txt"}},
      {"CairoEngineForPdfSaysNothing", "SCSVIEW convert " + R + " --pdf-engine cairo -o out.pdf", 0,
       "", "", "", {"out.pdf"}},
      {"TheResolutionsHelpSaysAPageLimitsIt", "SCSVIEW convert --help", 0, "",
       "at most 2400, less for a large page"},
      // find.
      {"FindPrintsEveryLine", "SCSVIEW find " + R + " 'status OK' | wc -l", 0, "", "45"},
      {"FindCountsPerPage", "SCSVIEW find " + R + " 'status OK' -c --pages 2", 0, "", "page 2: 15\n",
       "page 1"},
      {"FindQuietIsTheStatusOnly", "SCSVIEW find " + R + " 'status OK' -q", 0, ""},
      {"FindQuietNotFound", "SCSVIEW find " + R + " 'NOWHERE' -q", 1, ""},
      // find in several files and folders.
      {"FindManyNotFound", "mkdir d && SCSVIEW find " + R + " d 'NOWHERE'", 1,
       "warning: d: holds no .scs file"},
      {"FindManyOneMissing", "SCSVIEW find " + R + " gone.scs 'status OK' -c", 2,
       "gone.scs: no such file", kReport + ":3: 15\n"},
      {"FindManyQuietFoundThoughOneIsMissing", "SCSVIEW find -q gone.scs " + R + " 'status OK'", 0,
       "gone.scs: no such file"},
      {"FindManyPagesPastTheEndOfOne",
       "SCSVIEW find " + R + " <(printf '\\xc1') 'status OK' --pages 3 -c", 0,
       "no page to search (it has 1)", kReport + ":3: 15\n"},
      {"FindManyTextTooLongForALine", "SCSVIEW find " + R + " " + R + " \"$(printf 'A%.0s' {1..513})\"", 1,
       "report.scs: the text takes 513 bytes"},
      // Pages asked for of which the file has none: an error, as for convert.
      {"FindOnPagesPastTheEnd", "SCSVIEW find " + R + " 'status OK' --pages 7-9", 2,
       "scsview: " + kReport + ": no page to search (it has 3)\n", "", "page"},
      {"InfoOnPagesPastTheEnd", "SCSVIEW info " + R + " --pages 7", 2,
       "scsview: " + kReport + ": no page to describe (it has 3)\n", "", "orientation"},
      // A line has 512 character slots: a longer text is never found, and
      // that is said (unless -q); one as long as a line is found.
      {"FindTextLongerThanAnyLine", "SCSVIEW find " + R + " \"$(printf 'A%.0s' {1..513})\"", 1,
       "scsview: warning: the text takes 513 bytes in code page 37, more than a line can hold "
       "(512): no line holds it\n"},
      {"FindQuietTextLongerThanAnyLine", "SCSVIEW find " + R + " -q \"$(printf 'A%.0s' {1..513})\"",
       1, ""},
      {"FindTextAsLongAsALine",
       "printf '\\xc1%.0s' {1..512} >full.scs && printf '\\x15' >>full.scs && "
       "SCSVIEW find full.scs -c \"$(printf 'A%.0s' {1..512})\"",
       0, "", "page 1: 1\n"},
      {"FindTextTheCodePageCannotHold", "SCSVIEW find " + R + " '\xe4\xb8\x80'", 2,
       "scsview: '\xe4\xb8\x80' cannot be written in code page 37\n"},
      // Right-to-left text: stored as printed unless told otherwise.
      {"VisualHebrewKeepsItsStoredOrder",
       kVisualHebrew + "SCSVIEW convert v.scs --codepage 424 --format text -o -", 0, "",
       "\u05dd\u05d5\u05dc\u05e9 2026\n"},
      {"VisualHebrewPdfHoldsItsGlyphsAsStored",
       kVisualHebrew + "SCSVIEW convert v.scs --codepage 424 -o v.pdf && pdftotext -raw v.pdf -", 0,
       "", "\u202b\u05e9\u05dc\u05d5\u05dd\u202c 2026\n", "", {"v.pdf", "v.scs"}},
      {"LogicalHebrewPdfIsReordered",
       kVisualHebrew +
           "SCSVIEW convert v.scs --codepage 424 --text-order logical -o v.pdf && pdftotext -raw v.pdf -",
       0, "", "2026 \u202b\u05dd\u05d5\u05dc\u05e9\u202c\n", "", {"v.pdf", "v.scs"}},
      {"FindOnVisualDataFindsTheWordAsRead",
       kVisualHebrew + "SCSVIEW find v.scs '\u05e9\u05dc\u05d5\u05dd' --codepage 424", 0, "",
       "page 1: \u05dd\u05d5\u05dc\u05e9 2026\n"},
      {"FindOnVisualDataFindsTheWordAsStored",
       kVisualHebrew + "SCSVIEW find v.scs '\u05dd\u05d5\u05dc' --codepage 424 -c", 0, "",
       "page 1: 1\n"},
      {"FindOnVisualDataFindsALineAsRead",
       kVisualHebrew + "SCSVIEW find v.scs '2026 \u05e9\u05dc\u05d5\u05dd' --codepage 424 -c", 0, "",
       "page 1: 1\n"},
      {"FindOnLogicalDataTakesTheWordAsTyped",
       kVisualHebrew + "SCSVIEW find v.scs '\u05e9\u05dc\u05d5\u05dd' --codepage 424 --text-order logical", 1,
       ""},
      {"FindOfAnotherNumberFindsNothing",
       kVisualHebrew + "SCSVIEW find v.scs '2027 \u05e9\u05dc\u05d5\u05dd' --codepage 424", 1, ""},
      // The sample stores its Arabic as read: shown as printed, its last
      // word reads as these letters from the right.
      {"FindOnVisualArabicFindsTheWordAsRead",
       "SCSVIEW find '" + kSamples + "/scripts/arabic.scs' '\u0629\u0631\u0647\u0627\u0642\u0644\u0627' --codepage 420 -c",
       0, "", "page 1: 1\n"},
      {"FindOnLogicalArabicTakesTheWordAsTyped",
       "SCSVIEW find '" + kSamples + "/scripts/arabic.scs' '\u0629\u0631\u0647\u0627\u0642\u0644\u0627' --codepage 420 --text-order logical",
       1, ""},
      {"AnUnknownTextOrder", "SCSVIEW info " + R + " --text-order backwards", 64,
       "scsview: unknown text order 'backwards' (visual or logical)\n"},
      {"ConvertFindTextTheCodePageCannotHold",
       "SCSVIEW convert " + R + " --find '\xe4\xb8\x80' --format text -o out.txt", 0,
       "warning: '\xe4\xb8\x80' cannot be written in code page 37: converted without highlights\n", "",
       "", {"out.txt"}},
  };
  return cases;
}

class Cli : public ::testing::TestWithParam<CliCase> {};

TEST_P(Cli, Case) {
  const CliCase& c = GetParam();
  const std::string dir = Dir();
  const Result r = Shell(c.line, dir);
  EXPECT_EQ(r.exit, c.exit) << r.err;
  if (c.err.empty())
    EXPECT_EQ(r.err, "");
  else if (c.err.back() == '\n')
    EXPECT_THAT(r.err, HasSubstr(c.err)) << "and nothing twice";
  else
    EXPECT_THAT(r.err, HasSubstr(c.err));
  if (!c.out.empty()) {
    EXPECT_THAT(r.out, HasSubstr(c.out));
  }
  if (!c.notOut.empty()) {
    EXPECT_THAT(r.out, Not(HasSubstr(c.notOut)));
  }
  // Nothing else is left behind, hidden temporary files least of all.
  if (c.line.find(" -o ") != std::string::npos || !c.files.empty()) {
    std::vector<std::string> left = Files(dir);
    left.erase(std::remove_if(left.begin(), left.end(),
                              [](const std::string& f) {
                                return f == "d" || f == "r.bin" || f == "x.pdf" || f == "gone.scs";
                              }),
               left.end());
    if (c.line.find(" -o -") == std::string::npos || !c.files.empty()) {
      EXPECT_EQ(left, c.files);
    }
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, Cli, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// No thread can start: each thread's stack (as large as the stack limit)
// exceeds the address space left. One line and exit 2, nothing written,
// where the process used to end in std::terminate.
TEST(CliThreads, NoThreadCanStart) {
  if (SCS_SANITIZED) GTEST_SKIP() << "a sanitizer's own mappings exceed such a limit";
  const std::string dir = Dir();
  for (const char* jobs : {"1", "4"}) {
    const Result r =
        Shell("ulimit -v 4000000 && ulimit -s 8000000 && SCSVIEW convert " + R + " -j " + jobs +
                  " -o out.pdf",
              dir);
    EXPECT_EQ(r.exit, 2) << jobs << ": " << r.err;
    EXPECT_THAT(r.err, StartsWith("scsview: cannot start ")) << jobs;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << jobs << ": " << r.err;
    EXPECT_EQ(Files(dir), std::vector<std::string>()) << jobs;
  }
  fs::remove_all(dir);
}

// ------------------------------------------------------------- find, many

// Files named and folders searched through, on one thread or several: the
// lines of each file as it alone gives them, with its name, in the order
// named, a folder's files sorted by path; hidden ones and other names left
// out.
TEST(CliFind, ManyFilesAndAFolderInInputOrder) {
  const std::string dir = Dir();
  Spit(dir + "/one.scs", Pages(3));
  fs::create_directories(dir + "/d/s");
  fs::create_directories(dir + "/d/.hidden");
  Spit(dir + "/d/s/b.scs", Pages(4));
  Spit(dir + "/d/a.SCS", Pages(2));
  Spit(dir + "/d/.hidden/c.scs", Pages(1));
  Spit(dir + "/d/.c.scs", Pages(1));
  Spit(dir + "/d/notes.txt", Pages(1));
  Spit(dir + "/last.scs", Pages(1));
  std::string expected;
  for (const char* file : {"one.scs", "d/a.SCS", "d/s/b.scs", "last.scs"}) {
    const Result alone = Shell(std::string("SCSVIEW find ") + file + " 'OF'", dir);
    ASSERT_EQ(alone.exit, 0) << alone.err;
    std::istringstream lines(alone.out);
    for (std::string line; std::getline(lines, line);) {
      ASSERT_EQ(line.rfind("page ", 0), 0u) << line;
      expected += file + (":" + line.substr(5)) + "\n";
    }
  }
  EXPECT_THAT(expected, HasSubstr("d/s/b.scs:4: PAGE 4 OF 4\nlast.scs:1: PAGE 1 OF 1\n"));
  for (const char* jobs : {"1", "3", "16"}) {
    const Result r = Shell(std::string("SCSVIEW find one.scs d last.scs 'OF' -j ") + jobs, dir);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected) << jobs;
  }
  // A folder alone is many files too.
  const Result folder = Shell("SCSVIEW find d 'PAGE 2' -c", dir);
  EXPECT_EQ(folder.exit, 0) << folder.err;
  EXPECT_EQ(folder.out, "d/a.SCS:2: 1\nd/s/b.scs:2: 1\n");
  fs::remove_all(dir);
}

// ------------------------------------------------------------- file names

TEST(CliOutput, PagesAreNamedAsPdftoppmNamesThem) {
  const std::string dir = Dir();
  Spit(dir + "/twelve.scs", Pages(12));
  Result r = Shell("SCSVIEW convert twelve.scs -o out.png --dpi 20", dir);
  ASSERT_EQ(r.exit, 0) << r.err;
  std::vector<std::string> expected = {"out-01.png", "out-02.png", "out-03.png", "out-04.png",
                                       "out-05.png", "out-06.png", "out-07.png", "out-08.png",
                                       "out-09.png", "out-10.png", "out-11.png", "out-12.png",
                                       "twelve.scs"};
  EXPECT_EQ(Files(dir), expected);
  // The page's own number, not a running count; one page without a number.
  for (int k = 1; k <= 12; ++k) fs::remove(dir + "/out-" + (k < 10 ? "0" : "") + std::to_string(k) + ".png");
  r = Shell("SCSVIEW convert twelve.scs --pages 7,11 --format svg -o page.svg && "
            "SCSVIEW convert twelve.scs --pages 3 --single-file -o one.png --dpi 20",
            dir);
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"one.png", "page-07.svg", "page-11.svg",
                                                  "twelve.scs"}));
  EXPECT_THAT(Slurp(dir + "/page-11.svg"), HasSubstr("PAGE 11 OF 12"));
  r = Shell("SCSVIEW convert twelve.scs --single-file -o all.png", dir);
  EXPECT_EQ(r.exit, 2);
  EXPECT_THAT(r.err, HasSubstr("--single-file takes a single page"));
  EXPECT_FALSE(fs::exists(dir + "/all.png"));
  fs::remove_all(dir);
}

TEST(CliOutput, ManyInputsIntoAFolderOneFailingAmongThem) {
  const std::string dir = Dir();
  fs::create_directory(dir + "/out");
  Spit(dir + "/a.scs", Pages(2));
  Spit(dir + "/b.scs", Pages(3));
  const Result r = Shell("SCSVIEW convert a.scs missing.scs b.scs . -O out --format text", dir);
  EXPECT_EQ(r.exit, 2);
  EXPECT_THAT(r.err, HasSubstr("scsview: missing.scs: no such file"));
  EXPECT_THAT(r.err, HasSubstr("scsview: .: is a directory"));
  EXPECT_EQ(Files(dir + "/out"), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_THAT(Slurp(dir + "/out/b.txt"), HasSubstr("PAGE 3 OF 3"));
  fs::remove_all(dir);
}

// Inputs converted at once write what each writes alone, and tell their
// messages in input order: the long first input's after none of the short
// ones behind it, a failing one among them failing alone.
TEST(CliOutput, ManyInputsAtOnceAsEachAlone) {
  const std::string dir = Dir();
  Spit(dir + "/long.scs", Pages(400));
  Spit(dir + "/empty.scs", "");
  Spit(dir + "/short.scs", Pages(3));
  ASSERT_EQ(Shell(kAccentsAtTheTop, dir).exit, 0);
  const std::vector<std::string> inputs = {"long.scs", "empty.scs", "missing.scs", "short.scs",
                                           "top.scs"};
  for (const char* format : {"pdf", "text", "svg"}) {
    SCOPED_TRACE(format);
    const std::string options = std::string(" --verbose --format ") + format;
    fs::create_directory(dir + "/out");
    std::string alone;
    int failures = 0;
    for (const std::string& input : inputs) {
      const Result r = Shell("SCSVIEW convert " + input + " -O out -j 1" + options, dir);
      alone += r.err;
      failures += r.exit != 0;
    }
    ASSERT_EQ(failures, 1) << alone;
    fs::rename(dir + "/out", dir + "/alone");
    fs::create_directory(dir + "/out");
    std::string all;
    for (const std::string& input : inputs) all += " " + input;
    const std::vector<std::string> written = Files(dir + "/alone");
    EXPECT_GT(written.size(), 3u);
    // Fewer threads than inputs: the small ones each on a thread alone, the
    // long one on the pool; more: the pool shared among them all.
    for (const char* jobs : {" -j 4", " -j 12"}) {
      SCOPED_TRACE(jobs);
      const Result r = Shell("SCSVIEW convert" + all + " -O out" + jobs + options, dir);
      EXPECT_EQ(r.exit, 2);
      EXPECT_EQ(r.err, alone);
      EXPECT_THAT(r.err, HasSubstr("scsview: missing.scs: no such file"));
      EXPECT_EQ(Files(dir + "/out"), written);
      for (const std::string& name : written)
        EXPECT_TRUE(Slurp(dir + "/out/" + name) == Slurp(dir + "/alone/" + name)) << name;
      fs::remove_all(dir + "/out");
      fs::create_directory(dir + "/out");
    }
    fs::remove_all(dir + "/out");
    fs::remove_all(dir + "/alone");
  }
  fs::remove_all(dir);
}

// ----------------------------------------------------------------- formats

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The words of a list as the help writes one: "pdf, text, png or svg".
std::vector<std::string> ListedWords(std::string list) {
  for (size_t at; (at = list.find(" or ")) != std::string::npos;) list.replace(at, 4, ", ");
  std::vector<std::string> words;
  for (size_t start = 0;;) {
    const size_t comma = list.find(", ", start);
    words.push_back(list.substr(start, comma - start));
    if (comma == std::string::npos) return words;
    start = comma + 2;
  }
}

// What --help and the completion offer for --format is every format there
// is, and each is taken as the user meets it: by its name in capitals, and
// from OUTPUT's extension in capitals, writing what its type says into one
// file or a file a page named with its extension.
TEST(CliFormats, EveryFormatTheHelpNamesIsWrittenByNameAndByExtension) {
  const std::string dir = Dir();
  std::vector<std::string> names;
  for (const scsjob::FormatRow& f : scsjob::Formats()) names.push_back(f.name);
  const Result help = Shell("SCSVIEW convert --help", dir);
  ASSERT_EQ(help.exit, 0);
  const size_t line = help.out.find("--format FORMAT");
  ASSERT_NE(line, std::string::npos) << help.out;
  const size_t from = help.out.find_first_not_of(' ', line + 15);
  const std::string listed = help.out.substr(from, help.out.find(';', from) - from);
  EXPECT_EQ(ListedWords(listed), names) << help.out;
  std::string words;
  for (const std::string& n : names) words += (words.empty() ? "" : " ") + n;
  EXPECT_THAT(Shell("SCSVIEW help --bash-completion", dir).out,
              HasSubstr("--format) COMPREPLY=($(compgen -W \"" + words + "\""));

  for (const scsjob::FormatRow& f : scsjob::Formats()) {
    SCOPED_TRACE(f.name);
    const std::string ext = f.extension;
    const std::string out = dir + "/" + f.name;
    fs::create_directory(out);
    Result r = Shell("SCSVIEW convert " + R + " -o 'report." + Upper(ext) + "'", out);
    ASSERT_EQ(r.exit, 0) << r.err;
    const std::vector<std::string> expected =
        f.filePerPage ? std::vector<std::string>{"report-1." + ext, "report-2." + ext,
                                                 "report-3." + ext}
                      : std::vector<std::string>{"report." + Upper(ext)};
    EXPECT_EQ(Files(out), expected);
    std::string why;
    for (const std::string& file : expected)
      EXPECT_TRUE(scstest::IsOfType(f.mimeType, Slurp(out + "/" + file), &why))
          << file << ": " << why;

    r = Shell("SCSVIEW convert " + R + " --format " + Upper(f.name) + " --pages 2 -o -", out);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(scstest::IsOfType(f.mimeType, r.out, &why)) << why;
    EXPECT_EQ(Files(out), expected) << "standard output only";
  }
  fs::remove_all(dir);
}

// ------------------------------------------------- what an output name is

// A device is written, never replaced: a file put in place of a copy of
// /dev/null would, for the real one, break the machine.
TEST(CliOutput, ADeviceIsWrittenNotReplaced) {
  const std::string dir = Dir();
  if (mknod((dir + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  auto isTheDevice = [&](const std::string& name) {
    struct stat st;
    return lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
           st.st_rdev == makedev(1, 3);
  };
  Result r = Shell("SCSVIEW convert " + R + " -o null && ln -s null to-null && "
                   "SCSVIEW convert " + R + " --format text -o to-null && "
                   "SCSVIEW convert " + R + " --format png --pages 2 --dpi 20 -o null && "
                   // Written, not replaced, a device clashes with nothing.
                   "SCSVIEW convert " + R + " --format text --log null --trace null -o null",
                   dir);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(isTheDevice("null"));
  EXPECT_TRUE(fs::is_symlink(dir + "/to-null"));
  // A device takes one stream: one page of PNG, not a file a page beside it.
  r = Shell("SCSVIEW convert " + R + " --format png --dpi 20 -o null", dir);
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.err, "scsview: null: takes a single page of this format; choose one with --pages\n");
  EXPECT_TRUE(isTheDevice("null"));
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"null", "to-null"}));
  fs::remove_all(dir);
}

// A FIFO is written as the shell's > writes it, its reader gets the bytes.
TEST(CliOutput, AFifoIsWrittenToItsReader) {
  const std::string dir = Dir();
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0) << std::strerror(errno);
  // Bounded both ways: neither side waits for ever on the other.
  const Result r = Shell("timeout 60 cat fifo > got & timeout 60 SCSVIEW convert " + R +
                             " -o fifo; s=$?; wait; exit $s",
                         dir);
  EXPECT_EQ(r.exit, 0) << r.err;
  struct stat st;
  ASSERT_EQ(lstat((dir + "/fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  EXPECT_THAT(Shell("pdfinfo got", dir).out, HasSubstr("Pages:           3"));
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"fifo", "got"}));
  fs::remove_all(dir);
}

// A socket's peer gets the bytes, as one connected to it would.
TEST(CliOutput, ASocketIsWrittenToItsPeer) {
  const std::string dir = Dir();
  Spit(dir + "/peer.py",
       "import socket\n"
       "s = socket.socket(socket.AF_UNIX)\n"
       "s.settimeout(60)\n"
       "s.bind('sock')\n"
       "s.listen(1)\n"
       "c, _ = s.accept()\n"
       "c.settimeout(60)\n"
       "with open('got', 'wb') as f:\n"
       "    while (b := c.recv(65536)):\n"
       "        f.write(b)\n");
  // The peer listens before the conversion connects (bounded: 10 s).
  const Result r = Shell(std::string("'") + PYTHON3_PATH +
                             "' peer.py & for k in $(seq 100); do [ -S sock ] && break; sleep 0.1; done; "
                             "timeout 60 SCSVIEW convert " + R + " --format text -o sock; s=$?; wait; exit $s",
                         dir);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(Slurp(dir + "/got"), HasSubstr("QUARTERLY"));
  struct stat st;
  ASSERT_EQ(lstat((dir + "/sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode)) << "the socket was replaced";
  fs::remove_all(dir);
}

// A link is followed: what it points at is replaced, in its own folder,
// and the link stays a link; a dangling one gets the file it names.
TEST(CliOutput, ALinkIsFollowedAndStaysALink) {
  struct LinkCase {
    const char* name;
    std::string setup;  // makes out.txt a link, one way or another
    std::string target;
  };
  const LinkCase cases[] = {
      {"to a file elsewhere", "mkdir sub && echo old > sub/t.txt && ln -s sub/t.txt out.txt",
       "sub/t.txt"},
      {"dangling", "mkdir sub && ln -s sub/new.txt out.txt", "sub/new.txt"},
      {"to a link", "mkdir sub && echo old > sub/t.txt && ln -s t.txt sub/l.txt && ln -s sub/l.txt out.txt",
       "sub/t.txt"},
      {"absolute", "mkdir sub && echo old > sub/t.txt && ln -s \"$PWD/sub/t.txt\" out.txt",
       "sub/t.txt"},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = Dir();
    const Result r = Shell(c.setup + " && SCSVIEW convert " + R + " -o out.txt", dir);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir + "/out.txt"));
    EXPECT_THAT(Slurp(dir + "/" + c.target), HasSubstr("QUARTERLY"));
    EXPECT_FALSE(fs::is_symlink(dir + "/" + c.target));
    // No temporary file left, here or beside the target.
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"out.txt", "sub"}));
    for (const std::string& f : Files(dir + "/sub")) EXPECT_NE(f[0], '.') << f;
    fs::remove_all(dir);
  }
}

// A link that leads nowhere but round is refused, nothing made.
TEST(CliOutput, ALinkLoopIsRefused) {
  const std::string dir = Dir();
  const Result r = Shell("ln -s b.pdf a.pdf && ln -s a.pdf b.pdf && SCSVIEW convert " + R + " -o a.pdf", dir);
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.err, "scsview: a.pdf: Too many levels of symbolic links\n");
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"a.pdf", "b.pdf"}));
  fs::remove_all(dir);
}

// The way the README spreads an archive over machines, run with local jobs.
TEST(CliOutput, GnuParallelSpreadsAFolderOfFiles) {
  if (std::system("command -v parallel >/dev/null") != 0) GTEST_SKIP() << "GNU parallel is not installed";
  const std::string dir = Dir();
  fs::create_directories(dir + "/spool");
  fs::create_directories(dir + "/pdf");
  for (int k = 1; k <= 6; ++k) Spit(dir + "/spool/f" + std::to_string(k) + ".scs", Pages(k));
  const Result r = Shell(
      "ls spool/*.scs | parallel --will-cite --jobs 3 SCSVIEW convert {} -O pdf --jobs 1", dir);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(Files(dir + "/pdf").size(), 6u);
  EXPECT_THAT(Shell("pdfinfo pdf/f6.pdf", dir).out, HasSubstr("Pages:           6"));
  fs::remove_all(dir);
}

// ---------------------------------------------------------- what is written

TEST(CliOutput, PdfMetadataFromTheFileOrTheBuild) {
  const std::string dir = Dir();
  Spit(dir + "/in.scs", Pages(2));
  // The input's time when nothing else says; SOURCE_DATE_EPOCH when it does.
  Result r = Shell("touch -d '2021-03-04 05:06:07 UTC' in.scs && SCSVIEW convert in.scs -o a.pdf && "
                   "SCSVIEW convert in.scs -o b.pdf && pdfinfo a.pdf",
                   dir);
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Title:           in.scs"));
  EXPECT_THAT(r.out, HasSubstr("Creator:         scsview "));
  EXPECT_THAT(r.out, HasSubstr("Thu Mar  4 05:06:07 2021 UTC"));
  EXPECT_EQ(Slurp(dir + "/a.pdf"), Slurp(dir + "/b.pdf")) << "the same file, the same bytes";
  r = Shell("SOURCE_DATE_EPOCH=86400 SCSVIEW convert in.scs -o c.pdf --title 'Month end' && pdfinfo c.pdf", dir);
  EXPECT_THAT(r.out, HasSubstr("Title:           Month end"));
  EXPECT_THAT(r.out, HasSubstr("Fri Jan  2 00:00:00 1970 UTC"));
  // A pipe's title is its name as given, whole; --title still wins.
  r = Shell("SCSVIEW convert <(cat in.scs) -o p.pdf && pdfinfo p.pdf", dir);
  EXPECT_THAT(r.out, HasSubstr("Title:           /dev/fd/"));
  r = Shell("SCSVIEW convert <(cat in.scs) -o p.pdf --title Piped && pdfinfo p.pdf", dir);
  EXPECT_THAT(r.out, HasSubstr("Title:           Piped\n"));
  fs::remove_all(dir);
}

// SOURCE_DATE_EPOCH is taken when a date can say it, from 1970 to the last
// second of 9999; anything else is ignored with a warning, and the input's
// time is the date.
TEST(CliOutput, SourceDateEpochThatIsNoDate) {
  struct EpochCase {
    const char* value;
    const char* date;  // as pdfinfo shows it
    bool warned;
  };
  const char* const kInputTime = "Thu Mar  4 05:06:07 2021 UTC";
  const EpochCase cases[] = {
      {"0", "Thu Jan  1 00:00:00 1970 UTC", false},
      {"253402300799", "Fri Dec 31 23:59:59 9999 UTC", false},
      {"000086400", "Fri Jan  2 00:00:00 1970 UTC", false},
      {"", kInputTime, false},  // set empty: as if not set
      {"abc", kInputTime, true},
      {"253402300800", kInputTime, true},  // the year 10000
      {"99999999999999", kInputTime, true},
      {"99999999999999999999999", kInputTime, true},  // past 64 bits
      {"-1", kInputTime, true},
      {"+86400", kInputTime, true},
      {" 86400", kInputTime, true},
      {"86400 ", kInputTime, true},
      {"86400.5", kInputTime, true},
  };
  const std::string dir = Dir();
  Spit(dir + "/in.scs", Pages(1));
  ASSERT_EQ(Shell("touch -d '2021-03-04 05:06:07 UTC' in.scs", dir).exit, 0);
  for (const EpochCase& c : cases) {
    SCOPED_TRACE(std::string("SOURCE_DATE_EPOCH='") + c.value + "'");
    const Result r = Shell(std::string("SOURCE_DATE_EPOCH='") + c.value +
                               "' SCSVIEW convert in.scs -o e.pdf && pdfinfo e.pdf",
                           dir);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(std::string("CreationDate:    ") + c.date));
    if (c.warned)
      EXPECT_EQ(r.err, std::string("scsview: warning: SOURCE_DATE_EPOCH '") + c.value +
                           "' is no count of seconds since 1970 up to the year 9999: ignored\n");
    else
      EXPECT_EQ(r.err, "");
  }
  // Said once a run, not once an input; and not with -q.
  Result r = Shell("mkdir out && cp in.scs b.scs && SOURCE_DATE_EPOCH=x SCSVIEW convert in.scs b.scs -O out",
                   dir);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.err, "scsview: warning: SOURCE_DATE_EPOCH 'x' is no count of seconds since 1970 "
                   "up to the year 9999: ignored\n");
  r = Shell("SOURCE_DATE_EPOCH=x SCSVIEW convert in.scs -q -o q.pdf", dir);
  EXPECT_EQ(r.err, "");
  fs::remove_all(dir);
}

TEST(CliOutput, InfoSaysWhatDiffersFromPageToPage) {
  const std::string dir = Dir();
  // A wide page, then two letter pages (the word-processing defaults).
  Spit(dir + "/mixed.scs", scstest::Ebcdic("WIDE") + scstest::Hex("0C 2B D2 03 45 01") +
                               scstest::Ebcdic("LETTER") + scstest::Hex("0C") + scstest::Ebcdic("MORE"));
  Result r = Shell("SCSVIEW info mixed.scs", dir);
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out,
            "pages: 3\n"
            "page size: 19008 x 15840 twips (13.2 x 11 in)\n"
            "orientation: 0\n"
            "page 1: 19008 x 15840 twips (13.2 x 11 in), orientation 0\n"
            "pages 2-3: 12240 x 15840 twips (8.5 x 11 in), orientation 0\n"
            "code page: 37 (the default: the text reads alike in every Latin code page)\n"
            "code pages: 37\n"
            "double-byte text: no\n");
  r = Shell("SCSVIEW info mixed.scs --pages 3", dir);
  EXPECT_THAT(r.out, HasSubstr("page 3: 12240 x 15840 twips (8.5 x 11 in), orientation 0\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("page 1:")));
  r = Shell("SCSVIEW info '" + kSamples + "/invoice-270.scs' && SCSVIEW info " + kJapanese +
                " --codepage 930",
            dir);
  EXPECT_THAT(r.out, HasSubstr("page size: 19008 x 15840 twips (13.2 x 11 in)\norientation: 270\n"));
  EXPECT_THAT(r.out, HasSubstr("code pages: 930\ndouble-byte text: yes\n"));
  fs::remove_all(dir);
}

// info says what double-byte text the file holds, also when the country
// leaves it out (and whether or not the warning about that is shown).
TEST(CliOutput, InfoSaysWhatDoubleByteTextOccurs) {
  const std::string dir = Dir();
  Spit(dir + "/one.scs", scstest::Ebcdic("A") + scstest::Hex("0E 4481 0F  // one run") +
                             scstest::Ebcdic("B"));
  const struct {
    const char* name;
    std::string args;
    const char* line;
  } cases[] = {
      {"left out", kJapanese + " --codepage 37",
       "double-byte text: 8 runs, not shown under country 1\n"},
      {"left out, quiet", kJapanese + " --codepage 37 -q",
       "double-byte text: 8 runs, not shown under country 1\n"},
      {"detected", kJapanese, "double-byte text: yes\n"},
      {"one run", "one.scs", "double-byte text: 1 run, not shown under country 1\n"},
      {"shown", kJapanese + " --codepage 930", "double-byte text: yes\n"},
      {"shown under the country", kJapanese + " --country 81", "double-byte text: yes\n"},
      {"none", R, "double-byte text: no\n"},
  };
  for (const auto& c : cases) {
    const Result r = Shell("SCSVIEW info " + c.args, dir);
    EXPECT_EQ(r.exit, 0) << c.name << r.err;
    EXPECT_THAT(r.out, EndsWith(c.line)) << c.name;
  }
  fs::remove_all(dir);
}

// --------------------------------------------------------- out of memory

// Memory that runs out while the arguments are read (before any command
// runs) is one line and exit 2, not std::terminate. The allocation that
// fails is the copy of a --title of 99999 characters.
TEST(CliOutOfMemory, WhileTheArgumentsAreRead) {
  if (SCS_SANITIZED) GTEST_SKIP() << "a sanitizer's runtime must be the first library loaded";
  const std::string dir = Dir();
  const std::string run = std::string("LD_PRELOAD='") + FAIL_NEW_OF_SIZE_PATH +
                          "' SCS_FAIL_NEW_OF=100000 SCSVIEW convert " + R +
                          " -o out.pdf --title \"$(printf '%*s' ";
  // Of another length it converts: the preload itself breaks nothing.
  Result r = Shell(run + "99998 T)\"", dir);
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(Files(dir), std::vector<std::string>{"out.pdf"});
  fs::remove(dir + "/out.pdf");
  r = Shell(run + "99999 T)\"", dir);
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.err, "scsview: out of memory\n");
  EXPECT_EQ(Files(dir), std::vector<std::string>{});
  fs::remove_all(dir);
}

// ------------------------------------------------------------ interrupted

struct Signal {
  const char* name;
  int signo;
  int exit;
};

class CliInterrupt : public ::testing::TestWithParam<Signal> {};

// A conversion stopped halfway leaves neither its outputs nor its hidden
// temporary files, and says how it ended.
// Starts a shell line in the folder, its standard error thrown away; the
// child's pid, or -1.
pid_t StartIn(const std::string& dir, const std::string& command) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(99);
    std::freopen("/dev/null", "w", stderr);
    execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
    _exit(98);
  }
  return child;
}

TEST_P(CliInterrupt, LeavesNoFileBehind) {
  const std::string dir = Dir();
  Spit(dir + "/long.scs", Pages(400));
  const std::string command = std::string("'") + SCSVIEW_PATH + "' convert long.scs -o page.png --jobs 2";
  const pid_t child = StartIn(dir, command);
  ASSERT_GE(child, 0);
  // Until it has written some pages (bounded: never longer than 30 s).
  bool started = false;
  for (int k = 0; k < 3000 && !started; ++k) {
    for (const std::string& f : Files(dir)) started |= f.rfind(".page-", 0) == 0;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, GetParam().signo);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(started) << "it never began to write";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), GetParam().exit);
  EXPECT_EQ(Files(dir), std::vector<std::string>{"long.scs"});
  fs::remove_all(dir);
}

// Inputs converted at once, stopped halfway: none of them leaves an output
// or a temporary file behind.
TEST(CliInterruptedMany, LeaveNoFileBehind) {
  const std::string dir = Dir();
  fs::create_directory(dir + "/out");
  for (const char* name : {"a.scs", "b.scs", "c.scs"}) Spit(dir + "/" + name, Pages(1500));
  const std::string command = std::string("'") + SCSVIEW_PATH +
                              "' convert a.scs b.scs c.scs -O out --format svg --jobs 4";
  const pid_t child = StartIn(dir, command);
  ASSERT_GE(child, 0);
  // Until two inputs have begun to write (bounded: never longer than 30 s).
  bool started = false;
  for (int k = 0; k < 3000 && !started; ++k) {
    int begun = 0;
    for (const char* stem : {".a-", ".b-", ".c-"}) {
      bool seen = false;
      for (const std::string& f : Files(dir + "/out")) seen |= f.find(stem + 1) != std::string::npos;
      begun += seen;
    }
    started = begun >= 2;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(started) << "no two inputs were written at once";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(Files(dir + "/out"), std::vector<std::string>());
  fs::remove_all(dir);
}

// An interrupt that comes while page files are being renamed into place
// waits for the last of them: every page is there, the old ones replaced,
// none half way. (The hook signals the process after the second rename and
// gives the interrupt time to act before the third.)
TEST(CliInterruptedCommit, EveryPageOrNone) {
  const std::string dir = Dir();
  Spit(dir + "/twelve.scs", Pages(12));
  for (int k = 1; k <= 12; ++k) Spit(dir + "/page-" + (k < 10 ? "0" : "") + std::to_string(k) + ".svg", "old");
  const Result r = Shell("SCS_TEST_SIGNAL_AFTER_RENAMES=2 SCSVIEW convert twelve.scs -o page.svg", dir);
  EXPECT_EQ(r.exit, 143) << r.err;
  std::vector<std::string> expected;
  for (int k = 1; k <= 12; ++k) {
    const std::string name = std::string("page-") + (k < 10 ? "0" : "") + std::to_string(k) + ".svg";
    expected.push_back(name);
    EXPECT_THAT(Slurp(dir + "/" + name), HasSubstr("PAGE " + std::to_string(k) + " OF 12")) << name;
  }
  expected.push_back("twelve.scs");
  EXPECT_EQ(Files(dir), expected);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Signals, CliInterrupt,
                         ::testing::Values(Signal{"Interrupt", SIGINT, 130},
                                           Signal{"Terminate", SIGTERM, 143},
                                           Signal{"HangUp", SIGHUP, 129}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
