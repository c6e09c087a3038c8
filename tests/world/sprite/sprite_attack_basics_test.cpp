// The attack basics: army relations, armed links and firing range, the script hooks, the image-chosen random draws
// and the animation timing.
#include <string>
#include <vector>

#include "world/sprite/command_fixture.h"
#include "world/sprite/sprite_tact_fixture.h"
#include "script/script.h"
#include "script/stack_object.h"
#include "vid/weapon_record.h"
#include "winapi/crt.h"

namespace {

using namespace command_test;

// A script that knows some functions by name and records each call with its arguments.
class HookScript : public SCRIPT {
public:
  // The hooks pass either a sprite or a number as second argument. A sprite leaves secondNumber at
  // 0 and a number leaves second null, so a row can check both fields.
  struct Call {
    std::string function;
    SPRITE *first = nullptr;
    SPRITE *second = nullptr;
    int secondNumber = 0;
    int third = 0;
  };
  bool hasCode() const override { return true; }
  // The index is the position in the functions list. A missing name is recorded just when the
  // caller asks for a report, which lets a test tell hooks that complain from hooks that stay
  // silent.
  int getFunctionIndex(const STRING &name, bool report) const override {
    ++lookups;
    for (std::size_t i = 0; i < functions.size(); ++i)
      if (functions[i] == name.c_str())
        return int(i);
    if (report)
      missingReported.push_back(name.c_str());
    return -1;
  }
  // The index is used unchecked, so it has to come from getFunctionIndex on the same list.
  int callFunction(int index, const script::StackObject &a, const script::StackObject &b, const script::StackObject &c,
                   script::StackObject *result) override {
    calls.push_back(
        {functions[std::size_t(index)], a.toSprite(), b.toSprite(), b.isReference() ? 0 : b.value, c.value});
    // With no answer set the caller's result object stays untouched. The ricochet test relies on
    // this to see how an answer that names no sprite is handled.
    if (result && answer)
      *result = script::StackObject(answer);
    return number;
  }
  std::vector<std::string> functions;
  std::vector<Call> calls;
  mutable std::vector<std::string> missingReported;
  mutable int lookups = 0;
  SPRITE *answer = nullptr;
  int number = 0;
};

class AttackBasics : public CommandTest {
protected:
  // The map takes ownership of the script, and the raw pointer kept here is valid as long as the
  // map holds that script.
  AttackBasics() {
    auto owned = std::make_unique<HookScript>();
    script = owned.get();
    map.script = std::move(owned);
  }
  HookScript *script;
};

// The result is 2 for the same army, 1 for the pairs 0 with 1 and 1 with 3 in both directions, and
// 0 for the rest. Sameness counts for armies 0, 1 and 3 but not for 2 or 4. Armies 0 and 3 have no
// relation although both oppose 1.
TEST_F(AttackBasics, ArmyRelations) {
  struct Case {
    int own, other, relation;
  } cases[] = {{0, 0, 2}, {0, 1, 1}, {1, 0, 1}, {1, 3, 1}, {3, 1, 1}, {3, 3, 2},  {1, 1, 2},
               {2, 2, 0}, {4, 4, 0}, {0, 3, 0}, {7, 0, 0}, {0, 8, 0}, {1, 200, 0}};
  Actor &a = actor();
  for (const Case &c : cases) {
    a.SetArmy(c.own);
    EXPECT_EQ(a.GetArmyRelation(std::uint8_t(c.other)), c.relation) << c.own << " to " << c.other;
  }
}

// The sprite's own range of 0 means unset, so the range of the weapon on its link is used. The
// image setup alone does not make an armed link: a link sprite must be attached too.
TEST_F(AttackBasics, FiringRangeFallsBackToTheArmedLink) {
  WeaponRecord own, linked;
  own.firingRange = 0.0f;
  linked.firingRange = 350.0f;
  VID &gun = vid(2);
  gun.weapon = &linked;
  gun.weaponNo = 3;
  gun.child[8] = &vid(3);
  vid(1).weapon = &own;
  vid(1).linkVid = &gun;
  Actor &a = actor();
  EXPECT_FALSE(a.HasArmedLink()) << "no link sprite";
  EXPECT_EQ(a.GetFiringRange(), 0.0f);
  Actor &l = actor({500.0f, 300.0f, 0.0f}, 2);
  a.AttachLink(&l);
  EXPECT_TRUE(a.HasArmedLink());
  EXPECT_EQ(a.GetFiringRange(), 350.0f);
  // The command form returns an integer, so it reports 350 for 350.0.
  EXPECT_EQ(a.Action(ACT_GET_FIRING_RANGE, 0, 0, 0), 350);
  own.firingRange = 120.5f;
  EXPECT_EQ(a.GetFiringRange(), 120.5f) << "the own range wins when it is set";
  gun.weaponNo = 0;
  EXPECT_FALSE(a.HasArmedLink()) << "an image without a weapon number is not armed";
  // Both ends are cut because each sprite points at the other. The own record is a local of this
  // test, so the image lets go of it before the scope ends.
  a.link = nullptr;
  l.uplink = nullptr;
  vid(1).linkVid = nullptr;
  vid(1).weapon = nullptr;
}

TEST_F(AttackBasics, HooksCallTheirFunctionsWhenTheConditionHolds) {
  script->functions = {
      "critical_hit_MADE",          "invulnerable_hit_MADE",           "out_of_effective_range_hit_MADE",
      "advanced_character_aim_GET", "advanced_character_shoot_RECOIL", "on_weapon_RELOADED"};
  Actor &s = actor();
  Actor &o = actor({10.0f, 10.0f, 0.0f}, 2);
  s.RaiseCriticalHit(&o, 12.9f);
  SPRITE::RaiseInvulnerableHit(&s, &o);
  SPRITE::RaiseOutOfRangeHit(&s, &o);
  EXPECT_TRUE(script->calls.empty()) << "images without layer bit 3 raise no hit hooks";

  // Value 8 is layer bit 3, the condition that kept the three hit hooks silent above.
  vid(1).layerMask = 8;
  s.RaiseCriticalHit(&o, 12.9f);
  SPRITE::RaiseInvulnerableHit(&s, &o);
  SPRITE::RaiseOutOfRangeHit(&s, &o);
  // The first sprite's image decides: the image of o lacks the bit, so this call adds no entry to
  // the expected list.
  SPRITE::RaiseInvulnerableHit(&o, &s);
  script->number = 42;
  // The hook gets 99 because the fraction is cut off, and the script's integer 42 comes back as a
  // float. The critical hit's 12.9 arrives as 12 in the same way.
  EXPECT_EQ(s.GetAdvancedAim(99.7f), 42.0f);
  s.ApplyShootRecoil();
  s.OnWeaponReloaded();
  struct Expected {
    const char *function;
    SPRITE *first, *second;
    int secondNumber, third;
  } expected[] = {
      {"critical_hit_MADE", &s, &o, 0, 12},
      {"invulnerable_hit_MADE", &s, &o, 0, 0},
      {"out_of_effective_range_hit_MADE", &s, &o, 0, 0},
      {"advanced_character_aim_GET", &s, nullptr, 99, 0},
      {"advanced_character_shoot_RECOIL", &s, nullptr, 0, 0},
      {"on_weapon_RELOADED", &s, nullptr, 0, 0},
  };
  // Stops the test on a wrong count, since the loop below indexes the calls by the expected rows.
  ASSERT_EQ(script->calls.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].function);
    EXPECT_EQ(script->calls[i].function, expected[i].function);
    EXPECT_EQ(script->calls[i].first, expected[i].first);
    EXPECT_EQ(script->calls[i].second, expected[i].second);
    EXPECT_EQ(script->calls[i].secondNumber, expected[i].secondNumber);
    EXPECT_EQ(script->calls[i].third, expected[i].third);
  }
  vid(1).layerMask = 0;
}

// The hooks that ask for a report are the critical hit, the aim, the recoil and the ricochet. The
// other three look up their function silently. With no function, the aim falls back to 0 and the
// ricochet target to null.
TEST_F(AttackBasics, MissingHooksDoNothingAndOnlySomeReportIt) {
  vid(1).layerMask = 8;
  Actor &s = actor();
  s.RaiseCriticalHit(&s, 1.0f);
  SPRITE::RaiseInvulnerableHit(&s, &s);
  SPRITE::RaiseOutOfRangeHit(&s, &s);
  EXPECT_EQ(s.GetAdvancedAim(5.0f), 0.0f);
  s.ApplyShootRecoil();
  s.OnWeaponReloaded();
  EXPECT_EQ(s.GetRicochetTarget(), nullptr);
  EXPECT_TRUE(script->calls.empty());
  EXPECT_EQ(script->missingReported,
            (std::vector<std::string>{"critical_hit_MADE", "advanced_character_aim_GET",
                                      "advanced_character_shoot_RECOIL", "ricochet_target_GET"}));
  vid(1).layerMask = 0;
}

TEST_F(AttackBasics, RicochetTargetIsTheSpriteTheScriptAnswers) {
  script->functions = {"ricochet_target_GET"};
  Actor &s = actor();
  Actor &t = actor({1.0f, 2.0f, 0.0f});
  EXPECT_EQ(s.GetRicochetTarget(), nullptr) << "an integer answer names no sprite";
  script->answer = &t;
  EXPECT_EQ(s.GetRicochetTarget(), &t);
  // Both requests reached the script, so the first null came from its answer and not from a
  // skipped call.
  ASSERT_EQ(script->calls.size(), 2u);
  EXPECT_EQ(script->calls[1].first, &s);
}

// Both bounds are inclusive, and a limit of 0 or below gives 0.
TEST_F(AttackBasics, RandomDrawsFollowTheImageGenerator) {
  Actor &a = actor();
  EXPECT_EQ(a.RandomInt(-1), 0);
  EXPECT_EQ(a.RandomInt(0), 0);
  for (int i = 0; i < 200; ++i) {
    const int r = a.RandomInt(3);
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 3);
    const float f = a.RandomFloat(2.0f);
    EXPECT_GE(f, 0.0f);
    EXPECT_LE(f, 2.0f);
  }
  // State bit 14 draws from the replicated generator: a seed repeats the draws.
  vid(1).state |= imageBit(ImageState::Dynamic);
  winapi::srand(7);
  const int first = a.RandomInt(1000);
  const float second = a.RandomFloat(10.0f);
  // The same seed gives the same results only if the draws are repeated in the same order, the
  // integer first and then the float.
  winapi::srand(7);
  EXPECT_EQ(a.RandomInt(1000), first);
  EXPECT_EQ(a.RandomFloat(10.0f), second);
  vid(1).state &= ~imageBit(ImageState::Dynamic);
}

// The numbers fit a level given in thousandths of the last key: 500 of 1000 times key 4 is level
// 2. The charge start is moved back by the same share of the key time, 10000 - 1000 = 9000. Key 2
// then adds its 30 to the base time of 100.
TEST_F(AttackBasics, AnimationTimingAddsTheKeyOfTheDelayLevel) {
  WeaponRecord weapon;
  weapon.lastKey = 4;
  weapon.keyTime = 2000;
  weapon.frameTimeKeys[2] = 30;
  vid(1).weapon = &weapon;
  vid(1).animTime[0] = 100;
  Actor &a = actor();
  EXPECT_EQ(a.GetAnimationFrameTime(), 100u);
  a.SetDelayLevel(500);
  EXPECT_EQ(a.extData, nullptr) << "no level without a block";
  a.GetExtData();
  MAP::gameClock = 10000;
  MAP::previousGameClock = 9800;
  a.SetDelayLevel(500);
  EXPECT_EQ(a.extData->delayLevel, 2.0f);
  EXPECT_EQ(a.extData->chargeStart, 9000u);
  EXPECT_EQ(a.GetAnimationFrameTime(), 130u);
  // The step time is the larger of the tact and the frame time: 10000 - 9800 = 200 beats 130,
  // while the 10 of the shorter tact below does not.
  EXPECT_EQ(a.GetFrameStepTime(), 200u) << "a long tact outlasts the frame";
  MAP::previousGameClock = 9990;
  EXPECT_EQ(a.GetFrameStepTime(), 130u);
  // 5000 thousandths of key 4 would be level 20, so the last key caps it. Negative input stops at
  // 0.
  a.SetDelayLevel(5000);
  EXPECT_EQ(a.extData->delayLevel, 4.0f) << "clamped to the last key";
  a.SetDelayLevel(-300);
  EXPECT_EQ(a.extData->delayLevel, 0.0f);
  // The clocks are static members of MAP and would carry over into the next test.
  MAP::gameClock = 0;
  MAP::previousGameClock = 0;
  vid(1).weapon = nullptr;
}

using FireRate = tact_test::TactWorld;

// The rule needs version 20 or later together with either animation 8 or bit 14 of options2. The
// rows with versions 19 and 10 show that neither condition helps an older version.
TEST_F(FireRate, RuleNeedsTheAttackAndAVersion) {
  struct Case {
    int version, animation;
    std::uint32_t options2;
    bool rule;
  } cases[] = {
      {20, 8, 0, true}, {19, 8, 0, false}, {20, 0, 0, false}, {21, 0, 1u << 14, true}, {10, 0, 1u << 14, false}};
  for (const Case &c : cases) {
    // The version is set when the map is built, so each row makes a new map and then takes its
    // image and sprite from it.
    makeMap(c.version);
    VID &v = image(1);
    v.options2 = c.options2;
    tact_test::Tacter &a = sprite(v, {0.0f, 0.0f, 0.0f});
    a.animation = c.animation;
    EXPECT_EQ(a.UsesFireRateRule(), c.rule) << c.version << "/" << c.animation;
  }
}

} // namespace
