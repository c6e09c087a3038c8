// Section reports and run-time reports: their lines and levels.
#include <gtest/gtest.h>

#include <chrono>
// GCC 12 warns inside <regex> itself at -O1.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/performance.h"
#include "core/utils.h"
#include "support/log_capture.h"

namespace {

class PerformanceTest : public ::testing::Test {
protected:
  // Reports are logged at debug level, so a stricter gate would drop them before a capture sees
  // them.
  void SetUp() override { core::Logger::setDefaultLevel(core::LOG_DEBUG); }
  void TearDown() override {
    PerformanceProfiler::destroyAll(registry);
    core::Logger::setDefaultLevel(core::LOG_NONE);
  }
  // Sleeps until the millisecond clock has moved on by more than ms.
  static void waitMoreThan(std::uint32_t ms) {
    // The unsigned difference stays right when the counter wraps: from 4294967290 to 5 it gives
    // 11. The loop goes on while the difference is at most ms, so a wait for 2 ends at 3 or later.
    const std::uint32_t start = utils::timeFromStartup();
    while (utils::timeFromStartup() - start <= ms)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  PerformanceProfiler::Registry registry;
};

// The totals are put into the profiler as they stand and the lines are the full report expected,
// in order.
struct ReportCase {
  const char *name;
  std::vector<std::pair<const char *, std::uint32_t>> totals;
  std::vector<std::string> lines;
  friend void PrintTo(const ReportCase &c, std::ostream *os) { *os << c.name; }
};

class ReportTest : public PerformanceTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportTest, Lines) {
  // Totals are written directly instead of being timed, so the percentages in the report are exact
  // and repeatable.
  PerformanceProfiler *profiler = PerformanceProfiler::instance(registry, "GRAPH::Tact");
  for (const auto &[section, total] : GetParam().totals)
    profiler->totals[section] = total;
  test::LogCapture capture;
  profiler->report();
  std::vector<std::string> lines;
  for (const auto &[level, text] : capture.records()) {
    EXPECT_EQ(level, core::LOG_DEBUG) << text;
    lines.push_back(text);
  }
  EXPECT_EQ(lines, GetParam().lines);
  // The report leaves the totals as they were.
  for (const auto &[section, total] : GetParam().totals)
    EXPECT_EQ(profiler->totals[section], total);
}

// Shares are cut, not rounded: 33 of 200 is 16.5 and prints 16, and the coverage of 50 + 33 is
// 41.5 and prints 41. The total comes first and the sections follow in name order. With a zero or
// missing total no section lines appear. Numbers wider than the column push the text along and are
// not cut.
INSTANTIATE_TEST_SUITE_P(
    Reports, ReportTest,
    ::testing::Values(
        ReportCase{"TotalZero",
                   {{"GEOMETRY", 40}},
                   {"Perfomance: report 'GRAPH::Tact'",
                    "  duration -      0 ms    part - 100%    base time name - total", "  coverage - 0%"}},
        ReportCase{"NoSections",
                   {},
                   {"Perfomance: report 'GRAPH::Tact'",
                    "  duration -      0 ms    part - 100%    base time name - total", "  coverage - 0%"}},
        ReportCase{"Shares",
                   {{"total", 200}, {"Sprite::Tact", 50}, {"AutoAim", 33}, {"LAYER 3", 0}},
                   {"Perfomance: report 'GRAPH::Tact'",
                    "  duration -    200 ms    part - 100%    base time name - total",
                    "  duration -     33 ms    part -  16%    base time name - AutoAim",
                    "  duration -      0 ms    part -   0%    base time name - LAYER 3",
                    "  duration -     50 ms    part -  25%    base time name - Sprite::Tact", "  coverage - 41%"}},
        ReportCase{"WideNumbers",
                   {{"total", 1234567}, {"A", 2469134}},
                   {"Perfomance: report 'GRAPH::Tact'",
                    "  duration - 1234567 ms    part - 100%    base time name - total",
                    "  duration - 2469134 ms    part - 200%    base time name - A", "  coverage - 200%"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PerformanceTest, ReportSilentBelowDebug) {
  PerformanceProfiler *profiler = PerformanceProfiler::instance(registry, "GRAPH::Tact");
  profiler->totals["total"] = 100;
  // Lowered after the profiler is filled, so it is the gate and not a lack of data that keeps the
  // report silent.
  core::Logger::setDefaultLevel(core::LOG_INFO);
  test::LogCapture capture;
  profiler->report();
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(PerformanceTest, RegistryKeepsOneProfilerPerName) {
  PerformanceProfiler *first = PerformanceProfiler::instance(registry, "GRAPH::Tact");
  // Asking again for a known name must return the same object, or sections timed in different
  // places would not add up in one report.
  EXPECT_EQ(PerformanceProfiler::instance(registry, "GRAPH::Tact"), first);
  EXPECT_NE(PerformanceProfiler::instance(registry, "other"), first);
  EXPECT_EQ(registry.size(), 2u);
  PerformanceProfiler::destroyAll(registry);
  EXPECT_TRUE(registry.empty());
}

TEST_F(PerformanceTest, SectionsAccumulate) {
  PerformanceProfiler *profiler = PerformanceProfiler::instance(registry, "GRAPH::Tact");
  // A stop without a start counts from the stop itself.
  profiler->stop("never started");
  EXPECT_EQ(profiler->totals["never started"], 0u);
  EXPECT_EQ(profiler->starts.count("never started"), 1u);

  const std::uint32_t before = utils::timeFromStartup();
  EXPECT_GE(profiler->start("total"), before);
  {
    // The timer adds its time when the block ends, so the total may be read only after the closing
    // brace.
    PerformanceProfiler::ScopedTimer timer(profiler, "GEOMETRY");
    waitMoreThan(2);
  }
  // The wait ends once the clock has moved by at least 3 ms, and the section encloses that wait.
  EXPECT_GE(profiler->totals["GEOMETRY"], 3u);
  const std::uint32_t first = profiler->totals["GEOMETRY"];
  {
    PerformanceProfiler::ScopedTimer timer(profiler, "GEOMETRY");
    waitMoreThan(1);
  }
  // The second pass must add to the first, not replace it; its wait lasts at least 2 ms.
  EXPECT_GE(profiler->totals["GEOMETRY"], first + 2);
  profiler->stop("total");
  // Both blocks lie one after the other inside the outer section, so their sum cannot exceed it.
  EXPECT_GE(profiler->totals["total"], profiler->totals["GEOMETRY"]);
}

TEST_F(PerformanceTest, RunTimeLoggerOverThreshold) {
  test::LogCapture capture;
  {
    RunTimeLogger timer("Map loading", 10);
    waitMoreThan(10);
  }
  // Read after the block, since the logger reports when it is destroyed. At 11 ms the text would
  // be "Map loading, run time 11 ms / 10 ms".
  const auto lines = capture.records();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, core::LOG_WARNING);
  std::smatch match;
  // The match refers to the characters of the string in lines, so that vector must outlive it.
  ASSERT_TRUE(std::regex_match(lines[0].second, match, std::regex(R"(Map loading, run time (\d+) ms / 10 ms)")))
      << lines[0].second;
  EXPECT_GT(std::stoul(match[1]), 10u);
}

TEST_F(PerformanceTest, RunTimeLoggerWithoutThreshold) {
  test::LogCapture capture;
  {
    RunTimeLogger timer("Application::deinitialize");
    waitMoreThan(1);
  }
  const auto lines = capture.records();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, core::LOG_DEBUG);
  // Without a threshold the record is a debug one and has no "/ limit" part. The pattern refuses a
  // time of 0, which the wait before it rules out.
  EXPECT_TRUE(std::regex_match(lines[0].second, std::regex(R"(Application::deinitialize, run time [1-9]\d* ms)")))
      << lines[0].second;
}

// The limit is a full minute, so a slow machine will not push an empty block over it.
TEST_F(PerformanceTest, RunTimeLoggerWithinThreshold) {
  test::LogCapture capture;
  { RunTimeLogger timer("REG: flush", 60000); }
  EXPECT_TRUE(capture.records().empty());
}

} // namespace
