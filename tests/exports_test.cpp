// The filter library exports its entry and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(Exports, OnlyGetSCSFltIsDefined) {
  const std::string command = std::string("nm -D --defined-only '") + ZQMSCS_PATH + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // nm separates address, type letter and name with spaces, so the text after the last one is
    // the symbol: "0000000000001139 T GetSCSFlt" gives "GetSCSFlt".
    const size_t space = s.rfind(' ');
    names.push_back(space == std::string::npos ? s : s.substr(space + 1));
  }
  // A non-zero exit status of nm stops the test here, before the list is compared.
  ASSERT_EQ(pclose(pipe), 0) << command;
  EXPECT_EQ(names, std::vector<std::string>{"GetSCSFlt"});
}

}  // namespace
