// Start-up tables: the key registry, case-blind command names, settings keys and event names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/startup_tables.h"
#include "input/key.h"

namespace {

using input::KeyNames;

// Pins the fixed texts and numbers that lookups depend on, so an edited table entry fails here.
// Key rows go one at a time through the shared KeyNames registry in both directions, name to code
// and code to name. The later tests compare command names, script-call lists and settings keys
// with literals.
struct KeyCase {
  const char *name;
  std::uint32_t code;
  std::uint8_t device;
};

// Gives each row a test of its own, so one bad key doesn't hide the others. The plain TESTs below
// share the suite name but take no parameter.
class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, NameCodeAndDeviceAgree) {
  const KeyCase c = GetParam();
  const KeyNames &keys = KeyNames::instance();
  // The lookups must round-trip: "LEFT SHOLDER" gives 200, and 200 gives that name back with
  // device 2. Two keys sharing a code would break the way back for one of them.
  EXPECT_EQ(keys.codeOf(c.name), c.code) << c.name;
  EXPECT_EQ(keys.nameOf(c.code), STRING(c.name)) << c.code;
  EXPECT_EQ(keys.deviceOf(c.code), c.device) << c.name;
}

// Rows that are easy to get wrong: swapped shoulders, start/back, punctuation, ranges' ends.
INSTANTIATE_TEST_SUITE_P(Rows, KeyTable,
                         ::testing::Values(KeyCase{"SPACE", 32, 1}, KeyCase{"ESC", 27, 1}, KeyCase{"F1", 112, 1},
                                           KeyCase{"F12", 123, 1}, KeyCase{"0", 48, 1}, KeyCase{"9", 57, 1},
                                           KeyCase{"A", 65, 1}, KeyCase{"Z", 90, 1}, KeyCase{"DEL", 46, 1},
                                           KeyCase{"PGDOWN", 34, 1}, KeyCase{"BACK", 8, 1}, KeyCase{"=", 187, 1},
                                           KeyCase{"~", 192, 1}, KeyCase{"\\", 220, 1}, KeyCase{"]", 221, 1},
                                           KeyCase{"TAB", 9, 1}, KeyCase{"LEFT SHOLDER", 200, 2},
                                           KeyCase{"RIGHT SHOLDER", 199, 2}, KeyCase{"GAMEPAD START", 208, 2},
                                           KeyCase{"GAMEPAD BACK", 207, 2}, KeyCase{"RIGHT STICK BUTTON", 210, 2},
                                           KeyCase{"DPAD DOWN", 204, 2}));

TEST(KeyTable, NinetyThreeKeysWithDistinctCodes) {
  // Every key has its own code, so the registry holds one entry per key.
  EXPECT_EQ(KeyNames::instance().size(), 93u);
  // The key constant must agree with its row above, which also says 200 and device 2.
  EXPECT_EQ(input::keys::LEFT_SHOLDER.code(), 200u);
  EXPECT_EQ(input::keys::LEFT_SHOLDER.device(), input::DEVICE_GAMEPAD);
  EXPECT_STREQ(input::keys::BACKSLASH.name(), "\\");
}

TEST(KeyTable, UnknownNamesAndCodes) {
  const KeyNames &keys = KeyNames::instance();
  // Zero is the answer for an unregistered name, so a real key can't have code 0.
  EXPECT_EQ(keys.codeOf("space"), 0u) << "key names are matched as written";
  EXPECT_EQ(keys.codeOf("LEFT SHOULDER"), 0u);
  EXPECT_TRUE(keys.nameOf(0).isEmpty());
  EXPECT_EQ(keys.deviceOf(255), input::DEVICE_NONE);
}

TEST(CommandNames, MatchInAnyLetterCase) {
  using core::names::ad::Name;
  EXPECT_TRUE(Name("showoffers") == core::names::ad::ShowOffers);
  EXPECT_TRUE(Name("SHOWOFFERS") == core::names::ad::ShowOffers);
  EXPECT_TRUE(Name("sHoWoFfErS") == core::names::ad::ShowOffers);
  EXPECT_FALSE(Name("ShowOffer") == core::names::ad::ShowOffers);
  // Matching ignores case, but the text comes back in its declared spelling.
  EXPECT_EQ(core::names::ad::ShowOffers.str(), STRING("ShowOffers"));
  EXPECT_EQ(core::names::ad::IsRegistred.str(), STRING("IsRegistred"));
  EXPECT_EQ(core::names::screen_scale::FromScreenScaledShiftY.str(), STRING("FromScreenScaledShiftY"));
  // The hash equals that of the lower-case spelling, which is how differently cased names can
  // meet.
  EXPECT_EQ(core::names::target_priority::IsTarget.hash(), upal::nameHash("istarget"));
}

TEST(ScriptCallNames, CountsAndDistinctTexts) {
  using namespace core::names::script_calls;
  // A wrong count stops the test here, because front() and back() below need non-empty lists.
  ASSERT_EQ(sessionEvents.size(), 19u);
  ASSERT_EQ(replicationFunctions.size(), 42u);
  std::set<std::string> seen;
  for (const STRING *name : sessionEvents) {
    // rfind with position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(std::string(name->c_str()).rfind("multiplayer_", 0), 0u) << name->c_str();
    seen.insert(name->c_str());
  }
  for (const STRING *name : replicationFunctions)
    seen.insert(name->c_str());
  // 19 + 42 = 61, so no text occurs twice, neither within a list nor across both.
  EXPECT_EQ(seen.size(), 61u);
  EXPECT_EQ(*sessionEvents.front(), STRING("multiplayer_session_created"));
  EXPECT_EQ(*sessionEvents.back(), STRING("multiplayer_session_specify_room_request"));
  EXPECT_EQ(*replicationFunctions.back(), STRING("multiplayer_opponent_stun_unit"));
  EXPECT_EQ(enemy_unit_ability_index_GET, STRING("enemy_unit_ability_index_GET"));
}

TEST(SettingsNames, StoredSpellings) {
  using namespace core::names::settings;
  // These texts are compared exactly, odd spellings included; tidying one up changes the key that
  // is looked up.
  EXPECT_EQ(encipheredNameTag, STRING("KEY//"));
  EXPECT_EQ(fakeDefault, STRING("0192893284_FAKE_DEFAULT"));
  EXPECT_EQ(keyTreeMember, "__key__");
  EXPECT_EQ(notCached, STRING("x__non_exist__x"));
  EXPECT_EQ(tempGesturesSwipePointers, STRING("temp.guestures.swipe.pointers"));
}

} // namespace
