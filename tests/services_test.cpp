// The services library: log formatting, the page list and error reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "viewer/services/mapper.h"

namespace {

struct LoggedMapper {
  LoggedMapper() {
    mapper.SetLogSink([this](std::string_view t) { text.append(t); });
  }
  svc::Mapper mapper;
  std::string text;
  LoggerHandle logger() { return SMapperGetLogger(mapper.handle()); }
};

TEST(Logger, FormatsThirtyTwoBitValues) {
  LoggedMapper m;
  SLog(m.logger(), "\n---- NL ");
  SLogv1(m.logger(), "(%lx)", 11);
  SLogv2(m.logger(), "(%ld,RM=%ld)", 80, -11520);
  SLogv3(m.logger(), "[%lx %lx %ld]", -1, 0, 7);
  SLogv4(m.logger(), "(LS=%ld,LPI=%ld,LPP=%ld,LINE=%ld ", 240, 6, 60, 0);
  SLogn(m.logger(), "A\0B", 3);
  static const char kExpected[] =
      "\n---- NL (b)(80,RM=-11520)[ffffffff 0 7](LS=240,LPI=6,LPP=60,LINE=0 A\0B";
  EXPECT_EQ(m.text, std::string(kExpected, sizeof kExpected - 1));
}

TEST(Logger, OnFlagIsTheFirstWordAndFollowsTheSink) {
  LoggedMapper m;
  EXPECT_TRUE(SLogIsOn(m.logger()));
  EXPECT_EQ(*reinterpret_cast<const int32_t*>(m.logger()), 1);
  m.mapper.SetLogSink({});
  EXPECT_FALSE(SLogIsOn(m.logger()));
  SLog(m.logger(), "ignored");  // no sink: nothing happens, no crash
  EXPECT_EQ(m.text, "");
}

TEST(PageList, StoresReplacesAndLooksUpByNumber) {
  svc::Mapper mapper;
  PageList list = GetSList(8, mapper.handle());
  ASSERT_NE(list, nullptr);
  const char first[8] = {'p', 'a', 'g', 'e', '0', 0, 0, 1};
  const char second[8] = {'p', 'a', 'g', 'e', '0', 0, 0, 2};
  LISTUpdateEntry(list, 0, "", first, 8);
  void* stored = LISTGet(list, 0);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(stored), 8), std::string(first, 8));
  LISTUpdateEntry(list, 0, "", second, 8);
  EXPECT_EQ(LISTGet(list, 0), stored) << "a replaced record keeps its place";
  EXPECT_EQ(std::string(static_cast<char*>(stored), 8), std::string(second, 8));
  EXPECT_EQ(LISTGet(list, 1), nullptr);
  EXPECT_EQ(LISTGet(list, -1), nullptr);
  LISTClear(list);
  EXPECT_EQ(LISTGet(list, 0), nullptr);
  DeleteSList(list);
}

TEST(ErrorReport, NamesTheNumberAndRemembersIt) {
  svc::Mapper mapper;
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  mapper.SetErrorStream(stream);
  EXPECT_EQ(mapper.lastError(), 0);
  NvxErrorMessage(mapper.handle(), SMapperGetException(mapper.handle()), 1325, 0, 0);
  EXPECT_EQ(mapper.lastError(), 1325);
  std::rewind(stream);
  char text[128] = {};
  ASSERT_NE(std::fgets(text, sizeof text, stream), nullptr);
  EXPECT_NE(std::string(text).find("1325"), std::string::npos);
  std::fclose(stream);
}

}  // namespace
