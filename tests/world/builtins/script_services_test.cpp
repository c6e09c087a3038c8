// Built-ins of the local player, input, sound, multiplayer, online services and the script machine.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "ad/ad_manager.h"
#include "analytics/analytics.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "core/time_service/time_service.h"
#include "core/web_client/client.h"
#include "core/web_actors/web_actors.h"
#include "web_backend/backend_client.h"
#include "iap/purchases.h"
#include "world/man/man.h"
#include "multiplayer/session.h"
#include "world/player/player.h"
#include "score_system/score_system.h"
#include "script/builtin_names.h"
#include "script/promises.h"
#include "social/social_engine.h"
#include "input/key.h"
#include "input/key_binder.h"
#include "sound/engine.h"
#include "vid/vid.h"
#include "support/settings_support.h"
#include "world/builtins/builtin_fixture.h"

namespace world_test {
namespace {

using script::StackObject;

// Each delegating owner notes the script it was handed and leaves one value to show it ran.
struct Handed {
  // Holds pointers in call order and keeps repeats, so four ids handled for one script leave four
  // equal entries.
  std::vector<SCRIPT *> scripts;
  // The number pushed depends on how many calls came before: the first handler leaves 10, the
  // second 20, the fourth 40. The value stays on the script's stack for the test to count.
  void note(SCRIPT &script) {
    scripts.push_back(&script);
    script.pushInt(int(scripts.size()) * 10);
  }
};

class RecordingSound : public sound::Engine {
public:
  explicit RecordingSound(Handed &h) : handed(h) {}
  void handleScriptCommand(SCRIPT &script) override { handed.note(script); }
  Handed &handed;
};

class RecordingScores : public ScoreSystem {
public:
  explicit RecordingScores(Handed &h) : ScoreSystem("test"), handed(h) {}
  void handleScriptCommand(SCRIPT &script) override { handed.note(script); }
  Handed &handed;
};

class RecordingSession : public multiplayer::Session {
public:
  explicit RecordingSession(Handed &h) : handed(h) {}
  // Keeps the address of the list, not a copy, so a test can check that the map passed its own
  // vector. The pointer is good for as long as that vector lives.
  void handleScriptCommand(SCRIPT &script, const std::vector<std::uint8_t> &indexes) override {
    participants = &indexes;
    handed.note(script);
  }
  Handed &handed;
  const std::vector<std::uint8_t> *participants = nullptr;
};

class RecordingAds : public ad::AdManager {
public:
  explicit RecordingAds(Handed &h) : handed(h) {}
  void handleScriptCommand(SCRIPT &script) override { handed.note(script); }
  Handed &handed;
};

// A man that takes every weapon slot and notes which.
class WeaponMan : public MAN {
public:
  explicit WeaponMan(VID *image) : MAN(image, VECTOR{}, ANGLE(), nullptr) {}
  // Accepts whatever slot it is given, so the recorded list shows what the built-in asked for and
  // not what a real man would carry.
  bool selectWeaponSlot(int slot) override {
    selected.push_back(slot);
    return true;
  }
  std::vector<int> selected;
};

class MessagePlayer : public PLAYER {
public:
  // Folds one message into a single text so that one comparison covers the four parameters.
  // Coordinates are cut to whole numbers: "hello" at 30, 40 with vid -1 becomes "hello@30,40/-1".
  void showMessage(const STRING &text, float x, float y, int vid) override {
    shown.push_back(std::string(text.c_str()) + "@" + std::to_string(int(x)) + "," + std::to_string(int(y)) + "/" +
                    std::to_string(vid));
  }
  std::vector<std::string> shown;
};

class ServiceBuiltins : public BuiltinTest {
protected:
  // Pushes the values in argument order and runs the built-in.
  void run(int builtin, std::initializer_list<StackObject> arguments) {
    // The first value ends up deepest and the last one on top, so a built-in pops its arguments in
    // reverse. Values a test pushed earlier stay below these.
    for (const StackObject &value : arguments)
      script().push(value);
    map.ExecFunc(builtin);
  }
  // Expects the result to be the sole value on the stack, which also catches arguments the
  // built-in failed to pop. The check does not stop the test, so a wrong count is reported and the
  // pop still happens.
  int popInt() {
    EXPECT_EQ(stackSize(), 1) << "one result";
    return script().popInt();
  }
  static StackObject n(int value) { return StackObject(value); }
  static StackObject t(const char *value) { return StackObject(STRING(value)); }
};

namespace id = script::builtin;

// The four owners are only constructed, not passed to the map: the built-ins have to find them by
// themselves. Each one must be alive while its id runs.
TEST_F(ServiceBuiltins, DelegatingIdsHandTheScriptOver) {
  Handed handed;
  RecordingSound sound(handed);
  RecordingScores scores(handed);
  RecordingSession session(handed);
  RecordingAds ads(handed);
  for (int builtin : {int(id::SoundCommand), int(id::ScoreCommand), int(id::MultiplayerCommand), int(id::AdsCommand)})
    map.ExecFunc(builtin);
  // Stops here on a wrong count, since the checks below assume that the four handlers ran.
  ASSERT_EQ(handed.scripts.size(), 4u);
  for (SCRIPT *handedScript : handed.scripts)
    EXPECT_EQ(handedScript, &script());
  // Compares addresses: the session gets the map's own participant list and so sees its current
  // contents.
  EXPECT_EQ(session.participants, &map.participantIndexes);
  EXPECT_EQ(stackSize(), 4) << "what the handlers pushed stays theirs";
}

TEST_F(ServiceBuiltins, DelegatingIdsWithoutTheirOwnerReportIt) {
  // The 7 is a marker. With no owner to handle the command, the built-in may neither pop it nor
  // push something above it.
  script().pushInt(7);
  map.ExecFunc(id::SoundCommand);
  EXPECT_TRUE(log.has("Script: no sound engine for SoundCommand", core::LOG_ERROR));
  EXPECT_EQ(popInt(), 7) << "the script's values stay where they are";
}

TEST_F(ServiceBuiltins, ReturnZeroPopsNothing) {
  // The 5 lies below the results. If one of the ids popped an argument, it would take the 5 and
  // the last check would fail.
  script().pushInt(5);
  for (int builtin : {221, 222, 223}) {
    map.ExecFunc(builtin);
    EXPECT_EQ(script().popInt(), 0) << builtin;
  }
  EXPECT_EQ(popInt(), 5);
}

TEST_F(ServiceBuiltins, SelectHeroWeaponChoices) {
  // Declared before the hero, which keeps a pointer to it, so that it is destroyed after the hero.
  VID heroVid;
  heroVid.spriteClass = image_class::Man;
  WeaponMan hero(&heroVid);
  // The owner's reference: the player's comes on top of it.
  hero.noRef = 1;
  map.players[0] = new PLAYER();
  map.players[0]->setHero(&hero);
  // A negative choice names a slot by its size, as -2 below selects slot 2. INT_MIN is the edge
  // case: its positive counterpart does not fit in an int, so it must be turned away before it is
  // negated.
  for (int choice : {0, 3, INT_MIN})
    run(id::SelectHeroWeapon, {n(choice)});
  EXPECT_TRUE(hero.selected.empty()) << "0, 3 and a number without a slot do nothing";
  run(id::SelectHeroWeapon, {n(-2)});
  EXPECT_EQ(hero.selected, std::vector<int>{2});
  EXPECT_EQ(stackSize(), 0);
  // The hero lives on this function's stack, so the player has to let go of it before the function
  // ends. Only then is the reference set by hand taken back.
  map.players[0]->forgetSprite(&hero);
  hero.noRef = 0;
}

TEST_F(ServiceBuiltins, PurchaseCommands) {
  test_support::useTestKeyMaterial();
  test_support::GameThreadScope gameThread;
  core::Registry registry([](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); });
  // No purchases object exists yet. An unknown command still pops its four arguments, warns and
  // answers 0, so the calling script gets a number.
  run(id::PurchaseCommand, {n(9), t("gold"), n(1), t("alias")});
  EXPECT_EQ(popInt(), 0);
  EXPECT_TRUE(log.has("Unknown IAP command: 9", core::LOG_WARNING));

  // From here the steps depend on each other. After commands 7 and 2 for "gold", command 3 answers
  // 1 unit; the first command 4 uses it up and answers 1, the second finds none and answers 0.
  iap::Purchases purchases;
  run(id::PurchaseCommand, {n(7), t("gold"), n(1), t("store.gold")});
  EXPECT_EQ(popInt(), 1);
  run(id::PurchaseCommand, {n(2), t("gold"), n(0), t("")});
  EXPECT_EQ(popInt(), 1);
  run(id::PurchaseCommand, {n(3), t("gold"), n(0), t("")});
  EXPECT_EQ(popInt(), 1) << "one unit owned";
  run(id::PurchaseCommand, {n(4), t("gold"), n(0), t("")});
  EXPECT_EQ(popInt(), 1);
  run(id::PurchaseCommand, {n(4), t("gold"), n(0), t("")});
  EXPECT_EQ(popInt(), 0) << "nothing left to consume";
  run(id::PurchaseCommand, {n(1), t(""), n(0), t("")});
  EXPECT_EQ(popInt(), 1);
}

TEST_F(ServiceBuiltins, StateMachineCreateTwice) {
  run(id::StateMachineCommand, {n(0), t("door"), n(1), n(3)});
  EXPECT_EQ(popInt(), 1);
  // The arguments repeat the first call exactly, so the different answer comes from what that call
  // left behind.
  run(id::StateMachineCommand, {n(0), t("door"), n(1), n(3)});
  EXPECT_EQ(popInt(), 0) << "the name exists";
}

TEST_F(ServiceBuiltins, RunWebActor) {
  // The actor's argument is pushed first and its name last. INT_MIN stands for "no promise", both
  // when there are no actors and when the name is unknown.
  run(id::RunWebActor, {t("arg"), t("X")});
  EXPECT_EQ(popInt(), INT_MIN) << "no actors at all";
  script::Promises promises;
  core::web_actors::WebActors actors;
  run(id::RunWebActor, {t("arg"), t("X")});
  EXPECT_EQ(popInt(), INT_MIN) << "an unknown name";
  // A known actor hands back a promise number even if its work fails at once. The failure is
  // reported through the promise, so a script must look at that too and not just at the number.
  run(id::RunWebActor, {t("arg"), t("SwitchConfiguration")});
  const int promise = popInt();
  EXPECT_NE(promise, INT_MIN);
  EXPECT_TRUE(promises.takeRejected(promise)) << "no allowed https address, so no request";
}

TEST_F(ServiceBuiltins, RefusedCouponReachesTheScriptsAtTheNextTact) {
  web_backend::BackendClient backend;
  // Drops whatever the map had queued before, so that the count of one below belongs to the
  // coupon.
  map.tasks.clear();
  run(id::ConsumeCoupon, {t("AB")});
  // The built-in has no direct result: the answer arrives as a queued call to coupon_response,
  // whose first argument is 1 here.
  EXPECT_EQ(stackSize(), 0);
  const auto queued = map.tasks.pending();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_STREQ(queued.front()->name.c_str(), "coupon_response");
  EXPECT_EQ(queued.front()->arguments[0].value, 1);
  map.tasks.clear();
}

TEST_F(ServiceBuiltins, ControlsAndMessagesGoToTheLocalPlayer) {
  // The plain pointer is kept beside the map's slot because the recorded messages can't be read
  // through the PLAYER type.
  auto *player = new MessagePlayer();
  map.players[0] = player;
  // The two runs differ in the first three values. With 1, 0, 0 the game input is on and the
  // player's control is 0; with 0, 1, 5 the input is off and the control is 5.
  run(id::SetControls, {n(1), n(0), n(0), n(9), n(9)});
  EXPECT_EQ(player->getControlEnabled(), 0);
  EXPECT_TRUE(map.gameInput().isEnabled());
  run(id::SetControls, {n(0), n(1), n(5), n(9), n(9)});
  EXPECT_EQ(player->getControlEnabled(), 5);
  EXPECT_FALSE(map.gameInput().isEnabled());
  run(id::ShowPlayerMessage, {t("hello"), n(30), n(40), n(-1)});
  EXPECT_EQ(player->shown, std::vector<std::string>{"hello@30,40/-1"});
  EXPECT_EQ(stackSize(), 0);
}

TEST_F(ServiceBuiltins, SocialProvidersByName) {
  social::SocialEngine engine;
  auto owned = std::make_unique<social::SocialProvider>();
  // Taken before the move: afterwards the engine owns the provider, and this pointer is good while
  // the engine lives.
  social::SocialProvider *provider = owned.get();
  provider->properties[STRING("rank")] = STRING("gold");
  provider->state = 1;
  engine.addProvider(STRING("net"), std::move(owned));
  // An unknown provider gives the script's fallback instead of an error. The same key on "net"
  // gives the stored value, so the fallback is not used there.
  run(id::SocialGetValue, {t("nobody"), t("rank"), t("fallback")});
  EXPECT_EQ(std::string(script().popString().c_str()), "fallback");
  run(id::SocialGetValue, {t("net"), t("rank"), t("fallback")});
  EXPECT_EQ(std::string(script().popString().c_str()), "gold");
  run(id::SocialGetState, {t("net")});
  EXPECT_EQ(popInt(), 1);
  run(id::SocialIsAvailable, {t("nobody")});
  EXPECT_EQ(popInt(), 0);
  // Sending through an unknown provider pops both texts and pushes nothing, so a script can't read
  // a result here.
  run(id::SocialSend, {t("nobody"), t("text")});
  EXPECT_EQ(stackSize(), 0);
}

TEST_F(ServiceBuiltins, AnalyticsTimeEventReachesEveryBackend) {
  struct Backend : analytics::AnalyticsBackend {
    // Joins the fields in the order the script pushes them: category, value, name, label. Swapped
    // arguments would therefore change the text.
    void timeEvent(const analytics::AnalyticsEvent &e) override {
      seen.push_back(std::string(e.category.c_str()) + "/" + std::to_string(e.value) + "/" + e.name.c_str() + "/" +
                     e.label.c_str());
    }
    std::vector<std::string> seen;
  };
  analytics::Analytics analytics;
  auto owned = std::make_unique<Backend>();
  // The pointer is read after the move, when the analytics object owns the backend.
  Backend *backend = owned.get();
  analytics.addBackend(std::move(owned));
  run(id::AnalyticsTimeEvent, {t("level"), n(12), t("boss"), t("first")});
  EXPECT_EQ(backend->seen, std::vector<std::string>{"level/12/boss/first"});
  EXPECT_EQ(stackSize(), 0);
}

// A clock that stands still: no time passes between a reply and the question after it, so the
// expected seconds are exact.
std::uint32_t serviceBuiltinsSteady() { return 1000; }
// The same instant as the first date below. The first query still answers 0, which shows that the
// local clock alone does not count as server time.
std::int64_t serviceBuiltinsSystem() { return 784111777; }

// The second date is 2147483648 seconds after 1970, one more than an int can hold. Its low 32 bits
// are 0x80000000, which a script reads as INT_MIN, so later times appear negative.
TEST_F(ServiceBuiltins, ServerTimeIsTheTrustedTimesLow32Bits) {
  core::TimeService service({&serviceBuiltinsSteady, &serviceBuiltinsSystem});
  run(id::GetServerTime, {});
  EXPECT_EQ(popInt(), 0) << "not known yet";
  for (auto [date, pushed] :
       {std::pair{"Sun, 06 Nov 1994 08:49:37 GMT", 784111777}, std::pair{"Tue, 19 Jan 2038 03:14:08 GMT", INT_MIN}}) {
    // The reply is built by hand and given to the service directly, so the test needs no network.
    core::web::Reply reply;
    reply.status = 200;
    reply.headers[STRING("Date")] = STRING(date);
    service.onReply(reply);
    run(id::GetServerTime, {});
    EXPECT_EQ(popInt(), pushed) << date;
  }
}

TEST_F(ServiceBuiltins, AdCommandsWithoutProviders) {
  ad::AdManager ads;
  // The spellings of "show" are treated alike, and the command answers 1 even though no provider
  // takes the ad. The 7 is passed as a number here and appears as text in the log.
  for (const char *name : {"Show", "show", "SHOW", "Hide"}) {
    run(id::AdsCommand, {t(name), n(7), t(""), t("")});
    EXPECT_EQ(popInt(), 1) << name;
  }
  EXPECT_TRUE(log.has("[AD:show] Can't find provider for Ad '7'.", core::LOG_ERROR));
  run(id::AdsCommand, {t("IsRegistred"), t("7"), t(""), t("")});
  EXPECT_EQ(popInt(), 0);
  // These two commands leave the stack empty, so a script must not expect a value from them as it
  // does from Show.
  for (const char *name : {"ShowTestSuite", "Dance"}) {
    run(id::AdsCommand, {t(name), t("net"), t(""), t("")});
    EXPECT_EQ(stackSize(), 0) << name << " pushes nothing";
  }
}

TEST_F(ServiceBuiltins, SocialPropertiesAreSetThroughTheProvider) {
  struct Provider : social::SocialProvider {
    // Writes to the same property map that SocialGetValue reads, so the value can be checked by
    // another built-in.
    void setProperty(const STRING &key, const STRING &value) override { properties[key] = value; }
  };
  social::SocialEngine engine;
  engine.addProvider(STRING("net"), std::make_unique<Provider>());
  run(id::SocialCall, {t("net"), t("rank"), t("silver")});
  // Uses the same key with another value. If a call for an unknown provider fell through to "net",
  // the last check would read gold.
  run(id::SocialCall, {t("nobody"), t("rank"), t("gold")});
  EXPECT_EQ(stackSize(), 0);
  run(id::SocialGetValue, {t("net"), t("rank"), t("fallback")});
  EXPECT_EQ(std::string(script().popString().c_str()), "silver");
}

TEST_F(ServiceBuiltins, LevelEndReachesAnalyticsOnceTheGameStartedUp) {
  test_support::useTestKeyMaterial();
  test_support::GameThreadScope gameThread;
  core::Registry registry([](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); });
  struct Backend : analytics::AnalyticsBackend {
    explicit Backend(int &ends) : ends(ends) {}
    void onLevelEnd() override { ++ends; }
    // The counter belongs to the test, because the backend itself is moved into the analytics
    // object. It is declared before that object and so outlives the backend.
    int &ends;
  };
  struct Delegate : core::EngineDelegate {
    STRING programName() const override { return "Korvane"; }
  };
  int ends = 0;
  analytics::Analytics analytics;
  analytics.addBackend(std::make_unique<Backend>(ends));
  // The delegate is a temporary that ends with this statement, so nothing later may rely on it.
  analytics.initialize(Delegate());
  map.release(false);
  EXPECT_EQ(ends, 0) << "not set up";
  registry.setInt("temp.game.startup", 1);
  // The startup key is set and the triggers are fired before the second release. The same release
  // call that reported nothing before now reports one level end.
  registry.fireTriggers();
  map.release(false);
  EXPECT_EQ(ends, 1);
}

TEST_F(ServiceBuiltins, ScriptMachineBuiltinsThroughAnAssembledScript) {
  // SetScriptTimeLimit is followed by ReturnZero, which supplies the value that return hands back.
  // In the other function the built-in's own result is returned.
  ASSERT_TRUE(loadText("function limit\n push 25\n builtin SetScriptTimeLimit\n builtin ReturnZero\n return\n"
                       "function any\n builtin IsAnyActionTriggered\n return\n"));
  EXPECT_EQ(call("limit"), 0);
  EXPECT_EQ(call("any"), 0);
  map.gameInput().actionStates().setState(input::ActionStates::AnyAction, true);
  EXPECT_EQ(call("any"), 1);
}

} // namespace
} // namespace world_test

namespace world_test {
namespace {

// The input built-in driven by an assembled script: the command, then A, B and C (C on top).
class InputBuiltin : public BuiltinTest {
protected:
  // Uses EXPECT because an ASSERT can't be used in a constructor. The input function fixes the
  // last operand at -1, while bind passes the index as that operand. count_after lays a 77 below
  // the four operands.
  InputBuiltin() {
    EXPECT_TRUE(
        loadText("function input cmd a b\n load cmd\n load a\n load b\n push -1\n builtin InputCommand\n return\n"
                 "function bind type text index\n push 2\n load type\n load text\n load index\n"
                 " builtin InputCommand\n return\n"
                 "function captured\n push 8\n push 0\n push 0\n push 0\n builtin InputCommand\n return\n"
                 "function count_after cmd\n push 77\n load cmd\n push 0\n push 0\n push 0\n"
                 " builtin InputCommand\n return\n"));
  }
  input::KeyBinder &binder() { return map.gameInput().keyBinder(); }
  // Operands left out are passed as default stack objects, so the built-in still finds four values
  // to pop.
  int input(int command, const StackObject &a = StackObject(), const StackObject &b = StackObject()) {
    return call("input", StackObject(command), a, b);
  }
  static StackObject t(const char *value) { return StackObject(STRING(value)); }
};

TEST_F(InputBuiltin, BindAppendsOrReplacesByIndex) {
  EXPECT_EQ(call("bind", StackObject(20), t("CTRL+A"), StackObject(-1)), 1);
  EXPECT_EQ(call("bind", StackObject(20), t("B"), StackObject(-1)), 1) << "appended";
  EXPECT_EQ(input(12, StackObject(20)), 2);
  // Index -1 appended CTRL+A and then B, giving two bindings. Index 0 now overwrites CTRL+A, so
  // the count stays 2 and B remains bound behind C.
  EXPECT_EQ(call("bind", StackObject(20), t("C"), StackObject(0)), 1) << "replaces index 0";
  EXPECT_EQ(input(12, StackObject(20)), 2);
  EXPECT_EQ(std::string(binder().combinationTextAt(20, 0).c_str()), "C");
  EXPECT_EQ(input(13, t("B")), 1);
  EXPECT_EQ(input(12, StackObject(21)), 0) << "an action without bindings";
  EXPECT_EQ(input(13, t("CTRL+A")), -1) << "replaced, so unbound";
}

TEST_F(InputBuiltin, CaptureTakesTheCombinationPressed) {
  input(7, StackObject(1));
  EXPECT_TRUE(map.gameInput().actionStates().isActive(input::ActionStates::KeyCapture));
  // Both keys are down before the single update, so it sees them together and captures CTRL+A
  // rather than one key.
  binder().setKeyState(input::Key::fromName("CTRL").code(), 1);
  binder().setKeyState(input::Key::fromName("A").code(), 1);
  binder().update(map.gameInput().actionStates());
  // The captured combination is a text, so the function is called directly with a place for its
  // result, not through the helper that the other tests use for numbers.
  StackObject captured;
  script().callFunction(script().getFunctionIndex("captured", true), StackObject(), StackObject(), StackObject(),
                        &captured);
  EXPECT_EQ(std::string(captured.toString().c_str()), "CTRL+A");
  input(9, StackObject(1));
  EXPECT_FALSE(map.gameInput().actionStates().isActive(input::ActionStates::KeyCapture));
  EXPECT_TRUE(map.gameInput().actionStates().isActive(input::ActionStates::KeyCaptureEnd + 1));
}

TEST_F(InputBuiltin, UnknownCommandIsReportedAndPushesNothing) {
  // The built-in pops its four operands and pushes nothing, so return hands back the 77 lying
  // below them. A script gets a stale value this way, not an error.
  EXPECT_EQ(call("count_after", StackObject(300)), 77) << "the value below is what the script reads";
  EXPECT_TRUE(log.has("Unknown input command 300", core::LOG_WARNING));
}

} // namespace
} // namespace world_test
