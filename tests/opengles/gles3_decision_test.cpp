// The OpenGL ES 3 decision (forced, per-hardware, blacklisted, persisted) and the screen scale factor.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "core/kv_store.h"
#include "core/profile.h"
#include "gl_test.h"
#include "opengles/gles3_decision.h"

namespace {

// Seeds an in-memory key-value store, runs the GLES3 decision or the screen scale calculation on
// it, and checks both the returned value and the keys written back. The decision reads settings, a
// hardware name and a comma-separated blacklist, and may store a flag that settles later calls.
// The scale calculation takes its width limits from an optional profile file and publishes them in
// the store. Each test starts with its own store, so nothing persisted passes from one case to the
// next.
struct FakeStore : core::IKVStore {
  std::map<std::string, std::string> strings;
  std::map<std::string, int> ints;
  STRING getString(const STRING &key, const STRING &defaultValue) override {
    // Looks up with find, not operator[], so reading never creates a key and the tests can tell an
    // absent key from one that was written.
    auto it = strings.find(key.c_str());
    return it == strings.end() ? defaultValue : STRING(it->second.c_str());
  }
  void setString(const STRING &key, const STRING &value) override { strings[key.c_str()] = value.c_str(); }
  int getInt(const STRING &key, int defaultValue) override {
    auto it = ints.find(key.c_str());
    return it == ints.end() ? defaultValue : it->second;
  }
  void setInt(const STRING &key, int value) override { ints[key.c_str()] = value; }
  // Strings and integers are kept in separate maps, so a key is removed from both.
  void remove(const STRING &key) override {
    strings.erase(key.c_str());
    ints.erase(key.c_str());
  }
  // Returns a null pointer and not an empty list, so it does not suit code that walks the result.
  std::shared_ptr<std::list<std::pair<STRING, int>>> keysByPrefix(const STRING &) override { return {}; }
};

struct DecisionCase {
  const char *name;
  std::map<std::string, std::string> strings;
  std::map<std::string, int> ints;
  const char *blacklist;
  bool disabled;
  int persistedFlag; // "in.gles3.hadrdware.blacklist" afterwards, -1 when absent
  const char *logLine;
};

class Gles3Decision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(Gles3Decision, DecidesAndPersists) {
  const DecisionCase &c = GetParam();
  FakeStore store;
  store.strings = c.strings;
  store.ints = c.ints;
  gltest::LogCapture log;
  EXPECT_EQ(isGles3Disabled(store, c.blacklist), c.disabled);
  const auto flag = store.ints.find("in.gles3.hadrdware.blacklist");
  // -1 stands for a flag that was never written, which differs from one stored as 0.
  EXPECT_EQ(flag == store.ints.end() ? -1 : flag->second, c.persistedFlag);
  // A null logLine leaves the log unchecked; it does not claim that nothing was logged.
  if (c.logLine) {
    EXPECT_EQ(log.count(c.logLine), 1) << c.logLine;
  }
}

const std::map<std::string, std::string> hashed = {{"temp.cpuinfo.hardware_hash", "ab12"}};
const std::map<std::string, std::string> model = {{"temp.cpuinfo.hardware", "Vendor Model X2 Rev B"}};

// With a hardware hash stored, the force key carries it as a suffix, here ".ab12", and the plain
// key is ignored. For the blacklist the hardware name is lower-cased but the parts are not:
// "vendor model x2 rev b" contains "model x2", while "Model X2" can never be found. Empty parts,
// as between two commas, must be skipped, because an empty text is found in any name and would
// disable GLES3 everywhere.
INSTANTIATE_TEST_SUITE_P(
    Cases, Gles3Decision,
    ::testing::Values(DecisionCase{"NothingSet", {}, {}, "", false, -1, nullptr},
                      DecisionCase{"Forced", {}, {{"force.gles2.render", 1}}, "", true, -1, nullptr},
                      DecisionCase{"HashedKeyForces",
                                   hashed,
                                   {{"force.gles2.render.ab12", 1}},
                                   "",
                                   true,
                                   -1,
                                   "Use hardware oriented force GLES3 disabler"},
                      DecisionCase{
                          "PlainKeyIgnoredWithHash", hashed, {{"force.gles2.render", 1}}, "", false, -1, nullptr},
                      DecisionCase{"PersistedFlag", {}, {{"in.gles3.hadrdware.blacklist", 1}}, "", true, 1, nullptr},
                      DecisionCase{"BlacklistMatchLowerCased",
                                   model,
                                   {},
                                   "gpu-400,model x2",
                                   true,
                                   1,
                                   "Disable GLES3 by blacklist value: 'model x2', (Vendor Model X2 Rev B)"},
                      DecisionCase{"UpperCasePartNeverMatches", model, {}, "Model X2", false, -1, nullptr},
                      DecisionCase{"EmptyPartsMatchNothing", model, {}, "gpu-400,,other", false, -1, nullptr},
                      DecisionCase{"LeadingCommaMatchesNothing", model, {}, ",gpu-400", false, -1, nullptr},
                      DecisionCase{"EmptyBlacklist", model, {}, "", false, -1, nullptr},
                      DecisionCase{"NoHardwareName", {}, {}, "model x2", false, -1, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Gles3Decision, PersistedFlagClearsTheSupportFlag) {
  FakeStore store;
  store.ints["in.gles3.hadrdware.blacklist"] = 1;
  EXPECT_TRUE(isGles3Disabled(store, ""));
  // at() throws when the key is missing, so the test also fails if the support flag was never
  // written.
  EXPECT_EQ(store.ints.at("temp.hardware.support.gles3.render"), 0);
}

TEST(Gles3Decision, MatchPersistsForLaterStarts) {
  FakeStore store;
  store.strings["temp.cpuinfo.hardware"] = "Vendor Model X2 Rev B";
  EXPECT_TRUE(isGles3Disabled(store, "model x2"));
  // Removes the hardware name, and the next call passes an empty blacklist, so the flag stored by
  // the first call is the one thing left that can disable GLES3.
  store.strings.clear();
  EXPECT_TRUE(isGles3Disabled(store, "")) << "the flag holds whatever the blacklist then says";
}

struct ScaleCase {
  const char *name;
  const char *config; // null: no configuration file
  unsigned width;
  int variant;
  float factor;
  int maxWidth;
  int minWidth;
};

class ScaleFactor : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleFactor, ForTheDisplayWidth) {
  const ScaleCase &c = GetParam();
  Profile profile;
  if (c.config) {
    // The process id keeps test programs running side by side from sharing the file.
    const std::string path = ::testing::TempDir() + "korvane_" + std::to_string(getpid()) + "_scale_factor.cfg";
    // The stream is a temporary, closed and flushed at the end of this statement, so load() finds
    // the whole text.
    std::ofstream(path) << c.config;
    ASSERT_TRUE(profile.load(path.c_str()));
    std::remove(path.c_str());
  }
  FakeStore store;
  EXPECT_FLOAT_EQ(calculateScreenScaleFactor(c.width, c.variant, c.config ? &profile : nullptr, store), c.factor);
  // The last calculated factor is kept outside the store, so this must be read before another
  // calculation replaces it.
  EXPECT_FLOAT_EQ(screenScaleFactor(), c.factor);
  EXPECT_EQ(store.ints.at("temp.scale.max.width"), c.maxWidth);
  EXPECT_EQ(store.ints.at("temp.scale.min.width"), c.minWidth);
}

// Variant 0 reads MaxWidth and the others add their number to the key. MaxWidth2 appears twice to
// show that the "win." entry, 2000, wins over the plain 800. There is no MaxWidth3, so variant 3
// falls back to 1280.
const char *const widths = "[graph]\nMinWidth=640\nMaxWidth=960\nMaxWidth1=1600\nwin.MaxWidth2=2000\nMaxWidth2=800\n";

// The factor is the maximum width divided by the display width, and 1 when the display is no
// wider: 1280/1920 is 0.6667, 1600/1920 is 0.8333, and 960 against 1280 stays at 1. Without a file
// the limits are 1280 and 720. No row has a display narrower than its minimum, so the minimum is
// checked just as a stored value.
INSTANTIATE_TEST_SUITE_P(Widths, ScaleFactor,
                         ::testing::Values(ScaleCase{"Equal1280", nullptr, 1280, 0, 1.0f, 1280, 720},
                                           ScaleCase{"Wide2560", nullptr, 2560, 0, 0.5f, 1280, 720},
                                           ScaleCase{"Wide1920", nullptr, 1920, 0, 0.6666667f, 1280, 720},
                                           ScaleCase{"Narrow960", nullptr, 960, 0, 1.0f, 1280, 720},
                                           ScaleCase{"Variant0FromFile", widths, 1920, 0, 0.5f, 960, 640},
                                           ScaleCase{"Variant1FromFile", widths, 1920, 1, 0.8333333f, 1600, 640},
                                           ScaleCase{"Variant2WinOverride", widths, 4000, 2, 0.5f, 2000, 640},
                                           ScaleCase{"Variant3Uses1280", widths, 2560, 3, 0.5f, 1280, 640}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
