// The score system's script commands: stack discipline, login, leaderboards and achievements, and
// the score variables with their persistence and watchers.
#include <gtest/gtest.h>

#include "score_fixture.h"
#include "support/log_capture.h"

namespace score_test {
namespace {

// The tests drive the score system through numbered script commands with two arguments and check
// the returned value, the registry and the log. A variable is registered with command 5 and has a
// running value under temp.variables, which 13 sets and 14 reads; a permanent one also has a
// committed value under permanent.variables, which 11 writes. Watchers attached with 16 report
// through the registry, so those tests call tact or settle to let changes arrive as fired
// handlers. Each test starts with a started system that is not logged in; command 1 does that.
class ScoreCommands : public ScoreFixture {
protected:
  void SetUp() override { start(); }
  std::string textOf(const script::StackObject &value) {
    // The conversion works on a copy, so the caller's value stays as it was, and the text is moved
    // into a std::string before that copy is gone.
    script::StackObject copy = value;
    return copy.toString().c_str();
  }
};

TEST_F(ScoreCommands, CommandsWithoutAnActionPushOneAndEveryCommandPopsThree) {
  for (int number : {0, 18, 32, 100, 255, 256, -256}) {
    // The 77 lies below the command's three values. If the handler popped more than three or left
    // one behind, popInt would not find 77 here. The numbers 256 and -256 both have 0 in their low
    // eight bits, so they act like command 0.
    script.pushInt(77);
    EXPECT_EQ(intCommand(number, text("a"), text("b")), 1) << number;
    EXPECT_EQ(script.popInt(), 77) << "command " << number << " popped more than three values";
  }
  // Commands that use fewer arguments still take all three.
  script.pushInt(77);
  EXPECT_EQ(intCommand(2), 0);
  EXPECT_EQ(script.popInt(), 77);
}

TEST_F(ScoreCommands, OnlyTheLowEightBitsNameTheCommand) {
  ASSERT_EQ(intCommand(2), 0);
  // 257 is 0x101, whose low byte is 1.
  EXPECT_EQ(intCommand(257), 1);
  EXPECT_EQ(intCommand(2), 1) << "257 logs in as 1 does";
  EXPECT_EQ(intCommand(30), 1);
  EXPECT_EQ(registry.getInt("temp.score_system.login", -1), 0);
}

TEST_F(ScoreCommands, LoginTakesThePlayerIdFromTheConfiguredName) {
  test::LogCapture log(core::LOG_DEBUG);
  intCommand(1);
  EXPECT_EQ(textOf(command(6)), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  EXPECT_TRUE(log.has("ScoreSystem: loginStarted()"));
  EXPECT_TRUE(log.has("ScoreSystem: loginFinished(0)"));
  // The default of -1 tells a missing key from the 0 that stands there once the login has ended.
  EXPECT_EQ(registry.getInt("temp.score_system.login", -1), 0);
}

TEST_F(ScoreCommands, LoginWithoutNameOrPasswordFailsAndEndsTheLogin) {
  struct Case {
    const char *login;
    const char *password;
    const char *error;
  } cases[] = {
      {"", "secret", "No login set for web backend!"},
      {"abc", "", "No password set for web backend!"},
  };
  // Each round sets both settings, so nothing carries over from the round before, and its own log
  // capture keeps an earlier error from satisfying the check. The command answers 1 even though
  // the login fails; the failure shows in the log, in command 2 and in the empty player id.
  for (const Case &c : cases) {
    config.setString("user", "login", c.login);
    config.setString("user", "password", c.password);
    test::LogCapture log(core::LOG_DEBUG);
    EXPECT_EQ(intCommand(1), 1);
    EXPECT_TRUE(log.has(c.error, core::LOG_ERROR)) << log.text();
    EXPECT_EQ(intCommand(2), 0);
    EXPECT_EQ(textOf(command(6)), "");
    EXPECT_EQ(registry.getInt("temp.score_system.login", -1), 0);
  }
}

TEST_F(ScoreCommands, PlatformFeaturesAnswerNotImplementedForRegisteredNamesOnly) {
  intCommand(1);
  test::LogCapture log(core::LOG_DEBUG);
  intCommand(3, text("best"), text("id"));
  EXPECT_EQ(intCommand(7, text("best"), num(5)), 1);
  EXPECT_TRUE(log.has("ScoreSystemPrivate WIN Not implemented: saveScores('id', 5)", core::LOG_WARNING));
  EXPECT_EQ(intCommand(7, text("other"), num(5)), 1);
  EXPECT_TRUE(log.has("ScoreSystem: Leaderboard 'other' not registred.", core::LOG_WARNING));

  intCommand(4, text("hero"), text("ach1"));
  // 258 is 0x102 and only its low byte is passed on, which is why the log line shows 2.
  EXPECT_EQ(intCommand(8, text("hero"), num(258)), 1);
  EXPECT_TRUE(log.has("ScoreSystemPrivate WIN Not implemented: updateAchievement('ach1', 2)"));
  // An unregistered achievement gives 0, whereas an unregistered leaderboard above still gave 1.
  EXPECT_EQ(intCommand(8, text("nobody"), num(1)), 0);
  EXPECT_TRUE(log.has("ScoreSystem: Achievement 'nobody' not registred."));

  EXPECT_EQ(intCommand(9, text("")), 1);
  EXPECT_TRUE(log.has("ScoreSystemPrivate WIN Not implemented: showLeaderboard('')"));
  // The log already holds a showLeaderboard line from the call before, so it must be cleared for
  // the negative check to mean anything.
  log.clear();
  intCommand(9, text("unknown"));
  EXPECT_FALSE(log.has("showLeaderboard")) << "an unregistered name calls nothing";
  intCommand(10);
  intCommand(17);
  EXPECT_TRUE(log.has("ScoreSystemPrivate WIN Not implemented: showAchievements()"));
  EXPECT_TRUE(log.has("ScoreSystemPrivate WIN Not implemented: showDefaultUI()"));
}

// The achievement is registered, so the missing login alone explains the 0, and nothing is logged
// about it.
TEST_F(ScoreCommands, AchievementsNeedALogin) {
  intCommand(4, text("hero"), text("ach1"));
  test::LogCapture log(core::LOG_DEBUG);
  EXPECT_EQ(intCommand(8, text("hero"), num(1)), 0);
  EXPECT_FALSE(log.has("ScoreSystem")) << log.text();
}

TEST_F(ScoreCommands, OnlyBEqualToOneRegistersAPermanentVariable) {
  registry.setInt("permanent.variables.A", 40);
  registry.setInt("permanent.variables.B", 50);
  intCommand(5, text("A"), num(1));
  intCommand(5, text("B"), num(2));
  EXPECT_EQ(intCommand(14, text("A"), num(-1)), 40);
  // B is registered, but not as permanent, so its committed 50 is ignored and the caller's default
  // comes back.
  EXPECT_EQ(intCommand(14, text("B"), num(-1)), -1);
  EXPECT_EQ(intCommand(15, text("B")), 1);
  EXPECT_EQ(intCommand(15, text("C")), 0);
}

TEST_F(ScoreCommands, RegisteringOutsideTheInitialisedTimeIsIgnored) {
  scores.reset();
  ScoreSystem fresh("Korvane");
  // Commands go to the fresh, never initialised one.
  script.pushInt(5);
  script.pushString("early");
  script.pushInt(1);
  fresh.handleScriptCommand(script);
  script.popValue();
  EXPECT_FALSE(fresh.hasVariable("early"));
  EXPECT_EQ(fresh.getVariable("early", 9), 9);
}

TEST_F(ScoreCommands, PermanentValuesChangeOnlyByCommitAndResetRemovesBoth) {
  registry.setInt("permanent.variables.Gold", 7);
  intCommand(5, text("Gold"), num(1));
  EXPECT_EQ(intCommand(14, text("Gold"), num(0)), 7) << "the first read copies the committed value";
  EXPECT_EQ(registry.getInt("temp.variables.Gold", -1), 7);
  // Writing the registry directly changes only the committed value. The running 7 was copied at
  // the first read, so 8 is not seen until the running value is gone.
  registry.setInt("permanent.variables.Gold", 8);
  EXPECT_EQ(intCommand(14, text("Gold"), num(0)), 7) << "later reads see the running value";

  intCommand(13, text("Gold"), num(30));
  EXPECT_EQ(registry.getInt("permanent.variables.Gold", -1), 8);
  // Setting 30 touched the running value alone; this commit copies it over the 8.
  intCommand(11);
  EXPECT_EQ(registry.getInt("permanent.variables.Gold", -1), 30);

  intCommand(12, text("Gold"));
  EXPECT_FALSE(registry.contains("permanent.variables.Gold"));
  EXPECT_FALSE(registry.contains("temp.variables.Gold"));
  EXPECT_EQ(intCommand(14, text("Gold"), num(3)), 3);
  EXPECT_EQ(registry.getInt("temp.variables.Gold", -1), 3) << "the first read writes the default";
  EXPECT_EQ(intCommand(15, text("Gold")), 1) << "the record stays registered";
}

// Each variable covers one case: P has both values and takes 11, Q has only a running value, R has
// no value at all, and T has both but is not permanent.
TEST_F(ScoreCommands, RestoreTakesPersistedValuesForRunningPermanentVariablesOnly) {
  intCommand(5, text("P"), num(1));
  intCommand(5, text("Q"), num(1));
  intCommand(5, text("R"), num(1));
  intCommand(5, text("T"), num(0));
  intCommand(13, text("P"), num(1));
  intCommand(13, text("Q"), num(2));
  intCommand(13, text("T"), num(4));
  registry.setInt("permanent.variables.P", 11);
  registry.setInt("permanent.variables.T", 44);
  scores->restorePermanentVariables();
  EXPECT_EQ(registry.getInt("temp.variables.P", -1), 11);
  EXPECT_FALSE(registry.contains("temp.variables.Q")) << "no persisted value: the running one goes";
  EXPECT_FALSE(registry.contains("temp.variables.R")) << "no running value: left alone";
  EXPECT_EQ(registry.getInt("temp.variables.T", -1), 4) << "not permanent: left alone";
}

TEST_F(ScoreCommands, AWatchedVariableRunsItsHandlerATactAfterAChange) {
  intCommand(5, text("Score"), num(0));
  intCommand(13, text("Score"), num(1));
  // This delivers the change to 1 before the watcher exists, so the only event seen later is the
  // one from 1 to 5.
  tact();
  intCommand(16, text("Score"), text(""));
  // A second attach does not replace the first handler or add another: one event fires, and it is
  // not other_handler.
  intCommand(16, text("Score"), text("other_handler"));
  intCommand(13, text("Score"), num(5));
  EXPECT_TRUE(tact().empty()) << "the store fires its watchers at the end of the frame";
  std::vector<Fired> fired = tact();
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].name, "on_score_changed");
  EXPECT_EQ(fired[0].arguments[0].toInt(), 1);
  EXPECT_EQ(fired[0].arguments[1].toInt(), 5);
}

TEST_F(ScoreCommands, TheGameSessionStateIsWatchedFromTheStart) {
  // The test neither registers nor watches this variable, so the event shows that starting the
  // system did both.
  intCommand(13, text("game_session_state"), num(3));
  tact();
  std::vector<Fired> fired = tact();
  ASSERT_EQ(count(fired, "onChangeGameSession"), 1);
  EXPECT_EQ(find(fired, "onChangeGameSession")->arguments[1].toInt(), 3);
}

TEST_F(ScoreCommands, RegisteringAWatchedVariableAgainDetachesItsWatcher) {
  intCommand(5, text("Kills"), num(0));
  intCommand(16, text("Kills"), text(""));
  // Registering again makes a new record without a watcher, so the change to 2 runs nothing. After
  // the new attach a change runs one handler; a leftover listener would make it two.
  intCommand(5, text("Kills"), num(0));
  intCommand(13, text("Kills"), num(2));
  EXPECT_TRUE(settle().empty()) << "no handler with an empty name runs";
  intCommand(16, text("Kills"), text("again"));
  intCommand(13, text("Kills"), num(3));
  std::vector<Fired> fired = settle();
  EXPECT_EQ(count(fired, "again"), 1);
  EXPECT_EQ(fired.size(), 1u) << "one listener only";
}

TEST_F(ScoreCommands, DeinitialisingDetachesWatchersAndForgetsVariables) {
  intCommand(5, text("Kills"), num(0));
  intCommand(16, text("Kills"), text(""));
  test::LogCapture log(core::LOG_DEBUG);
  scores->deinitialize();
  EXPECT_TRUE(log.has("ScoreSystemPrivate WIN Not implemented: deinit()"));
  EXPECT_EQ(intCommand(15, text("Kills")), 0);
  // The value is written straight to the registry, where a listener left behind would still react
  // even though the variable itself is forgotten.
  registry.setInt("temp.variables.Kills", 4);
  EXPECT_TRUE(settle().empty());
}

TEST_F(ScoreCommands, LobbyPermissionOnlyRises) {
  EXPECT_FALSE(scores->isLobbyConnectAllowed());
  scores->allowLobbyConnect();
  EXPECT_TRUE(scores->isLobbyConnectAllowed());
  // A 5 already counts as allowed, and allowing again must not write a lower value over it.
  registry.setInt("allow.lobby.connect", 5);
  scores->allowLobbyConnect();
  EXPECT_EQ(registry.getInt("allow.lobby.connect", 0), 5);
}

} // namespace
} // namespace score_test
