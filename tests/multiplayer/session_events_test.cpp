// Session events: the listener list, delivery order, and the script calls each event posts.
#include "multiplayer/session_fixture.h"

namespace multiplayer_test {
namespace {

using multiplayer::detail::ScriptEventsAnnouncer;
using multiplayer::detail::SessionEventsAnnouncer;

// The recorded lists are compared whole, so a second delivery to `first` would show up as two
// "left 4" entries. addListener answers a duplicate with false and leaves the list as it was.
TEST(SessionEventsAnnouncer, ListenersAreKeptOnceAndInOrder) {
  SessionEventsAnnouncer announcer;
  RecordingListener first, second, never;
  EXPECT_TRUE(announcer.addListener(&first));
  EXPECT_TRUE(announcer.addListener(&second));
  EXPECT_FALSE(announcer.addListener(&first)) << "a listener added twice";
  announcer.removeListener(&never); // unknown: nothing happens
  announcer.onParticipantLeft(4);
  EXPECT_EQ(first.events(), std::vector<std::string>{"left 4"}) << "heard once despite the second add";
  EXPECT_EQ(second.events(), std::vector<std::string>{"left 4"});
  // Removal counts from the next event on: `first` stays at its one entry while `second`, still
  // listed, goes on to hear the close.
  announcer.removeListener(&first);
  announcer.onSessionClosed();
  EXPECT_EQ(first.events().size(), 1u);
  EXPECT_EQ(second.events().back(), "closed");
}

// The order is observed from inside a callback: by the time `peek` is called, the world must
// already hold the script call for the same error.
TEST_F(SessionTest, TheScriptAnnouncerHearsFirst) {
  multiplayer::Session session;
  // A listener that looks at what the script announcer posted before it was called.
  struct Peek : multiplayer::detail::SessionEventListener {
    explicit Peek(FakeWorld &w) : world(w) {}
    void onSessionError(int) override { postedBefore = world.count("multiplayer_session_error"); }
    FakeWorld &world;
    // The start value tells the outcomes apart: -1 means the listener was not called, 0 that it
    // was called before the script announcer, 1 that it came after.
    int postedBefore = -1;
  } peek(world);
  ASSERT_TRUE(session.listeners().addListener(&peek));
  session.onSessionError(99);
  EXPECT_EQ(peek.postedBefore, 1);
  // `peek` is declared after the session and so is destroyed before it; the removal keeps the
  // session from holding a pointer to a dead object.
  session.listeners().removeListener(&peek);
}

// The announcer is called directly, with no session in between. Each row expects three arguments,
// with "0" where the event fills none, so onParticipantJoined(3, true, false) posts 3, 0, 0: its
// two flags are not passed on. Likewise the 7 of onFriendStatusChanged does not reach the script.
TEST_F(SessionTest, EachEventPostsItsScriptFunction) {
  ScriptEventsAnnouncer scripts;
  struct Row {
    std::function<void()> fire;
    std::string function;
    std::vector<std::string> arguments;
  };
  const Row rows[] = {
      {[&] { scripts.onSessionCreated(1); }, "multiplayer_session_created", {"1", "0", "0"}},
      {[&] { scripts.onSessionOpened(true); }, "multiplayer_session_opened", {"1", "0", "0"}},
      {[&] { scripts.onSessionClosed(); }, "multiplayer_session_closed", {"0", "0", "0"}},
      {[&] { scripts.onParticipantJoined(3, true, false); }, "multiplayer_session_participant_join", {"3", "0", "0"}},
      {[&] { scripts.onParticipantLeft(200); }, "multiplayer_session_participant_left", {"200", "0", "0"}},
      {[&] { scripts.onParticipantSyncTimeout(2); }, "multiplayer_session_participant_sync_timeout", {"2", "0", "0"}},
      {[&] { scripts.onSessionError(131); }, "multiplayer_session_error", {"131", "0", "0"}},
      {[&] { scripts.onRoomInvitation(true); }, "multiplayer_session_room_invite", {"1", "0", "0"}},
      {[&] { scripts.onRoomInvitationCanceled(false); }, "multiplayer_session_room_invite_canceled", {"0", "0", "0"}},
      {[&] { scripts.onFriendOffer(5); }, "multiplayer_friend_offer", {"5", "0", "0"}},
      {[&] { scripts.onFriendsUpdated(2); }, "multiplayer_friends_updated", {"2", "0", "0"}},
      {[&] { scripts.onSearchResults("bob", 4); }, "multiplayer_search_results", {"bob", "4", "0"}},
      {[&] { scripts.onNicknameChanged(true); }, "multiplayer_nickname_changed", {"1", "0", "0"}},
      {[&] { scripts.onSelfReady(); }, "multiplayer_self_ready", {"0", "0", "0"}},
      {[&] { scripts.onFriendStatusChanged(7); }, "multiplayer_friend_status_changed", {"0", "0", "0"}},
      {[&] { scripts.onSquadChanged(); }, "multiplayer_squad_changed", {"0", "0", "0"}},
      {[&] { scripts.onSquadRequest(); }, "multiplayer_squad_request", {"0", "0", "0"}},
      {[&] { scripts.onJoinRoomStatus("uid-1", true); }, "multiplayer_join_room_status", {"uid-1", "1", "0"}},
      {[&] { scripts.onSpecifyRoomRequest("room", "temp.multiplayer.room.specify.payloads."); },
       "multiplayer_session_specify_room_request",
       {"room", "temp.multiplayer.room.specify.payloads.", "0"}},
  };
  for (const Row &row : rows) {
    // Emptied for each row, because the size check below counts what this one event posted.
    world.clear();
    row.fire();
    const std::vector<Posted> posted = world.posted();
    // An assertion that ends the test, since the lines below read posted[0], which an empty vector
    // does not have.
    ASSERT_EQ(posted.size(), 1u) << row.function;
    EXPECT_EQ(posted[0].function, row.function);
    EXPECT_EQ(posted[0].arguments, row.arguments) << row.function;
  }
  world.clear();
  scripts.onMessage(std::make_shared<multiplayer::Message>());
  scripts.onHostChanged(1, 2);
  EXPECT_TRUE(world.posted().empty()) << "messages and host changes are not for scripts";
}

// A plain TEST, because the SessionTest fixture would bring a world of its own and the first event
// could not go unheard.
TEST(ScriptEvents, WithoutAWorldTheEventIsLost) {
  ScriptEventsAnnouncer scripts;
  scripts.onParticipantJoined(3, true, false); // no world: dropped
  FakeWorld world;
  EXPECT_TRUE(world.posted().empty()) << "not replayed once a world exists";
  scripts.onParticipantJoined(3, true, false);
  EXPECT_EQ(world.count("multiplayer_session_participant_join"), 1);
}

} // namespace
} // namespace multiplayer_test
