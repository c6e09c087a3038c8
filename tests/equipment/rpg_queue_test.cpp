// The RPG processor's execution queue: sentences that wait or go on, dialogs behind a waiting one,
// speakers that go, erasing, flushing, missing events, and events that act on the queue themselves.
#include "equipment/rpg_fixture.h"

namespace rpg_test {
namespace {

using Queue = RpgTest;

// Dialogs and quest changes are put into the processor's queue, and the calls recorded by the
// level script show what ran and in which order. A sentence with auto-next 1 lets the queue run
// on; one with 0 is shown and stays at the head until nextSentence, a flush, an erase or the
// level's end removes it. The number in "show n" is a sentence's index in category 51, counted
// across the dialogs of a test, so the order in which dialogs are created fixes the expected
// numbers. takeCalls() empties the record, and calls not taken would turn up in the next check.
TEST_F(Queue, ASentenceThatDoesNotGoOnHoldsTheQueue) {
  const int first = dialog(1, {1, 0, 1});
  rules.queueDialog(speaker(2), first);
  EXPECT_EQ(takeCalls(), (Calls{"show 0", "show 1"}));
  EXPECT_EQ(rules.getQueuedSentenceCount(), 2) << "the waiting sentence counts";
  EXPECT_FALSE(rules.isQueueEmpty());
  EXPECT_TRUE(rules.hasQueuedSentence(fakeSprite(2)));
  EXPECT_FALSE(rules.hasQueuedSentence(fakeSprite(3)));

  const int second = dialog(2, {1, 1});
  rules.queueDialog(speaker(3), second);
  EXPECT_TRUE(takeCalls().empty()) << "a second dialog waits behind";
  EXPECT_EQ(rules.getQueuedSentenceCount(), 4);
  rules.nextSentence();
  // Passing sentence 1 releases sentence 2, whose flag of 1 lets the second dialog's 3 and 4
  // follow within the same call.
  EXPECT_EQ(takeCalls(), (Calls{"show 2", "show 3", "show 4"}));
  EXPECT_TRUE(rules.isQueueEmpty());
  rules.nextSentence();
  EXPECT_TRUE(takeCalls().empty()) << "nothing to pass";
}

TEST_F(Queue, DialogsWithoutSentencesOrSpeakerQueueNothing) {
  const int empty = dialog(1, {});
  const int two = dialog(2, {0, 0});
  rules.queueDialog(speaker(2), empty);
  // No dialog has index 99. The two calls after it differ in their speaker: one has no holder at
  // all, the other a holder with no sprite in it.
  rules.queueDialog(speaker(2), 99);
  rules.queueDialog(nullptr, two);
  rules.queueDialog(std::make_shared<core::WeakHolder<SPRITE>>(), two);
  EXPECT_TRUE(rules.isQueueEmpty());
  // A missing sentence record is skipped.
  equipment::insertEquipment(120, 50, equipment::Dialog::makeKey(3));
  // The dialog claims three sentences, but a record exists for number 1 alone. Dialog 2 already
  // took indexes 0 and 1 in category 51, so that record is "show 2"; its flag is left at the
  // default 1, and the queue empties.
  store.setCurrentItemField(335, 3, 0, STRING());
  equipment::insertEquipment(121, 51, equipment::Sentence::makeKey(equipment::Dialog::makeKey(3), 1));
  rules.queueDialog(speaker(2), store.getIndexByName(50, equipment::Dialog::makeKey(3)));
  EXPECT_EQ(takeCalls(), (Calls{"show 2"}));
  EXPECT_TRUE(rules.isQueueEmpty());
  EXPECT_EQ(log.count("rpg::Processor::queueDialog"), 0) << "skipped without a message";
}

TEST_F(Queue, ASpeakerThatWentIsSkipped) {
  rules.queueDialog(speaker(2), dialog(1, {0}));
  auto gone = speaker(3);
  rules.queueDialog(gone, dialog(2, {0, 0}));
  rules.queueDialog(speaker(4), dialog(3, {1}));
  EXPECT_EQ(takeCalls(), (Calls{"show 0"}));
  // The queue shares the holder, so clearing the sprite after queueing still counts. Sentences 1
  // and 2 are then passed over without an event and don't hold the queue, although their flags are
  // 0.
  gone->sprite = nullptr;
  // Entries whose speaker has gone must not match a null sprite.
  EXPECT_FALSE(rules.hasQueuedSentence(nullptr));
  rules.nextSentence();
  EXPECT_EQ(takeCalls(), (Calls{"show 3"}));
  EXPECT_TRUE(rules.isQueueEmpty());
}

TEST_F(Queue, FlushFiresEveryEntryOnce) {
  rules.queueDialog(speaker(2), dialog(1, {0, 0, 1}));
  EXPECT_EQ(takeCalls(), (Calls{"show 0"}));
  rules.nextSentence();
  EXPECT_EQ(takeCalls(), (Calls{"show 1"}));
  // A flush doesn't stop at a flag of 0. The size of 2 is the waiting sentence 1 plus sentence 2.
  rules.flushQueueExecution();
  EXPECT_TRUE(log.has("rpg::Processor::flushQueueExecution size = 2", core::LOG_INFO));
  EXPECT_EQ(takeCalls(), (Calls{"show 1", "show 2"})) << "the waiting sentence is shown once more";
  EXPECT_TRUE(rules.isQueueEmpty());
}

TEST_F(Queue, WithoutTheEventEachSentenceIsReportedAndTheQueueFollowsTheFlags) {
  // With this list the script no longer answers the sentence event. Sentences 0, 1 and 2 are tried
  // and reported, then 2 waits on its flag with 3 behind it, which leaves a count of 2; passing it
  // reports the fourth.
  script.functions = {"main"};
  rules.queueDialog(speaker(2), dialog(1, {1, 1, 0, 1}));
  EXPECT_EQ(log.count("Missing funcName = rpg_show_sentence", core::LOG_ERROR), 3);
  EXPECT_EQ(rules.getQueuedSentenceCount(), 2);
  rules.nextSentence();
  EXPECT_EQ(log.count("Missing funcName = rpg_show_sentence", core::LOG_ERROR), 4);
  EXPECT_TRUE(rules.isQueueEmpty());
  EXPECT_TRUE(script.calls.empty());
}

TEST_F(Queue, ErasingSentencesLeavesAStatusChangeForTheFlush) {
  step(7, 0);
  rules.queueDialog(speaker(2), dialog(1, {0, 1}));
  ASSERT_TRUE(rules.setQuestStatus(7, 0, 1));
  EXPECT_EQ(takeCalls(), (Calls{"show 0"}));
  rules.eraseAllSentences();
  // The size is taken before erasing: two sentences and one quest change, of which the change
  // stays.
  EXPECT_TRUE(log.has("rpg::Processor::eraseAllSentences size = 3", core::LOG_INFO));
  EXPECT_EQ(rules.getQueuedSentenceCount(), 0);
  EXPECT_FALSE(rules.isQueueEmpty());
  rules.nextSentence();
  rules.queueDialog(speaker(2), dialog(2, {1}));
  EXPECT_TRUE(takeCalls().empty()) << "the change at the head runs only in a flush";
  EXPECT_EQ(rpg::Processor::getQuestStatus(7, 0), -1 + 1) << "not applied yet: the persisted 0";
  rules.flushQueueExecution();
  EXPECT_EQ(takeCalls(), (Calls{"status 7 0 1", "show 2"}));
  EXPECT_EQ(rpg::Processor::getQuestStatus(7, 0), 1);
}

// A level that ends while a line waits: the quest changes already asked for are made, with their events
// (and the changes those events ask for), its lines are never shown, and the next level's queue runs at once.
TEST_F(Queue, TheLevelsEndMakesItsQuestChangesAndDropsItsLines) {
  const int first = dialog(1, {0, 0});
  const int second = dialog(2, {0});
  // Dialogs exist for the quest's start (1) and step 1's start (2) alone, and step 2 is the last
  // one. No step has a done dialog, so leaving one adds no line to the queue.
  step(7, 0, 1, 0, 0, 2);
  step(7, 1, 2);
  step(7, 2);
  ASSERT_TRUE(rules.setQuestStatus(7, 1, 1));
  EXPECT_EQ(takeCalls(), (Calls{"status 7 1 1", "show 0"})) << "the quest's first line waits";
  ASSERT_TRUE(rules.setQuestStatus(7, 2, 2));
  EXPECT_TRUE(takeCalls().empty()) << "the step's end waits behind the lines";
  bool asked = false;
  script.onCall = [&](const std::string &call) {
    // The first change's event asks for one more, as a level script may.
    if (call == "status 7 2 2" && !asked) {
      asked = true;
      rules.queuePlayerDialog(first);
      // Step 0 is accepted although step 2 is current. This change is queued while endLevel is
      // running and is still carried out there, whereas the dialog asked for just before it is
      // dropped.
      rules.setQuestStatus(7, 0, 2);
    }
  };
  rules.endLevel();
  script.onCall = nullptr;
  // The four entries are sentence 0, which waits, sentences 1 and 2 behind it, and the change to
  // step 2.
  EXPECT_TRUE(log.has("rpg::Processor::endLevel size = 4", core::LOG_INFO));
  EXPECT_EQ(takeCalls(), (Calls{"status 7 2 2", "status 7 0 2"})) << "no line of the ended level shows";
  EXPECT_TRUE(rules.isQueueEmpty());
  EXPECT_EQ(rpg::Processor::getQuestStatus(7, 0), 2);

  // The next level starts with nothing waiting.
  rules.queuePlayerDialog(second);
  EXPECT_EQ(takeCalls(), (Calls{"show 2"}));
  rules.endLevel();
  EXPECT_TRUE(takeCalls().empty());
  EXPECT_TRUE(rules.isQueueEmpty());
  // Two messages from three calls: the first ended four entries, the second dropped the waiting
  // line, and this one finds the queue empty and logs nothing.
  rules.endLevel();
  EXPECT_EQ(log.count("rpg::Processor::endLevel"), 2) << "an empty queue has nothing to end";
}

TEST_F(Queue, EventsThatPassOrFlushTheQueueRunEachEntryOnce) {
  struct Case {
    const char *what;
    std::function<void(rpg::Processor &)> act;
    Calls expected;
    bool emptyAfter;
  } cases[] = {
      {"next sentence", [](rpg::Processor &p) { p.nextSentence(); }, {"show 0", "show 1", "show 2"}, true},
      {"flush", [](rpg::Processor &p) { p.flushQueueExecution(); }, {"show 0", "show 1", "show 2"}, true},
      {"erase", [](rpg::Processor &p) { p.eraseAllSentences(); }, {"show 0"}, true},
  };
  for (const Case &c : cases) {
    // The case's position in the array makes the dialog id, 10 to 12, so the names stay distinct
    // in the store the cases share.
    const int index = dialog(10 + int(&c - cases), {0, 0, 0});
    bool acted = false;
    script.onCall = [&](const std::string &) {
      // Once, from inside the first sentence's event.
      if (!acted) {
        acted = true;
        c.act(rules);
      }
    };
    // Index of this dialog's first sentence. The store keeps the earlier cases' sentences, so in
    // the second case base is 3 and the table's "show 0" stands for "show 3".
    const int base = store.count(51) - 3;
    rules.queueDialog(speaker(2), index);
    Calls expected;
    for (const std::string &call : c.expected)
      expected.push_back("show " + std::to_string(base + std::stoi(call.substr(5))));
    const Calls got = takeCalls();
    EXPECT_EQ(got.size() >= 1 ? got.front() : "", expected.front()) << c.what;
    // The table lists all three sentences, but passing the first one shows just the second, which
    // then waits with the third behind it. The flush below empties the queue, because the next
    // case uses the same processor.
    if (std::string(c.what) == "next sentence") {
      EXPECT_EQ(got, (Calls{expected[0], expected[1]})) << "the third waits behind the second";
      EXPECT_EQ(rules.getQueuedSentenceCount(), 2);
      script.onCall = nullptr;
      rules.flushQueueExecution();
      takeCalls();
    } else {
      // A flush from inside the event doesn't show the running sentence again, unlike a flush from
      // outside, which repeats a waiting one.
      EXPECT_EQ(got, expected) << c.what;
    }
    EXPECT_EQ(rules.isQueueEmpty(), c.emptyAfter) << c.what;
    script.onCall = nullptr;
  }
}

TEST_F(Queue, ProcessorLookupsKeepTheCurrentRecord) {
  const int index = dialog(1, {1, 1});
  step(3, 0, 1);
  // Made last, in a category the processor doesn't use here, so this record is current. If a
  // look-up of a dialog, sentence or step moved the current record, the final comparison would
  // show it.
  equipment::insertEquipment(9, 5, STRING("slot"));
  const auto current = store.getCurrentItem();
  rules.queueDialog(speaker(2), index);
  ASSERT_TRUE(rules.setQuestStatus(3, 0, 1));
  EXPECT_EQ(rpg::Processor::getQuestStatus(3, 0), 1);
  EXPECT_NE(rpg::Processor::getQuestRecord(3, 0), nullptr);
  EXPECT_EQ(store.getCurrentItem(), current);
}

TEST_F(Queue, TheSentenceLogNamesTheSpeakersImage) {
  rules.queueDialog(speaker(2), dialog(1, {1}));
  EXPECT_EQ(log.count("rpg::Processor::execSentence"), 0) << "a speaker without an image";
  // The fixture's destructor resets worldHooks, so this hook doesn't reach the next test.
  equipment::worldHooks.spriteImage = [](const SPRITE *) -> std::optional<int> { return 7; };
  rules.queueDialog(speaker(2), dialog(2, {1}));
  EXPECT_TRUE(log.has("rpg::Processor::execSentence for Unit.nVid = 7,  sentenceIndex = 1", core::LOG_INFO));
}

TEST_F(Queue, PlayerDialogsAreSpokenByTheHero) {
  const int index = dialog(1, {0});
  hero->sprite = nullptr;
  rules.queuePlayerDialog(index);
  EXPECT_TRUE(rules.isQueueEmpty()) << "no hero";
  hero->sprite = fakeSprite(1);
  rules.queuePlayerDialog(index);
  EXPECT_TRUE(rules.hasQueuedSentence(fakeSprite(1)));
  equipment::worldHooks.localHero = nullptr;
  rules.queuePlayerDialog(index);
  // The 1 is the sentence queued while the hero was there; the request without a hero adds
  // nothing.
  EXPECT_EQ(rules.getQueuedSentenceCount(), 1) << "no map, no hero";
}

} // namespace
} // namespace rpg_test
