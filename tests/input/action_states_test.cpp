// Action states: edge, held and level types across frames, the new-press counter and the end of frame.
#include <gtest/gtest.h>

#include "input/action_states.h"

namespace {

using input::ActionStates;

// One step of a frame: set (pressed true/false) or the end-of-frame pass, then the expected state.
struct Step {
  enum Kind { Press, Release, EndFrame } kind;
  bool activeAfter;
};

struct Case {
  const char *name;
  int type;
  std::vector<Step> steps;
};

class ActionStateRules : public ::testing::TestWithParam<Case> {};

TEST_P(ActionStateRules, FollowTheTypeKind) {
  ActionStates states;
  const Case &c = GetParam();
  int index = 0;
  for (const Step &step : c.steps) {
    switch (step.kind) {
    case Step::Press: states.setState(c.type, true); break;
    case Step::Release: states.setState(c.type, false); break;
    case Step::EndFrame: states.clearTriggered(); break;
    }
    EXPECT_EQ(states.isActive(c.type), step.activeAfter) << c.name << " step " << index;
    ++index;
  }
}

const Case cases[] = {
    // A tracked type pressed in two frames without a release is active only in the first.
    {"TrackedHeldDownTwoFrames",
     ActionStates::Back,
     {{Step::Press, true},
      {Step::EndFrame, false},
      {Step::Press, false},
      {Step::EndFrame, false},
      {Step::Release, false},
      {Step::Press, true}}},
    // A held type stays across frames and ends on release at once.
    {"HeldUntilRelease",
     ActionStates::PointerDown,
     {{Step::Press, true}, {Step::EndFrame, true}, {Step::EndFrame, true}, {Step::Release, false}}},
    // A type in neither table lasts one frame.
    {"LevelTypeOneFrame", 16, {{Step::Press, true}, {Step::EndFrame, false}, {Step::Press, true}}},
    {"NoneIsLevel", ActionStates::None, {{Step::Press, true}, {Step::EndFrame, false}}},
    // Releasing a level type that is not active changes nothing.
    {"ReleaseInactiveLevel", ActionStates::Fire, {{Step::Release, false}, {Step::EndFrame, false}}},
};

INSTANTIATE_TEST_SUITE_P(Types, ActionStateRules, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ActionStates, TablesHoldTheListedTypes) {
  ActionStates states;
  for (int type : {6, 7, 8, 14, 15, 17, 30, 46, 57, 60, 66, 67, 74, 84})
    EXPECT_TRUE(states.isTracked(type)) << type;
  for (int type : {9, 10, 13, 47, 56, 61, 62, 63, 70})
    EXPECT_TRUE(states.isHeld(type)) << type;
  for (int type : {0, 5, 11, 12, 16, 64, 65, 68, 69, 71, 72, 73, 85, 300})
    EXPECT_FALSE(states.isTracked(type) || states.isHeld(type)) << type;
}

TEST(ActionStates, NewPressCounterCountsRisingEdgesAndWraps) {
  ActionStates states;
  for (int i = 0; i < 255; ++i) {
    states.setState(ActionStates::Select, true);
    states.setState(ActionStates::Select, true); // still held: not counted
    states.setState(ActionStates::Select, false);
  }
  EXPECT_EQ(states.newPresses(), 255);
  states.setState(ActionStates::Select, true);
  EXPECT_EQ(states.newPresses(), 0);
  // Held and level types are not counted.
  states.setState(ActionStates::PointerDown, true);
  states.setState(ActionStates::Fire, true);
  EXPECT_EQ(states.newPresses(), 0);
}

TEST(ActionStates, AnyTriggeredFollowsType69UntilTheEndOfTheFrame) {
  ActionStates states;
  EXPECT_FALSE(states.isAnyTriggered());
  states.setState(ActionStates::AnyAction, true);
  EXPECT_TRUE(states.isAnyTriggered());
  states.clearTriggered();
  EXPECT_FALSE(states.isAnyTriggered());
}

} // namespace
