// The advertisement command through a level script's stack, without and with a test provider.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ad/ad_manager.h"
#include "core/enum_string.h"
#include "settings/memory_registry_p.h"
#include "services/platform_components.h"
#include "settings/registry.h"
#include "script/script.h"
#include "support/settings_support.h"

namespace {

using script::StackObject;

// Notes every call; `start` leaves the in-use flag as the test set it.
class TestAdProvider : public ad::AdProvider {
public:
  // Holds a reference to the test's list, so several providers can note their calls in one common
  // order. The list must outlive the last command run on the provider.
  TestAdProvider(std::vector<std::string> &calls, bool use) : calls(calls), use(use) {}
  // The manager looks at inUse after start-up and drops a provider that left it false, which is
  // why the test chooses the value here.
  void start() override {
    calls.push_back("start");
    inUse = use;
  }
  void show(const STRING &id) override { calls.push_back("show " + std::string(id.c_str())); }
  bool isShown(const STRING &id) override { return id == STRING("shown"); }
  void hide(const STRING &id) override { calls.push_back("hide " + std::string(id.c_str())); }
  bool showOffers() override { return true; }
  bool isContentAvailable(const STRING &) override { return true; }
  void cache(const STRING &id) override { calls.push_back("cache " + std::string(id.c_str())); }
  bool hasTestSuite() override { return true; }
  void showTestSuite() override { calls.push_back("suite"); }
  std::vector<std::string> &calls;
  bool use;
};

class AdCommands : public ::testing::Test {
protected:
  AdCommands() { test_support::useTestKeyMaterial(); }
  // Runs the command with three arguments; the value it pushed, if any.
  std::optional<int> run(const char *command, const StackObject &a = StackObject(STRING("")),
                         const StackObject &b = StackObject(STRING("")),
                         const StackObject &c = StackObject(STRING(""))) {
    // A marker below the arguments. A command that takes one value too many would eat it, and one
    // that takes too few would leave something above it.
    script.pushInt(99);
    script.push(StackObject(STRING(command)));
    script.push(a);
    script.push(b);
    script.push(c);
    ads.handleScriptCommand(script);
    std::optional<int> result;
    // Two entries mean the marker plus a result: 99, 0 gives the result 0 and leaves 99. With the
    // marker alone the size is 1 and the result stays empty.
    if (script.operandStack().size() == 2)
      result = script.popInt();
    EXPECT_EQ(script.operandStack().size(), 1) << command << ": all four arguments are taken";
    EXPECT_EQ(script.popInt(), 99);
    return result;
  }
  static StackObject t(const char *text) { return StackObject(STRING(text)); }

  test_support::GameThreadScope gameThread;
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  core::NetworkObserver observer;
  SCRIPT script;
  test_support::LogCollector log;
  // Declared after the registry, the observer, the script and the log, so it is built once they
  // exist and destroyed before them.
  ad::AdManager ads;
  struct NoDelegate : core::EngineDelegate {
    STRING programName() const override { return "Korvane"; }
  } delegate;
};

// Runs each command with the argument 'x' against a manager that has no providers. An empty result
// in the table means that nothing is pushed, and a null error means that no error is logged. Show
// and Hide push 1 even here, so their result does not tell whether an advertisement was found.
TEST_F(AdCommands, WithoutProvidersEveryCommandTakesItsNotFoundPath) {
  ASSERT_TRUE(ads.initialize(delegate));
  // ShowOffers returns early and silently without a network, so the status has to be a connected
  // one for its error to appear.
  observer.setStatus(4);
  struct Case {
    const char *command;
    std::optional<int> result;
    const char *error;
  } cases[] = {
      {"SetupProvider", 0, "[AD:setup] Can't find provider 'x'."},
      {"RegisterAdvertisement", 0, "[AD:registerAd] Can't find provider ''."},
      {"IsContentAvailable", 0, "[AD:available] Can't find provider for Ad 'x'."},
      {"Show", 1, "[AD:show] Can't find provider for Ad 'x'."},
      {"Hide", 1, "[AD:hide] Can't find provider for Ad 'x'."},
      {"IsShown", 0, "[AD:isShown] Can't find provider for Ad 'x'."},
      {"ShowOffers", 0, "[AD] Can't find provider 'x'."},
      {"Cache", 0, "[AD:cache] Can't find provider for Ad 'x'."},
      {"IsRegistred", 0, nullptr},
      {"HasTestSuite", 0, "[AD] Can't find provider 'x'."},
      {"ShowTestSuite", std::nullopt, "[AD] Can't find provider 'x'."},
      {"NoSuchCommand", std::nullopt, nullptr},
  };
  // The log is cleared for each case, so the count of 0 or 1 belongs to this command alone.
  // RegisterAdvertisement complains about '' and not 'x' because it looks up its second argument,
  // which run leaves empty.
  for (const Case &c : cases) {
    log.clear();
    EXPECT_EQ(run(c.command, t("x")), c.result) << c.command;
    EXPECT_EQ(log.count("", core::LOG_ERROR), c.error ? 1 : 0) << c.command << "\n" << log.text();
    if (c.error) {
      EXPECT_TRUE(log.has(c.error, core::LOG_ERROR)) << c.command << "\n" << log.text();
      EXPECT_NE(log.find(c.error).find("sources/ad/ad_manager"), std::string::npos) << log.find(c.error);
    }
  }
  // The unknown command is the last case and nothing clears the log after it, so its warning is
  // still there to be found.
  EXPECT_TRUE(log.has("Unknown Ad command: NoSuchCommand", core::LOG_WARNING));
  // Neither initialize nor the commands may create the start-up key themselves.
  EXPECT_TRUE(registry.keysByPrefix("temp.game.startup")->empty());
}

TEST_F(AdCommands, NamesMatchInAnyCaseButOnlyByTheirText) {
  ads.addProvider("net", std::make_unique<ad::AdProvider>());
  EXPECT_EQ(run("RegisterAdvertisement", t("banner"), t("net"), t("top")), 1);
  for (const char *name : {"IsRegistred", "isregistred", "ISREGISTRED"})
    EXPECT_EQ(run(name, t("banner")), 1) << name;
  for (const char *name : {"Show", "show", "SHOW"})
    EXPECT_EQ(run(name, t("banner")), 1) << name;
  // "fgmgl.:" has the hash of "show": a name is matched by its text too.
  EXPECT_EQ(upal::nameHash("fgmgl.:"), upal::nameHash("show"));
  // The Show calls above have logged their own attempts. Without the clear, the last check would
  // find those records.
  log.clear();
  EXPECT_EQ(run("fgmgl.:", t("banner")), std::nullopt);
  EXPECT_TRUE(log.has("Unknown Ad command: fgmgl.:", core::LOG_WARNING));
  EXPECT_FALSE(log.has("[Ad] Try to show"));
}

// The id goes in as the integer 7 and is found again as the text "7", so scripts may use either
// form for one advertisement.
TEST_F(AdCommands, NumbersBecomeTheirDecimalText) {
  ads.addProvider("net", std::make_unique<ad::AdProvider>());
  EXPECT_EQ(run("RegisterAdvertisement", StackObject(7), t("net"), t("")), 1);
  EXPECT_EQ(run("IsRegistred", t("7")), 1);
}

TEST_F(AdCommands, ProvidersServeRegisteredIdsAndUnusedOnesGoAtStartUp) {
  std::vector<std::string> calls;
  auto used = std::make_unique<TestAdProvider>(calls, true);
  // The manager takes ownership below. The plain pointer stays valid because this provider reports
  // itself in use and so survives start-up.
  TestAdProvider *provider = used.get();
  ads.addProvider("used", std::move(used));
  ads.addProvider("idle", std::make_unique<TestAdProvider>(calls, false));
  ASSERT_TRUE(ads.initialize(delegate));

  EXPECT_EQ(run("SetupProvider", t("used"), t("app=1")), 1);
  ASSERT_TRUE(provider->setupData);
  EXPECT_STREQ(provider->setupData->c_str(), "app=1");
  EXPECT_EQ(run("RegisterAdvertisement", t("banner"), t("used"), t("top")), 1);
  // Ids are unique over all providers: 'banner' already belongs to 'used', so 'idle' cannot
  // register it too.
  EXPECT_EQ(run("RegisterAdvertisement", t("banner"), t("idle"), t("other")), 0);
  EXPECT_TRUE(log.has("[AD] Ingored duplicate Advertisement id: 'banner'", core::LOG_ERROR));
  EXPECT_STREQ(provider->advertisements[STRING("banner")].c_str(), "top") << "the first registration stays";
  // Gives 'idle' an advertisement of its own, to show at the end that it disappears together with
  // its provider.
  EXPECT_EQ(run("RegisterAdvertisement", t("video"), t("idle"), t("")), 1);

  EXPECT_EQ(run("IsContentAvailable", t("banner")), 1);
  EXPECT_EQ(run("Show", t("banner")), 1);
  EXPECT_EQ(run("Hide", t("banner")), 1);
  // Cache pushes 0 although the provider does get the call, as the list below shows.
  EXPECT_EQ(run("Cache", t("banner")), 0);
  EXPECT_EQ(run("HasTestSuite", t("used")), 1);
  EXPECT_EQ(run("ShowTestSuite", t("used")), std::nullopt);
  // The provider notes nothing for IsContentAvailable and HasTestSuite, so those two commands are
  // missing from the list.
  EXPECT_EQ(calls, (std::vector<std::string>{"show banner", "hide banner", "cache banner", "suite"}));
  EXPECT_TRUE(log.has("[Ad] Try to show 'banner'", core::LOG_DEBUG));

  observer.setStatus(1);
  log.clear();
  EXPECT_EQ(run("ShowOffers", t("used")), 0);
  EXPECT_TRUE(log.lines().empty()) << "no network: no log";
  observer.setStatus(4);
  EXPECT_EQ(run("ShowOffers", t("used")), 1);

  calls.clear();
  // Setting the key only stores the value; fireTriggers makes the manager react. It starts both
  // providers first and then removes the one that is still not in use.
  registry.setInt("temp.game.startup", 2);
  registry.fireTriggers();
  EXPECT_EQ(calls, (std::vector<std::string>{"start", "start"}));
  EXPECT_TRUE(log.has("[AD] Remove unused provider 'idle'.", core::LOG_ERROR));
  EXPECT_EQ(ads.findProvider("idle"), nullptr);
  EXPECT_EQ(run("IsRegistred", t("video")), 0) << "its provider is gone";
  EXPECT_EQ(run("IsRegistred", t("banner")), 1);
}

} // namespace
