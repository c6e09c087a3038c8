// The replication's script hooks: answers without the function, the kept index across scripts,
// and the damage correction's scaling.
#include <gtest/gtest.h>

#include <string>

#include "script/pointer_storage.h"
#include "multiplayer/net_sprite_collector.h"
#include "multiplayer/replication_hooks.h"
#include "script/script.h"
#include "scriptasm/script_asm.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using multiplayer::Hook;

// Answers the hooks with whatever a test puts into its public members, whichever sprite is asked
// about, and counts what is done in return. A test loads a small script whose functions return
// fixed numbers, shows it to the hooks through `script` or passes it in directly, and compares the
// answers. A function that is missing leaves a log line, and those lines are counted as the trace
// of a call. The script object stays the same over several loads, which is what puts the kept
// function index to the test.
class HookPort : public multiplayer::NetSpritePort {
public:
  SCRIPT *levelScript() override { return script; }
  multiplayer::NetImageInfo spriteImage(SPRITE *) override { return image; }
  void stopForHandover(SPRITE *) override { ++stops; }
  SPRITE *participantSprite(std::uint8_t participant) override {
    // Keeps the last participant asked about, to show that the caller's index was passed on.
    asked = participant;
    return recorded;
  }
  SCRIPT *script = nullptr;
  multiplayer::NetImageInfo image{true, 0, 0, false};
  int stops = 0;
  int asked = -1;
  SPRITE *recorded = nullptr;
};

class ReplicationHooks : public ::testing::Test {
protected:
  // Writes and loads a script with the functions; each answers its value, and the correction
  // keeps its second argument in "seen".
  void load(const std::vector<std::pair<std::string, int>> &functions) {
    scriptasm::Assembler as;
    // Present in each script and -1 at first, so an untouched -1 proves that the correction
    // function did not run.
    const int seen = as.intVariable("seen", -1);
    for (const auto &[name, answer] : functions) {
      if (name == "multiplayer_net_damage_CORRECTION") {
        as.function(name, {"damaged", "amount", "dealer"});
        // Placed before the return below, so the amount is stored by the time the answer is given.
        as.slotOp(36, "amount").slotOp(38, seen).statementEnd(1);
      } else {
        as.function(name);
      }
      as.pushInt(answer).ret();
    }
    const scriptasm::Bytes bytes = as.bytes();
    ASSERT_TRUE(as.error().empty()) << as.error();
    const auto path = folder.write("level" + std::to_string(++files) + ".lgd", std::string(bytes.begin(), bytes.end()));
    // Loads into the same object, so a later script replaces the earlier one while the hooks still
    // hold the index they kept.
    ASSERT_TRUE(script.Load(STRING(path.string().c_str())));
  }
  // Counts since the start of the test, so a test that calls a hook repeatedly has to compare with
  // an earlier count.
  int missingLines(const std::string &name) { return log.count("SCRIPT Can't find function \"" + name + "\""); }

  test::LogCapture log{core::LOG_DEBUG};
  test::TempDir folder;
  int files = 0;
  core::PointerStorage storage;
  SCRIPT script;
  HookPort port;
  multiplayer::NetSpriteCollector collector{&port};
  // Gives `damaged` a valid address that is not null. The port never looks behind it.
  std::uint64_t spriteBytes[2] = {};
  SPRITE *damaged = reinterpret_cast<SPRITE *>(&spriteBytes[0]);
};

TEST_F(ReplicationHooks, MissingFunctionsAnswerTheirValuesAndLogEachCall) {
  load({{"main", 0}});
  port.script = &script;
  struct Case {
    Hook hook;
    std::int32_t answer;
    // Log lines expected after two calls.
    int lines;
  };
  // Two of the hooks, `SetDistanceNegation` and `OpponentCharacterInit`, are silent when their
  // function is missing. The others here log each miss, and two of them answer -1 instead of 0.
  const Case cases[] = {
      {Hook::SyncJoinedGetStage, 0, 2}, {Hook::WeaponTemplateHash, 0, 2},           {Hook::DroneMaxDamage, 0, 2},
      {Hook::ArmorTemplateHash, -1, 2}, {Hook::OpponentDefaultTorsIndexGet, -1, 2}, {Hook::SetDistanceNegation, 0, 0},
      {Hook::SpriteNvidForNetType, 0, 2}, {Hook::OpponentCharacterInit, 0, 0},
  };
  for (const Case &c : cases) {
    const std::string name = multiplayer::hookRow(c.hook).name;
    EXPECT_EQ(multiplayer::callHook(c.hook, multiplayer::hookInt(1)), c.answer) << name;
    // The second call shows that a miss is not remembered: the function is looked for, and logged,
    // once more.
    EXPECT_EQ(multiplayer::callHook(c.hook, multiplayer::hookInt(1)), c.answer) << name;
    EXPECT_EQ(missingLines(name), c.lines) << name << ": one line per call";
  }
  port.script = nullptr;
  EXPECT_EQ(multiplayer::callHook(Hook::ArmorTemplateHash), -1) << "without a map";
}

TEST_F(ReplicationHooks, TheKeptIndexIsCheckedAgainstTheNewScript) {
  load({{"multiplayer_sync_joined_GET_stage", 7}});
  EXPECT_EQ(multiplayer::callHook(&script, Hook::SyncJoinedGetStage), 7);
  // The first call has stored where the function was found; the steps below depend on that index
  // being set.
  const std::int32_t kept = multiplayer::hookIndex(Hook::SyncJoinedGetStage);
  ASSERT_NE(kept, -1);
  // The next map's script has another function at that index.
  load({{"multiplayer_sync_joined_GET_staged", 99}});
  // Trusting the index alone would give 99. The new name is the old one with a letter added, so
  // the whole name has to be compared.
  EXPECT_EQ(multiplayer::callHook(&script, Hook::SyncJoinedGetStage), 0) << "the other function is not called";
  EXPECT_EQ(missingLines("multiplayer_sync_joined_GET_stage"), 1);
  // `main` comes first now, so the function sits at another index and has to be searched for again
  // after the miss.
  load({{"main", 0}, {"multiplayer_sync_joined_GET_stage", 8}});
  EXPECT_EQ(multiplayer::callHook(&script, Hook::SyncJoinedGetStage), 8) << "found again by name";
}

// The script works in whole thousandths: 12.3456 goes in as 12345, the rest being cut off, and its
// answer 5000 comes back as 5.0.
TEST_F(ReplicationHooks, DamageCorrectionScalesByAThousand) {
  load({{"multiplayer_net_damage_CORRECTION", 5000}});
  port.script = &script;
  EXPECT_FLOAT_EQ(multiplayer::netDamageCorrection(damaged, nullptr, 12.3456f), 12.3456f) << "no bit 26";
  EXPECT_EQ(script.GetVariableStr("seen"), STRING("-1")) << "and no call";
  // Bit 26 of the first behaviour word is what switches the correction on.
  port.image.behaviour1 = 1u << 26;
  EXPECT_EQ(multiplayer::netDamageCorrection(damaged, nullptr, 12.3456f), 5.0f);
  EXPECT_EQ(script.GetVariableStr("seen"), STRING("12345"));
  // The bit itself is still set, so this shows that it does not count without an image.
  port.image.present = false;
  EXPECT_FLOAT_EQ(multiplayer::netDamageCorrection(damaged, nullptr, 3.0f), 3.0f) << "no image, no bit";
  // Image and bit are back, which leaves the missing function as the one reason for the unchanged
  // amount.
  port.image = {true, 1u << 26, 0, false};
  load({{"main", 0}});
  EXPECT_FLOAT_EQ(multiplayer::netDamageCorrection(damaged, nullptr, 3.0f), 3.0f) << "no function";
}

TEST_F(ReplicationHooks, HandoverStopsTheSpriteAndEndsTheFlamesOfItsWeaponSlots) {
  // The hook is missing from the script, so each call shows as one "Can't find function" line.
  load({{"unrelated", 0}});
  port.script = &script;
  const std::string deinit = "multiplayer_opponent_weapon_flame_DEINIT";
  struct Case {
    const char *name;
    std::int32_t classNumber;
    std::uint8_t netKind;
    // Whether the port names the sprite as the participant's own; otherwise it names none.
    bool theParticipantsSprite;
    int calls;
  };
  // Four calls need both class 7 and the participant's own sprite, and that outranks net kind 32,
  // which alone gives one call. The last case shows that being the participant's sprite is not
  // enough with class 6.
  const Case cases[] = {
      {"the participant's man: four weapon slots", 7, 0, true, 4},
      {"the participant's man that is also a drone: still four", 7, 32, true, 4},
      {"another man", 7, 0, false, 0},
      {"a drone: slot 100", 6, 32, false, 1},
      {"a man of another participant that is a drone", 7, 32, false, 1},
      {"anything else", 6, 10, true, 0},
  };
  for (const Case &c : cases) {
    port.image = {true, 0, 0, false, c.classNumber, c.netKind};
    port.recorded = c.theParticipantsSprite ? damaged : nullptr;
    port.stops = 0;
    // The log grows over the cases, so each one is measured by the difference.
    const int before = missingLines(deinit);
    collector.resetSpriteForHandover(damaged, 3);
    EXPECT_EQ(port.stops, 1) << c.name;
    EXPECT_EQ(missingLines(deinit) - before, c.calls) << c.name;
  }
  EXPECT_EQ(port.asked, 3);
  port.stops = 0;
  // Null must be turned away before the port is asked to stop anything.
  collector.resetSpriteForHandover(nullptr, 3);
  EXPECT_EQ(port.stops, 0);
}

} // namespace
