// Quest status: the sandbox and persisted keys, which steps may be set, what a change does to the
// quest, the dialogs it plays for the hero and the event it fires.
#include "equipment/rpg_fixture.h"

namespace rpg_test {
namespace {

using Values = std::map<std::string, int>;

// One quest of three steps, plus step 0 for the quest itself, is driven through setQuestStatus,
// and the outcome is read from the settings map, from getQuestStatus and from the order of calls
// the level script receives. A request is judged when it is made and then queued; running it
// updates the sandbox, fires the event and brings the dialogs of the new status. The quest's
// dialogs go on by themselves, so the queue empties within the call unless a test puts a waiting
// sentence in front. played() takes the recorded calls away, so an expectation covers what
// happened since the previous take.
class QuestStatus : public RpgTest {
protected:
  // Quest 4: steps 0 to 3, last step 3; dialogs: quest start 10, quest done 11, quest status 3 12,
  // step n start 20 + n, done 30 + n, status 3 40 + n; each dialog one sentence that goes on.
  void threeSteps() {
    // The record of step 0 carries the quest's own dialogs, and its last argument, 3, names the
    // step whose end completes the quest.
    step(4, 0, 10, 11, 12, 3);
    for (int n = 1; n <= 3; ++n)
      step(4, n, 20 + n, 30 + n, 40 + n);
    // dialog() returns an index in category 50, but a "show" call carries a sentence index from
    // category 51. The two agree because these dialogs have one sentence apiece and are created in
    // step with them: dialog 21 is the fourth, so "show 3" is read back as "dialog 21". Giving a
    // dialog a second sentence here would break the mapping.
    for (int id : {10, 11, 12, 21, 22, 23, 31, 32, 33, 41, 42, 43})
      sentenceOf[dialog(id, {1})] = id;
  }
  // The dialogs shown and the events fired since the last call, in order.
  Calls played() {
    Calls out;
    for (const std::string &call : takeCalls()) {
      // A sentence missing from the map comes out as "dialog 0", because operator[] adds a zero
      // entry for it.
      if (call.rfind("show ", 0) == 0)
        out.push_back("dialog " + std::to_string(sentenceOf[std::stoi(call.substr(5))]));
      else
        out.push_back(call);
    }
    return out;
  }
  // Returns -100 for a key that is absent, which keeps "not written" apart from a stored 0.
  int sandbox(const char *part) {
    const auto found = settings.values.find(std::string("temp.sandbox.quest_4.") + part);
    return found == settings.values.end() ? -100 : found->second;
  }

  std::map<int, int> sentenceOf;
};

TEST_F(QuestStatus, ReadsFromTheSandboxOrThePersistedStatus) {
  threeSteps();
  settings.values["quest_4.status"] = 2;
  EXPECT_EQ(rpg::Processor::getQuestStatus(4, 0), 2) << "a fresh quest reads its persisted status";
  EXPECT_EQ(rpg::Processor::getQuestStatus(4, 1), 0);
  EXPECT_EQ(rpg::Processor::getQuestStatus(4, -1), 2) << "a negative step is behind step 0";
  // A restart puts 0 in the sandbox, and the sandbox is read before the persisted 2, which stays
  // where it is.
  rpg::Processor::restartQuest(4);
  EXPECT_EQ(rpg::Processor::getQuestStatus(4, 0), 0);
  rpg::Processor::commitQuestStatus(4);
  EXPECT_EQ(settings.values["quest_4.status"], 2) << "sandbox 0 commits nothing";
  rpg::Processor::clearSandboxQuest(4);
  EXPECT_EQ(rpg::Processor::getQuestStatus(4, 0), 2);
  EXPECT_EQ(settings.values.count("temp.sandbox.quest_4.status"), 0u);
  rpg::Processor::resetQuest(4);
  EXPECT_EQ(settings.values.count("quest_4.status"), 0u);
  EXPECT_EQ(rpg::Processor::getQuestStatus(4, 0), 0);
}

TEST_F(QuestStatus, CommitReplacesAnythingButACompletedQuest) {
  threeSteps();
  // A persisted 2 withstands any sandbox value here, whereas a persisted 3 can go back to 1. In
  // the last case the sandbox holds 0, so the persisted 1 is kept.
  struct Case {
    int persisted, sandbox, after;
  } cases[] = {{0, 1, 1}, {3, 1, 1}, {1, 3, 3}, {2, 1, 2}, {2, 3, 2}, {1, 0, 1}};
  for (const Case &c : cases) {
    settings.values.clear();
    settings.values["quest_4.status"] = c.persisted;
    settings.values["temp.sandbox.quest_4.status"] = c.sandbox;
    rpg::Processor::commitQuestStatus(4);
    EXPECT_EQ(settings.values["quest_4.status"], c.after) << c.persisted << " " << c.sandbox;
  }
}

TEST_F(QuestStatus, ThreeStepsFromStartToCommit) {
  threeSteps();
  ASSERT_TRUE(rules.setQuestStatus(4, 1, 1));
  // Step 0's done dialog is 11, the one that also ends the quest, so it is heard first here. It
  // comes before the event because it is queued at the request, ahead of the change itself.
  EXPECT_EQ(played(), (Calls{"dialog 11", "status 4 1 1", "dialog 10", "dialog 21"}))
      << "leaving step 0 plays its done dialog at once, then the quest and the step start";
  EXPECT_EQ(rpg::Processor::getQuestStatus(4, 0), 1);
  ASSERT_TRUE(rules.setQuestStatus(4, 1, 2));
  EXPECT_EQ(played(), (Calls{"status 4 1 2", "dialog 31"}));
  ASSERT_TRUE(rules.setQuestStatus(4, 2, 1));
  EXPECT_EQ(played(), (Calls{"status 4 2 1", "dialog 22"})) << "step 1 was done already";
  ASSERT_TRUE(rules.setQuestStatus(4, 2, 2));
  ASSERT_TRUE(rules.setQuestStatus(4, 3, 1));
  EXPECT_EQ(played(), (Calls{"status 4 2 2", "dialog 32", "status 4 3 1", "dialog 23"}));
  EXPECT_EQ(rpg::Processor::getQuestStatus(4, 1), 2);
  ASSERT_TRUE(rules.setQuestStatus(4, 3, 2));
  // Step 3 is the last step and was already current, so its own done dialog 33 is followed by the
  // quest's 11, and the quest's status becomes 2.
  EXPECT_EQ(played(), (Calls{"status 4 3 2", "dialog 33", "dialog 11"}));
  EXPECT_EQ(rpg::Processor::getQuestStatus(4, 0), 2);
  EXPECT_EQ(rpg::Processor::getQuestStatus(4, 3), 2);
  rpg::Processor::commitQuestStatus(4);
  EXPECT_EQ(settings.values["quest_4.status"], 2);
  EXPECT_TRUE(log.has("rpg::Processor::setQuestStatus mainId = 4,  stepId = 3", core::LOG_INFO));
  EXPECT_TRUE(log.has("rpg::Processor::execQuestStatusChange mainId = 4,  stepId = 3", core::LOG_INFO));
}

TEST_F(QuestStatus, CompletionIsJudgedByTheStepCurrentBefore) {
  threeSteps();
  ASSERT_TRUE(rules.setQuestStatus(4, 2, 1));
  played();
  ASSERT_TRUE(rules.setQuestStatus(4, 3, 2));
  EXPECT_EQ(played(), (Calls{"dialog 32", "status 4 3 2", "dialog 33"}))
      << "leaving step 2 finishes it; the quest stays active";
  EXPECT_EQ(rpg::Processor::getQuestStatus(4, 0), 1);
  // Step 3 already stands at 2, so leaving it doesn't repeat dialog 33. Dialog 11 is heard twice
  // because it serves both as step 0's done dialog and as the quest's.
  ASSERT_TRUE(rules.setQuestStatus(4, 0, 2));
  EXPECT_EQ(played(), (Calls{"status 4 0 2", "dialog 11", "dialog 11"})) << "step 3 was current before";
  EXPECT_EQ(rpg::Processor::getQuestStatus(4, 0), 2);
}

TEST_F(QuestStatus, StepZeroAfterTheLastStepPlaysTheDoneDialogTwice) {
  threeSteps();
  ASSERT_TRUE(rules.setQuestStatus(4, 3, 1));
  played();
  ASSERT_TRUE(rules.setQuestStatus(4, 0, 2));
  // Here step 3 was still at status 1 when it was left, so its done dialog 33 comes first.
  EXPECT_EQ(played(), (Calls{"dialog 33", "status 4 0 2", "dialog 11", "dialog 11"}));
}

TEST_F(QuestStatus, OlderStepsAreRefusedAsSuccessAndStepZeroIsAlwaysTaken) {
  threeSteps();
  ASSERT_TRUE(rules.setQuestStatus(4, 3, 1));
  played();
  // True doesn't mean that the change was made: the request is logged and dropped, and the sandbox
  // stays on step 3.
  EXPECT_TRUE(rules.setQuestStatus(4, 2, 1));
  EXPECT_TRUE(log.has("Fail to setQuestStatus:  4 step 2, because currentStepId is already higher: 3", core::LOG_INFO));
  EXPECT_TRUE(played().empty());
  EXPECT_EQ(sandbox("current.step"), 3);
  EXPECT_TRUE(rules.setQuestStatus(4, 0, 1));
  EXPECT_EQ(sandbox("current.step"), 0);
  EXPECT_EQ(played(), (Calls{"dialog 33", "status 4 0 1", "dialog 10"}));
}

TEST_F(QuestStatus, MissingRecordsRefuseTheChange) {
  step(5, 1);
  EXPECT_FALSE(rules.setQuestStatus(5, 2, 1)) << "no record of the step";
  EXPECT_FALSE(rules.setQuestStatus(5, 1, 1)) << "no record of step 0, the step being left";
  // Both refusals happen before anything is queued, so a false result leaves no half-made change
  // behind.
  EXPECT_TRUE(rules.isQueueEmpty());
  EXPECT_TRUE(rules.setQuestStatus(5, 1, 3)) << "status 3 leaves no step finished";
  EXPECT_EQ(takeCalls(), Calls{}) << "without the quest's own record: no dialogs and no event";
  EXPECT_EQ(rpg::Processor::getQuestStatus(5, 1), 3) << "the step keys are still updated";
}

TEST_F(QuestStatus, StatusThreeAndOtherValues) {
  threeSteps();
  ASSERT_TRUE(rules.setQuestStatus(4, 1, 1));
  played();
  ASSERT_TRUE(rules.setQuestStatus(4, 2, 3));
  EXPECT_EQ(played(), (Calls{"status 4 2 3", "dialog 42", "dialog 12"})) << "no done dialog of step 1";
  EXPECT_EQ(rpg::Processor::getQuestStatus(4, 0), 3);
  // Step 2 stands at 3, not 2, so it counts as unfinished and dialog 32 plays on leaving it. The 5
  // is stored as the step's status unchanged, while the quest's own status keeps its 3.
  ASSERT_TRUE(rules.setQuestStatus(4, 3, 5));
  EXPECT_EQ(played(), (Calls{"dialog 32", "status 4 3 5"})) << "the step being left is finished; 5 plays nothing";
  EXPECT_EQ(sandbox("current.step"), 3);
  EXPECT_EQ(sandbox("step.status"), 5);
  EXPECT_EQ(sandbox("status"), 3);
  ASSERT_TRUE(rules.setQuestStatus(4, 3, 5));
  EXPECT_TRUE(played().empty()) << "the same status twice queues nothing";
}

TEST_F(QuestStatus, RequestsAreJudgedByTheSandboxOfTheirMoment) {
  threeSteps();
  ASSERT_TRUE(rules.setQuestStatus(4, 1, 1));
  played();
  // This sentence has auto-next 0 and holds the queue, so both requests below are judged while the
  // sandbox still says step 1, status 1.
  rules.queueDialog(speaker(2), dialog(50, {0}));
  played();
  ASSERT_TRUE(rules.setQuestStatus(4, 2, 1));
  ASSERT_TRUE(rules.setQuestStatus(4, 1, 2));
  EXPECT_EQ(played(), Calls{}) << "behind the waiting sentence";
  // The first request queued dialog 31 for leaving step 1, then its change. The second was
  // accepted because step 1 was still current, so its change stands right behind. The dialogs of
  // both changes, 22 and 31, join at the end, and the quest finishes on step 1 although step 2 was
  // set in between.
  rules.nextSentence();
  EXPECT_EQ(played(), (Calls{"dialog 31", "status 4 2 1", "status 4 1 2", "dialog 22", "dialog 31"}));
  EXPECT_EQ(sandbox("current.step"), 1);
  EXPECT_EQ(sandbox("step.status"), 2);
}

TEST_F(QuestStatus, ChangesFromInsideAnEventWaitBehindIt) {
  threeSteps();
  // The sandbox is already on step 1 when the event fires, so the request made here doesn't play
  // dialog 11 again for leaving step 0. Its change comes out behind dialogs 10 and 21.
  script.onCall = [this](const std::string &call) {
    if (call == "status 4 1 1")
      rules.setQuestStatus(4, 1, 2);
  };
  ASSERT_TRUE(rules.setQuestStatus(4, 1, 1));
  EXPECT_EQ(played(), (Calls{"dialog 11", "status 4 1 1", "dialog 10", "dialog 21", "status 4 1 2", "dialog 31"}));
  EXPECT_TRUE(rules.isQueueEmpty());
}

} // namespace
} // namespace rpg_test
