// The application's component set and lifecycle: order, failures, activation, exit, tear-down.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "ad/ad_manager.h"
#include "analytics/analytics.h"
#include "world/sprite/auto_aim.h"
#include "app/application.h"
#include "core/configuration.h"
#include "core/locale.h"
#include "core/stderr_log.h"
#include "services/platform_components.h"
#include "script/pointer_storage.h"
#include "settings/registry.h"
#include "core/time_service/time_service.h"
#include "core/timer_service.h"
#include "core/web_actors/web_actors.h"
#include "core/web_client/client.h"
#include "equipment/storage.h"
#include "iap/purchases.h"
#include "input/input_handler.h"
#include "world/map/map.h"
#include "multiplayer/session.h"
#include "rpg/processor.h"
#include "score_system/score_system.h"
#include "script/promises.h"
#include "social/social_engine.h"
#include "sound/engine.h"
#include "text_engine/text_engine.h"
#include "web_backend/backend_client.h"
#include "support/config_home.h"
#include "support/log_capture.h"
#include "support/settings_support.h"
#include "soundwriter/sound_writer.h"
#include "winapi/dsound.h"
#include "winapi/winreg.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Lines = test::LogCapture;

// A component with scripted answers that records what happens to it.
struct Probe : core::AbstractComponent {
  // The probes of a test write to one shared list, which shows the order across components. They
  // don't own it, so it must live as long as calls can still reach them.
  std::vector<std::string> *journal;
  std::string name;
  bool ok = true;
  bool required = true;
  // Makes tear-down slow on purpose, so that the run-time warning can be tested.
  int delayMs = 0;
  std::string why; // logged as an error when it fails
  Probe(std::vector<std::string> *j, std::string n) : journal(j), name(std::move(n)) {}
  bool initialize(const core::EngineDelegate &) override {
    journal->push_back(name + ".initialize");
    if (!ok && !why.empty())
      KLOG_ERROR << why;
    return ok;
  }
  void deinitialize() override {
    journal->push_back(name + ".deinitialize");
    if (delayMs)
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  }
  void activate() override { journal->push_back(name + ".activate"); }
  void deactivate() override { journal->push_back(name + ".deactivate"); }
  bool isRequired() const override { return required; }
};

struct TestDelegate : core::EngineDelegate {
  // Handed to the application as its platform components, so a test has to fill it before
  // createComponents().
  std::list<std::shared_ptr<core::AbstractComponent>> extra;
  STRING programName() const override { return STRING("Korvane"); }
  std::list<std::shared_ptr<core::AbstractComponent>> platformComponents() const override { return extra; }
};

struct TestApplication : core::Application {
  using core::Application::Application;
  // The application gets this handler in place of a platform one, so input can be switched on
  // without a window.
  input::InputHandler handler;
  void openUrl(const STRING &) override {}
  input::InputHandler *inputHandler() override { return &handler; }
  std::list<std::shared_ptr<core::AbstractComponent>> &list() { return components_; }
};

class ApplicationTest : public ::testing::Test {
protected:
  void SetUp() override {
    test_support::useTestKeyMaterial();
    // An earlier test may have left the settings database open. It is closed before the folders
    // change, so that this test doesn't go on with old settings.
    winapi::registryClose();
    dir_ = std::make_unique<test::TempDir>(true);
    configHome_ = std::make_unique<test::ConfigHome>();
    setenv("XDG_DATA_HOME", (*dir_ / "data").c_str(), 1);
    // The network values cover the cases of NetworkTestSwitchesBecomeSettings: a switch that is
    // on, a zero, a negative number, and a key given both plain and with the win. prefix.
    write("game.cfg", "[common]\nLogName=test\n[network]\ndropOutPackets=true\n"
                      "dropUnreliablePacketsChance=0\ndelayUnreliablePacketsCount=-5\n"
                      "delayUnreliablePacketsTime=7\nwin.delayUnreliablePacketsTime=9\n");
    write("strings.ini", "[menu]\nTitle=Korvane\n");
    delegate_ = std::make_shared<TestDelegate>();
  }
  void TearDown() override {
    // The settings database stays open for the process: close it before its folder goes.
    winapi::registryClose();
    configHome_.reset();
    // The variable belongs to the process, so it must not keep pointing at a folder that is about
    // to be deleted.
    unsetenv("XDG_DATA_HOME");
    dir_.reset();
  }
  void write(const std::string &name, const std::string &text) { dir_->write(name, text); }

  std::unique_ptr<test::TempDir> dir_;
  std::unique_ptr<test::ConfigHome> configHome_;
  std::shared_ptr<TestDelegate> delegate_;
};

template <class T>
bool is(const std::shared_ptr<core::AbstractComponent> &c) {
  // The cast works on the raw pointer. A shared pointer cast would make a second owner for as long
  // as its result lived.
  return dynamic_cast<T *>(c.get()) != nullptr;
}

TEST_F(ApplicationTest, CreatesTheComponentsInOrder) {
  TestApplication app(delegate_);
  app.createComponents();
  const auto &list = app.components();
  // This has to be an assertion that ends the test: the loop below indexes order[] by list
  // position and would read past its end if the list were longer.
  ASSERT_EQ(list.size(), 24u);
  using Check = bool (*)(const std::shared_ptr<core::AbstractComponent> &);
  const Check order[] = {is<core::Configuration>,
                         is<core::Registry>,
                         is<core::Locale>,
                         is<core::PointerStorage>,
                         is<equipment::Storage>,
                         is<core::TimerService>,
                         is<sound::Engine>,
                         is<core::NetworkObserver>,
                         is<ScoreSystem>,
                         is<core::TimeService>,
                         is<iap::Purchases>,
                         is<core::Alert>,
                         is<analytics::Analytics>,
                         is<ad::AdManager>,
                         is<core::web::Client>,
                         is<script::Promises>,
                         is<core::web_actors::WebActors>,
                         is<core::WebFrame>,
                         is<web_backend::BackendClient>,
                         is<rpg::Processor>,
                         is<social::SocialEngine>,
                         is<AutoAim>,
                         is<multiplayer::Session>,
                         is<text_engine::TextEngine>};
  int i = 0;
  // The reference matters, since a copy of the shared pointer would raise use_count() to 2.
  for (const auto &component : list) {
    // typeid on the dereferenced object names its real class rather than the base, so a failure
    // says which component is in the wrong place.
    const auto &held = *component;
    EXPECT_TRUE(order[i](component)) << "position " << i << " holds " << typeid(held).name();
    EXPECT_EQ(component.use_count(), 1) << "the list is the only owner";
    ++i;
  }
  EXPECT_EQ(core::web::Client::curlInitCount(), 1);
  // A component that isn't required may fail without stopping the start, so the game can run
  // without sound.
  EXPECT_FALSE(sound::Engine::instance().isRequired());
}

TEST_F(ApplicationTest, NetworkTestSwitchesBecomeSettings) {
  TestApplication app(delegate_);
  app.createComponents();
  core::Registry &store = core::Registry::instance();
  // The switch is stored under another name than the one in game.cfg. The settings are already
  // there after createComponents(); initialize() is not called here.
  EXPECT_EQ(store.getInt("temp.network.noOutTraffic", 0), 1);
  // Only contains() can tell a missing setting from a stored 0, as getInt() would return its
  // default of 0 for both.
  EXPECT_FALSE(store.contains("temp.network.dropUnreliablePacketsChance")) << "0 writes nothing";
  EXPECT_FALSE(store.contains("temp.network.delayUnreliablePacketsCount")) << "negative writes nothing";
  EXPECT_EQ(store.getInt("temp.network.delayUnreliablePacketsTime", 0), 9) << "the win. key wins";
}

TEST_F(ApplicationTest, RequiredFailureStopsStartUp) {
  std::vector<std::string> journal;
  auto failing = std::make_shared<Probe>(&journal, "a");
  failing->ok = false;
  // The failing probe stands before b, so b's empty record proves that the start stopped at the
  // failure.
  delegate_->extra = {failing, std::make_shared<Probe>(&journal, "b")};
  Lines log;
  TestApplication app(delegate_);
  app.createComponents();
  EXPECT_FALSE(app.initialize());
  EXPECT_EQ(journal, (std::vector<std::string>{"a.initialize"})) << "later components stay uninitialised";
  // The map and the strings come after the components in the start, so neither exists when a
  // required component fails.
  EXPECT_EQ(app.mapPtr(), nullptr);
  EXPECT_FALSE(app.strings().isLoaded());
  EXPECT_TRUE(log.has("Can't initialize component."));
  app.deinitialize();
  // The 24 built-in components and the two probes are all still listed, because deinitialize()
  // does not empty the list when the map was never created.
  EXPECT_EQ(app.components().size(), 26u) << "nothing released without a map";
}

TEST_F(ApplicationTest, OptionalFailureIsLoggedAndStartGoesOn) {
  std::vector<std::string> journal;
  auto optional = std::make_shared<Probe>(&journal, "optional");
  optional->ok = false;
  // This is the only setting that separates this probe from the failing one in
  // RequiredFailureStopsStartUp, and it turns a stopped start into a logged error.
  optional->required = false;
  delegate_->extra = {optional, std::make_shared<Probe>(&journal, "b")};
  Lines log;
  TestApplication app(delegate_);
  app.createComponents();
  ASSERT_TRUE(app.initialize());
  EXPECT_EQ(journal, (std::vector<std::string>{"optional.initialize", "b.initialize"}));
  EXPECT_EQ(log.count("Can't initialize component."), 1);
  ASSERT_NE(app.mapPtr(), nullptr);
  // SetUp() writes only Title into strings.ini, so the language and country codes must come from
  // the start itself. The default "?" would show if they had not been set.
  EXPECT_EQ(app.strings().getString("menu", "LanguageCode", "?"), "ru");
  EXPECT_EQ(app.strings().getString("menu", "CountryCode", "?"), "RU");
  EXPECT_EQ(app.strings().getString("menu", "Title", ""), "Korvane");
}

// On the terminal the reason a component gave for failing stands alone; one that fails without a
// word gets the generic line there. The log file has the generic line either way.
TEST_F(ApplicationTest, TheTerminalShowsAFailedComponentsReasonOnce) {
  // In this style the child process runs the test binary again up to the death statement, instead
  // of continuing from a fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The patterns are anchored at both ends and so describe the whole of stderr: one extra line,
  // such as the generic message after a given reason, fails the case. The line "logged 1" carries
  // the count from the log out of the child.
  const struct {
    const char *why;
    const char *terminal;
  } cases[] = {{"Disk on fire", "^Disk on fire in [^\n]*\nlogged 1\n$"},
               {"", "^Can't initialize component\\. in [^\n]*\nlogged 1\n$"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> journal;
    auto failing = std::make_shared<Probe>(&journal, "a");
    failing->ok = false;
    failing->why = c.why;
    delegate_->extra = {failing};
    // The block runs in a child process, so its only results are stderr and the exit code, where 0
    // means that the start was refused as expected. _Exit() skips destructors and exit handlers,
    // so nothing can be added to stderr after the count.
    EXPECT_EXIT(
        {
          Lines log;
          core::logErrorsToStandardError();
          TestApplication app(delegate_);
          app.createComponents();
          const bool started = app.initialize();
          std::fprintf(stderr, "logged %d\n", log.count("Can't initialize component.", core::LOG_ERROR));
          std::fflush(stderr);
          std::_Exit(started ? 2 : 0);
        },
        ::testing::ExitedWithCode(0), c.terminal);
  }
}

TEST_F(ApplicationTest, MissingStringsFile) {
  // SetUp() wrote the file, so it is removed before the start. All components are the normal ones
  // here, which leaves the strings as the only reason to fail.
  fs::remove(*dir_ / "strings.ini");
  Lines log;
  TestApplication app(delegate_);
  app.createComponents();
  EXPECT_FALSE(app.initialize());
  EXPECT_TRUE(log.has("Can't load strings file!!!"));
  // The strings are loaded before the map is created, so a failure there leaves no map behind.
  EXPECT_EQ(app.mapPtr(), nullptr);
}

TEST_F(ApplicationTest, ActivationAndReverseDeinitialisation) {
  std::vector<std::string> journal;
  auto slow = std::make_shared<Probe>(&journal, "a");
  // The warning is due above 90 ms. With 120 ms for this probe and no delay for b, exactly one
  // component is slow enough.
  slow->delayMs = 120;
  delegate_->extra = {slow, std::make_shared<Probe>(&journal, "b")};
  Lines log;
  TestApplication app(delegate_);
  app.createComponents();
  ASSERT_TRUE(app.initialize());
  // Drops the initialize entries, so that the comparisons below see only what follows.
  journal.clear();

  // With resourcesLoaded still false the call is logged and changes the map's flag, but doesn't
  // reach the components.
  app.onActivate(false);
  EXPECT_TRUE(journal.empty()) << "resources not loaded: only the flag";
  EXPECT_FALSE(app.map().active);
  EXPECT_TRUE(log.has("Application::onActivate false"));

  // No resources are loaded in the test, so the flag is set by hand. From here on the activation
  // calls reach the probes.
  app.map().resourcesLoaded = true;
  app.onActivate(true);
  EXPECT_TRUE(app.map().active);
  EXPECT_TRUE(log.has("InputHandler::setEnabled(true)"));
  // Activation and deactivation both follow the list order. Only the tear-down below runs
  // backwards, so a component can still rely on those created before it.
  EXPECT_EQ(journal, (std::vector<std::string>{"a.activate", "b.activate"}));
  journal.clear();
  app.onActivate(false);
  EXPECT_TRUE(app.renderer().paused);
  EXPECT_EQ(journal, (std::vector<std::string>{"a.deactivate", "b.deactivate"}));
  journal.clear();

  app.deinitialize();
  EXPECT_EQ(journal, (std::vector<std::string>{"b.deinitialize", "a.deinitialize"}));
  EXPECT_EQ(app.mapPtr(), nullptr);
  // Here the list is emptied, unlike after a failed start, because the map existed.
  EXPECT_TRUE(app.components().empty());
  EXPECT_TRUE(log.has("Application::deinitialize() - Destroy components"));
  EXPECT_TRUE(log.has("Application::deinitialize() end"));
  EXPECT_EQ(log.count("Application::deinitialize, run time "), 1) << "one warning over 90 ms";
}

TEST_F(ApplicationTest, GameStartupWatcherAnnouncesOnceFromZero) {
  Lines log;
  TestApplication app(delegate_);
  app.createComponents();
  ASSERT_TRUE(app.initialize());
  core::Registry &store = core::Registry::instance();
  // Each change gets its own fireTriggers() call, so that 0 to 1 and 1 to 2 are seen as two
  // separate changes.
  store.setInt("temp.game.startup", 1);
  store.fireTriggers();
  EXPECT_EQ(log.count("Announce GameStartup"), 1);
  store.setInt("temp.game.startup", 2);
  store.fireTriggers();
  EXPECT_EQ(log.count("Announce GameStartup"), 1) << "1 to 2 does nothing";
  EXPECT_TRUE(store.contains("temp.application.version.code"));
}

TEST_F(ApplicationTest, ExitAnnouncesQuitAndShutsTheScoreSystemDown) {
  Lines log;
  TestApplication app(delegate_);
  app.createComponents();
  ASSERT_TRUE(app.initialize());
  app.exit();
  EXPECT_TRUE(log.has("Announce Quit"));
  // exit() shuts the service down but leaves the component in place, so its instance can still be
  // asked. Release is left to deinitialize().
  EXPECT_TRUE(ScoreSystem::instance().backend().isShutDown());
  EXPECT_TRUE(app.renderer().paused);
}

// An application with a window, so that the sound device opens on Start (mixed by hand).
struct WindowedApplication : TestApplication {
  using TestApplication::TestApplication;
  // The address of a static variable serves as a handle that is not null. It only marks that a
  // window exists and must not be used as a real one.
  HWND__ *nativeWindow() const override {
    static char token;
    return reinterpret_cast<HWND__ *>(&token);
  }
};

TEST_F(ApplicationTest, ExitStopsTheSoundAndDeinitializeReleasesIt) {
  Lines log;
  // Mixing by hand is switched on before the sound device opens. The switch is not part of the
  // application, so the test turns it off again at the end.
  winapi::dsound::setManualMixing(true);
  // The music file has to exist before streamPlay() asks for it by name.
  reswriter::saveFile((dir_->path() / "music.ogg").string(), soundwriter::music(soundwriter::Music::Short));
  WindowedApplication app(delegate_);
  app.createComponents();
  ASSERT_TRUE(app.initialize());
  app.announce(core::Start);
  sound::Engine &sound = sound::Engine::instance();
  // The streams below need an open device, so the test ends here if Start did not open one.
  ASSERT_TRUE(sound.backend().isReady());
  // Channel -1 is the one exit() stops. Channel 3 stands for the others, to show that exit()
  // leaves them playing until the engine is released.
  for (int channel : {-1, 3})
    sound.backend().streamPlay(channel, "music.ogg", false, true);
  app.exit();
  EXPECT_FALSE(sound.backend().stream(-1)->playing) << "exit stops channel -1";
  EXPECT_TRUE(sound.backend().stream(3)->playing) << "other channels end with the engine's release";
  app.deinitialize();
  EXPECT_TRUE(log.has("SoundEngine: deinitialize"));
  // The count is read after deinitialize(), because channel 3 still plays after exit() and holds
  // its buffer until then.
  EXPECT_EQ(winapi::dsound::counters().liveBuffers, 0) << "streams, copies and effects are released";
  EXPECT_FALSE(log.has("Can't release DirectSound"));
  winapi::dsound::setManualMixing(false);
}

TEST_F(ApplicationTest, StopReachesLiveListenersOnly) {
  Lines log;
  {
    TestApplication app(delegate_);
    app.createComponents();
    ASSERT_TRUE(app.initialize());
    app.announce(core::Stop);
    // The listeners are destroyed here while the application object itself lives on, which is the
    // state the next two announcements are meant to test.
    app.deinitialize();
    // Every component is gone: announcing again must touch no destroyed listener (ASan checks).
    app.announce(core::Stop);
    app.announce(core::Start);
  }
  // One line comes from the announcement before the tear-down and one from after it: announce()
  // writes its line even with no listener left.
  EXPECT_EQ(log.count("Announce Stop"), 2);
}

TEST_F(ApplicationTest, SmallPlatformComponents) {
  Lines log;
  TestApplication app(delegate_);
  // Creating the components is enough for these checks, so initialize() is not called and no map
  // is made.
  app.createComponents();
  core::NetworkObserver &observer = core::NetworkObserver::instance();
  EXPECT_EQ(observer.status(), 0);
  // The observer reads its first status when Start is announced, not when it is created.
  app.announce(core::Start);
  EXPECT_EQ(observer.status(), 4);
  EXPECT_TRUE(log.has("Changed network status from 0 to 4"));
  EXPECT_EQ(core::Registry::instance().getInt("temp.network.status", 0), 4);
  // The 7 is a marker: if the second update stored the unchanged status, it would be overwritten
  // with 4. The log line from 4 to 4 shows that the update did run.
  core::Registry::instance().setInt("temp.network.status", 7);
  observer.backend().setStatus();
  EXPECT_TRUE(log.has("Changed network status from 4 to 4"));
  EXPECT_EQ(core::Registry::instance().getInt("temp.network.status", 0), 7) << "second update stores nothing";

  core::Alert &alert = core::Alert::instance();
  EXPECT_FALSE(alert.isShown());
  // On this platform show() only writes a log line, so the alert never counts as shown.
  alert.show("text");
  EXPECT_FALSE(alert.isShown());
  EXPECT_TRUE(log.has("Alert::show"));

  iap::Purchases &purchases = iap::Purchases::instance();
  // One product of each kind is registered first, as the purchases below refer to them by name.
  purchases.registerPurchase("gold", iap::Purchase::Consumable, "store.gold");
  purchases.registerPurchase("sword", iap::Purchase::NonConsumable, "store.sword");
  purchases.registerPurchase("free", iap::Purchase::NotSold, "store.free");
  iap::detail::IPurchasesPrivate &backend = purchases.backend();
  EXPECT_TRUE(backend.isPurchasesEnabled());
  // Buying gold and sword twice is what tells the kinds apart: the counter of a consumable reaches
  // 2, while the other stays at 1.
  backend.purchase("gold");
  backend.purchase("gold");
  backend.purchase("sword");
  backend.purchase("sword");
  backend.purchase("free");
  core::Registry &store = core::Registry::instance();
  EXPECT_EQ(store.getInt("purchases.gold", 0), 2) << "consumables are bought again";
  EXPECT_EQ(store.getInt("purchases.sword", 0), 1) << "bought once";
  EXPECT_EQ(store.getInt("purchases.free", 0), 0) << "not sold";
  // The line count is taken just before the call to prove that it logs exactly one line, which is
  // then the last one.
  const auto before = log.lines().size();
  backend.restorePurchases();
  ASSERT_EQ(log.lines().size(), before + 1);
  EXPECT_EQ(log.lines().back(), "iap::detail::PurchasesPrivate::restorePurchases: not implemented on Win!");
  EXPECT_EQ(backend.getSubscriptionTime("", 0), 86400);
}

// Writes records to stderr, where a death test looks for them.
struct StderrSink : core::ILogger {
  // The dispatcher is given this object's own address, so it has to be removed before the object
  // goes. Tying both to its lifetime ensures that.
  StderrSink() { core::LogDispatcher::addLogger(this); }
  ~StderrSink() override { core::LogDispatcher::removeLogger(this); }
  void log(std::uint8_t, const char *text) override { std::fprintf(stderr, "%s\n", text); }
};

// This uses no fixture and creates no application, so no Locale exists and instance() has to end
// the process. The pattern also checks that the message names the missing class.
TEST(ApplicationDeathTest, MissingSingletonAndOwner) {
  EXPECT_DEATH(
      {
        StderrSink sink;
        core::Locale::instance();
      },
      "NULL pointer in '.*AutoSingleton<.*>::instance.*core::Locale.*Assertion failed: \\*ptr");
  EXPECT_DEATH(sound::SoundEnginePrivate(nullptr), "Assertion failed: publicPtr");
}

} // namespace

namespace {

TEST_F(ApplicationTest, MapPostsItsEventHandlersAndForgetsThemWhenGone) {
  Lines log;
  TestApplication app(delegate_);
  app.createComponents();
  ASSERT_TRUE(app.initialize());
  MAP &map = app.map();
  // Each of the five events adds one task to the map. The cleanup line must still be absent from
  // the log at this point, since posting alone runs nothing.
  for (core::ApplicationEvent event : {core::Pause, core::Resume, core::GainFocus, core::LostFocus, core::LowMemory})
    app.announce(event);
  EXPECT_EQ(map.tasks.pending().size(), 5u) << "no script event or image release runs on the announcing thread";
  EXPECT_FALSE(log.has("MAP::onLowMemory: cleanupUnused Immediate."));
  // The map's own step runs the posted tasks and empties the queue, so their work happens on the
  // thread that calls Tact().
  map.Tact();
  EXPECT_TRUE(map.tasks.empty());
  EXPECT_TRUE(log.has("MAP::onLowMemory: cleanupUnused Immediate."));
  app.deinitialize();
  EXPECT_TRUE(log.has("Destroy MAP."));
  // The map is gone by now, so a handler that was still registered would post to a destroyed
  // object.
  for (core::ApplicationEvent event : {core::Pause, core::Resume, core::GainFocus, core::LostFocus, core::LowMemory})
    app.announce(event);
  EXPECT_EQ(MAP::instancePtr(), nullptr);
}

} // namespace
