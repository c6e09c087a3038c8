// Game items run their kind's level-script events; timed values keep deadlines and modify a base value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "equipment/game_item.h"
#include "equipment/storage.h"
#include "equipment/timed_values.h"
#include "equipment/weapon.h"
#include "equipment/weapon_template.h"
#include "script/script.h"
#include "support/log_capture.h"
#include "support/function_index.h"

namespace {

// Checks that a game item calls level-script functions named after its record's type at the points
// of its life, and that timed values expire and modify a number as intended. A fake script lists
// the functions it offers and notes each call, and the fixture installs it through the world
// hooks, where the items look it up. The hook must be in place before an item is built, because
// construction already makes the first call. Each noted call carries the category, the name hash
// and the slot.
struct Call {
  std::string name;
  int category, hash, slot;
};

// Answers the functions it lists and records every call with its three integers.
class EventScript : public SCRIPT {
public:
  // The index returned here comes back in callFunction, which uses it to look up the name in the
  // same list.
  int getFunctionIndex(const STRING &name, bool) const override { return test::functionIndex(functions, name); }
  int callFunction(int index, const script::StackObject &a, const script::StackObject &b, const script::StackObject &c,
                   script::StackObject *) override {
    calls.push_back(Call{functions[std::size_t(index)], a.value, b.value, c.value});
    return 0;
  }
  std::vector<std::string> functions;
  std::vector<Call> calls;
};

// The type name is what ends up inside the function names, as in gameitem_boots_LOAD.
class Boots : public equipment::BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("boots"); }
};

// A record of the class, made by the storage in the category under the name.
template <class T>
std::shared_ptr<equipment::BaseEquipment> made(int kind, int category, const char *name) {
  equipment::Storage store;
  store.insert<T>(kind, category, STRING(name));
  return store.getCurrentItem();
}

class GameItemEvents : public ::testing::Test {
protected:
  GameItemEvents() {
    current = &script;
    // The lambda captures nothing and reads the static pointer on each call, so a test can swap
    // the script or take it away midway.
    equipment::worldHooks.levelScript = [] { return static_cast<SCRIPT *>(current); };
  }
  // Without the reset, the hook would outlive the script it points to and reach into the next
  // tests.
  ~GameItemEvents() override { equipment::worldHooks = equipment::WorldHooks{}; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Call &c : script.calls)
      out.push_back(c.name);
    return out;
  }

  inline static EventScript *current = nullptr;
  test::LogCapture log{core::LOG_DEBUG};
  EventScript script;
  std::shared_ptr<equipment::BaseEquipment> record = made<Boots>(27, 12, "jump boots");
};

TEST_F(GameItemEvents, LifeOfAnItemCallsItsKindsFunctions) {
  script.functions = {"gameitem_boots_LOAD", "gameitem_boots_SELECT", "gameitem_boots_UNSELECT",
                      "gameitem_boots_DESTROY", "gameitem_boots_SAVE"};
  {
    auto item = std::make_shared<equipment::GameItem>(record, 2);
    // The constructor alone has called LOAD; nothing else has been done to the item yet.
    ASSERT_EQ(script.calls.size(), 1u);
    EXPECT_EQ(script.calls[0].name, "gameitem_boots_LOAD");
    EXPECT_EQ(script.calls[0].category, 12);
    EXPECT_EQ(script.calls[0].hash, int(equipment::nameHash(STRING("jump boots"))));
    EXPECT_EQ(script.calls[0].slot, 2);
    // This flag is what brings the UNSELECT call when the item goes: the plain item below leaves
    // it unset and gets only LOAD and SAVE.
    item->selected = true;
    item->select();
    item->destroy();
  }
  // destroy() accounts only for DESTROY. The last two calls come when the shared pointer is
  // released at the end of the block.
  EXPECT_EQ(names(), (std::vector<std::string>{"gameitem_boots_LOAD", "gameitem_boots_SELECT", "gameitem_boots_DESTROY",
                                               "gameitem_boots_UNSELECT", "gameitem_boots_SAVE"}))
      << "a selected item is unselected, then saved, when it goes";
  script.calls.clear();
  { equipment::GameItem plain(record, 0); }
  EXPECT_EQ(names(), (std::vector<std::string>{"gameitem_boots_LOAD", "gameitem_boots_SAVE"}));
}

TEST_F(GameItemEvents, WeaponsAndWeaponTemplatesCallTheirKindsFunctions) {
  script.functions = {"gameitem_weapon_LOAD", "gameitem_template_weapon_LOAD"};
  struct Row {
    std::shared_ptr<equipment::BaseEquipment> record;
    const char *function;
    int category;
    const char *name;
  } rows[] = {{made<equipment::Weapon>(1, 39, "rifle"), "gameitem_weapon_LOAD", 39, "rifle"},
              {made<equipment::WeaponTemplate>(201, 40, "rifle_t"), "gameitem_template_weapon_LOAD", 40, "rifle_t"}};
  for (const Row &r : rows) {
    // Clears the calls left by the previous row, so that exactly one LOAD is expected for this
    // item.
    script.calls.clear();
    equipment::GameItem item(r.record, 2);
    ASSERT_EQ(script.calls.size(), 1u) << r.function;
    EXPECT_EQ(script.calls[0].name, r.function);
    EXPECT_EQ(script.calls[0].category, r.category) << r.function;
    EXPECT_EQ(script.calls[0].hash, int(equipment::nameHash(STRING(r.name)))) << r.function;
    EXPECT_EQ(script.calls[0].slot, 2) << r.function;
  }
}

TEST_F(GameItemEvents, MissingFunctionsAreReportedAndSkipped) {
  script.functions = {"gameitem_boots_LOAD"};
  { equipment::GameItem item(record, 1); }
  EXPECT_EQ(names(), std::vector<std::string>{"gameitem_boots_LOAD"});
  // SAVE is absent from the script's list, so it is logged as an error and not called, while LOAD
  // still runs.
  EXPECT_TRUE(
      log.has("equipment::GameItem::getFunc ERROR: Missing SAVE funcName = gameitem_boots_SAVE", core::LOG_ERROR));

  // Three cases in which no function name or no script can be had. They are skipped quietly,
  // without the error that a missing function gives.
  struct Row {
    const char *name;
    std::shared_ptr<equipment::BaseEquipment> record;
    bool withScript;
  } rows[] = {{"no record", nullptr, true},
              {"a kind without a name", made<equipment::BaseEquipment>(1, 3, "gun"), true},
              {"no level script", record, false}};
  for (const Row &r : rows) {
    script.calls.clear();
    current = r.withScript ? &script : nullptr;
    // The log already holds the error from above, so the count is compared with its earlier value
    // and not with zero.
    const int errors = log.count("getFunc");
    { equipment::GameItem item(r.record, 0); }
    EXPECT_TRUE(script.calls.empty()) << r.name;
    EXPECT_EQ(log.count("getFunc"), errors) << r.name;
  }
  current = &script;
}

TEST_F(GameItemEvents, TimedValuesDeadlinesAndApplying) {
  // Static, so that the lambda below can read it without a capture.
  static std::uint32_t clock = 10000;
  equipment::worldHooks.gameTime = [] { return clock; };
  equipment::TimedValues values;
  // The arguments are the key, the duration, whether the value multiplies, and the value. The
  // result is true when the key is new.
  EXPECT_TRUE(values.set(7, -1, false, 500.0f));
  EXPECT_TRUE(values.set(3, 500, true, 50.0f));
  ASSERT_NE(values.find(3), nullptr);
  EXPECT_EQ(values.find(3)->deadline, 10500) << "the game time plus the duration";
  EXPECT_EQ(values.find(7)->deadline, -1) << "a negative duration is the deadline itself";
  // Key 3 multiplies by 50 / 100 and key 7 adds 500 / 1000: 2.0 * 0.5 + 0.5 = 1.5. The other order
  // would give (2.0 + 0.5) * 0.5 = 1.25.
  EXPECT_FLOAT_EQ(values.apply(2.0f), 2.0f * 0.5f + 0.5f) << "key order: the multiplier first";
  EXPECT_FALSE(values.set(3, 0, false, 20.0f)) << "a key set again is replaced";
  // Replacing the entry also restarts its deadline: 10000 + 0, where it was 10500 before.
  EXPECT_EQ(values.find(3)->deadline, 10000);
  EXPECT_FALSE(values.find(3)->multiplicative);
  EXPECT_FLOAT_EQ(values.find(3)->value, 20.0f);
  // One tick before the deadline the value must still be there.
  values.removeExpired(9999);
  EXPECT_NE(values.find(3), nullptr);
  values.removeExpired(10000);
  EXPECT_EQ(values.find(3), nullptr) << "a deadline equal to the game time lapses";
  EXPECT_NE(values.find(7), nullptr) << "a negative deadline never lapses";
  EXPECT_TRUE(values.remove(7));
  EXPECT_FALSE(values.remove(7));
  equipment::worldHooks.gameTime = nullptr;
  EXPECT_TRUE(values.set(4, 250, false, 1.0f));
  // With no clock hook the duration is added to 0, giving 250.
  EXPECT_EQ(values.find(4)->deadline, 250) << "without a map the game clock stands at 0";
}

} // namespace
