// Key names and the key binder: parsing, binding, the per-frame step and key capture.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input/action_states.h"
#include "input/key.h"
#include "input/key_binder.h"
#include "support/log_capture.h"

namespace {

using input::ActionStates;
using input::KeyBinder;

struct ParseCase {
  const char *text;
  const char *canonical; // "" for the empty combination
};

class ParseCombination : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCombination, GivesTheCanonicalText) {
  const ParseCase &c = GetParam();
  EXPECT_EQ(std::string(KeyBinder::combinationText(KeyBinder::parseCombination(c.text)).c_str()), c.canonical)
      << c.text;
}

const ParseCase parseCases[] = {
    {"CTRL+A", "CTRL+A"},
    {"A+CTRL", "A+CTRL"},
    {"GAMEPAD X", "GAMEPAD X"},
    {"A+A", ""},           // the second A adds nothing
    {"CTRL+", "CTRL"},     // the empty part is dropped
    {"CTRL++A", "CTRL+A"}, // so is one between two separators
    {"+A", "A"},           // and a leading one
    {"+", ""},
    {"CTRL+FOO", ""}, // one unknown name empties the whole
    {"ctrl+a", ""},   // names are compared exactly
    {"", ""},
    {"LEFT SHOLDER+RIGHT SHOLDER", "LEFT SHOLDER+RIGHT SHOLDER"},
};
INSTANTIATE_TEST_SUITE_P(Texts, ParseCombination, ::testing::ValuesIn(parseCases));

TEST(KeyNames, FromNameAndNone) {
  EXPECT_EQ(input::Key::fromName("GAMEPAD A").code(), 195u);
  EXPECT_EQ(input::Key::fromName("RIGHT SHOLDER").code(), 199u);
  EXPECT_EQ(input::Key::fromName("NOPE").code(), 0u);
  EXPECT_STREQ(input::Key::none().name(), "");
  EXPECT_EQ(input::Key::none().device(), input::DEVICE_KEYBOARD);
  // A later key with a known code or name records nothing: the first registration wins.
  const input::Key late("ESC2", 27, input::DEVICE_GAMEPAD);
  EXPECT_EQ(input::KeyRegistry::instance().nameOf(27), STRING("ESC"));
  EXPECT_EQ(input::Key::fromName("ESC2").code(), 0u);
}

TEST(KeyBinder, KeyStatesCountPressesAndIgnoreBadCodes) {
  KeyBinder binder;
  binder.setKeyState('A', 1);
  binder.setKeyState('A', 1); // auto-repeat
  EXPECT_EQ(binder.pressCount('A'), 2);
  EXPECT_EQ(binder.newPresses(), 1);
  EXPECT_EQ(binder.lastCharacter(), 'A');
  binder.setKeyState(13, 1);
  EXPECT_EQ(binder.lastCharacter(), 0);
  binder.setKeyState(200, 1);
  EXPECT_EQ(binder.lastCharacter(), 0);
  for (std::uint32_t code : {255u, 300u})
    binder.setKeyState(code, 1);
  EXPECT_FALSE(binder.isPressed(255));
  EXPECT_EQ(binder.newPresses(), 3);
  binder.setKeyState('A', 2); // neither down nor up
  EXPECT_TRUE(binder.isPressed('A'));
  binder.setKeyState('A', 0);
  EXPECT_TRUE(binder.isReleased('A'));
  // The edge form reports changes only.
  binder.setButtonState(195, true);
  binder.setButtonState(195, true);
  EXPECT_EQ(binder.pressCount(195), 1);
  binder.setButtonState(195, false);
  EXPECT_FALSE(binder.isPressed(195));
}

TEST(KeyBinder, BindFailuresAreLoggedAndAnsweredFalse) {
  test::LogCapture log(core::LOG_DEBUG);
  KeyBinder binder;
  EXPECT_FALSE(binder.bindKeys(21, "A+A", 255));
  EXPECT_TRUE(log.has("KeyBinder: bind failed (no combination)'A+A' to 21", core::LOG_ERROR)) << log.text();
  EXPECT_FALSE(binder.bindKeys(21, "CTRL+FOO", 255));
  EXPECT_TRUE(binder.bindKeys(21, "CTRL+A", 255));
  EXPECT_TRUE(log.has("KeyBinder: bind 'CTRL+A' to 21", core::LOG_DEBUG));
  // A text can be bound once, whatever the action type.
  EXPECT_FALSE(binder.bindKeys(22, "CTRL+A", 255));
  EXPECT_TRUE(log.has("KeyBinder: bind failed (already registred) 'CTRL+A' to 22", core::LOG_ERROR));
  EXPECT_FALSE(binder.unbindKeys(22, "B"));
  EXPECT_TRUE(log.has("KeyBinder: unbind failed 'B' from 22", core::LOG_ERROR));
  EXPECT_EQ(binder.actionForCombination(""), ActionStates::None);
  EXPECT_EQ(binder.actionForCombination("B"), ActionStates::None);
  EXPECT_EQ(binder.indexForCombination("B"), -1);
  EXPECT_EQ(binder.actionForCombination("CTRL+A"), 21);
}

TEST(KeyBinder, TrailingPlusIsBoundUnderItsCanonicalText) {
  KeyBinder binder;
  ASSERT_TRUE(binder.bindKeys(30, "CTRL+", 255));
  EXPECT_TRUE(binder.isRegistered("CTRL"));
  EXPECT_FALSE(binder.bindKeys(31, "CTRL", 255));
  EXPECT_EQ(binder.actionForCombination("CTRL"), 30);
  EXPECT_TRUE(binder.unbindKeys(30, "CTRL+"));
  EXPECT_FALSE(binder.isRegistered("CTRL"));
}

TEST(KeyBinder, AppendingNeverReplacesAndReplacedTextsAreUnregistered) {
  KeyBinder binder;
  ASSERT_TRUE(binder.bindKeys(21, "A", 255));
  ASSERT_TRUE(binder.bindKeys(21, "B", 255));
  ASSERT_TRUE(binder.bindKeys(21, "C", 255));
  EXPECT_EQ(binder.indexForCombination("C"), 2);
  ASSERT_TRUE(binder.unbindKeys(21, "B"));
  // Indices 0 and 2 are taken: appending goes after the highest.
  ASSERT_TRUE(binder.bindKeys(21, "D", 255));
  EXPECT_EQ(binder.indexForCombination("D"), 3);
  EXPECT_EQ(binder.indexForCombination("C"), 2);
  // An explicit index replaces, and the text it held can be bound again.
  ASSERT_TRUE(binder.bindKeys(21, "E", 2));
  EXPECT_FALSE(binder.isRegistered("C"));
  EXPECT_EQ(binder.actionForCombination("C"), ActionStates::None);
  EXPECT_TRUE(binder.bindKeys(22, "C", 255));
}

TEST(KeyBinder, FreshlyBoundHeldCombinationFiresOnlyAfterARelease) {
  KeyBinder binder;
  ActionStates states;
  binder.setKeyState(17, 1);
  binder.setKeyState('A', 1);
  ASSERT_TRUE(binder.bindKeys(21, "CTRL+A", 255));
  binder.update(states);
  EXPECT_FALSE(states.isActive(21));
  binder.setKeyState('A', 0);
  binder.update(states);
  EXPECT_FALSE(states.isActive(21));
  binder.setKeyState('A', 1);
  binder.update(states);
  EXPECT_TRUE(states.isActive(21));
  // Tracked: held on, it is not active again after the end of the frame.
  states.clearTriggered();
  binder.update(states);
  EXPECT_FALSE(states.isActive(21));
}

TEST(KeyBinder, HeldBindingReleasesItsActionWithTheKey) {
  KeyBinder binder;
  ActionStates states;
  ASSERT_TRUE(binder.bindKeys(50, "SPACE", 255));
  binder.update(states); // seen released once since binding
  binder.setKeyState(' ', 1);
  binder.update(states);
  EXPECT_TRUE(states.isActive(50));
  states.clearTriggered();
  binder.update(states);
  EXPECT_TRUE(states.isActive(50));
  binder.setKeyState(' ', 0);
  binder.update(states);
  EXPECT_FALSE(states.isActive(50));
}

TEST(KeyBinder, CaptureCollectsNonReservedKeysAndEnds) {
  KeyBinder binder;
  ActionStates states;
  ASSERT_TRUE(binder.bindKeys(ActionStates::Back, "ESC", 255));
  ASSERT_TRUE(binder.bindKeys(21, "X", 255));
  binder.setKeyState('Q', 1);
  binder.setKeyState('Q', 0);
  binder.startCapture(1, states);
  EXPECT_TRUE(states.isActive(ActionStates::KeyCapture));
  EXPECT_EQ(binder.newPresses(), 0);
  // Reserved keys and keys of another device are not taken.
  binder.setKeyState(37, 1);
  binder.setKeyState(195, 1);
  binder.setKeyState(17, 1);
  binder.setKeyState('X', 1);
  binder.update(states);
  EXPECT_STREQ(binder.capturedText().c_str(), "CTRL+X");
  // Bindings other than Back and Select rest while capturing.
  EXPECT_FALSE(states.isActive(21));
  binder.finishCapture(1, states);
  EXPECT_TRUE(states.isActive(ActionStates::KeyCaptureEndAlt));
  EXPECT_FALSE(states.isActive(ActionStates::KeyCapture));
  EXPECT_TRUE(binder.capturedText().isEmpty());

  // Back as the first key of a capture cancels it with result 0.
  KeyBinder other;
  ActionStates otherStates;
  ASSERT_TRUE(other.bindKeys(ActionStates::Back, "ESC", 255));
  other.setKeyState('Q', 1);
  other.setKeyState('W', 1);
  other.update(otherStates);
  other.startCapture(0, otherStates);
  other.setKeyState(27, 1);
  other.update(otherStates);
  EXPECT_TRUE(otherStates.isActive(ActionStates::KeyCaptureEnd));
  EXPECT_FALSE(otherStates.isActive(ActionStates::KeyCapture));
}

TEST(KeyBinder, CapturedBoundTextWaitsForItsRelease) {
  KeyBinder binder;
  ActionStates states;
  ASSERT_TRUE(binder.bindKeys(21, "X", 255));
  binder.setKeyState('X', 1);
  binder.setKeyState('X', 0);
  binder.update(states);
  binder.startCapture(1, states);
  binder.setKeyState('X', 1);
  binder.update(states);
  ASSERT_STREQ(binder.capturedText().c_str(), "X");
  binder.finishCapture(0, states);
  states.clearTriggered();
  binder.update(states);
  EXPECT_FALSE(states.isActive(21));
  binder.setKeyState('X', 0);
  binder.update(states);
  binder.setKeyState('X', 1);
  binder.update(states);
  EXPECT_TRUE(states.isActive(21));
}

// A key pressed and let go between two frames (both in one frame's drain of the window messages) is one
// press for the action it is bound to: an edge type, a level type, and the last key of a combination.
struct TapCase {
  const char *name;
  int type;
  const char *text;
  std::vector<std::uint32_t> held; // held down all along
  std::uint32_t tapped;
};

class KeyTap : public ::testing::TestWithParam<TapCase> {};

TEST_P(KeyTap, CountsAsOnePress) {
  const TapCase &c = GetParam();
  KeyBinder binder;
  ActionStates states;
  ASSERT_TRUE(binder.bindKeys(c.type, c.text, 255));
  binder.update(states); // seen released once since binding
  for (const std::uint32_t code : c.held)
    binder.setKeyState(code, 1);
  binder.update(states);
  EXPECT_FALSE(states.isActive(c.type));
  states.setNewPresses(0);
  for (int press = 1; press <= 2; ++press) {
    binder.setKeyState(c.tapped, 1);
    binder.setKeyState(c.tapped, 0);
    binder.update(states);
    EXPECT_TRUE(states.isActive(c.type)) << "tap " << press;
    states.clearTriggered();
    binder.update(states);
    EXPECT_FALSE(states.isActive(c.type)) << "only in the frame of tap " << press;
    states.clearTriggered();
  }
  if (states.isTracked(c.type)) {
    EXPECT_EQ(states.newPresses(), 2);
  }
}

const TapCase tapCases[] = {
    {"EnterSelects", ActionStates::Select, "ENTER", {}, 13},
    {"ArrowMoves", ActionStates::MoveDown, "DOWN", {}, 40},
    {"LastKeyOfACombination", 21, "CTRL+A", {17}, 'A'},
};
INSTANTIATE_TEST_SUITE_P(Taps, KeyTap, ::testing::ValuesIn(tapCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A combination held as it was bound fires once a key of it has been up, also when that key went up and
// down again between two frames; a tap before a combination is told to wait for a release is no press.
TEST(KeyBinder, TapsAndWaitingCombinations) {
  KeyBinder binder;
  ActionStates states;
  binder.setKeyState(13, 1);
  ASSERT_TRUE(binder.bindKeys(ActionStates::Select, "ENTER", 255));
  binder.update(states);
  EXPECT_FALSE(states.isActive(ActionStates::Select));
  binder.setKeyState(13, 0);
  binder.setKeyState(13, 1);
  binder.update(states);
  EXPECT_TRUE(states.isActive(ActionStates::Select));
  binder.setKeyState(13, 0);
  binder.update(states);
  states.clearTriggered();

  binder.setKeyState(13, 1);
  binder.setKeyState(13, 0);
  binder.suppressUntilReleased("ENTER");
  binder.update(states);
  EXPECT_FALSE(states.isActive(ActionStates::Select));
}

} // namespace
