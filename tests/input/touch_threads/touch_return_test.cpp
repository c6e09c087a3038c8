// The hybrid joystick's return home: the timer thread only queues it, the game-loop thread moves the joystick.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/timer_service.h"
#include "input/touch_rig.h"
#include "script/script.h"
#include "support/int_store.h"

namespace {

using touch_test::TouchRig;

class ReturnHome : public ::testing::Test {
protected:
  void SetUp() override {
    store.values["TypeInput"] = 5;
    rig.start();
    ASSERT_TRUE(rig.shoot().hybridReturn);
    home = rig.shoot().home;
  }
  // The game loop's side: waits for the queued task (the timer thread may be slow to start), then runs it.
  int waitAndRun() {
    for (int i = 0; i < 5000 && rig.game.pending() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return rig.game.runTasks(script);
  }

  core::TimerService timers;
  test::IntStore store;
  TouchRig rig;
  SCRIPT script;
  VECTOR2 home;
};

TEST_F(ReturnHome, RunsOnTheGameLoopAfterTheTimer) {
  for (std::uint32_t id = 1; id <= 50; ++id) {
    ASSERT_TRUE(rig.begin(id, home.x - 100.0f, home.y - 100.0f));
    ASSERT_TRUE(rig.moveTo(id, home.x - 90.0f, home.y - 100.0f));
    ASSERT_TRUE(rig.end(id, home.x - 90.0f, home.y - 100.0f));
    // Until the game loop runs the task the joystick stays where the finger left it.
    EXPECT_FLOAT_EQ(rig.shoot().base.x, home.x - 100.0f);
    ASSERT_EQ(waitAndRun(), 1);
    EXPECT_FLOAT_EQ(rig.shoot().base.x, home.x);
    EXPECT_FLOAT_EQ(rig.shoot().stick.y, home.y);
    EXPECT_EQ(rig.shoot().returnTimerId, 0u);
  }
}

TEST_F(ReturnHome, ATouchBeforeTheTaskKeepsTheJoystick) {
  for (std::uint32_t id = 1; id <= 50; id += 2) {
    ASSERT_TRUE(rig.begin(id, home.x - 100.0f, home.y - 100.0f));
    ASSERT_TRUE(rig.end(id, home.x - 100.0f, home.y - 100.0f));
    // The next finger lands while the return may be on its way: that return must not happen.
    ASSERT_TRUE(rig.begin(id + 1, home.x - 100.0f, home.y - 100.0f));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rig.game.runTasks(script);
    EXPECT_FLOAT_EQ(rig.shoot().base.x, home.x - 100.0f);
    ASSERT_TRUE(rig.end(id + 1, home.x - 100.0f, home.y - 100.0f));
    waitAndRun();
    EXPECT_FLOAT_EQ(rig.shoot().base.x, home.x);
  }
}

TEST_F(ReturnHome, JoysticksGoingAwayWithAReturnPending) {
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(rig.begin(1, home.x - 100.0f, home.y - 100.0f));
    ASSERT_TRUE(rig.end(1, home.x - 100.0f, home.y - 100.0f));
    // New joysticks replace the old ones; a task already queued for the old one does nothing.
    rig.touch().createJoysticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rig.game.runTasks(script);
    EXPECT_FLOAT_EQ(rig.shoot().base.x, home.x);
  }
}

} // namespace
