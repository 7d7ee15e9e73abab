/*
 * Turns the command line into an Invocation and writes the usage text, the man page and the bash
 * completion from the same two tables, kOptions and kCommands. A command and its options are tied
 * together by a bit mask, which the parser and the three writers all test. ParseArguments reads
 * the first word, then applies the options one by one, and then checks the arguments, the pages
 * and the format. That order matters, because the later checks look at what the options have
 * stored. A step that fails puts its message in *error and ends the parse.
 */
#include "viewer/app/options.h"

#include <cstdlib>
#include <iterator>
#include <string_view>

#include "host/countries.h"
#include "viewer/docbuilder/codepages.h"
#include "viewer/job/formats.h"
#include "viewer/job/worker_pool.h"

namespace scsview {

namespace {

// Which commands take an option.
enum : unsigned {
  // One bit for each command that takes options; an option's mask is ORed together from them.
  // These names are bits, not the enumerators of Command: a row of kCommands holds both, as in
  // Command::kInfo and kInfo. A new command needs a bit that no other uses, or it would share that
  // command's options.
  kConvert = 1u << 0,
  kInfo = 1u << 1,
  kFind = 1u << 2,
  kServe = 1u << 3,
  kIndex = 1u << 4,
  kSearch = 1u << 5,
  kSplit = 1u << 8,
  kReading = kConvert | kInfo | kFind | kServe | kIndex | kSplit,  // how the file is read
  kPaged = kConvert | kInfo | kFind,                               // pages can be chosen
  kWriting = kConvert | kSplit,                                    // files are written
};

using Apply = bool (*)(Invocation& inv, const std::string& value, std::string* error);

// One option, as the parser, the help, the man page and the completion see it. OptionReader::Take
// looks at commands and value before it calls apply, so apply can count on a permitted option and,
// for a switch, on an empty value. When apply returns false it must have set *error.
struct Option {
  const char* name;   // --name
  char letter;        // -l, 0 none
  const char* value;  // the value's placeholder; null for a switch
  unsigned commands;
  // Line breaks in the text are kept by OptionLine, which indents the lines that follow, and
  // turned into spaces by Roff for the man page.
  const char* help;
  Apply apply;
};

// Reads a whole decimal number within min and max, both included; on failure *out is left as it
// was.
bool Number(const std::string& text, long min, long max, long* out) {
  if (text.empty() || text.size() > 10) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // Text after the digits fails the *end test, as in "12a". A number too large for long comes back
  // from strtol as LONG_MAX, which is above the max of each caller here, so the range test catches
  // it too.
  if (end == text.c_str() || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

bool CodePage(Invocation& inv, const std::string& v, std::string* error) {
  if (v == "auto") {
    // Undoes an earlier --codepage as well: after "--codepage 500 --codepage auto" the code page
    // counts as not given.
    inv.reading.codePage = scsjob::kDefaultCodePage;
    inv.codePageGiven = false;
    return true;
  }
  long n = 0;
  // The range is tested before the cast to 16 bits. Without it 65573 would wrap to 37 and be taken
  // for that code page.
  if (!Number(v, 0, 65535, &n) || !rdx::IsKnownCodePage(static_cast<uint16_t>(n))) {
    *error = "unknown code page '" + v + "' ('scsview codepages' lists them)";
    return false;
  }
  inv.reading.codePage = static_cast<int32_t>(n);
  inv.codePageGiven = true;
  return true;
}

bool Country(Invocation& inv, const std::string& v, std::string* error) {
  long n = 0;
  if (!Number(v, 0, 65535, &n) || !IsKnownCountry(static_cast<int32_t>(n))) {
    std::string known;
    // Builds the list for the message with ", " between the codes and " or " before the last, so
    // three codes read "A, B or C".
    for (size_t k = 0; k < std::size(kKnownCountryCodes); ++k)
      known += (k == 0 ? "" : k + 1 < std::size(kKnownCountryCodes) ? ", " : " or ") +
               std::to_string(kKnownCountryCodes[k]);
    *error = "unknown country code '" + v + "' (" + known + ")";
    return false;
  }
  inv.reading.country = static_cast<int32_t>(n);
  return true;
}

// A file name that is empty names nothing: it is not taken to mean the
// default.
bool FileName(std::string* to, const char* what, const std::string& v, std::string* error) {
  // The caller's words finish the message: "FILE for --log" becomes "an empty FILE for --log".
  if (v.empty()) {
    *error = std::string("an empty ") + what;
    return false;
  }
  *to = v;
  return true;
}

bool TextOrder(Invocation& inv, const std::string& v, std::string* error) {
  if (v == "visual" || v == "logical") {
    // The value is one of the two words by now, so a single comparison decides.
    inv.reading.textOrder = v == "logical" ? rdx::TextOrder::kLogical : rdx::TextOrder::kVisual;
    return true;
  }
  *error = "unknown text order '" + v + "' (visual or logical)";
  return false;
}

// The selection itself goes into inv.pages. The flag tells it apart from a range made of -f and
// -l, which SettlePages refuses to combine with it.
bool Pages(Invocation& inv, const std::string& v, std::string* error) {
  if (!scsjob::PageSelection::Parse(v, &inv.pages, error)) return false;
  inv.pagesGiven = true;
  return true;
}

// Pages count from 1, which leaves 0 in first and last to mean "not given"; SettlePages depends on
// that. The upper limit keeps the cast to int32_t exact, even for the number one higher.
bool PageNumber(const std::string& v, int32_t* out, std::string* error) {
  long n = 0;
  if (!Number(v, 1, INT32_MAX - 1, &n)) {
    *error = "bad page number '" + v + "' (pages count from 1)";
    return false;
  }
  *out = static_cast<int32_t>(n);
  return true;
}

// A format set here wins over the output name's extension, since SettleFormat returns at once when
// one is present.
bool Format(Invocation& inv, const std::string& v, std::string* error) {
  const scsjob::FormatRow* f = scsjob::FindFormat(v);
  if (f == nullptr) {
    *error = "unknown format '" + v + "' (" +
             scsjob::ListOfFormats(&scsjob::FormatRow::name, " or ") + ")";
    return false;
  }
  inv.format = f->format;
  return true;
}

// Help texts that name the formats, made once from their table.
const char* FormatHelp() {
  // Static, because kOptions keeps the bare pointer: the string has to live as long as the table
  // does.
  static const std::string help = scsjob::ListOfFormats(&scsjob::FormatRow::name, " or ") +
                                  "; default: from OUTPUT's extension, else " +
                                  scsjob::FormatOf(scsjob::kDefaultFormat).name;
  return help.c_str();
}

const char* SingleFileHelp() {
  static const std::string help =
      scsjob::ListOfFilePerPageFormats(&scsjob::FormatRow::title, ", ") +
      ": write the one page to OUTPUT, unnumbered";
  return help.c_str();
}

bool Engine(Invocation& inv, const std::string& v, std::string* error) {
  if (v == "own") inv.engine = scsjob::PdfEngine::kOwn;
  else if (v == "cairo") inv.engine = scsjob::PdfEngine::kCairo;
  else {
    *error = "unknown PDF engine '" + v + "' (own or cairo)";
    return false;
  }
  return true;
}

bool Dpi(Invocation& inv, const std::string& v, std::string* error) {
  long n = 0;
  if (!Number(v, 10, 2400, &n)) {
    *error = "bad resolution '" + v + "' (10 to 2400 dpi)";
    return false;
  }
  inv.dpi = static_cast<int>(n);
  return true;
}

// Zero is refused here, so that jobs == 0 can stand for "not given"; ParseArguments then puts in
// the number of cores.
bool Jobs(Invocation& inv, const std::string& v, std::string* error) {
  long n = 0;
  if (!Number(v, 1, 1024, &n)) {
    *error = "bad number of jobs '" + v + "' (1 to 1024)";
    return false;
  }
  inv.jobs = static_cast<int>(n);
  return true;
}

bool Port(Invocation& inv, const std::string& v, std::string* error) {
  long n = 0;
  if (!Number(v, 0, 65535, &n)) {
    *error = "bad port '" + v + "' (0 to 65535; 0 takes a free one)";
    return false;
  }
  inv.port = static_cast<int>(n);
  return true;
}

// A name the server may be reached by: letters, digits, dots, hyphens, or
// an IPv6 address; without a port (the server's own is meant).
bool Host(Invocation& inv, const std::string& v, std::string* error) {
  static const char kNameCharacters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_";
  const bool name = !v.empty() && v.size() <= 253 &&
                    v.find_first_not_of(kNameCharacters) == std::string::npos;
  // The colon is required, so a plain word of hex letters such as "cafe" is judged as a name and
  // not as an IPv6 address.
  const bool v6 = v.find(':') != std::string::npos && v.size() <= 45 &&
                  v.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos;
  if (!name && !v6) {
    *error = "bad host name '" + v + "' (a name or an address, without a port)";
    return false;
  }
  // Added to the list and not replacing it, as --host may be given several times.
  inv.hosts.push_back(v);
  return true;
}

// The order of the rows is the order in which the help and the man page show the options. A new
// row is enough for parsing, help, man page and the completion of its name; completion of its
// values needs a case of its own in BashCompletion. The functions are captureless lambdas or plain
// functions, as Apply is a function pointer. Those for switches assign true and return it in one
// expression.
const Option kOptions[] = {
    {"output", 'o', "OUTPUT", kConvert,
     "write to OUTPUT ('-': standard output); default: INPUT with the format's extension",
     [](Invocation& i, const std::string& v, std::string* e) {
       return FileName(&i.output, "OUTPUT: give a file name, or '-' for standard output", v, e);
     }},
    {"output-dir", 'O', "DIR", kWriting, "write each INPUT's output (split: each document) into DIR",
     [](Invocation& i, const std::string& v, std::string* e) {
       return FileName(&i.outputDir, "DIR for --output-dir ('.' is this one)", v, e);
     }},
    {"format", 0, "FORMAT", kWriting, FormatHelp(), Format},
    {"pages", 0, "LIST", kPaged, "only these pages, counted from 1: 2,5-7 or 3- or -5", Pages},
    {"first", 'f', "N", kPaged, "the first page to take",
     [](Invocation& i, const std::string& v, std::string* e) { return PageNumber(v, &i.first, e); }},
    {"last", 'l', "N", kPaged, "the last page to take",
     [](Invocation& i, const std::string& v, std::string* e) { return PageNumber(v, &i.last, e); }},
    {"codepage", 0, "N", kReading,
     "the file's EBCDIC code page ('scsview codepages' lists them), or auto (default):\n"
     "the one the file's commands name, else the one its text reads best in, else 37",
     CodePage},
    {"country", 0, "N", kReading,
     "the document's country code (default 1, or the one a double-byte code page\n"
     "implies: 930 and 1399 are 81, Japanese; 82, 86, 88 also carry double-byte text;\n"
     "72 is Hebrew and 73 Arabic for code page 0)",
     Country},
    {"text-order", 0, "ORDER", kReading,
     "how Hebrew and Arabic text is stored: visual (default), as printed, left to\n"
     "right; or logical, as read, to be reordered for showing",
     TextOrder},
    {"find", 0, "TEXT", kConvert, "highlight every line holding TEXT (UTF-8)",
     [](Invocation& i, const std::string& v, std::string*) {
       i.find = v;
       // Remembers that --find was given even if its text is empty; ParseArguments asks for this
       // flag when it sees --ignore-case.
       return i.hasFind = true;
     }},
    {"ignore-case", 'i', nullptr, kConvert | kFind, "find TEXT without regard to letter case",
     [](Invocation& i, const std::string&, std::string*) { return i.ignoreCase = true; }},
    {"count", 'c', nullptr, kFind, "print how many lines of each page hold TEXT",
     [](Invocation& i, const std::string&, std::string*) { return i.count = true; }},
    {"dpi", 0, "N", kWriting,
     "resolution of PNG output (default 96; at most 2400, less for a large page:\n"
     "a page too large says the most it allows)",
     Dpi},
    {"single-file", 0, nullptr, kConvert, SingleFileHelp(),
     [](Invocation& i, const std::string&, std::string*) { return i.singleFile = true; }},
    {"pdf-engine", 0, "ENGINE", kWriting, "own (default) or cairo, to compare the two", Engine},
    {"title", 0, "TITLE", kConvert, "the PDF's title (default: INPUT's file name)",
     [](Invocation& i, const std::string& v, std::string*) { return i.title = v, true; }},
    {"jobs", 'j', "N", kWriting | kFind | kServe | kIndex,
     "threads making pages; find: files searched at once (default: one a core)", Jobs},
    {"whole-file", 0, nullptr, kConvert, "convert the whole file in one conversion call",
     [](Invocation& i, const std::string&, std::string*) { return i.wholeFile = true; }},
    {"log", 0, "FILE", kConvert, "write the filter's log to FILE",
     [](Invocation& i, const std::string& v, std::string* e) {
       return FileName(&i.logPath, "FILE for --log", v, e);
     }},
    {"trace", 0, "FILE", kConvert, "write the document builder's journal to FILE",
     [](Invocation& i, const std::string& v, std::string* e) {
       return FileName(&i.tracePath, "FILE for --trace", v, e);
     }},
    // split
    {"key", 0, "REGION", kSplit | kIndex,
     "where a document's key is printed: 'line 3, columns 60-75' (counted from 1,\n"
     "both ends included; also 'line 3, column 60', 'line 3, columns 60-', 'line 3'),\n"
     "or a regular expression (PCRE2) over the page's text whose first group is the\n"
     "key: 'Invoice no\\. (\\S+)'. A new document starts where the key changes;\n"
     "index: recorded with each page, for search --documents",
     [](Invocation& i, const std::string& v, std::string*) { return i.keyRule = v, true; }},
    {"name", 0, "TEMPLATE", kSplit,
     "each document's file name, from {key}, {n}, {first}, {last} and {file}\n"
     "(default {key}; the format's extension is added; duplicates get -2, -3)",
     [](Invocation& i, const std::string& v, std::string* e) {
       return FileName(&i.nameTemplate, "TEMPLATE for --name", v, e);
     }},
    {"list", 0, "FILE", kSplit,
     "write the list of the documents to FILE as CSV: n,key,first,last,pages,file",
     [](Invocation& i, const std::string& v, std::string* e) {
       return FileName(&i.listPath, "FILE for --list", v, e);
     }},
    {"port", 0, "N", kServe, "the port to serve on (default 8080; 0 takes a free one)", Port},
    {"bind", 0, "ADDR", kServe,
     "the address to serve on (default 127.0.0.1; others only when asked, with a warning)",
     [](Invocation& i, const std::string& v, std::string*) { return i.bind = v, true; }},
    {"host", 0, "NAME", kServe,
     "a name the server is reached by besides ADDR (repeatable): requests that name\n"
     "any other host are refused, so that no page elsewhere reads the files through\n"
     "a name of its own that resolves to ADDR",
     Host},
    {"db", 0, "INDEX", kIndex | kServe,
     "the archive's index: an SQLite file (made when missing), or a postgresql:// URL",
     [](Invocation& i, const std::string& v, std::string* e) {
       return FileName(&i.db, "INDEX for --db", v, e);
     }},
    {"no-index", 0, nullptr, kServe,
     "keep no index of the files served (without --db, serve keeps one in the\n"
     "user's cache, $XDG_CACHE_HOME/scsview or ~/.cache/scsview, for the Search tab)",
     [](Invocation& i, const std::string&, std::string*) { return i.noIndex = true; }},
    {"documents", 0, nullptr, kSearch,
     "one hit a document (its file and the key index --key recorded), the best:\n"
     "FILE:PAGE: KEY: LINE",
     [](Invocation& i, const std::string&, std::string*) { return i.byDocument = true; }},
    {"json", 0, nullptr, kSearch, "print the hits as JSON",
     [](Invocation& i, const std::string&, std::string*) { return i.json = true; }},
    {"limit", 'n', "N", kSearch, "print at most N hits, the best (default 20)",
     [](Invocation& i, const std::string& v, std::string* e) {
       // Number works on long, so the value is read into a local and narrowed after the range
       // test; a bad value leaves limit alone.
       long n = 0;
       if (!Number(v, 1, 100000, &n)) {
         *e = "bad limit '" + v + "' (1 to 100000)";
         return false;
       }
       i.limit = static_cast<int32_t>(n);
       return true;
     }},
    {"quiet", 'q', nullptr, kConvert | kInfo | kFind | kServe | kIndex | kSearch | kSplit,
     "no warnings; find: no output, the exit status only",
     [](Invocation& i, const std::string&, std::string*) { return i.quiet = true; }},
    {"verbose", 'v', nullptr, kConvert | kInfo | kFind | kServe | kIndex | kSplit, "say what was done",
     [](Invocation& i, const std::string&, std::string*) { return i.verbose = true; }},
    {"progress", 0, nullptr, kWriting | kIndex,
     "show progress on standard error even when it is not a terminal",
     [](Invocation& i, const std::string&, std::string*) { return i.progress = true; }},
};

// One command: its word, its enumerator, the bit its options carry, and the texts for help and man
// page. The synopsis leaves out "scsview", which the writers put before it. A bit of 0, as for
// codepages, matches no option at all.
struct CommandRow {
  const char* name;
  Command command;
  unsigned bit;
  const char* synopsis;
  const char* summary;
};

// Each line of text broken into lines of at most 79 columns, at spaces.
std::string Wrapped(std::string_view text) {
  // The outer loop takes one line of the text at a time and keeps its line breaks; the inner one
  // splits a line while it is too long.
  constexpr size_t kWidth = 79;
  std::string out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    while (line.size() > kWidth) {
      // The search begins at index 79, one past the last column: a space there still leaves a full
      // line of 79 characters before it.
      size_t cut = line.rfind(' ', kWidth);
      // No usable space within the width means a word longer than a line. It is left whole and the
      // cut moves to the next space; if there is none, the rest stays as one long line.
      if (cut == std::string_view::npos || cut == 0) cut = line.find(' ');
      if (cut == std::string_view::npos) break;
      out.append(line.substr(0, cut)) += '\n';
      // The space at the cut is dropped along with the part written, as the line break takes its
      // place. This also makes each pass shorten the line, so the loop ends.
      line.remove_prefix(cut + 1);
    }
    out.append(line);
    if (nl == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(nl + 1);
  }
  return out;
}

// What the commands' help says of the formats, made once from their table.
const char* ConvertSummary() {
  // Wrapped here because the length of the format list depends on the table, so fixed line breaks
  // could not fit it. Static for the same reason as the option help: kCommands keeps the pointer.
  static const std::string summary = Wrapped(
      "Converts SCS print files to " +
      scsjob::ListOfFormats(&scsjob::FormatRow::title, " or ") + ". " +
      scsjob::ListOfFilePerPageFormats(&scsjob::FormatRow::title, " and ") +
      " write one file a page, numbered as pdftoppm numbers them (out.png: out-07.png for "
      "page 7 of 12).\nSeveral INPUTs need --output-dir.");
  return summary.c_str();
}

// "PDF, text, PNG or SVG".
std::string FormatTitles() { return scsjob::ListOfFormats(&scsjob::FormatRow::title, " or "); }

// The order here is the order in the usage text, the man page and the completion. Each row pairs
// the enumerator that main switches on with the bit that kOptions uses, so the two must name the
// same command.
const CommandRow kCommands[] = {
    {"convert", Command::kConvert, kConvert, "convert INPUT... [options]", ConvertSummary()},
    {"info", Command::kInfo, kInfo, "info INPUT [options]",
     "Prints the number of pages, the page size, each page's size and orientation\n"
     "where they differ, the code pages used and what double-byte text occurs."},
    {"find", Command::kFind, kFind, "find INPUT... TEXT [options]",
     "Prints 'page N: LINE' for every line holding TEXT (UTF-8). Of several INPUTs,\n"
     "or folders (their .scs files, searched through), searched at once, lines are\n"
     "'FILE:PAGE: LINE', in the order the files were named.\n"
     "Exits 0 when found, 1 when not, 2 when an input could not be searched."},
    {"serve", Command::kServe, kServe, "serve FILE|DIR... [options]",
     "Shows the files in a browser: http://127.0.0.1:PORT/ pages through them, jumps\n"
     "and finds text. Folders are searched for SCS files. The Search tab searches\n"
     "all files through --db INDEX, else through an index serve builds in the\n"
     "background in the user's cache and updates as files come (--no-index: none)."},
    {"index", Command::kIndex, kIndex, "index DIR|FILE... --db INDEX [options]",
     "Builds or updates the archive's full-text index of the files named and the SCS\n"
     "files under the folders named: new and changed files are read, files gone are\n"
     "dropped, the others are kept as they are."},
    {"search", Command::kSearch, kSearch, "search INDEX QUERY [options]",
     "Prints 'FILE:PAGE: LINE' for every page of the index that QUERY finds, best\n"
     "first. QUERY: words (all of them), \"a phrase\", prefix*, a OR b, -word or NOT\n"
     "word; a term with digits or signs (INV-2024-0042, 4711) or of Chinese, Japanese\n"
     "or Korean text is found as those exact characters. Exits 0 when found, 1 when not."},
    {"split", Command::kSplit, kSplit, "split INPUT --key REGION -O DIR [options]",
     "Cuts a run into documents: a new one at each page whose key (found by --key)\n"
     "differs from the one before; pages without a key belong to the document\n"
     "before them, pages before the first key make one of their own (no-key).\n"
     "Each document is written into DIR, named by --name. Exits 1 when no page\n"
     "holds a key (nothing is written)."},
    {"codepages", Command::kCodepages, 0, "codepages",
     "Lists the code pages files can be read in."},
};

// Null for an unknown name: ReadFirstWord makes that an error, while UsageText falls back to the
// general text.
const CommandRow* FindCommand(std::string_view name) {
  for (const CommandRow& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// Takes the name without its dashes and wants it in full: "out" does not find "output".
const Option* FindLong(std::string_view name) {
  for (const Option& o : kOptions)
    if (name == o.name) return &o;
  return nullptr;
}

// Rows without a letter hold 0 and are passed over.
const Option* FindShort(char letter) {
  for (const Option& o : kOptions)
    if (o.letter != 0 && o.letter == letter) return &o;
  return nullptr;
}

// Lays out one option for the help: the names on the left, the help text from column 26 on,
// counted from 0. "  -f, --first N" is 15 characters long and gets 11 spaces; a head of 26 or more
// would get a single one.
std::string OptionLine(const Option& o) {
  std::string head = "  ";
  // Four spaces take the place of "-x, ", so the long names line up whether or not there is a
  // letter.
  head += o.letter != 0 ? std::string("-") + o.letter + ", " : "    ";
  head += std::string("--") + o.name;
  if (o.value != nullptr) head += std::string(" ") + o.value;
  std::string text;
  std::string_view help = o.help;
  bool firstLine = true;
  while (!help.empty()) {
    const size_t nl = help.find('\n');
    const std::string_view line = help.substr(0, nl);
    if (firstLine) {
      text += head;
      text += std::string(head.size() < 26 ? 26 - head.size() : 1, ' ');
      firstLine = false;
    } else {
      // Further lines of the help start under the first one's text.
      text += std::string(26, ' ');
    }
    text += line;
    text += '\n';
    // The last line has no line break after it, and remove_prefix(nl + 1) must not run with npos.
    if (nl == std::string_view::npos) break;
    help.remove_prefix(nl + 1);
  }
  return text;
}

}  // namespace

std::string UsageText(const std::string& topic) {
  // A topic that is no command, the empty one included, gets the general usage below and not an
  // error.
  if (const CommandRow* c = FindCommand(topic)) {
    std::string text = std::string("usage: scsview ") + c->synopsis + "\n\n" + c->summary + "\n";
    // Puts the blank line before the first option found, so a command without options, such as
    // codepages, ends after its summary.
    bool any = false;
    for (const Option& o : kOptions)
      if ((o.commands & c->bit) != 0) {
        if (!any) text += "\n";
        any = true;
        text += OptionLine(o);
      }
    return text;
  }
  std::string text = "usage:";
  // The first synopsis stands on the line of "usage:"; the later ones are indented by seven
  // spaces, the width of "usage: ", so that the commands line up.
  bool firstRow = true;
  for (const CommandRow& c : kCommands) {
    text += (firstRow ? " scsview " : "       scsview ") + std::string(c.synopsis) + "\n";
    firstRow = false;
  }
  text += "       scsview --version\n\n" +
          Wrapped("Views IBM SCS print files as pages: converts them to " + FormatTitles() +
                  ", reports their pages, finds text in them and shows them in a browser.") +
          "\n'scsview COMMAND --help' tells more of a command.\n";
  return text;
}

namespace {

// Roff wants its backslashes and leading dots and dashes escaped.
std::string Roff(std::string_view text) {
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    // To roff a bare backslash starts an escape, and \e prints one: the help's "no\." goes out as
    // "no\e.". The pattern shown for --key would otherwise lose its backslashes in the man page.
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else if (c == '\n') out += ' ';  // the help's line breaks are for a terminal
    else out += c;
  }
  return out;
}

}  // namespace

std::string ManPage() {
  std::string man =
      ".TH SCSVIEW 1 \"\" \"scsview\" \"User Commands\"\n"
      ".SH NAME\nscsview \\- view, convert and search IBM SCS print files\n"
      ".SH SYNOPSIS\n";
  // The .br ends the output line after each synopsis; without it roff would fill them together
  // into one paragraph.
  for (const CommandRow& c : kCommands) man += ".B scsview\n" + Roff(c.synopsis) + "\n.br\n";
  man += ".SH DESCRIPTION\n"
         "Views IBM SCS (SNA Character String) print files as pages: converts them to " +
         FormatTitles() +
         ", reports their pages, finds text in them and shows them in a browser.\n"
         ".SH COMMANDS\n";
  for (const CommandRow& c : kCommands) {
    man += ".TP\n.B " + std::string(c.name) + "\n" + Roff(c.summary) + "\n";
  }
  man += ".SH OPTIONS\n";
  for (const Option& o : kOptions) {
    man += ".TP\n";
    // The dashes before the letter and the name are written already escaped, while dashes inside
    // the name, as in output-dir, go through Roff.
    if (o.letter != 0) man += std::string("\\-") + o.letter + ", ";
    man += std::string("\\-\\-") + Roff(o.name);
    if (o.value != nullptr) man += std::string(" \\fI") + o.value + "\\fR";
    man += "\n" + Roff(o.help) + " (";
    // Ends each option with the commands that take it, in table order: --dpi closes with
    // "(convert, split)".
    bool first = true;
    for (const CommandRow& c : kCommands)
      if ((o.commands & c.bit) != 0) {
        man += (first ? "" : ", ") + std::string(c.name);
        first = false;
      }
    man += ")\n";
  }
  man += ".SH EXIT STATUS\n0 done; 1 find found nothing; 2 an error; 64 a usage error; "
         "130, 143, 129 interrupted by SIGINT, SIGTERM, SIGHUP.\n"
         ".SH ENVIRONMENT\n.TP\n.B SOURCE_DATE_EPOCH\n"
         "the creation date of PDFs, in seconds since 1970 (otherwise the input's modification "
         "time); a value that is no such count up to the year 9999 is ignored with a warning.\n";
  return man;
}

std::string BashCompletion() {
  std::string commands, all;
  for (const CommandRow& c : kCommands) commands += std::string(commands.empty() ? "" : " ") + c.name;
  // The script completes the first word from the commands. After that, an option with a known set
  // of values completes those, a word starting with a dash completes the command's options, and
  // the rest completes file names. The code pages are not written into the script: it runs
  // "scsview codepages" at completion time and skips the first line of the answer.
  std::string text =
      "# bash completion for scsview, made from its option table\n"
      "_scsview() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
      "    COMPREPLY=($(compgen -W \"" + commands + " --help --version\" -- \"$cur\")); return\n"
      "  fi\n"
      "  case $prev in\n"
      "    --format) COMPREPLY=($(compgen -W \"" +
      scsjob::ListOfFormats(&scsjob::FormatRow::name, " ", " ") +
      "\" -- \"$cur\")); return ;;\n"
      "    --pdf-engine) COMPREPLY=($(compgen -W \"own cairo\" -- \"$cur\")); return ;;\n"
      "    --text-order) COMPREPLY=($(compgen -W \"visual logical\" -- \"$cur\")); return ;;\n"
      "    --db) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
      "    --codepage) COMPREPLY=($(compgen -W \"auto $(scsview codepages 2>/dev/null | awk 'NR>1 {print $1}')\" -- \"$cur\")); return ;;\n"
      "  esac\n"
      "  local options\n"
      "  case ${COMP_WORDS[1]} in\n";
  // One case for each command, with the long names it accepts. --help is put in by hand, since it
  // is handled by OptionReader and has no row in kOptions.
  for (const CommandRow& c : kCommands) {
    std::string options = "--help";
    for (const Option& o : kOptions)
      if ((o.commands & c.bit) != 0) options += std::string(" --") + o.name;
    text += std::string("    ") + c.name + ") options=\"" + options + "\" ;;\n";
  }
  text +=
      "  esac\n"
      "  if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"$options\" -- \"$cur\")); return; fi\n"
      "  COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "}\n"
      "complete -o filenames -F _scsview scsview\n";
  return text;
}

namespace {

// What a part of the command line leaves to do.
enum class Step { kGoOn, kDone, kFailed };

// The first word: help, the version, or a command (*command).
Step ReadFirstWord(const std::vector<std::string>& args, Invocation* out,
                   const CommandRow** command, std::string* error) {
  // There is a first word: ParseArguments has turned away an empty command line before calling
  // this.
  const std::string& word = args[0];
  // What the build makes the man page and the completion from.
  if (word == "help" && args.size() == 2 && (args[1] == "--man" || args[1] == "--bash-completion")) {
    out->command = Command::kHelp;
    out->helpTopic = args[1];
    return Step::kDone;
  }
  if (word == "--help" || word == "-h" || word == "help") {
    out->command = Command::kHelp;
    // "help find" asks for the help of one command. Further words are not read, and whether the
    // topic exists is left to UsageText.
    if (args.size() > 1) out->helpTopic = args[1];
    return Step::kDone;
  }
  if (word == "--version" || word == "-V") {
    out->command = Command::kVersion;
    return Step::kDone;
  }
  *command = FindCommand(word);
  if (*command == nullptr) {
    *error = "unknown command '" + word + "'";
    return Step::kFailed;
  }
  // Reached with *command set. ParseArguments dereferences it after kGoOn, so no path may return
  // kGoOn with a null command.
  out->command = (*command)->command;
  return Step::kGoOn;
}

// The words after the command: each option applied to the invocation, the
// others kept in order as the command's arguments. --help stops it.
class OptionReader {
 public:
  OptionReader(const std::vector<std::string>& args, const CommandRow& command, Invocation* out,
               std::string* error)
      : args_(args), command_(command), out_(*out), error_(error) {}

  // Sorts the words after the command. Options and arguments may be mixed, as in "find a.scs -i
  // TEXT"; the arguments keep their order, which TakeArguments needs to tell TEXT from the inputs.
  Step Read(std::vector<std::string>* positional) {
    bool optionsEnd = false;
    // The index is a member because Take moves it on when an option's value is the next word, so
    // that the loop does not read that word again.
    for (k_ = 1; k_ < args_.size(); ++k_) {
      const std::string& a = args_[k_];
      // A lone "-" is an argument and not an option, and so is each word after "--", even one that
      // starts with a dash. The size test also makes a[1] valid further down.
      if (optionsEnd || a == "-" || a.size() < 2 || a[0] != '-') {
        positional->push_back(a);
        continue;
      }
      if (a == "--") {
        optionsEnd = true;
        continue;
      }
      if (a == "--help" || a == "-h") {
        // Replaces the command already chosen, so main shows help for the word typed first. Words
        // after it are not read, but a bad option before it has already failed the parse.
        out_.command = Command::kHelp;
        out_.helpTopic = args_[0];
        return Step::kDone;
      }
      if (!(a[1] == '-' ? ReadLong(a) : ReadShort(a))) return Step::kFailed;
    }
    return Step::kGoOn;
  }

 private:
  // --name, --name=value, --name value.
  bool ReadLong(const std::string& a) {
    // The first '=' splits the word, so the value may contain more of them. For "--pages=2,5-7" eq
    // is 7, the name is the 5 characters from index 2, and the value is "2,5-7".
    const size_t eq = a.find('=');
    const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    // "--name=" counts as having a value, an empty one: the next word is not taken in its place,
    // and apply decides whether empty will do.
    const bool haveValue = eq != std::string::npos;
    return Take(FindLong(name), "--" + name, haveValue ? a.substr(eq + 1) : "", haveValue);
  }

  // -x, -xVALUE, -x VALUE, -qi.
  bool ReadShort(const std::string& a) {
    // Switches can share a dash, and a letter with a value ends the group: for find, "-il5" turns
    // on ignoreCase and then sets last to 5.
    for (size_t c = 1; c < a.size(); ++c) {
      const Option* option = FindShort(a[c]);
      const std::string shown = std::string("-") + a[c];
      // A letter that takes a value takes the rest of the word, if any.
      if (option != nullptr && option->value != nullptr) {
        // With nothing left in the word, Take fetches the value from the next one.
        const bool rest = c + 1 < a.size();
        return Take(option, shown, rest ? a.substr(c + 1) : "", rest);
      }
      // An unknown letter comes here as a null option, which Take reports. Letters before it in
      // the group have been applied by then.
      if (!Take(option, shown, "", false)) return false;
    }
    return true;
  }

  // One option as `shown`, its value given with it or the next word.
  bool Take(const Option* option, const std::string& shown, std::string value, bool haveValue) {
    // The null test comes first, as the mask cannot be read without an option. A name that does
    // not exist and one that belongs to another command get the same message.
    if (option == nullptr || (option->commands & command_.bit) == 0) {
      *error_ = "unknown option '" + shown + "' for " + args_[0];
      return false;
    }
    // Refuses "--quiet=1", and "--quiet=" as well. Short switches never come this way, since
    // ReadShort passes them without a value.
    if (option->value == nullptr && haveValue) {
      *error_ = "option " + shown + " takes no value";
      return false;
    }
    if (option->value != nullptr && !haveValue) {
      if (k_ + 1 >= args_.size()) {
        *error_ = "option " + shown + " needs a value (" + option->value + ")";
        return false;
      }
      // The next word is taken whatever it looks like, so "--pages -5" reads "-5" as the pages up
      // to 5 and not as an option. Moving k_ on keeps Read from seeing it a second time.
      value = args_[++k_];
    }
    // Writes straight into the invocation, in the order typed: when --dpi is repeated the last one
    // stands, while --host collects.
    return option->apply(out_, value, error_);
  }

  // References to what ParseArguments holds: the reader must not outlive them. args_[0] is the
  // command word, used in messages and as the help topic.
  const std::vector<std::string>& args_;
  const CommandRow& command_;
  Invocation& out_;
  std::string* error_;
  size_t k_ = 1;  // the word being read
};

// The command's own arguments: its inputs, and find's TEXT.
bool TakeArguments(std::vector<std::string> positional, Invocation* out, std::string* error) {
  // Runs after the options are read, since several commands need an option that has no default
  // here, such as --key for split. Help and version do not come this far.
  switch (out->command) {
    case Command::kConvert:
      if (positional.empty()) {
        *error = "convert needs an INPUT";
        return false;
      }
      // One --output cannot name the results of several inputs, so a folder is asked for.
      if (positional.size() > 1 && out->outputDir.empty()) {
        *error = "several INPUTs need --output-dir (-O)";
        return false;
      }
      if (!out->output.empty() && !out->outputDir.empty()) {
        *error = "give --output or --output-dir, not both";
        return false;
      }
      break;
    case Command::kInfo:
      if (positional.size() != 1) {
        *error = "info needs exactly one INPUT";
        return false;
      }
      break;
    case Command::kFind:
      if (positional.size() < 2) {
        *error = "find needs INPUT and TEXT";
        return false;
      }
      // The last argument is the text and those before it are inputs: "find a.scs b.scs total"
      // looks for "total" in two files. It is taken off the list so that it is not opened as a
      // file.
      out->text = positional.back();
      positional.pop_back();
      if (out->text.empty()) {
        *error = "find needs a TEXT that is not empty";
        return false;
      }
      break;
    case Command::kServe:
      if (positional.empty()) {
        *error = "serve needs a FILE or DIR";
        return false;
      }
      break;
    case Command::kSplit:
      if (positional.size() != 1) {
        *error = "split needs exactly one INPUT";
        return false;
      }
      if (out->keyRule.empty()) {
        *error = "split needs --key REGION";
        return false;
      }
      if (out->outputDir.empty()) {
        *error = "split needs --output-dir (-O) DIR";
        return false;
      }
      break;
    case Command::kIndex:
      if (positional.empty()) {
        *error = "index needs a DIR or FILE";
        return false;
      }
      if (out->db.empty()) {
        *error = "index needs --db INDEX";
        return false;
      }
      break;
    case Command::kSearch:
      if (positional.size() != 2) {
        *error = "search needs INDEX and QUERY";
        return false;
      }
      // The index goes where --db would put it; search does not accept --db, so nothing is
      // overwritten. The list is then cleared, which leaves inputs empty for this command.
      out->db = positional[0];
      out->text = positional[1];
      positional.clear();
      break;
    case Command::kCodepages:
      if (!positional.empty()) {
        *error = "codepages takes no arguments";
        return false;
      }
      break;
    default:
      break;
  }
  // What the cases above have not taken out of the list is the command's inputs, in the order
  // typed.
  out->inputs = std::move(positional);
  return true;
}

// The pages asked for: --pages, or -f and -l as one range.
bool SettlePages(Invocation* out, std::string* error) {
  // Zero means "not given" for first and last, as PageNumber accepts nothing below 1.
  if (out->pagesGiven && (out->first != 0 || out->last != 0)) {
    *error = "give --pages or -f/-l, not both";
    return false;
  }
  // Compared only when both are given; equal numbers are fine and choose one page.
  if (out->first != 0 && out->last != 0 && out->last < out->first) {
    *error = "the last page (" + std::to_string(out->last) + ") is before the first (" +
             std::to_string(out->first) + ")";
    return false;
  }
  // With one end missing its 0 is passed on, so "-f 3" alone calls Between(3, 0). pagesGiven stays
  // false, and code that wants to know whether pages were chosen has to look at first and last
  // too.
  if (!out->pagesGiven && (out->first != 0 || out->last != 0))
    out->pages = scsjob::PageSelection::Between(out->first, out->last);
  return true;
}

// An output name chooses the format when none is given; its extension
// must then be one.
bool SettleFormat(Invocation* out, std::string* error) {
  // In these cases the format may stay unset: with --output-dir, with standard output, or with no
  // output named, there is no file name here to judge by.
  if (out->command != Command::kConvert || out->format || out->output.empty() ||
      out->output == "-")
    return true;
  const std::string ext = scsjob::ExtensionOfPath(out->output);
  if (ext.empty()) {
    // A name without an extension is accepted and gets the default format; one with an unknown
    // extension is refused below.
    out->format = scsjob::kDefaultFormat;
  } else if (const scsjob::FormatRow* f = scsjob::FindFormat(ext)) {
    out->format = f->format;
  } else {
    *error = "cannot tell a format from '" + out->output + "': give --format";
    return false;
  }
  return true;
}

}  // namespace

// Fills *out from the command line. True means that the command can be run, help and version
// included. False means that *error holds the message, and *out may then be filled in part.
bool ParseArguments(int argc, char** argv, Invocation* out, std::string* error) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    *error = "no command given";
    return false;
  }
  const CommandRow* command = nullptr;
  // kDone is a success that skips the rest, so "scsview --version" is not asked for inputs or
  // options.
  if (const Step first = ReadFirstWord(args, out, &command, error); first != Step::kGoOn)
    return first == Step::kDone;
  std::vector<std::string> positional;
  // The same for --help among the options: "convert --help" returns here, before TakeArguments
  // could complain of a missing INPUT.
  if (const Step options = OptionReader(args, *command, out, error).Read(&positional);
      options != Step::kGoOn)
    return options == Step::kDone;
  if (!TakeArguments(std::move(positional), out, error)) return false;
  // find accepts --ignore-case too but has its TEXT as an argument, so convert alone is checked.
  if (out->ignoreCase && out->command == Command::kConvert && !out->hasFind) {
    *error = "--ignore-case needs --find";
    return false;
  }
  if (!SettlePages(out, error) || !SettleFormat(out, error)) return false;
  // Jobs refuses 0, so a 0 here means that --jobs was not given.
  if (out->jobs == 0) out->jobs = scsjob::WorkerPool::Cores();
  return true;
}

}  // namespace scsview
