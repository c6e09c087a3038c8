// The sweep of the demo level's enemies: the whole field (ctest -L demo_sweep, from an optimised build) or the fixed
// sample CI runs. The whole is shared among worker processes of this program, one game at a time each; each worker
// writes what its cases found, and the parent prints the table.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo_sweep/sweep.h"

extern char **environ;

namespace {

// KORVANE_SWEEP_SLICE "i/n": this process plays the cases i, i + n, ... of KORVANE_SWEEP_SET and writes a line per
// case into KORVANE_SWEEP_OUT.
struct Slice {
  int index = 0, count = 1;
  std::string set, out;
  static bool fromEnvironment(Slice &s) {
    const char *slice = std::getenv("KORVANE_SWEEP_SLICE");
    const char *set = std::getenv("KORVANE_SWEEP_SET");
    const char *out = std::getenv("KORVANE_SWEEP_OUT");
    if (!slice || !set || !out)
      return false;
    if (std::sscanf(slice, "%d/%d", &s.index, &s.count) != 2 || s.count <= 0)
      return false;
    s.set = set;
    s.out = out;
    return true;
  }
};

// The cases of the set; KORVANE_SWEEP_ONLY keeps those whose name holds its text (to play a few again).
std::vector<sweep::Case> casesOf(const std::string &set) {
  std::vector<sweep::Case> cases = set == "whole" ? sweep::wholeField() : sweep::sample();
  // KORVANE_SWEEP_SPOT "x,y,ms": one more case, the hero standing there.
  if (const char *spot = std::getenv("KORVANE_SWEEP_SPOT")) {
    sweep::Case c;
    float x = 0.0f, y = 0.0f;
    if (std::sscanf(spot, "%f,%f,%u", &x, &y, &c.frameMs) == 3) {
      c.spot = VECTOR{x, y, 0.0f};
      c.group = "the spot given";
      c.name = std::string("the spot ") + spot;
      cases.push_back(c);
    }
  }
  if (const char *only = std::getenv("KORVANE_SWEEP_ONLY"))
    std::erase_if(cases, [&](const sweep::Case &c) { return c.name.find(only) == std::string::npos; });
  return cases;
}

// One line per case: its index, the enemies and waves, the counts, then its examples, tab-separated.
std::string encode(std::size_t index, const sweep::Findings &f) {
  std::ostringstream s;
  s << index << '\t' << f.enemies << '\t' << f.waves;
  for (int c : f.counts)
    s << '\t' << c;
  for (const std::string &e : f.examples)
    s << '\t' << e;
  return s.str();
}

bool decode(const std::string &line, std::size_t &index, sweep::Findings &f) {
  std::istringstream s(line);
  std::string field;
  std::vector<std::string> fields;
  while (std::getline(s, field, '\t'))
    fields.push_back(field);
  if (fields.size() < 3 + sweep::Columns)
    return false;
  index = std::stoul(fields[0]);
  f.enemies = std::stoi(fields[1]);
  f.waves = std::stoi(fields[2]);
  for (int c = 0; c < sweep::Columns; ++c)
    f.counts[std::size_t(c)] = std::stoi(fields[std::size_t(3 + c)]);
  f.examples.assign(fields.begin() + 3 + sweep::Columns, fields.end());
  return true;
}

// Plays the set in `workers` processes of this program; the table goes to standard output and to `table.txt` in
// the current folder.
void sweepIn(const std::string &set, int workers) {
  const std::filesystem::path here = std::filesystem::current_path();
  const std::vector<sweep::Case> cases = casesOf(set);
  ASSERT_FALSE(cases.empty());
  workers = std::max(1, std::min<int>(workers, int(cases.size())));
  const std::filesystem::path results =
      std::filesystem::temp_directory_path() / ("korvane_sweep_results_" + std::to_string(::getpid()));
  std::filesystem::create_directories(results);
  std::vector<pid_t> children;
  for (int i = 0; i < workers; ++i) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
      if (std::strncmp(*e, "GTEST_", 6) != 0 && std::strncmp(*e, "KORVANE_SWEEP_SLICE=", 20) != 0 &&
          std::strncmp(*e, "KORVANE_SWEEP_SET=", 18) != 0 && std::strncmp(*e, "KORVANE_SWEEP_OUT=", 18) != 0)
        env.emplace_back(*e);
    env.push_back("KORVANE_SWEEP_SLICE=" + std::to_string(i) + "/" + std::to_string(workers));
    env.push_back("KORVANE_SWEEP_SET=" + set);
    env.push_back("KORVANE_SWEEP_OUT=" + (results / ("slice" + std::to_string(i))).string());
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=DemoSweep.Slice"};
    std::vector<char *> argv, envp;
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &v : env)
      envp.push_back(v.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()), 0);
    children.push_back(child);
  }
  int failedWorkers = 0;
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    failedWorkers += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<sweep::Findings> found(cases.size());
  std::vector<bool> played(cases.size(), false);
  for (int i = 0; i < workers; ++i) {
    std::ifstream in(results / ("slice" + std::to_string(i)));
    std::string line;
    while (std::getline(in, line)) {
      std::size_t index = 0;
      sweep::Findings f;
      if (decode(line, index, f) && index < cases.size()) {
        found[index] = f;
        played[index] = true;
      }
    }
  }
  std::filesystem::remove_all(results);
  const std::string text = sweep::table(cases, found);
  std::cout << text << std::flush;
  std::ofstream(here / "table.txt") << text;
  // Every fault found, a line each, beside the table.
  std::ofstream faults(here / "faults.txt");
  for (const sweep::Findings &f : found)
    for (const std::string &e : f.examples)
      faults << e << "\n";
  EXPECT_EQ(failedWorkers, 0) << "workers that failed (their output is above)";
  EXPECT_EQ(std::count(played.begin(), played.end(), false), 0) << "cases not played";
  for (std::size_t i = 0; i < found.size(); ++i)
    for (int c = 0; c < sweep::Columns; ++c)
      if (found[i].counts[std::size_t(c)] != 0) {
        ADD_FAILURE() << "faults found: every column of the table must be 0";
        return;
      }
}

int workersFromEnvironment(int fallback) {
  const char *jobs = std::getenv("KORVANE_SWEEP_JOBS");
  return jobs ? std::max(1, std::atoi(jobs)) : fallback;
}

} // namespace

TEST(DemoSweep, WholeField) { sweepIn("whole", workersFromEnvironment(int(std::thread::hardware_concurrency()))); }

// The cases' names, one a line, and their number (KORVANE_SWEEP_LIST=whole or sample).
TEST(DemoSweep, List) {
  const char *set = std::getenv("KORVANE_SWEEP_LIST");
  if (!set)
    GTEST_SKIP() << "lists the cases when KORVANE_SWEEP_LIST names a set";
  const std::vector<sweep::Case> cases = casesOf(set);
  for (const sweep::Case &c : cases)
    std::cout << c.group << "\t" << c.name << "\n";
  std::cout << cases.size() << " cases\n";
}

TEST(DemoSweep, Sample) { sweepIn("sample", workersFromEnvironment(1)); }

// A worker: run by the two above.
TEST(DemoSweep, Slice) {
  Slice s;
  if (!Slice::fromEnvironment(s))
    GTEST_SKIP() << "a worker of the sweep, started by it";
  const std::vector<sweep::Case> cases = casesOf(s.set);
  std::ofstream out(s.out);
  for (std::size_t i = std::size_t(s.index); i < cases.size(); i += std::size_t(s.count)) {
    sweep::Findings f;
    sweep::run(cases[i], f);
    if (::testing::Test::HasFatalFailure())
      f.examples.push_back(cases[i].name + ": the game could not be played");
    out << encode(i, f) << "\n" << std::flush;
  }
}
