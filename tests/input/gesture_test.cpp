// Gesture detectors and events: swipe rules, pinch slots, the published keys and the wheel as zoom.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "input/gesture.h"
#include "input/gesture_events.h"
#include "support/function_index.h"
#include "support/int_store.h"
#include "support/log_capture.h"
#include "touch_rig.h"

namespace {

using input::guestures::Swipe;
using input::guestures::ZoomPinch;
using touch_test::TouchRig;

// Event times are in nanoseconds, so one millisecond is a million of them.
constexpr std::int64_t ms = 1000000;

// A level script that has only the functions named and records the calls.
class EventScript : public SCRIPT {
public:
  explicit EventScript(std::vector<std::string> functions) : functions_(std::move(functions)) {}
  // The index returned is the place in functions_. callFunction() uses it unchecked, so it must be
  // called only with an index that was found here.
  int getFunctionIndex(const STRING &name, bool) const override { return test::functionIndex(functions_, name); }
  int callFunction(int index, const script::StackObject &, const script::StackObject &, const script::StackObject &,
                   script::StackObject *) override {
    called.push_back(functions_[std::size_t(index)]);
    return 7;
  }
  std::vector<std::string> called;

private:
  std::vector<std::string> functions_;
};

struct GestureStep {
  float x, y;
  std::int64_t time;
};

struct SwipeCase {
  const char *name;
  std::vector<GestureStep> path; // begin, moves, end (the last step)
  int direction;                 // 0: no gesture
};

// Density 240: recognised past 120 units along the way, lost past 24 + 0.364 x that sideways.
const SwipeCase swipeCases[] = {
    {"left_fast", {{500, 300, 0}, {440, 302, 100 * ms}, {340, 305, 200 * ms}, {330, 305, 300 * ms}}, 1},
    {"up_fast", {{500, 400, 0}, {501, 300, 100 * ms}, {502, 250, 200 * ms}, {502, 240, 250 * ms}}, 4},
    {"right_and_down_diagonal_lost", {{100, 100, 0}, {250, 250, 100 * ms}, {260, 260, 200 * ms}}, 0},
    {"too_slow_0_6_s", {{500, 300, 0}, {440, 300, 300 * ms}, {340, 300, 500 * ms}, {330, 300, 600 * ms}}, 0},
    {"exactly_0_5_s", {{500, 300, 0}, {340, 300, 400 * ms}, {330, 300, 500 * ms}}, 1},
    {"too_short", {{500, 300, 0}, {420, 300, 100 * ms}, {400, 300, 200 * ms}}, 0},
    {"horizontal_reversal", {{500, 300, 0}, {350, 300, 100 * ms}, {360, 300, 150 * ms}, {300, 300, 200 * ms}}, 0},
    {"reversal_then_vertical",
     {{500, 300, 0}, {490, 300, 50 * ms}, {495, 300, 60 * ms}, {495, 150, 150 * ms}, {495, 140, 200 * ms}},
     4},
};

// left_fast: the second move is 160 units left, past 120, and 5 sideways, under 24 + 0.364 * 160 =
// 82. The diagonal goes 150 sideways where 24 + 0.364 * 150 = 79 is the limit, and too_short ends
// after 100. Half a second exactly still counts. After a horizontal reversal the touch can no
// longer be a sideways swipe but may still become an upward one.
class SwipeRules : public ::testing::TestWithParam<SwipeCase> {};

TEST_P(SwipeRules, DirectionOrNothing) {
  const SwipeCase &c = GetParam();
  input::TouchControl control;
  control.screenDensity = 240.0f;
  input::SwipeDetector swipe(&control);
  swipe.setTouchFilter([](const input::TouchEvent &) { return true; });
  const auto event = [](const GestureStep &s) { return TouchRig::event(9, s.x, s.y, s.time); };
  swipe.onTouchBegin(event(c.path.front()));
  for (std::size_t i = 1; i + 1 < c.path.size(); ++i)
    swipe.onTouchMove(event(c.path[i]));
  swipe.onTouchEnd(event(c.path.back()));
  if (c.direction == 0) {
    EXPECT_TRUE(swipe.queued().empty());
    return;
  }
  ASSERT_EQ(swipe.queued().size(), 1u);
  const Swipe &s = swipe.queued().front();
  EXPECT_EQ(s.direction, c.direction);
  EXPECT_EQ(s.pointers, 1);
  EXPECT_FLOAT_EQ(s.endX, c.path.back().x);
  // Nanoseconds to seconds. The velocity is measured from the first touch to the end, not over the
  // last move: left_fast gives (330 - 500) / 0.3 = -566.7 units a second.
  const double seconds = double(c.path.back().time - c.path.front().time) / 1e9;
  EXPECT_NEAR(s.velocityX, (c.path.back().x - c.path.front().x) / seconds, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Gestures, SwipeRules, ::testing::ValuesIn(swipeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Three rules in turn: without a filter no touch is accepted; while pointer 1 is tracked, the
// second pointer's 300 units to the right are ignored; and once pointer 1 is released, its end
// event, 400 units from the start, makes no swipe.
TEST(Swipe, NeedsTheFilterAndTracksOnePointer) {
  input::SwipeDetector swipe(nullptr);
  swipe.onTouchBegin(TouchRig::event(1, 500, 300));
  swipe.onTouchMove(TouchRig::event(1, 300, 300, ms));
  swipe.onTouchEnd(TouchRig::event(1, 300, 300, 2 * ms));
  EXPECT_TRUE(swipe.queued().empty()) << "no filter: no touch accepted";

  swipe.setTouchFilter([](const input::TouchEvent &) { return true; });
  swipe.onTouchBegin(TouchRig::event(1, 500, 300));
  swipe.onTouchBegin(TouchRig::event(2, 100, 100));
  swipe.onTouchMove(TouchRig::event(2, 400, 100, ms));
  swipe.onTouchEnd(TouchRig::event(2, 400, 100, 2 * ms));
  EXPECT_TRUE(swipe.queued().empty()) << "only the first pointer counts";
  swipe.releaseTouch(input::PointerId{1, 0});
  swipe.onTouchEnd(TouchRig::event(1, 100, 300, 3 * ms));
  EXPECT_TRUE(swipe.queued().empty()) << "released: its end is no swipe";
}

class Pinch : public ::testing::Test {
protected:
  Pinch() {
    pinch.setTouchFilter([](const input::TouchEvent &) { return true; });
  }
  input::ZoomPitchDetector pinch{nullptr};
};

// The centre is the one before the move: (0 + 100) / 2 = 50. A factor compares with the distance
// just before, not with the first one: 200 / 100 = 2, then pointer 1 moves to 100 and 100 / 200 =
// 0.5.
TEST_F(Pinch, FactorAndOldCentre) {
  pinch.onTouchBegin(TouchRig::event(1, 0, 0));
  pinch.onTouchBegin(TouchRig::event(2, 100, 0));
  pinch.onTouchMove(TouchRig::event(2, 200, 0));
  ASSERT_EQ(pinch.queued().size(), 1u);
  EXPECT_FLOAT_EQ(pinch.queued().front().centerX, 50.0f);
  EXPECT_FLOAT_EQ(pinch.queued().front().factor, 2.0f);
  pinch.onTouchMove(TouchRig::event(1, 100, 0));
  EXPECT_FLOAT_EQ(pinch.queued().back().factor, 0.5f);
}

// Two pointers at one point are 0 apart, and no ratio can be formed from 0. The first move only
// sets the distance to 50; the second gives 100 / 50 = 2.
TEST_F(Pinch, FromOnePointNothingOnTheFirstMove) {
  pinch.onTouchBegin(TouchRig::event(1, 100, 100));
  pinch.onTouchBegin(TouchRig::event(2, 100, 100));
  pinch.onTouchMove(TouchRig::event(2, 150, 100));
  EXPECT_TRUE(pinch.queued().empty());
  pinch.onTouchMove(TouchRig::event(2, 200, 100));
  ASSERT_EQ(pinch.queued().size(), 1u);
  EXPECT_FLOAT_EQ(pinch.queued().front().factor, 2.0f);
}

TEST_F(Pinch, ThirdPointerIgnoredAndEndFreesASlot) {
  pinch.onTouchBegin(TouchRig::event(1, 0, 0));
  pinch.onTouchBegin(TouchRig::event(2, 100, 0));
  pinch.onTouchBegin(TouchRig::event(3, 500, 0));
  pinch.onTouchMove(TouchRig::event(3, 900, 0));
  EXPECT_TRUE(pinch.queued().empty());
  // Ending pointer 2 leaves pointer 1 alone. Pointer 3 then takes the free slot with a new begin;
  // its earlier touch does not count. After pointer 1 is cancelled, 3 at 50 and 4 at 250 are 200
  // apart, and the move to 450 makes that 400, factor 2.
  pinch.onTouchEnd(TouchRig::event(2, 100, 0));
  pinch.onTouchMove(TouchRig::event(1, 10, 0));
  EXPECT_TRUE(pinch.queued().empty()) << "one pointer is no pinch";
  pinch.onTouchBegin(TouchRig::event(3, 50, 0));
  pinch.onTouchCancel(TouchRig::event(1, 0, 0));
  pinch.onTouchBegin(TouchRig::event(4, 250, 0));
  pinch.onTouchMove(TouchRig::event(4, 450, 0));
  ASSERT_EQ(pinch.queued().size(), 1u);
  EXPECT_FLOAT_EQ(pinch.queued().front().factor, 2.0f);
  pinch.releaseTouch(input::PointerId{3, 0});
  pinch.onTouchMove(TouchRig::event(4, 650, 0));
  EXPECT_EQ(pinch.queued().size(), 1u) << "released: both slots free";
}

TEST(GestureDispatch, OldestFirstOnlyWithAHandler) {
  input::ZoomPitchDetector pinch(nullptr);
  pinch.setTouchFilter([](const input::TouchEvent &) { return true; });
  pinch.onTouchBegin(TouchRig::event(1, 0, 0));
  pinch.onTouchBegin(TouchRig::event(2, 100, 0));
  pinch.onTouchMove(TouchRig::event(2, 200, 0));
  pinch.onTouchMove(TouchRig::event(2, 400, 0));
  // Without a handler the queue is left as it is, so a handler set later still gets both zooms,
  // 200 / 100 and 400 / 200.
  pinch.dispatch();
  EXPECT_EQ(pinch.queued().size(), 2u) << "kept while nobody listens";
  std::vector<float> factors;
  pinch.setHandler([&](const ZoomPinch &z) { factors.push_back(z.factor); });
  pinch.dispatch();
  EXPECT_EQ(factors, (std::vector<float>{2.0f, 2.0f}));
  EXPECT_TRUE(pinch.queued().empty());
}

TEST(GestureEvents, SwipeKeysAndTheEventFunction) {
  test::IntStore store;
  EventScript script({"on_swipe_event"});
  Swipe swipe{1, 500.5f, 300.0f, 331.0f, 305.9f, -565.0f, 16.9f, 1};
  script::GueastureEventRunner<Swipe> runner("on_swipe_event", swipe);
  EXPECT_EQ(runner.run(script), 7);
  EXPECT_EQ(script.called, (std::vector<std::string>{"on_swipe_event"}));
  // The keys hold whole numbers with the fraction cut off: centre x is (500.5 + 331) / 2 = 415.75,
  // stored as 415, and 16.9 becomes 16. The whole store is compared below, so an extra key fails
  // as well.
  const std::map<std::string, int> expected{
      {"temp.guestures.swipe.start.x", 500},     {"temp.guestures.swipe.start.y", 300},
      {"temp.guestures.swipe.end.x", 331},       {"temp.guestures.swipe.end.y", 305},
      {"temp.guestures.swipe.center.x", 415},    {"temp.guestures.swipe.center.y", 302},
      {"temp.guestures.swipe.velocity.x", -565}, {"temp.guestures.swipe.velocity.y", 16},
      {"temp.guestures.swipe.direction", 1},     {"temp.guestures.swipe.pointers", 1}};
  EXPECT_EQ(store.values, expected);
}

TEST(GestureEvents, HugeVelocityIsClamped) {
  test::IntStore store;
  EventScript script({});
  Swipe swipe{1, 0, 0, 0, 0, 1e20f, -1e20f, 1};
  script::GueastureEventRunner<Swipe>("on_swipe_event", swipe).run(script);
  // Converting a float that does not fit into an int is undefined in C++, so the velocity has to
  // be held at the int limits. The script has no functions here; the keys are written anyway.
  EXPECT_EQ(store.values["temp.guestures.swipe.velocity.x"], 2147483647);
  EXPECT_EQ(store.values["temp.guestures.swipe.velocity.y"], -2147483647 - 1);
}

// The mouse wheel through the game input: the event runs at the start of the next tact.
class Wheel : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(Wheel, ZoomValueNextTactWithoutEventFunction) {
  test::IntStore store;
  test::LogCapture log(core::LOG_DEBUG);
  TouchRig rig;
  rig.start();
  rig.handler.mouse->wheel = GetParam().first;
  // frame() only files the zoom, and runTasks() publishes the value. So the key must still be
  // absent after the frame, and one task is run in the next tact.
  rig.frame();
  EXPECT_EQ(store.values.count("temp.guestures.zoom.value"), 0u) << "not before the next tact";
  EventScript script({});
  EXPECT_EQ(rig.game.runTasks(script), 1);
  EXPECT_EQ(store.values["temp.guestures.zoom.value"], GetParam().second);
  EXPECT_TRUE(script.called.empty());
  EXPECT_EQ(log.count("on_zoom_event"), 0);
  rig.endFrame();
  rig.frame();
  EXPECT_EQ(rig.game.pending(), 0u) << "one notch, one zoom";
}

// 110000 and 90909 are 1.1 and 1 / 1.1 times 100000, cut to whole numbers, so a notch one way and
// a notch back cancel out up to rounding.
INSTANTIATE_TEST_SUITE_P(Gestures, Wheel, ::testing::Values(std::pair{1, 110000}, std::pair{-1, 90909}));

TEST(GestureEvents, TouchSwipeReachesTheScript) {
  test::IntStore store;
  TouchRig rig;
  rig.start();
  ASSERT_NE(rig.gameInput.swipeDetector(), nullptr);
  // Far from both joysticks: the mouse bridge takes the touch, the detectors still see it.
  rig.begin(4, 600, 150, 0);
  // 200 units left in 250 ms: (400 - 600) / 0.25 = -800, the velocity checked below. The drift of
  // 4 units stays far under the sideways limit.
  rig.moveTo(4, 500, 152, 100 * ms);
  rig.moveTo(4, 400, 154, 200 * ms);
  rig.end(4, 400, 154, 250 * ms);
  rig.frame();
  EventScript script({"on_zoom_event", "on_swipe_event"});
  EXPECT_EQ(rig.game.runTasks(script), 1);
  EXPECT_EQ(script.called, (std::vector<std::string>{"on_swipe_event"}));
  EXPECT_EQ(store.values["temp.guestures.swipe.direction"], 1);
  EXPECT_EQ(store.values["temp.guestures.swipe.velocity.x"], -800);
}

TEST(GestureEvents, ReloadResetsThePinch) {
  test::IntStore store;
  TouchRig rig;
  rig.start();
  rig.begin(1, 300, 100);
  rig.begin(2, 400, 100);
  // The fingers are 100 apart when the settings are reloaded. A detector that still knew them
  // would take the move to 500 as 200 / 100 and queue a zoom of 2.
  rig.gameInput.reloadSettings();
  rig.moveTo(2, 500, 100);
  EXPECT_TRUE(rig.gameInput.pinchDetector()->queued().empty());
}

} // namespace
