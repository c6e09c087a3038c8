// Tests of the settings store's key trees in JSON: the text saveTrees gives and what loadTrees writes.
#include <gtest/gtest.h>

#include <picojson.h>

#include <string>

#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "support/log_capture.h"
#include "support/settings_support.h"

namespace {

// Gives each test a fresh store over a memory back end, with logging down to debug level so that
// error texts can be checked. The game-thread scope is declared first and therefore outlives the
// store.
class RegistryJson : public ::testing::Test {
protected:
  void SetUp() override {
    core::Logger::setDefaultLevel(core::LOG_DEBUG);
    test_support::useTestKeyMaterial();
  }

  test_support::GameThreadScope game;
  core::Registry store{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
};

TEST_F(RegistryJson, SaveTreesGivesOneObjectPerPrefixWithKeys) {
  store.setString("room.a", "5");
  store.setString("room.b", "x");
  store.setInt("other.c", 1);
  store.setString("temp.room.d", "memory keys are not listed");
  // The prefix is cut from the member names and kept in "__key__", so room.a becomes "a". The
  // value was set as the text "5" and still comes out as a JSON number.
  EXPECT_EQ(store.saveTrees({"room."}), R"([{"__key__":"room.","a":5,"b":"x"}])");
  // Trees follow the order of the prefixes asked for, and a prefix without keys leaves no empty
  // object behind.
  EXPECT_EQ(store.saveTrees({"none.", "room.", "other."}),
            R"([{"__key__":"room.","a":5,"b":"x"},{"__key__":"other.","c":1}])");
  // Nothing to save gives an empty text, not "[]", so a caller can test for it directly.
  EXPECT_EQ(store.saveTrees({"none."}), "");
  EXPECT_EQ(store.saveTrees({}), "");
}

TEST_F(RegistryJson, TreeRoundTripsUnderTheCallersPrefix) {
  store.setString("room.a", "5");
  store.setString("room.b", "x");
  store.setString("room.zero", "007");
  const std::string text = store.saveTrees({"room."});
  // A key is rebuilt as the caller's prefix, then "__key__", then the member name: "temp.p." +
  // "room." + "a" gives temp.p.room.a.
  store.loadTrees(text, "temp.p.");
  EXPECT_EQ(store.getInt("temp.p.room.a", 0), 5);
  EXPECT_EQ(store.getString("temp.p.room.a", "-"), "-"); // an integer, not a text
  EXPECT_EQ(store.getString("temp.p.room.b", ""), "x");
  // Had "007" been saved as a number it would come back as 7 and lose its zeros.
  EXPECT_EQ(store.getString("temp.p.room.zero", ""), "007");
}

struct JsonCase {
  const char *text;
  bool number;
  double value;
};

// Only texts that the number prints back to exactly become numbers.
const JsonCase JSON_VALUES[] = {
    {"", false, 0},
    {"5", true, 5},
    {"-12", true, -12},
    {"0", true, 0},
    {"2147483647", true, 2147483647.0},
    {"-2147483648", true, -2147483648.0},
    {"2147483648", false, 0},
    {"007", false, 0},
    {"-0", false, 0},
    {"+5", false, 0},
    {" 5", false, 0},
    {"5 ", false, 0},
    {"12abc", false, 0},
    {"1.5", false, 0},
    {"0x1F", false, 0},
    {"abc", false, 0},
};

// The limits are those of a 32-bit int: 2147483647 becomes a number, while 2147483648 stays a
// text. "-0" and "+5" stay texts because the integer would print back as "0" and "5".
TEST(RegistryToJsonValue, NumbersOnlyForCanonicalIntegerTexts) {
  for (const JsonCase &c : JSON_VALUES) {
    const picojson::value v = core::Registry::toJsonValue(c.text);
    if (c.number) {
      ASSERT_TRUE(v.is<double>()) << c.text;
      EXPECT_EQ(v.get<double>(), c.value) << c.text;
    } else {
      ASSERT_TRUE(v.is<std::string>()) << c.text;
      EXPECT_EQ(v.get<std::string>(), c.text);
    }
  }
}

TEST_F(RegistryJson, LoadTreesWritesTextsAndNumbersAndSkipsOtherMembers) {
  store.loadTrees(R"([{"__key__":"r.","n":42,"t":"hi","f":1.9,"g":-2.7,"flag":true,"nil":null,"arr":[1],"obj":{}}])",
                  "temp.p.");
  EXPECT_EQ(store.getInt("temp.p.r.n", 0), 42);
  EXPECT_EQ(store.getString("temp.p.r.t", ""), "hi");
  EXPECT_EQ(store.getInt("temp.p.r.f", 0), 1);
  // Fractions are cut towards zero. Rounding down would give -3 here.
  EXPECT_EQ(store.getInt("temp.p.r.g", 0), -2);
  // The tree's own "__key__" is in the list too, since it names the prefix and must not be stored
  // as a setting.
  for (const char *skipped : {"temp.p.r.flag", "temp.p.r.nil", "temp.p.r.arr", "temp.p.r.obj", "temp.p.r.__key__"})
    EXPECT_FALSE(store.contains(skipped)) << skipped;
}

TEST_F(RegistryJson, PersistedWritesFollowTheStoresRules) {
  // Routing, queueing while a batch is open and watchers apply to tree writes.
  int told = 0;
  struct Listener {
    int *told;
    void changed(const int &, const int &) { ++*told; }
  } listener{&told};
  store.addTrigger("p.r.n", core::method2(&listener, &Listener::changed));
  store.beginBatch();
  store.loadTrees(R"([{"__key__":"r.","n":3}])", "p.");
  // Asks the back end itself, as the store would answer from its queue and hide that the write is
  // still waiting.
  EXPECT_FALSE(static_cast<core::MemoryRegistryPrivate *>(store.privatePtr())->contains(store.encodeName("p.r.n")));
  store.endBatch();
  EXPECT_EQ(store.getInt("p.r.n", 0), 3);
  store.fireTriggers();
  // One written key makes one call, although the write passed through the queue before it reached
  // the back end.
  EXPECT_EQ(told, 1);
}

// In the rows with a bad part and a good one, the good part writes 2, so a bad member that slipped
// through with 1 could not pass for it.
struct BadTrees {
  const char *name;
  const char *text;
  const char *message;
  // A key that the good part of the text writes, or null when nothing is written.
  const char *written;
};

void PrintTo(const BadTrees &c, std::ostream *out) { *out << c.name; }

const BadTrees BAD_TREES[] = {
    {"NotJson", "[{", "[Registry] Faled to parse json", nullptr},
    {"TextAfterTheArray", R"([{"__key__":"r.","a":1}] x)", "[Registry] Faled to parse json", nullptr},
    {"NumberBeyondDouble", R"([{"__key__":"r.","a":1e999}])", "[Registry] Faled to parse json", nullptr},
    {"ObjectRoot", R"({"__key__":"r.","a":1})", "[Registry] no array in data", nullptr},
    {"NoTreeKey", R"([{"a":1},{"__key__":"r.","a":2}])", "[Registry] invalid tree data", "temp.p.r.a"},
    {"ElementNotAnObject", R"([5,{"__key__":"r.","a":2}])", "[Registry] invalid tree data", "temp.p.r.a"},
    {"TreeKeyNotText", R"([{"__key__":7,"a":1},{"__key__":"r.","a":2}])", "[Registry] can't get prefix value",
     "temp.p.r.a"},
    {"NumberBeyondInt", R"([{"__key__":"r.","big":4294967296,"a":2}])", "[Registry] number out of range in tree data",
     "temp.p.r.a"},
    {"ControlByteInName", R"([{"__key__":"r.","a\n":1,"a":2}])", "[Registry] invalid key name in tree data",
     "temp.p.r.a"},
    {"ZeroByteInText", R"([{"__key__":"r.","z":"a\u0000b","a":2}])", "[Registry] invalid text value in tree data",
     "temp.p.r.a"},
};

class RegistryBadTrees : public RegistryJson, public ::testing::WithParamInterface<BadTrees> {};

TEST_P(RegistryBadTrees, LogTheirErrorAndWriteOnlyTheGoodPart) {
  test::LogCapture log;
  store.loadTrees(GetParam().text, "temp.p.");
  EXPECT_EQ(log.count(GetParam().message, core::LOG_ERROR), 1) << testing::PrintToString(log.lines());
  // Looks at the first record for the source suffix. at() throws if nothing was logged.
  EXPECT_NE(log.lines().at(0).find(" in '"), std::string::npos);
  if (GetParam().written) {
    EXPECT_EQ(store.getInt(GetParam().written, 0), 2);
    // Exactly one key under the prefix means that the bad member left no trace under some other
    // name.
    EXPECT_EQ(store.keysByPrefix("temp.p.")->size(), 1u);
  } else {
    EXPECT_TRUE(store.keysByPrefix("temp.p.")->empty());
    EXPECT_FALSE(store.contains("temp.p.r.a"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryBadTrees, ::testing::ValuesIn(BAD_TREES),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RegistryJson, DeepNestingIsRefusedAsUnparsable) {
  struct Row {
    const char *name;
    std::string text;
    bool refused;
  };
  // Wraps the value 1 in `levels` brackets and puts "b" after them, so b = 2 is written only if
  // the parser came through the whole nest. With the outer array and the tree object, 30 levels
  // make a depth of 32, which is accepted, and 31 make 33, which is refused.
  auto nested = [](const std::string &open, const std::string &close, int levels) {
    std::string text = R"([{"__key__":"r.","a":)";
    for (int i = 0; i < levels; ++i)
      text += open;
    text += "1";
    for (int i = 0; i < levels; ++i)
      text += close;
    return text + R"(,"b":2}])";
  };
  // The 60000-level object text has some 360,000 characters, far fewer than the size refused in
  // SizesAreBounded, so the parse error must come from the depth.
  const Row rows[] = {
      {"ObjectsFarBeyondTheStack", nested(R"({"a":)", "}", 60000), true},
      {"ArraysFarBeyondTheStack", nested("[", "]", 60000), true},
      {"ObjectsJustTooDeep", nested(R"({"a":)", "}", 31), true},
      // Brackets inside texts are not nesting.
      {"BracketsInTexts", R"([{"__key__":"r.","t":")" + std::string(100, '{') + R"(\"[","b":2}])", false},
      {"NestedMembersAtTheLimit", nested(R"({"a":)", "}", 30), false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    test::LogCapture log;
    // The rows share one store, so each gets its own prefix. Otherwise the "b" of an accepted row
    // could be found by a refused one.
    const std::string prefix = std::string("temp.") + row.name + ".";
    store.loadTrees(row.text, prefix.c_str());
    EXPECT_EQ(log.count("[Registry] Faled to parse json", core::LOG_ERROR), row.refused ? 1 : 0);
    EXPECT_EQ(store.getInt((prefix + "r.b").c_str(), 0), row.refused ? 0 : 2);
  }
}

TEST_F(RegistryJson, SizesAreBounded) {
  test::LogCapture log;
  // An empty array padded with blanks is valid JSON, so size alone can be the reason for the
  // refusal.
  store.loadTrees("[" + std::string(1 << 20, ' ') + "]", "temp.p.");
  EXPECT_TRUE(log.has("[Registry] tree data too large", core::LOG_ERROR));

  std::string many = R"([{"__key__":"r.")";
  for (int i = 0; i < 4100; ++i)
    many += ",\"k" + std::to_string(i) + "\":1";
  many += "}]";
  store.loadTrees(many, "temp.p.");
  // Of the 4100 members 4096 are stored. The four left over produce a single error, not one each.
  EXPECT_EQ(log.count("[Registry] too many values in tree data", core::LOG_ERROR), 1);
  EXPECT_EQ(store.keysByPrefix("temp.p.r.")->size(), 4096u);

  store.loadTrees(R"([{"__key__":"r.","long":")" + std::string(5000, 'v') + R"("}])", "temp.q.");
  EXPECT_FALSE(store.contains("temp.q.r.long"));
  // A name of 300 characters is dropped as the text of 5000 was. The empty listing below covers
  // both loads.
  store.loadTrees(R"([{"__key__":"r.",")" + std::string(300, 'k') + R"(":1}])", "temp.q.");
  EXPECT_TRUE(store.keysByPrefix("temp.q.")->empty());
}

} // namespace
