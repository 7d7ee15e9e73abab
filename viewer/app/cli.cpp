/*
 * Turns the argument vector into an Invocation and holds the usage texts. ParseArguments takes the
 * command first, since it decides which options are accepted, then walks the rest once, handing
 * numbers, formats and page lists to small parsers that report success as a bool. Checks that
 * depend on several arguments, such as the count of inputs, wait until the walk is over. Nothing
 * here prints or exits: a refusal comes back as false with its message in *error, and help is a
 * command like the others.
 */
#include "viewer/app/cli.h"

#include <cerrno>
#include <cstdlib>

namespace scsview {

namespace {

// Accepts a number only when strtol consumes the whole text, so 12x is refused. errno is cleared
// first because strtol sets it on overflow but otherwise leaves an old value standing. min and max
// must fit int32_t, or the cast below would change the value.
bool ParseInt(const std::string& text, long min, long max, int32_t* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < min || v > max) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Matches lower case only and leaves *out alone for an unknown name; ParseArguments counts on that
// when it guesses from an extension.
bool ParseFormat(const std::string& text, Format* out) {
  if (text == "pdf") *out = Format::Pdf;
  else if (text == "text" || text == "txt") *out = Format::Text;
  else if (text == "png") *out = Format::Png;
  else if (text == "svg") *out = Format::Svg;
  else return false;
  return true;
}

}  // namespace

const char* FormatExtension(Format format) {
  switch (format) {
    case Format::Pdf: return "pdf";
    case Format::Text: return "txt";
    case Format::Png: return "png";
    case Format::Svg: return "svg";
  }
  return "out";
}

// Keeps the order and the repeats of the list: 5,2,2 gives 5 2 2. On failure *pages may still hold
// the items before the bad one.
bool ParsePageList(const std::string& text, std::vector<int32_t>* pages, std::string* error) {
  pages->clear();
  size_t start = 0;
  // The test is <= so that the empty item after a trailing comma is still looked at and refused:
  // "2," starts its second round at 2, the size of the text. After the last item start becomes
  // size + 1 and the loop ends.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(start, comma - start);
    const size_t dash = item.find('-');
    int32_t first = 0, last = 0;
    // A single page is a range of one, so 3 gives first = last = 3. A missing end, as in 5- or -5,
    // leaves an empty half that ParseInt refuses.
    const bool ok = dash == std::string::npos
                        ? ParseInt(item, 1, INT32_MAX, &first) && (last = first, true)
                        : ParseInt(item.substr(0, dash), 1, INT32_MAX, &first) &&
                              ParseInt(item.substr(dash + 1), 1, INT32_MAX, &last);
    if (!ok || last < first) {
      *error = "bad page list '" + text + "' (pages count from 1, e.g. 2,5-7)";
      return false;
    }
    // Tested before the pushes, so a range like 1-2000000000 is refused before it takes any
    // memory.
    if (static_cast<int64_t>(last) - first + pages->size() > 1000000) {
      *error = "page list '" + text + "' asks for too many pages";
      return false;
    }
    for (int32_t p = first; p <= last && p > 0; ++p) pages->push_back(p);
    start = comma + 1;
  }
  return true;
}

std::string UsageText(const std::string& topic) {
  if (topic == "convert")
    return "usage: scsview convert INPUT [-o OUTPUT] [--format pdf|text|png|svg] [--pages LIST]\n"
           "                [--codepage N] [--country N] [--find TEXT [--ignore-case]]\n"
           "                [--log FILE] [--trace FILE] [--whole-file] [--dpi N]\n"
           "\n"
           "Converts an SCS print file. OUTPUT defaults to INPUT with the format's\n"
           "extension; '-' writes to standard output. PNG and SVG write one file a\n"
           "page (out.png gives out-1.png, out-2.png, ...). LIST is 1-based, e.g. 2,5-7.\n"
           "  --codepage N   EBCDIC code page of the file (default 37)\n"
           "  --country N    country code of the document (default 1; 81 82 86 88 for\n"
           "                 double-byte text, 72 Hebrew, 73 Arabic)\n"
           "  --find TEXT    highlight every occurrence of TEXT (UTF-8)\n"
           "  --log FILE     write the filter's log to FILE\n"
           "  --trace FILE   write the document builder's journal to FILE\n"
           "  --whole-file   convert the whole file in one conversion call\n"
           "  --dpi N        resolution of PNG output (default 96)\n";
  if (topic == "info")
    return "usage: scsview info INPUT [--codepage N] [--country N]\n"
           "\n"
           "Prints the number of pages and the page size of an SCS print file.\n";
  if (topic == "find")
    return "usage: scsview find INPUT TEXT [--ignore-case] [--codepage N] [--country N]\n"
           "\n"
           "Prints 'page N: LINE' for every page whose lines hold TEXT (UTF-8).\n"
           "Exits 0 when found, 1 when not.\n";
  return "usage: scsview convert INPUT [-o OUTPUT] [--format pdf|text|png|svg] [options]\n"
         "       scsview info INPUT [--codepage N] [--country N]\n"
         "       scsview find INPUT TEXT [--ignore-case] [--codepage N] [--country N]\n"
         "       scsview --version\n"
         "\n"
         "Views IBM SCS print files as pages: converts them to PDF, PNG, SVG or text,\n"
         "reports their pages and finds text in them. 'scsview COMMAND --help' for more.\n";
}

// Needs argv[0], which it skips, and a fresh *out, whose defaults stand for options not given. A
// repeated option overrides the earlier one. After false, *out may be partly filled.
bool ParseArguments(int argc, char** argv, Invocation* out, std::string* error) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    *error = "no command given";
    return false;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    out->command = Command::Help;
    if (args.size() > 1) out->helpTopic = args[1];
    return true;
  }
  if (command == "--version") {
    out->command = Command::Version;
    return true;
  }
  if (command == "convert") out->command = Command::Convert;
  else if (command == "info") out->command = Command::Info;
  else if (command == "find") out->command = Command::Find;
  else {
    *error = "unknown command '" + command + "'";
    return false;
  }

  std::vector<std::string> positional;
  bool haveFormat = false;
  for (size_t k = 1; k < args.size(); ++k) {
    const std::string& a = args[k];
    // Moves k past the value, so the loop does not take it for an argument of its own. A leading
    // dash makes no difference: --find --dpi searches for the text --dpi.
    auto value = [&](std::string* v) {
      if (k + 1 >= args.size()) {
        *error = "option " + a + " needs a value";
        return false;
      }
      *v = args[++k];
      return true;
    };
    // Options tied to convert fall through to the unknown-option branch under other commands, so
    // info --dpi 96 is refused.
    const bool convert = out->command == Command::Convert;
    std::string v;
    if (a == "--help" || a == "-h") {
      out->helpTopic = command;
      out->command = Command::Help;
      return true;
    } else if (a == "--codepage") {
      if (!value(&v)) return false;
      if (!ParseInt(v, 0, 65535, &out->codePage)) {
        *error = "bad code page '" + v + "'";
        return false;
      }
    } else if (a == "--country") {
      if (!value(&v)) return false;
      if (!ParseInt(v, 0, 65535, &out->country)) {
        *error = "bad country code '" + v + "'";
        return false;
      }
    } else if (a == "--ignore-case" && out->command != Command::Info) {
      out->ignoreCase = true;
    } else if (convert && (a == "-o" || a == "--output")) {
      if (!value(&out->output)) return false;
    } else if (convert && a == "--format") {
      if (!value(&v)) return false;
      if (!ParseFormat(v, &out->format)) {
        *error = "unknown format '" + v + "' (pdf, text, png or svg)";
        return false;
      }
      haveFormat = true;
    } else if (convert && a == "--pages") {
      if (!value(&v) || !ParsePageList(v, &out->pages, error)) return false;
    } else if (convert && a == "--find") {
      if (!value(&out->findText)) return false;
      out->hasFind = true;
    } else if (convert && a == "--log") {
      if (!value(&out->logPath)) return false;
    } else if (convert && a == "--trace") {
      if (!value(&out->tracePath)) return false;
    } else if (convert && a == "--whole-file") {
      out->wholeFile = true;
    } else if (convert && a == "--dpi") {
      if (!value(&v)) return false;
      int32_t dpi = 0;
      if (!ParseInt(v, 10, 1200, &dpi)) {
        *error = "bad resolution '" + v + "' (10 to 1200 dpi)";
        return false;
      }
      out->dpi = dpi;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      *error = "unknown option '" + a + "' for " + command;
      return false;
    } else {
      // A lone - counts as positional; a file name that starts with a dash has to be written as
      // ./-name.
      positional.push_back(a);
    }
  }

  const size_t wanted = out->command == Command::Find ? 2 : 1;
  if (positional.size() != wanted) {
    *error = out->command == Command::Find ? "find needs INPUT and TEXT"
                                           : command + " needs exactly one INPUT";
    return false;
  }
  out->input = positional[0];
  if (out->command == Command::Find) {
    out->findText = positional[1];
    out->hasFind = true;
  }
  // Has to follow the block above, which sets hasFind for the find command; otherwise find with
  // --ignore-case would be refused.
  if (out->ignoreCase && !out->hasFind) {
    *error = "--ignore-case needs --find";
    return false;
  }
  // An output name with a known extension chooses the format when none is given.
  if (!haveFormat && !out->output.empty() && out->output != "-") {
    // An extension that names no format leaves Pdf in place. A dot in a directory does not mislead
    // it: out.d/job yields d/job, which matches nothing.
    const size_t dot = out->output.rfind('.');
    if (dot != std::string::npos) ParseFormat(out->output.substr(dot + 1), &out->format);
  }
  return true;
}

}  // namespace scsview
