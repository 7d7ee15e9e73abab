// The scsview command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scsview {

enum class Command { Convert, Info, Find, Help, Version };
enum class Format { Pdf, Text, Png, Svg };

struct Invocation {
  Command command = Command::Help;
  std::string helpTopic;  // the command --help was given for, if any
  std::string input;
  std::string output;     // empty: derived from the input
  Format format = Format::Pdf;
  std::vector<int32_t> pages;  // 1-based, in the order asked; empty: all
  int32_t codePage = 37;
  int32_t country = 1;
  std::string findText;
  bool hasFind = false;
  bool ignoreCase = false;
  std::string logPath;
  std::string tracePath;
  bool wholeFile = false;
  int dpi = 96;
};


// False with a message for the user when the arguments do not make sense.
bool ParseArguments(int argc, char** argv, Invocation* out, std::string* error);

// "2,5-7" -> 2 5 6 7.
bool ParsePageList(const std::string& text, std::vector<int32_t>* pages, std::string* error);

const char* FormatExtension(Format format);
std::string UsageText(const std::string& topic);

}  // namespace scsview
