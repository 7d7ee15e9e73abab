// The scsview command line: what was asked for, read from one table of
// options, from which the usage text is printed too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "viewer/job/convert.h"
#include "viewer/job/page_ranges.h"
#include "viewer/job/reading.h"

namespace scsview {

enum class Command { kConvert, kInfo, kFind, kServe, kIndex, kSearch, kCodepages, kHelp, kVersion,
                     kSplit };

struct Invocation {
  Command command = Command::kHelp;
  std::string helpTopic;            // the command --help was given for, if any
  // files (serve, find and index: files and folders); "-" standard input
  std::vector<std::string> inputs;
  std::string text;  // find's TEXT, search's QUERY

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

  // The file's reading (--codepage, --country, --text-order); without a
  // code page given (auto), each input's own.
  scsjob::Reading reading;
  bool codePageGiven = false;
  bool ignoreCase = false;

  // find
  bool count = false;

  // split (outputDir, format and the reading are convert's)
  std::string keyRule;       // --key: a region or a pattern
  bool byDocument = false;   // search --documents
  std::string nameTemplate;  // --name; empty: the default
  std::string listPath;      // --list: the CSV of what was written

  // serve
  int port = 8080;
  std::string bind = "127.0.0.1";
  std::vector<std::string> hosts;  // --host, besides the address bound

  // the archive: index, search, serve --db
  std::string db;  // an index file, or a PostgreSQL URL
  bool noIndex = false;  // serve: no index kept in the background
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


}  // namespace scsview
