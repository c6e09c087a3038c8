// Built-in dispatch: unknown ids, objects as script values, name keys, the settings and promise built-ins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/enum_string.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "core/type_id.h"
#include "score_system/score_system.h"
#include "script/builtin_names.h"
#include "script/promises.h"
#include "world/builtins/script_exec.h"
#include "world/sprite/sprite.h"
#include "support/settings_support.h"
#include "support/temp_dir.h"
#include "world/builtins/builtin_fixture.h"

namespace world_test {
namespace {

using script::StackObject;

// Checks how a built-in id reaches its handler and how values pass between scripts and the engine.
// Some tests push operands by hand and call ExecFunc, others load assembler text and call its
// functions, which covers the built-in names as well. Sprites travel as handles in a storage that
// counts uses, and the object tests follow those uses from the push until the last value ends. The
// settings and promise built-ins find their registry or promise table without being handed it, so
// that object must be alive during the call; without it they log a record or push 0.
class Dispatch : public BuiltinTest, public ::testing::WithParamInterface<int> {};

TEST_P(Dispatch, UnknownIdIsReportedAndLeavesTheStack) {
  // Two operands of different types. How many operands an unknown id would take cannot be known,
  // so both must still be there afterwards.
  script().pushInt(11);
  script().pushString("x");
  map.ExecFunc(GetParam());
  EXPECT_EQ(stackSize(), 2);
  EXPECT_EQ(script().operandStack()[0].value, 11);
  EXPECT_EQ(log.count("Unknown extern script function: " + std::to_string(GetParam()), core::LOG_WARNING), 1)
      << log.text();
}

// Besides ids inside the range, -1 and 256 are the two ends that the table test below sweeps.
INSTANTIATE_TEST_SUITE_P(Ids, Dispatch, ::testing::Values(40, 64, 99, 109, 110, 129, 256, -1));

// The table's three views: the ids it declares, the names the assembler writes, the dispatch rows.
TEST(BuiltinTable, IdsNamesAndDispatchRowsAgree) {
  struct Row {
    std::string name;
    int enumerated;
    int id;
  };
// Takes the id once through the enumerator and once from the row itself, so that the two can be
// compared. It is passed for both row forms of the list, which puts all rows into one array.
#define TABLE_ROW(name, id, ...) Row{#name, script::builtin::name, id},
  const Row rows[] = {KORVANE_SCRIPT_BUILTINS(TABLE_ROW, TABLE_ROW)};
#undef TABLE_ROW
  std::set<std::string> rowNames;
  std::set<int> ids;
  for (const Row &row : rows) {
    EXPECT_EQ(row.enumerated, row.id) << row.name;
    EXPECT_TRUE(rowNames.insert(row.name).second) << "name twice: " << row.name;
    EXPECT_TRUE(ids.insert(row.id).second) << "id twice: " << row.id;
    EXPECT_TRUE(script_exec::dispatches(row.id)) << row.name << " has no handler";
  }

  std::map<int, std::string> named;
  for (const script::builtin::Name &entry : script::builtin::names) {
    EXPECT_TRUE(named.emplace(entry.id, std::string(entry.name)).second) << "id named twice: " << int(entry.id);
    EXPECT_TRUE(rowNames.count(std::string(entry.name))) << entry.name;
  }
  // A row may repeat another built-in under a second id. Such an id has no name of its own, and
  // the id it repeats must be a named one.
  for (const script::builtin::Same &same : script::builtin::sameAs) {
    EXPECT_TRUE(named.count(same.original)) << "repeats an unnamed id: " << int(same.id);
    EXPECT_FALSE(named.count(same.id)) << "repeated id has a name of its own: " << int(same.id);
  }
  // Named and repeated ids do not overlap, so together they have to account for every row. A row
  // that is neither would make the sum fall short.
  EXPECT_EQ(named.size() + std::size(script::builtin::sameAs), std::size(rows));

  // Every id that dispatches is a row of the table, and no other id does.
  for (int id = -1; id <= 256; ++id)
    EXPECT_EQ(script_exec::dispatches(id), ids.count(id) == 1) << id;
}

TEST_F(BuiltinTest, UnknownIdFromAScriptPushesNothing) {
  ASSERT_TRUE(loadText("function f\n push 4\n builtin 99\n return\n"));
  EXPECT_EQ(call("f"), 4) << "the value below is what the script reads";
  EXPECT_TRUE(log.has("Unknown extern script function: 99", core::LOG_WARNING));
}

TEST_F(BuiltinTest, MapInstallsItselfAndRefusesAForeignScript) {
  EXPECT_EQ(script().dispatcher(), &map);
  SCRIPT other;
  other.pushInt(1);
  // The id is unknown too, yet no record about that appears below: the script is checked before
  // the id is looked up, and its operand stays in place.
  map.execFunc(other, 99);
  EXPECT_EQ(other.operandStack().size(), 1);
  EXPECT_TRUE(log.has("from a script the map does not hold"));
  EXPECT_FALSE(log.has("Unknown extern script function"));
}

TEST_F(BuiltinTest, MapPopsAndPushesWorkOnTheLevelScript) {
  map.pushInt(5);
  map.pushString("word");
  map.pushInt(12);
  EXPECT_EQ(map.popStackObject()->value, 12);
  EXPECT_EQ(map.popString(), "word");
  EXPECT_EQ(map.popInt(), 5);
  EXPECT_EQ(stackSize(), 0);
  // scratchText gives a reference, so this assigns to the shared text itself and the next call
  // reads the same text back.
  MAP::scratchText() = "kept";
  EXPECT_EQ(MAP::scratchText(), "kept") << "the scratch text keeps its contents between built-ins";
}

// Popping objects.
struct PopCase {
  // Also a switch: the case called OtherType is handed the text handle, the others the sprite's.
  const char *name;
  std::function<void(SCRIPT &, int handle)> push;
  bool sprite;
  int level;
  // Null means that nothing may be logged. A record that ends in a space gets the handle appended
  // in the test, because its number is not known until run time.
  const char *record;
};

class PopObject : public BuiltinTest, public ::testing::WithParamInterface<PopCase> {};

TEST_P(PopObject, GivesTheSpriteOrNullWithItsRecord) {
  const PopCase &c = GetParam();
  PRIMITIVE sprite(nullptr, VECTOR{}, ANGLE(), nullptr);
  STRING textObject("t");
  // A live handle of the wrong type. popObject has to turn it down and log it just like a handle
  // that does not exist.
  const int textHandle = storage.acquire(&textObject, core::TypeId<STRING>::typeId());
  // Stored under SPRITE's type id although the object is a PRIMITIVE; under this id the handle
  // pops as a sprite.
  const int spriteHandle = storage.acquire(&sprite, core::TypeId<SPRITE>::typeId());
  c.push(script(), c.name == std::string("OtherType") ? textHandle : spriteHandle);
  // Drops whatever the setup logged, since the checks below count all records and not just the
  // expected one.
  log.clear();
  SPRITE *popped = script().popObject();
  EXPECT_EQ(popped, c.sprite ? &sprite : nullptr);
  if (c.record) {
    std::string expected = c.record;
    if (expected.back() == ' ')
      expected += std::to_string(c.name == std::string("OtherType") ? textHandle : spriteHandle);
    EXPECT_EQ(log.count(expected, c.level), 1) << log.text();
    EXPECT_EQ(log.records().size(), 1u) << log.text();
  } else {
    EXPECT_TRUE(log.records().empty()) << log.text();
  }
  // Gives back the two uses acquired above; what is left belongs to the script's values.
  storage.release(spriteHandle);
  storage.release(textHandle);
}

// Builds a reference by hand, so that a handle the storage never gave out, such as 4711, can be
// pushed. The handle is retained because a stack value gives one use back when it ends; without
// that it would give back a use belonging to someone else.
StackObject reference(int handle) {
  StackObject value;
  value.type = StackObject::REFERENCE;
  value.value = handle;
  StackObject::retainReference(handle);
  return value;
}

// The integer 0 and the handle -1 both count as null and pass silently. Any other non-reference is
// logged with its number field: 5 for the integer, but 0 for the text "5", which is not parsed.
// Handles that are missing or of another type are logged at debug level.
INSTANTIATE_TEST_SUITE_P(
    Values, PopObject,
    ::testing::Values(PopCase{"IntegerZero", [](SCRIPT &s, int) { s.pushInt(0); }, false, 0, nullptr},
                      PopCase{"IntegerFive", [](SCRIPT &s, int) { s.pushInt(5); }, false, core::LOG_INFO,
                              "Try to pop non Object as Object: 5"},
                      PopCase{"Text", [](SCRIPT &s, int) { s.pushString("5"); }, false, core::LOG_INFO,
                              "Try to pop non Object as Object: 0"},
                      PopCase{"NullHandle", [](SCRIPT &s, int) { s.push(reference(-1)); }, false, 0, nullptr},
                      PopCase{"LiveSprite", [](SCRIPT &s, int h) { s.push(reference(h)); }, true, 0, nullptr},
                      PopCase{"UnknownHandle", [](SCRIPT &s, int) { s.push(reference(4711)); }, false, core::LOG_DEBUG,
                              "Try to pop non existent Object: 4711"},
                      PopCase{"OtherType", [](SCRIPT &s, int h) { s.push(reference(h)); }, false, core::LOG_DEBUG,
                              "Try to pop non existent Object: "}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BuiltinTest, GoneSpritePopsAsNullEveryTime) {
  auto *sprite = new PRIMITIVE(nullptr, VECTOR{}, ANGLE(), nullptr);
  script().pushObject(sprite);
  const int handle = script().operandStack()[0].value;
  // A second value with the same handle. One is popped while the sprite lives, the other after it
  // is gone.
  const StackObject copy(script().operandStack()[0]);
  script().push(copy);
  EXPECT_EQ(script().popObject(), sprite);
  // What deleting a sprite does to its handle: the storage forgets it.
  delete sprite;
  storage.release(handle);
  log.clear();
  // The remaining value still carries the old handle. The pointer is looked up at pop time, so the
  // result is null and not the deleted sprite.
  EXPECT_EQ(script().popObject(), nullptr);
  EXPECT_EQ(log.count("Try to pop non existent Object: " + std::to_string(handle), core::LOG_DEBUG), 1) << log.text();
}

TEST_F(BuiltinTest, PushedNullPopsBackSilently) {
  script().pushObject(nullptr);
  const StackObject &top = script().operandStack()[0];
  // Null travels as a reference with handle -1, not as the integer 0, though both pop as null.
  EXPECT_TRUE(top.isReference());
  EXPECT_EQ(top.value, -1);
  log.clear();
  EXPECT_EQ(script().popObject(), nullptr);
  EXPECT_TRUE(log.records().empty()) << log.text();
}

TEST_F(BuiltinTest, SpritePushedTwiceSharesOneHandleUntilTheLastValueGoes) {
  PRIMITIVE sprite(nullptr, VECTOR{}, ANGLE(), nullptr);
  // The sprite's own use, as the engine keeps one for a sprite it hands to scripts.
  const int own = storage.acquire(&sprite, core::TypeId<SPRITE>::typeId());
  // The sprite already has a handle, so both pushes reuse it and add a use each: three with own.
  // Popping gives none back, as the popped slots keep their values. The first pushInt leaves two
  // uses, the second one, and releasing own ends the handle.
  script().pushObject(&sprite);
  script().pushObject(&sprite);
  const int first = script().operandStack()[0].value;
  EXPECT_EQ(first, own);
  EXPECT_EQ(script().operandStack()[1].value, first);
  EXPECT_EQ(script().popObject(), &sprite);
  EXPECT_EQ(script().popObject(), &sprite);
  // Overwriting the popped slots ends the values.
  script().pushInt(0);
  EXPECT_NE(storage.find(first), nullptr) << "one value still holds the sprite";
  script().pushInt(0);
  storage.release(own);
  EXPECT_EQ(storage.find(first), nullptr) << "every use given back: the handle is gone";
}

TEST_F(BuiltinTest, SpriteOnlyScriptsHoldIsReleasedWithTheirLastValue) {
  PRIMITIVE sprite(nullptr, VECTOR{}, ANGLE(), nullptr);
  script().pushObject(&sprite);
  script().pushObject(&sprite);
  const int handle = script().operandStack()[0].value;
  // Lowers the count but leaves the values in their slots, so both uses remain. Each pushInt then
  // overwrites one slot, and the handle goes with the second.
  script().operandStack().setCount(0);
  script().pushInt(0);
  EXPECT_NE(storage.find(handle), nullptr);
  script().pushInt(0);
  EXPECT_EQ(storage.find(handle), nullptr);
}

TEST_F(BuiltinTest, AnsweredHandleIsKeptByTheScriptValueAlone) {
  PRIMITIVE sprite(nullptr, VECTOR{}, ANGLE(), nullptr);
  // An engine answer: a handle with one use owned by the caller.
  const int answer = storage.acquire(&sprite, core::TypeId<SPRITE>::typeId());
  {
    // Takes over the caller's use without adding one. The copy below adds a second, and both are
    // given back at the end of the block. Had adoptHandle added a use of its own, the handle would
    // still be found afterwards.
    StackObject value = script::adoptHandle(answer);
    EXPECT_EQ(value.value, answer);
    EXPECT_NE(storage.find(answer), nullptr);
    StackObject copy(value);
  }
  EXPECT_EQ(storage.find(answer), nullptr) << "released once: the value was the only holder";
  EXPECT_EQ(script::adoptHandle(answer).value, -1) << "a handle the storage does not hold is null";
}

// Name keys.
TEST(NameKeys, CaseBlindAndTextChecked) {
  static const script_exec::NameKey setMode("SetMode");
  static const script_exec::NameKey setSize("SetSize");
  // The result is the position in the list of keys, so the order of the list decides what each
  // number means; -1 is no match.
  EXPECT_EQ(script_exec::selectName("setmode", {&setMode, &setSize}), 0);
  EXPECT_EQ(script_exec::selectName("SETSIZE", {&setMode, &setSize}), 1);
  EXPECT_EQ(script_exec::selectName("SetTimeCoeff", {&setMode, &setSize}), -1);
  // Another name with the very same hash selects nothing.
  ASSERT_EQ(upal::nameHash("mfqqpes"), upal::nameHash("setmode"));
  // The assertion on the hashes comes first because this check would prove nothing if the two
  // names stopped colliding.
  EXPECT_EQ(script_exec::selectName("mfqqpes", {&setMode, &setSize}), -1);
}

// The settings built-ins.
class SettingsBuiltins : public BuiltinTest {
protected:
  struct ScoresDelegate : core::EngineDelegate {
    STRING programName() const override { return "test"; }
  };
  void SetUp() override {
    test_support::useTestKeyMaterial();
    // Score variables are taken once the score system is initialised; its save folder is the test's.
    setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
    // Has to come after setenv, so that the score system finds its save folder inside dataHome.
    scores.initialize(ScoresDelegate());
  }
  // The environment belongs to the whole process, so later tests would otherwise still be pointed
  // at this test's folder.
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }

  // Members are destroyed in reverse order: declared first, the folder outlasts the registry and
  // the score system.
  test::TempDir dataHome;
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  ScoreSystem scores{"test"};
  // Built-ins run on the game-loop thread.
  test_support::GameThreadScope gameThread;
};

TEST_F(SettingsBuiltins, SettingsCommandTakesItsArgumentsInPopOrder) {
  // 3 writes a number and 2 reads it. The read passes 0 as its last operand, so an answer of 7
  // must come from the store, which the check on the registry confirms.
  ASSERT_TRUE(loadText("function setget\n"
                       " push 3\n push \"a.b\"\n push 7\n builtin SettingsCommand\n end 1\n"
                       " push 2\n push \"a.b\"\n push 0\n builtin SettingsCommand\n return\n"));
  EXPECT_EQ(call("setget"), 7);
  EXPECT_EQ(registry.getInt("a.b", 0), 7);
}

TEST_F(SettingsBuiltins, ClearSettingsEmptiesTheStoreThenRestoresPermanentVariables) {
  ASSERT_TRUE(loadText("function wipe\n builtin ClearSettings\n end 1\n push 0\n return\n"));
  registry.setInt("a.b", 7);
  registry.setString("temp.cache.level", "x");
  // One variable for each case of the restore: kills has a running and a persisted value, but the
  // persisted one is not a local key; best has both and keeps the persisted one; idle has a
  // persisted value only; plain is not permanent.
  scores.registerVariable("kills", true);
  scores.registerVariable("best", true);
  scores.registerVariable("idle", true);
  scores.registerVariable("plain", false);
  registry.setInt("temp.variables.kills", 5);
  registry.setInt("permanent.variables.kills", 3);
  registry.setInt("temp.variables.best", 4);
  registry.setInt("permanent.variables.best", 12);
  registry.setInt("permanent.variables.idle", 8);
  registry.setInt("temp.variables.plain", 9);
  // Local keys outlive a clear: the kept permanent values.
  registry.localKeys.insert("permanent.variables.best");
  registry.localKeys.insert("permanent.variables.idle");

  EXPECT_EQ(call("wipe"), 0);
  EXPECT_FALSE(registry.contains("a.b"));
  // Being under temp. does not save a key from the clear: this one goes, while
  // temp.variables.plain below stays.
  EXPECT_FALSE(registry.contains("temp.cache.level"));
  EXPECT_FALSE(registry.contains("permanent.variables.kills"));
  EXPECT_FALSE(registry.contains("temp.variables.kills")) << "no persisted value left: the running one goes";
  EXPECT_EQ(registry.getInt("temp.variables.best", 0), 12) << "the persisted value comes back";
  EXPECT_FALSE(registry.contains("temp.variables.idle")) << "no running value: left alone";
  EXPECT_EQ(registry.getInt("temp.variables.plain", 0), 9) << "not permanent: left alone";
}

TEST_F(BuiltinTest, SettingsBuiltinsWithoutAStoreAreReported) {
  // No registry exists in this fixture. The two records name the ids: 210 is ClearSettings and 212
  // is SettingsCommand.
  map.ExecFunc(210);
  script().pushInt(2);
  script().pushString("a.b");
  script().pushInt(1);
  map.ExecFunc(212);
  EXPECT_TRUE(log.has("no settings store for ClearSettings"));
  EXPECT_TRUE(log.has("no settings store for SettingsCommand"));
}

// The promise built-ins.
TEST_F(BuiltinTest, PromiseBuiltinsPushWhetherTheyTookTheOutcome) {
  script::Promises promises;
  ASSERT_TRUE(loadText("function resolved id\n load id\n builtin TakeResolvedPromise\n return\n"
                       "function rejected id\n load id\n builtin TakeRejectedPromise\n return\n"));
  const int a = promises.create();
  const int b = promises.create();
  EXPECT_EQ(call("resolved", StackObject(a)), 0) << "pending";
  promises.settle(a, true);
  promises.settle(b, false);
  // Asking for the wrong outcome gives 0 and does not use the promise up: the next line still
  // takes it as resolved.
  EXPECT_EQ(call("rejected", StackObject(a)), 0);
  EXPECT_EQ(call("resolved", StackObject(a)), 1);
  EXPECT_EQ(call("resolved", StackObject(a)), 0) << "taken once";
  EXPECT_EQ(call("resolved", StackObject(b)), 0);
  EXPECT_EQ(call("rejected", StackObject(b)), 1);
  // An id that was never created gives 0, the same answer as a pending or already taken one.
  EXPECT_EQ(call("rejected", StackObject(12345)), 0);
}

TEST_F(BuiltinTest, PromiseBuiltinWithoutTheTablePushesFalse) {
  // The operand is not 0, so a single slot holding 0 afterwards must be the pushed result and not
  // the operand left behind.
  script().pushInt(-2147483647);
  map.ExecFunc(252);
  ASSERT_EQ(stackSize(), 1);
  EXPECT_EQ(script().operandStack()[0].value, 0);
}

} // namespace
} // namespace world_test
