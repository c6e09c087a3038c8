// Sinks receive records by level, in registration order, with the error suffix where asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"

namespace {

struct Collect : core::ILogger {
  std::vector<std::pair<int, std::string>> lines;
  void log(std::uint8_t lvl, const char *text) override { lines.emplace_back(lvl, text); }
};

TEST(LogDispatcher, LevelsAndDuplicates) {
  Collect sink;
  sink.level = core::LOG_ERROR;
  core::LogDispatcher::addLogger(&sink);
  core::LogDispatcher::addLogger(&sink);
  KLOG(core::LOG_FATAL) << "fatal " << 1;
  KLOG(core::LOG_WARNING) << "warning";
  core::LogDispatcher::removeLogger(&sink);
  KLOG(core::LOG_FATAL) << "after removal";
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[0].second, "fatal 1");
  EXPECT_EQ(sink.lines[0].first, core::LOG_FATAL);
}

TEST(LogDispatcher, ErrorSuffix) {
  Collect sink;
  core::LogDispatcher::addLogger(&sink);
  KLOG_ERROR << "Broken";
  core::LogDispatcher::removeLogger(&sink);
  ASSERT_EQ(sink.lines.size(), 1u);
  const std::string &line = sink.lines[0].second;
  EXPECT_EQ(line.rfind("Broken in '", 0), 0u) << line;
  EXPECT_NE(line.find("' <tests/core/log_dispatch_test.cpp> at "), std::string::npos) << line;
}

// A logging line is one statement: an `else` after it belongs to the caller's `if`, and a level
// below the gate composes nothing.
TEST(LogMacros, ElseAfterALogLineBelongsToTheCaller) {
  Collect sink;
  core::LogDispatcher::addLogger(&sink);
  const auto step = [](bool logIt, int &elseTaken) {
    if (logIt)
      KLOG_ERROR << "taken";
    else
      ++elseTaken;
  };
  int elseTaken = 0;
  step(true, elseTaken);
  step(false, elseTaken);
  int composed = 0;
  const auto count = [&composed] { return ++composed; };
  core::Logger::setDefaultLevel(core::LOG_ERROR);
  KLOG_DEBUG << "never " << count();
  core::LogDispatcher::removeLogger(&sink);
  EXPECT_EQ(elseTaken, 1);
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0].second.rfind("taken in '", 0), 0u);
  EXPECT_EQ(composed, 0);
}

} // namespace
