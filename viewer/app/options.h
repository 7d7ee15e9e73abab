// The scsview command line: what was asked for, read from one table of
// options, from which the usage text is printed too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "viewer/job/convert.h"
#include "viewer/job/page_ranges.h"

namespace scsview {

enum class Command { kConvert, kInfo, kFind, kServe, kIndex, kSearch, kCodepages, kHelp, kVersion };

struct Invocation {
  Command command = Command::kHelp;
  std::string helpTopic;            // the command --help was given for, if any
  std::vector<std::string> inputs;  // files (serve: files and folders); "-" standard input
  std::string text;                 // find's TEXT, search's QUERY

  // convert
  std::string output;     // empty: derived from the input
  std::string outputDir;  // -O: every input's output goes there
  std::optional<scsjob::Format> format;
  scsjob::PdfEngine engine = scsjob::PdfEngine::kOwn;
  int dpi = 96;
  bool singleFile = false;
  std::string find;  // --find: highlight it
  bool hasFind = false;
  std::string logPath;
  std::string tracePath;
  bool wholeFile = false;
  int jobs = 0;  // 0: as many as there are cores
  std::string title;

  // pages: --pages LIST, or -f FIRST / -l LAST
  scsjob::PageSelection pages;
  bool pagesGiven = false;
  int32_t first = 0;
  int32_t last = 0;

  // the file's reading; without a code page given (auto), each input's own
  int32_t codePage = 37;
  bool codePageGiven = false;
  int32_t country = 1;
  bool countryGiven = false;
  bool logicalOrder = false;  // --text-order logical
  bool ignoreCase = false;

  // find
  bool count = false;

  // serve
  int port = 8080;
  std::string bind = "127.0.0.1";
  std::vector<std::string> hosts;  // --host, besides the address bound

  // the archive: index, search, serve --db
  std::string db;  // an index file, or a PostgreSQL URL
  bool json = false;
  int32_t limit = 20;

  // messages
  bool quiet = false;
  bool verbose = false;
  bool progress = false;
};

// False with one line for the user when the arguments make no sense.
bool ParseArguments(int argc, char** argv, Invocation* out, std::string* error);

// The help of a command ("" for all), from the option table.
std::string UsageText(const std::string& topic);

// The man page and the bash completion, from the same table.
std::string ManPage();
std::string BashCompletion();

// The country a file is read in: the one given, else the one its code page
// names (930 is Japanese), else 1.
int32_t EffectiveCountry(const Invocation& inv);

}  // namespace scsview
