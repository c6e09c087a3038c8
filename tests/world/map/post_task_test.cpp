// Posted tasks of the world container: keep rules, order and posts during the run, at each tact's start.
#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "world/map/map.h"
#include "script/script.h"

namespace {

// A task that answers a fixed result and counts its runs.
class CountingTask : public script::ScriptRunner {
public:
  // The keep flag is inherited from ScriptRunner, so the constructor body sets it; a member
  // initialiser can name only this class's own members and its bases.
  CountingTask(int answer, bool keepFlag) : ScriptRunner("task"), result(answer) { keep = keepFlag; }
  int run(SCRIPT &) override {
    ++runs;
    return result;
  }
  std::atomic<int> runs{0};
  int result;
};

// Expected runs over three tacts. A result of -3 keeps the task by itself, -2 keeps it only with
// the flag set, 0 ends it after one run, and so does 5 even with the flag set.
struct KeepCase {
  const char *name;
  int result;
  bool keep;
  int runsAfterThreeTacts;
};

class TaskKeepRules : public ::testing::TestWithParam<KeepCase> {};

TEST_P(TaskKeepRules, RunsAgainOnlyWhenKept) {
  const KeepCase &c = GetParam();
  MAP map(nullptr);
  // The test holds its own shared pointer, so the counter stays readable after the map has dropped
  // the task.
  auto task = std::make_shared<CountingTask>(c.result, c.keep);
  map.postTask(task);
  for (int i = 0; i < 3; ++i)
    map.Tact();
  EXPECT_EQ(task->runs.load(), c.runsAfterThreeTacts);
}

INSTANTIATE_TEST_SUITE_P(Results, TaskKeepRules,
                         ::testing::Values(KeepCase{"Done", 0, false, 1}, KeepCase{"Waiting", -3, false, 3},
                                           KeepCase{"MinusTwoWithoutKeep", -2, false, 1},
                                           KeepCase{"MinusTwoWithKeep", -2, true, 3},
                                           KeepCase{"OtherWithKeep", 5, true, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// Both tasks answer -3 and so remain for the second tact. Each run appends the task's id, which
// makes the vector show the order within a pass and across passes.
TEST(PostedTasks, KeptTasksStayInTheirOrder) {
  MAP map(nullptr);
  std::vector<int> order;
  struct Ordered : script::ScriptRunner {
    Ordered(std::vector<int> &o, int i) : ScriptRunner("task"), order(o), id(i) {}
    int run(SCRIPT &) override {
      order.push_back(id);
      return -3;
    }
    std::vector<int> &order;
    int id;
  };
  map.postTask(std::make_shared<Ordered>(order, 1));
  map.postTask(std::make_shared<Ordered>(order, 2));
  map.Tact();
  map.Tact();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2}));
}

TEST(PostedTasks, PostedDuringTheRunRunInTheSamePass) {
  MAP map(nullptr);
  auto second = std::make_shared<CountingTask>(0, false);
  struct Poster : script::ScriptRunner {
    Poster(MAP &m, std::shared_ptr<CountingTask> t) : ScriptRunner("poster"), map(m), task(std::move(t)) {}
    int run(SCRIPT &) override {
      // Posts while the map is still working through its tasks, so the list has to cope with
      // growing during the pass.
      map.postTask(task);
      return 0;
    }
    MAP &map;
    std::shared_ptr<CountingTask> task;
  };
  map.postTask(std::make_shared<Poster>(map, second));
  map.Tact();
  EXPECT_EQ(second->runs.load(), 1);
  EXPECT_TRUE(map.tasks.empty());
}

} // namespace
