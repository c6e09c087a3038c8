// Test helpers of the score system: a settings store in memory, a configuration, a save folder of
// its own, a recording game-loop queue and a script stack to run the score commands on.
#pragma once

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/configuration.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "score_system/score_system.h"
#include "script/game_loop_tasks.h"
#include "script/script.h"
#include "support/settings_support.h"
#include "support/temp_dir.h"

namespace score_test {

// A script event as the game loop ran it.
struct Fired {
  std::string name;
  std::vector<script::StackObject> arguments;
};

// Stands in for the map's task queue: keeps posted runners and runs them when a tact says so.
class RecordingQueue : public script::GameLoopTaskSink {
public:
  RecordingQueue() { script::setGameLoopTaskSink(this); }
  ~RecordingQueue() { script::setGameLoopTaskSink(nullptr); }

  void postTask(std::shared_ptr<script::ScriptRunner> task) override {
    std::lock_guard guard(mutex_);
    task->silent = true;
    tasks_.push_back(std::move(task));
    posted_.notify_all();
  }
  // The start of a map tact: runs every queued runner; kept ones wait for the next tact.
  std::vector<Fired> runTasks(SCRIPT &script) {
    std::vector<std::shared_ptr<script::ScriptRunner>> now;
    {
      std::lock_guard guard(mutex_);
      now.swap(tasks_);
    }
    std::vector<Fired> fired;
    std::vector<std::shared_ptr<script::ScriptRunner>> kept;
    for (auto &task : now) {
      const int result = task->run(script);
      if (result == -2 && task->keep) {
        kept.push_back(task);
        continue;
      }
      fired.push_back({task->name.c_str(), {task->arguments[0], task->arguments[1], task->arguments[2]}});
    }
    std::lock_guard guard(mutex_);
    tasks_.insert(tasks_.begin(), kept.begin(), kept.end());
    return fired;
  }
  // Waits until `count` runners are queued (workers post them).
  bool waitForTasks(std::size_t count) {
    std::unique_lock guard(mutex_);
    return posted_.wait_for(guard, std::chrono::seconds(30), [&] { return tasks_.size() >= count; });
  }
  std::size_t queued() {
    std::lock_guard guard(mutex_);
    return tasks_.size();
  }

private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::vector<std::shared_ptr<script::ScriptRunner>> tasks_;
};

class Delegate : public core::EngineDelegate {
public:
  STRING programName() const override { return "Korvane"; }
};

inline std::string readFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class ScoreFixture : public ::testing::Test {
protected:
  ScoreFixture() {
    test_support::useTestKeyMaterial();
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    config.setString("user", "login", "abc");
    config.setString("user", "password", "secret");
  }
  ~ScoreFixture() override {
    scores.reset();
    ::unsetenv("XDG_DATA_HOME");
  }

  // A score system as the application starts it.
  ScoreSystem &start() {
    scores.reset();
    scores = std::make_unique<ScoreSystem>("Korvane");
    EXPECT_TRUE(scores->initialize(delegate));
    return *scores;
  }

  // Runs one score command with A and B; the single value it pushed.
  script::StackObject command(int number, const script::StackObject &a = script::StackObject(0),
                              const script::StackObject &b = script::StackObject(0)) {
    const int before = script.operandStack().size();
    script.pushInt(number);
    script.push(a);
    script.push(b);
    scores->handleScriptCommand(script);
    EXPECT_EQ(script.operandStack().size(), before + 1) << "command " << number;
    return *script.popValue();
  }
  int intCommand(int number, const script::StackObject &a = script::StackObject(0),
                 const script::StackObject &b = script::StackObject(0)) {
    return command(number, a, b).toInt();
  }
  static script::StackObject text(const char *value) { return script::StackObject(STRING(value)); }
  static script::StackObject num(int value) { return script::StackObject(value); }

  // One frame: the map's tasks at its start, the store's watchers, then the store's hook at its end.
  std::vector<Fired> tact() {
    std::vector<Fired> fired = queue.runTasks(script);
    registry.fireTriggers();
    registry.afterTact();
    return fired;
  }
  // Tacts until nothing is queued; every event that ran.
  std::vector<Fired> settle() {
    std::vector<Fired> all;
    for (int i = 0; i < 10; ++i) {
      for (Fired &f : tact())
        all.push_back(std::move(f));
      if (queue.queued() == 0)
        break;
    }
    return all;
  }
  // The save folder the back end chose.
  std::filesystem::path folder() const { return scores->backend().saveFolder().c_str(); }
  void setTotalTime(int value) {
    intCommand(5, text("total_time_stat"), num(1));
    intCommand(13, text("total_time_stat"), num(value));
  }

  test::TempDir home;
  test_support::GameThreadScope gameThread;
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  core::Configuration config;
  Delegate delegate;
  RecordingQueue queue;
  SCRIPT script;
  std::unique_ptr<ScoreSystem> scores;
};

inline int count(const std::vector<Fired> &fired, const std::string &name) {
  int n = 0;
  for (const Fired &f : fired)
    n += f.name == name;
  return n;
}

inline const Fired *find(const std::vector<Fired> &fired, const std::string &name) {
  for (const Fired &f : fired)
    if (f.name == name)
      return &f;
  return nullptr;
}

} // namespace score_test
