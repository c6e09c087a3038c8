// Side-by-side comparisons: ours and an independent peer run in turns in one program, and the
// median ratio over the pairs is printed at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace bench_compare {

// One contender's figure per run: items per second when counted, else runs per second.
inline double figure(const benchmark::BenchmarkReporter::Run &run) {
  if (auto it = run.counters.find("items_per_second"); it != run.counters.end())
    return it->second.value;
  double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
  return seconds > 0 ? 1.0 / seconds : 0.0;
}

inline double median(std::vector<double> values) {
  if (values.empty())
    return 0.0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Group {
  std::string name;
  std::string reference;
  std::vector<std::string> contenders;
  // Figures by contender name, in pair order.
  std::map<std::string, std::vector<double>> figures;
  std::map<std::string, std::vector<double>> seconds;
};

inline std::vector<Group> &groups() {
  static std::vector<Group> all;
  return all;
}

using Body = std::function<void(benchmark::State &)>;
using Configure = std::function<void(benchmark::internal::Benchmark *)>;

// Registers `pairs` rounds of every contender followed by the reference, named
// "<group>/<contender>/pair:<n>", so that load on the machine falls on both alike.
inline void compare(const std::string &group, std::vector<std::pair<std::string, Body>> contenders,
                    std::pair<std::string, Body> reference, int pairs, const Configure &configure) {
  Group g;
  g.name = group;
  g.reference = reference.first;
  for (const auto &c : contenders)
    g.contenders.push_back(c.first);
  groups().push_back(g);
  contenders.push_back(std::move(reference));
  for (int pair = 1; pair <= pairs; ++pair) {
    for (const auto &contender : contenders) {
      std::string full = group + "/" + contender.first + "/pair:" + std::to_string(pair);
      configure(benchmark::RegisterBenchmark(full.c_str(),
                                             [body = contender.second](benchmark::State &state) { body(state); }));
    }
  }
}

// Keeps the figures of every run for the summary, and prints as the console does.
class Reporter : public benchmark::ConsoleReporter {
public:
  Reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

  void ReportRuns(const std::vector<Run> &reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run &run : reports) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration)
        continue;
      std::string name = run.run_name.function_name;
      auto slash = name.find('/');
      auto second = slash == std::string::npos ? slash : name.find('/', slash + 1);
      if (second == std::string::npos)
        continue;
      std::string group = name.substr(0, slash), contender = name.substr(slash + 1, second - slash - 1);
      for (Group &g : groups()) {
        if (g.name != group)
          continue;
        g.figures[contender].push_back(figure(run));
        g.seconds[contender].push_back(run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
      }
    }
  }
};

// Ratio of each contender to the reference, pair by pair (above 1: the contender is ahead).
inline void printSummary() {
  std::printf("\nComparison (ratio above 1: ahead of the reference; median over the pairs)\n");
  for (const Group &g : groups()) {
    auto ref = g.figures.find(g.reference);
    for (const std::string &c : g.contenders) {
      auto ours = g.figures.find(c);
      if (ours == g.figures.end() || ref == g.figures.end()) {
        std::printf("  %-14s %-10s vs %-10s: no result\n", g.name.c_str(), c.c_str(), g.reference.c_str());
        continue;
      }
      std::vector<double> ratios;
      for (size_t i = 0; i < std::min(ours->second.size(), ref->second.size()); ++i)
        if (ref->second[i] > 0)
          ratios.push_back(ours->second[i] / ref->second[i]);
      std::printf("  %-14s %-10s vs %-10s: %.2f x  (pairs:", g.name.c_str(), c.c_str(), g.reference.c_str(),
                  median(ratios));
      for (double r : ratios)
        std::printf(" %.2f", r);
      std::printf(")\n");
    }
  }
  std::fflush(stdout);
}

// The program's main: runs the registered benchmarks, then the summary; `after` may add lines.
inline int run(int argc, char **argv, const std::function<void()> &before = {},
               const std::function<void()> &after = {}) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  if (before)
    before();
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printSummary();
  if (after)
    after();
  benchmark::Shutdown();
  return 0;
}

} // namespace bench_compare
