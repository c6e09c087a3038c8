// Tests of the level-script settings command through the script operand stack.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/byte_stream.h"
#include "settings/memory_registry_p.h"
#include "script/pointer_storage.h"
#include "settings/registry.h"
#include "script/script.h"
#include "support/log_capture.h"
#include "support/settings_support.h"

namespace {

// A memory back end that counts the platform commands.
class CountingBackEnd : public core::MemoryRegistryPrivate {
public:
  using MemoryRegistryPrivate::MemoryRegistryPrivate;
  void platformCommand1() override { ++first; }
  void platformCommand2() override { ++second; }
  int first = 0;
  int second = 0;
};

class RegistryScript : public ::testing::Test {
protected:
  void SetUp() override { test_support::useTestKeyMaterial(); }

  // Pushes operation, key and value as a script does, runs the command and gives the stack's height.
  int run(int operation, const char *key, const script::StackObject &value) {
    script.pushInt(operation);
    script.pushString(key);
    script.push(value);
    store.scriptCommand(script);
    return script.operandStack().size();
  }
  int run(int operation, const char *key, int value) { return run(operation, key, script::StackObject(value)); }
  int run(int operation, const char *key, const char *value) {
    return run(operation, key, script::StackObject(STRING(value)));
  }

  bool stored(const char *key) { return backEnd->contains(store.encodeName(key)); }

  test_support::GameThreadScope game;
  CountingBackEnd *backEnd = nullptr;
  core::Registry store{[this](core::Registry *owner) {
    auto made = std::make_unique<CountingBackEnd>(owner);
    backEnd = made.get();
    return made;
  }};
  SCRIPT script;
};

TEST_F(RegistryScript, ReadsPushTheValueWithTheScriptsDefault) {
  store.setInt("level", 4);
  store.setString("name", "hero");
  EXPECT_EQ(run(2, "level", 0), 1);
  EXPECT_EQ(script.popInt(), 4);
  EXPECT_EQ(run(2, "absent.int", 5), 1);
  EXPECT_EQ(script.popInt(), 5);
  EXPECT_EQ(run(4, "name", ""), 1);
  EXPECT_EQ(script.popString(), "hero");
  // An integer default of a text read is its decimal text; a text default of an integer read its number.
  EXPECT_EQ(run(4, "absent.text", 7), 1);
  EXPECT_EQ(script.popString(), "7");
  EXPECT_EQ(run(2, "absent.hex", "0x10"), 1);
  EXPECT_EQ(script.popInt(), 16);
}

TEST_F(RegistryScript, WritesAndRemovalGoThroughTheCachedView) {
  EXPECT_EQ(run(3, "coins", 12), 0);
  EXPECT_EQ(store.getInt("coins", 0), 12);
  EXPECT_EQ(store.getInt("temp.cache.coins", 0), 12);
  EXPECT_EQ(run(5, "title", "knight"), 0);
  EXPECT_EQ(store.getString("title", ""), "knight");
  EXPECT_EQ(run(3, "temp.flag", "3"), 0); // a text value written as an integer
  EXPECT_EQ(store.getInt("temp.flag", 0), 3);

  EXPECT_EQ(run(1, "coins", 0), 0);
  EXPECT_FALSE(store.contains("coins"));
  EXPECT_FALSE(store.contains("temp.cache.coins"));
  // The first default read of an absent key is cached until the cache is cleared.
  run(2, "coins", 8);
  EXPECT_EQ(script.popInt(), 8);
  run(2, "coins", 9);
  EXPECT_EQ(script.popInt(), 8);
}

TEST_F(RegistryScript, ReferenceValueCountsAsItsTruthAndIsReleasedAfterTheCommand) {
  core::PointerStorage storage;
  int object = 0;
  const int handle = storage.acquire(&object, 1);
  script::StackObject live;
  live.type = script::StackObject::REFERENCE;
  live.value = handle;
  script::StackObject::retainReference(handle);
  script::StackObject gone;
  gone.type = script::StackObject::REFERENCE;
  gone.value = -1;

  run(2, "absent.a", live);
  EXPECT_EQ(script.popInt(), 1);
  // The popped slot keeps its copy until a push reuses it; the command's own copy is gone.
  EXPECT_EQ(script::referenceTable()[handle], 2u);
  run(2, "absent.b", gone);
  EXPECT_EQ(script.popInt(), 0);
  EXPECT_EQ(script::referenceTable()[handle], 1u);
  EXPECT_NE(storage.find(handle), nullptr);
}

TEST_F(RegistryScript, BatchQueuesWritesUntilItEnds) {
  EXPECT_EQ(run(8, "", 0), 0);
  run(3, "saved", 5);
  EXPECT_FALSE(stored("saved"));
  EXPECT_EQ(run(9, "ignored", 0), 0);
  EXPECT_TRUE(stored("saved"));
  EXPECT_EQ(store.getInt("saved", 0), 5);
}

TEST_F(RegistryScript, PlatformCommandsAndUnknownOperationsPopTheirValues) {
  EXPECT_EQ(run(6, "k", 1), 0);
  EXPECT_EQ(run(7, "k", 1), 0);
  EXPECT_EQ(backEnd->first, 1);
  EXPECT_EQ(backEnd->second, 1);
  for (int operation : {0, 11, -1, 212}) {
    EXPECT_EQ(run(operation, "k", 1), 0) << operation;
  }
  EXPECT_FALSE(store.contains("k"));
}

TEST_F(RegistryScript, LocalKeyStaysOutOfDumpsAndSurvivesClears) {
  store.setInt("checkpoint", 3);
  store.setInt("progress", 1);
  EXPECT_EQ(run(10, "checkpoint", 99), 0);
  EXPECT_EQ(store.localKeys.count("checkpoint"), 1u);
  EXPECT_EQ(store.getInt("checkpoint", 0), 3); // the value is ignored

  std::shared_ptr<BaseStream> dump;
  struct Receiver {
    std::shared_ptr<BaseStream> *target;
    void take(const std::shared_ptr<BaseStream> &stream) { *target = stream; }
  } receiver{&dump};
  store.dumpCallback = core::method1(&receiver, &Receiver::take);
  store.generateDump();
  ASSERT_TRUE(dump);
  EXPECT_EQ(store.loadValueFromDump(dump, "checkpoint"), "");
  dump->seek(0);
  EXPECT_EQ(store.loadValueFromDump(dump, "progress"), "1");

  store.clear();
  EXPECT_EQ(store.getInt("checkpoint", 0), 3);
  EXPECT_FALSE(store.contains("progress"));
}

TEST(ScriptStack, PopsTakeValuesInReverseAndConvert) {
  test::LogCapture log;
  core::Logger::setDefaultLevel(core::LOG_DEBUG);
  SCRIPT script;
  script.pushInt(-42);
  script.pushString("0x1F");
  script.pushString("text");
  EXPECT_EQ(script.popValue()->isString(), true);
  EXPECT_EQ(script.popInt(), 31);
  EXPECT_EQ(script.popString(), "-42");
  EXPECT_EQ(script.operandStack().size(), 0);
  // A command that pops more than was pushed gets the integer 0 and an error, not memory past the stack.
  EXPECT_EQ(script.popInt(), 0);
  EXPECT_TRUE(log.has("Script: operand stack underflow", core::LOG_ERROR));
  EXPECT_FALSE(script::StackObject(STRING("x")).isTrue());
  EXPECT_TRUE(log.has("Runtime error: Unsupported convertation to bool!", core::LOG_ERROR));
}

} // namespace
