// The session component: rooms, participants, errors, the lobby connection triggers and the log sink.
#include "core/application_events.h"
#include "multiplayer/session_fixture.h"

namespace multiplayer_test {
namespace {

using multiplayer::Session;
using multiplayer::detail::RoomState;

// A one-member room of this machine as host, started.
void startAlone(Session &session, test::FakeLobby &lobby) {
  // Making the lobby's own index the host leaves nobody else to wait for. The join, the count of
  // one, the local player's readiness and the tact then lead to Started.
  lobby.host = lobby.index;
  session.onParticipantJoined({lobby.index, true, true});
  session.onCreate(1);
  session.localPlayerReady();
  session.tact();
  // A failed ASSERT returns from this helper only; the calling test carries on with its next line.
  ASSERT_EQ(session.roomState(), RoomState::Started);
}

void rejoin(Session &session, test::FakeLobby &lobby) {
  lobby.lobbyOpen = true;
  ASSERT_TRUE(session.rejoinRoom("room-7"));
  ASSERT_EQ(session.roomState(), RoomState::Rejoining);
}

class SessionRoom : public PacketTest {
protected:
  // The recorder is a member of this class and dies before the session in the base fixture, so the
  // destructor must take it off the list again.
  SessionRoom() { session.listeners().addListener(&events); }
  ~SessionRoom() override { session.listeners().removeListener(&events); }

  // The qualified name is needed: inside the class the member hides the free function of the same
  // name.
  void startAlone() { multiplayer_test::startAlone(session, lobby()); }
  void rejoin() { multiplayer_test::rejoin(session, lobby()); }

  RecordingListener events;
};

// Walks one session through the states and counts "error 3", which stands for each way an open can
// fail: already opening, refused by the lobby, and rejoining. Only the opening that starts from
// Created adds none.
TEST_F(SessionRoom, OpenRefusedWhileOpeningOrRejoining) {
  session.openRoom({});
  ASSERT_EQ(session.roomState(), RoomState::Opening);
  session.openRoom({});
  EXPECT_TRUE(log.has("Multiplayer: Can't create room twice", core::LOG_DEBUG));
  EXPECT_EQ(events.count("error 3"), 1);
  EXPECT_EQ(session.roomState(), RoomState::Opening);

  session.onCreate(2);
  session.openRoom({});
  EXPECT_EQ(session.roomState(), RoomState::Opening) << "from Created a new room opens";
  EXPECT_EQ(events.count("error 3"), 1);

  lobby().openResult = false;
  // Closes the pending opening first; otherwise the next openRoom would fail for being a repeat
  // and the lobby's refusal would not be reached.
  session.closeRoom();
  session.openRoom({});
  EXPECT_EQ(events.count("error 3"), 2) << "the lobby refused to open";
  EXPECT_EQ(session.roomState(), RoomState::Closed);

  rejoin();
  session.openRoom({});
  // `openResult` is still false here, so the count alone could come from a refusing lobby; the log
  // line shows that the rejoin was the reason.
  EXPECT_TRUE(log.has("Multiplayer: Can't create room when try to rejoin"));
  EXPECT_EQ(events.count("error 3"), 3);
}

// The lobby answers on its own thread and may do so before the request has returned: the answer stands.
TEST_F(SessionTest, TheLobbysAnswerBeforeTheRequestReturnsStands) {
  using Ask = bool (*)(Session &);
  // openRoom returns nothing, so the wrapper supplies true to give both requests the same
  // signature.
  const Ask open = [](Session &s) {
    s.openRoom({2, 2, 0});
    return true;
  };
  const Ask rejoin = [](Session &s) { return s.rejoinRoom("room-7"); };
  using Answer = void (*)(Session &);
  const Answer room = [](Session &s) { s.onCreate(2); };
  const Answer refused = [](Session &s) { s.onSessionError(27); };
  const Answer busy = [](Session &s) { s.onSessionError(28); };
  struct Row {
    const char *name;
    Ask ask;
    Answer answer;
    RoomState after;
    std::vector<std::string> errors;
  };
  const Row rows[] = {
      {"room for open", open, room, RoomState::Created, {}},
      {"27 for open", open, refused, RoomState::Closed, {"error 27"}},
      {"room for rejoin", rejoin, room, RoomState::Created, {}},
      {"28 for rejoin: retried later", rejoin, busy, RoomState::Rejoining, {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Session session;
    // The session just made owns the newest lobby, which is one below the next free index.
    test::FakeLobby &lobby = network.lobby(std::uint8_t(network.nextIndex - 1));
    lobby.lobbyOpen = true;
    RecordingListener heard;
    session.listeners().addListener(&heard);
    // Runs inside the request itself, so the session changes state before openRoom or rejoinRoom
    // has returned. In the first row the room becomes Created during the call, and the rest of the
    // call must not set it back to Opening.
    lobby.answerAtOnce = [&session, &row] { row.answer(session); };
    EXPECT_TRUE(row.ask(session));
    // The hook refers to this pass's session and row, so it is taken off before they go out of
    // scope.
    lobby.answerAtOnce = nullptr;
    session.listeners().removeListener(&heard);
    std::vector<std::string> errors;
    // Only the errors are compared; rows in which a room arrives may record other events as well.
    for (const std::string &e : heard.events())
      if (e.rfind("error", 0) == 0)
        errors.push_back(e);
    EXPECT_EQ(errors, row.errors);
    EXPECT_EQ(session.roomState(), row.after);
  }
}

// While the room is not started, each onCreate with members reads the mode setting again, which
// lets one session serve all three rows. The match is case sensitive: "Cooperative" gives mode 0
// and the unknown line.
TEST_F(SessionRoom, CreateReadsTheGameModeOnceBeforeTheStart) {
  struct Row {
    const char *mode;
    std::uint32_t gameMode;
    const char *line;
  };
  for (const Row &row :
       {Row{"cooperative", 2, "Multiplayer: cooperative mode"}, Row{"deathmatch", 1, "Multiplayer: deathmatch mode"},
        Row{"Cooperative", 0, "Multiplayer: unknown mode"}}) {
    registry.setString("temp.multiplayer.room.payloads.gameMode", row.mode);
    log.clear();
    session.onCreate(2);
    EXPECT_EQ(session.gameMode(), row.gameMode) << row.mode;
    EXPECT_TRUE(log.has(row.line)) << row.mode;
    EXPECT_TRUE(log.has("Multiplayer: onCreate(2) - create"));
    EXPECT_EQ(session.roomState(), RoomState::Created);
  }
  EXPECT_EQ(events.count("created 1"), 3);

  log.clear();
  session.onCreate(0);
  EXPECT_TRUE(log.lines().empty()) << "no members: nothing but the count";

  session.closeRoom();
  startAlone();
  log.clear();
  // The last row left "Cooperative" in the setting. A valid mode is written so that a second
  // reading would leave its line in the log, and the absence of that line means something.
  registry.setString("temp.multiplayer.room.payloads.gameMode", "cooperative");
  session.onCreate(2);
  EXPECT_TRUE(log.has("Multiplayer: onCreate(2) - update"));
  EXPECT_FALSE(log.has("Multiplayer: cooperative mode"));
  EXPECT_EQ(session.roomState(), RoomState::Started);
}

// The same code can have different results. Code 255 closes a created room but leaves a started
// one running, while 40 closes the started one. Code 12 is silent after creation and reported
// while opening, and 13 during a rejoin reaches the listeners as 131.
TEST_F(SessionTest, ErrorsFollowTheRoomState) {
  using Reach = void (*)(Session &, test::FakeLobby &);
  const Reach created = [](Session &s, test::FakeLobby &) { s.onCreate(2); };
  const Reach opening = [](Session &s, test::FakeLobby &) { s.openRoom({}); };
  struct Row {
    const char *name;
    Reach reach;
    std::uint32_t code;
    const char *reported; // empty: not reported
    RoomState after;
    // How often the lobby is asked to close. It stays 0 where an opening or rejoin fails, although
    // the room ends up Closed, since no room had been entered.
    int closes;
  };
  const Row rows[] = {
      {"12 after creation", created, 12, "", RoomState::Created, 0},
      {"12 while opening", opening, 12, "error 12", RoomState::Opening, 0},
      {"13 while rejoining", rejoin, 13, "error 131", RoomState::Closed, 0},
      {"28 while rejoining", rejoin, 28, "", RoomState::Rejoining, 0},
      {"27 while opening", opening, 27, "error 27", RoomState::Closed, 0},
      {"255 while created", created, 255, "error 255", RoomState::Closed, 1},
      {"255 while started", startAlone, 255, "error 255", RoomState::Started, 0},
      {"40 while started", startAlone, 40, "error 40", RoomState::Closed, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Session session;
    test::FakeLobby &lobby = network.lobby(std::uint8_t(network.nextIndex - 1));
    // Brings the session into its state before the listener is added, so nothing from the setup is
    // mistaken for a result of the error.
    row.reach(session, lobby);
    RecordingListener heard;
    session.listeners().addListener(&heard);
    session.onSessionError(row.code);
    session.listeners().removeListener(&heard);
    // An empty text becomes an empty list, so the comparison below also fails when an unexpected
    // error is reported.
    const std::vector<std::string> expected =
        *row.reported ? std::vector<std::string>{row.reported} : std::vector<std::string>{};
    std::vector<std::string> errors;
    for (const std::string &e : heard.events())
      if (e.rfind("error", 0) == 0)
        errors.push_back(e);
    EXPECT_EQ(errors, expected);
    EXPECT_EQ(session.roomState(), row.after);
    EXPECT_EQ(lobby.closes.load(), row.closes);
  }
}

// Every way a rejoin ends after the lobby's error 28 and before its retry; then a new rejoin. It makes
// one request and no more until its own error 28 and a second after, and it has its own four attempts.
TEST_F(SessionTest, ANewRejoinRetriesOnlyItsOwnError28) {
  using End = void (*)(Session &, test::FakeLobby &);
  struct Row {
    const char *name;
    End end;
  };
  const Row rows[] = {
      {"28, then the request fails",
       [](Session &s, test::FakeLobby &lobby) {
         // The lobby's answer comes before the send reports its failure.
         lobby.answerAtOnce = [&s, &lobby] {
           // Both happen within the rejoinRoom call: error 28 asks for a later retry, then the
           // request itself fails. The failure must win, so the call returns false and the room is
           // Closed.
           s.onSessionError(28);
           lobby.rejoinResult = false;
         };
         EXPECT_FALSE(s.rejoinRoom("room-7"));
         lobby.answerAtOnce = nullptr;
         // Put back so that the new rejoin, which uses the same lobby, can succeed.
         lobby.rejoinResult = true;
       }},
      {"28, then error 13",
       [](Session &s, test::FakeLobby &lobby) {
         rejoin(s, lobby);
         s.onSessionError(28);
         s.onSessionError(13);
       }},
      {"28, then the room",
       [](Session &s, test::FakeLobby &lobby) {
         rejoin(s, lobby);
         s.onSessionError(28);
         // The room arrives and ends the rejoin, then is left again, so this row starts the new
         // rejoin from Closed like the others.
         s.onCreate(2);
         s.closeRoom();
       }},
      {"28, then closed",
       [](Session &s, test::FakeLobby &lobby) {
         rejoin(s, lobby);
         s.onSessionError(28);
         s.closeRoom();
       }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Session session;
    test::FakeLobby &lobby = network.lobby(std::uint8_t(network.nextIndex - 1));
    lobby.lobbyOpen = true;
    row.end(session, lobby);
    ASSERT_EQ(session.roomState(), RoomState::Closed);
    fakeNow += 5000; // long past the ended rejoin's error
    // Taken after the ended rejoin, whose own requests differ from row to row; what follows is
    // counted from here.
    const int before = lobby.rejoins;
    RecordingListener heard;
    session.listeners().addListener(&heard);
    ASSERT_TRUE(session.rejoinRoom("room-8"));
    // Five seconds have passed, so a retry left over from the ended rejoin would be due at this
    // very tact and would raise the count by one.
    EXPECT_FALSE(session.tact());
    EXPECT_EQ(lobby.rejoins, before + 1) << "no retry before this rejoin's own error 28";
    // Each round reports error 28, runs a tact while the time stands still, then moves on by 1000
    // and runs another. Rounds one to three lead to one retry each; the fourth finds the attempts
    // used up and brings error 131 in place of a request. With the first request that makes 1 + 3.
    for (int attempt = 1; attempt <= 4; ++attempt) {
      session.onSessionError(28);
      session.tact();
      fakeNow += 1000;
      session.tact();
    }
    EXPECT_EQ(lobby.rejoins, before + 1 + 3) << "three retries of its own";
    // The whole list is compared, so the four errors 28 must not have reached the listeners
    // themselves.
    EXPECT_EQ(heard.events(), std::vector<std::string>{"error 131"});
    session.listeners().removeListener(&heard);
  }
}

// An open or a rejoin the lobby does not answer: the room can be left (the lobby hears it), the
// listeners hear it closed, no retry follows, and a new room opens.
TEST_F(SessionTest, AnUnansweredOpenOrRejoinCanBeLeft) {
  using Reach = void (*)(Session &, test::FakeLobby &);
  struct Row {
    const char *name;
    Reach reach;
    RoomState state;
  };
  const Row rows[] = {
      {"opening", [](Session &s, test::FakeLobby &) { s.openRoom({}); }, RoomState::Opening},
      {"rejoining", rejoin, RoomState::Rejoining},
      {"rejoining after error 28",
       [](Session &s, test::FakeLobby &lobby) {
         rejoin(s, lobby);
         s.onSessionError(28);
       },
       RoomState::Rejoining},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Session session;
    test::FakeLobby &lobby = network.lobby(std::uint8_t(network.nextIndex - 1));
    lobby.lobbyOpen = true;
    // The listener is added only after this, so the single "closed" expected at the end belongs to
    // the closeRoom below.
    row.reach(session, lobby);
    ASSERT_EQ(session.roomState(), row.state);
    RecordingListener heard;
    session.listeners().addListener(&heard);
    session.closeRoom();
    EXPECT_EQ(session.roomState(), RoomState::Closed);
    EXPECT_EQ(lobby.closes.load(), 1) << "the lobby hears the room left";
    const int rejoins = lobby.rejoins;
    // Well past the one second after which error 28 is retried, so the tact would send a retry
    // that had survived the close.
    fakeNow += 5000;
    session.tact();
    EXPECT_EQ(lobby.rejoins, rejoins) << "no retry after the close";
    // The list still holds just "closed" after this: a new opening tells the listeners nothing
    // until the lobby answers.
    session.openRoom({});
    EXPECT_EQ(session.roomState(), RoomState::Opening);
    EXPECT_EQ(heard.events(), std::vector<std::string>{"closed"});
    session.listeners().removeListener(&heard);
  }
}

// The first close finds no room and sends no event, which is why "closed" is counted once at the
// end although closeRoom is called twice.
TEST_F(SessionRoom, CloseTwiceAndParticipants) {
  EXPECT_TRUE(session.getParticipantIndexes().empty());
  session.closeRoom();
  EXPECT_FALSE(log.has("Multiplayer: try to close room")) << "a closed room closes silently";

  session.onCreate(3);
  // The last flag marks the member on this machine: 4 is remote and 1 becomes the local index. The
  // higher index joins first, so the expected {1, 4} also shows that the list comes back sorted
  // and not in joining order.
  session.onParticipantJoined({4, true, false});
  session.onParticipantJoined({1, false, true});
  EXPECT_EQ(session.getParticipantIndexes(), (std::vector<std::uint8_t>{1, 4})) << "the local one included";
  EXPECT_EQ(session.localIndex(), 1);
  EXPECT_EQ(events.count("opened 0"), 1) << "the local member opened the session";
  // A second join with a known index replaces the earlier entry, with a line in the log.
  session.onParticipantJoined({4, true, false});
  EXPECT_TRUE(log.has("Multiplayer: remove already joined user with index: 4 remote"));

  session.closeRoom();
  EXPECT_TRUE(session.getParticipantIndexes().empty());
  EXPECT_EQ(events.count("closed"), 1);
  // 255 is the local index while there is none.
  EXPECT_EQ(session.localIndex(), 255);
}

// Only a member that was online is announced as left. Member 3 joins and goes without becoming
// ready, so it leaves the list and the log line but no event; member 0 was made ready by
// startAlone and is announced.
TEST_F(SessionRoom, LeavingMembersCountDown) {
  startAlone(); // the start needs the counts below to be reset
  session.onParticipantJoined({3, false, false});
  session.onParticipantLeft({3, false, false});
  EXPECT_EQ(events.count("left 3"), 0) << "it never was online";
  EXPECT_TRUE(log.has("Multiplayer: Left user with index:3"));
  EXPECT_EQ(session.getParticipantIndexes(), std::vector<std::uint8_t>{0});
  session.onParticipantLeft({0, true, true});
  EXPECT_EQ(events.count("left 0"), 1) << "the ready local player was online";
}

struct RunningApp : core::ApplicationEventsAnnouncer {
  RunningApp() { setRunning(); }
};

// A pause closes the room and drops the lobby connection, and the session remembers that it owes a
// reconnect. Either a resume or the return of the network settles that debt, once per pause.
TEST_F(SessionTest, PauseClosesTheRoomAndResumeReconnects) {
  RunningApp app; // before the session, which subscribes to it
  Session session;
  test::FakeLobby &lobby = network.lobby(0);
  lobby.lobbyOpen = true;
  session.onCreate(2);
  app.announce(core::Pause);
  EXPECT_EQ(session.roomState(), RoomState::Closed);
  EXPECT_EQ(lobby.disconnects, 1);
  app.announce(core::Resume);
  app.announce(core::Resume);
  EXPECT_EQ(lobby.connects, 1) << "once, for the connection the pause ended";

  // Pauses again to owe a second reconnect. No resume follows, so the network status alone must
  // bring it about.
  app.announce(core::Pause);
  lobby.lobbyOpen = false;
  registry.setInt("temp.network.status", 1);
  // Fired after each write, so that the session sees 1 and then 2 as separate changes; the step
  // from 1 to 2 is the network's return.
  registry.fireTriggers();
  registry.setInt("temp.network.status", 2);
  registry.fireTriggers();
  EXPECT_EQ(lobby.connects, 2) << "the network came back";
  registry.setInt("temp.network.status", 3);
  registry.fireTriggers();
  EXPECT_EQ(lobby.connects, 2) << "2 to 3 is no return of the network";
}

// The empty text is answered locally, so it succeeds while the lobby is still closed and posts its
// result for the scripts at once. A real text returns false until the lobby is open.
TEST_F(SessionRoom, PlayerSearchNeedsAnOpenLobbyButNotForAnEmptyText) {
  EXPECT_TRUE(session.findPlayers("", false, 5));
  EXPECT_EQ(world.count("multiplayer_search_results"), 1) << "answered at once with no results";
  EXPECT_FALSE(session.findPlayers("bob", false, 5));
  lobby().lobbyOpen = true;
  EXPECT_TRUE(session.findPlayers("bob", true, 5));
}

// The two functions are inverses over the index list: position 1 holds participant 5, and
// participant 9 sits at position 2. A position of -1 or 3, just outside the three entries, and an
// unknown participant all give -1.
TEST(SessionIndexes, PositionsAndParticipants) {
  const std::vector<std::uint8_t> indexes{2, 5, 9};
  EXPECT_EQ(Session::participantAt(-1, indexes), -1);
  EXPECT_EQ(Session::participantAt(1, indexes), 5);
  EXPECT_EQ(Session::participantAt(3, indexes), -1);
  EXPECT_EQ(Session::positionOf(9, indexes), 2);
  EXPECT_EQ(Session::positionOf(9, {}), -1);
}

// A line goes to the lobby only if its level is warning or error and it starts with "Multiplayer:"
// in exactly that case. Lines with connection details, such as an offer's ice-pwd or a candidate
// address, are held back even then, and a null text is skipped.
TEST_F(SessionRoom, LogSinkForwardsOnlyItsOwnHarmlessLines) {
  struct Row {
    std::uint8_t level;
    const char *text;
    bool forwarded;
  };
  const Row rows[] = {
      {core::LOG_WARNING, "Multiplayer: warned", true},
      {core::LOG_ERROR, "Multiplayer: failed", true},
      {core::LOG_DEBUG, "Multiplayer: chatter", false},
      {core::LOG_WARNING, "multiplayer: lower case", false},
      {core::LOG_WARNING, nullptr, false},
      {core::LOG_WARNING, "Multiplayer: onOffer('x', 'a=ice-pwd:secret')", false},
      {core::LOG_ERROR, "Multiplayer: onIceCandidate('x', 'a=candidate:1 1 UDP 1 10.0.0.1 9 typ host')", false},
  };
  for (const Row &row : rows)
    session.log(row.level, row.text);
  std::vector<std::string> forwarded;
  for (const auto &[level, text] : lobby().clientLogs)
    forwarded.push_back(text);
  // The forwarded lines must also arrive complete and in the order they were logged.
  EXPECT_EQ(forwarded, (std::vector<std::string>{"Multiplayer: warned", "Multiplayer: failed"}));
}

// Only the step from 0 to 1 connects. Moving on from 1 to 2, or straight from 0 to 2, leaves the
// lobby alone, so the trigger looks at the old value as well as the new one.
TEST_F(SessionRoom, SettingsConnectTheLobby) {
  struct Row {
    const char *key;
    int from, to;
    int connects;
  };
  // The network status reconnects only after a pause left the lobby disconnected.
  const Row rows[] = {
      {"temp.ready.for.connect.to.lobby", 0, 1, 1},
      {"temp.ready.for.connect.to.lobby", 1, 2, 0},
      {"temp.ready.for.connect.to.lobby", 0, 2, 0},
  };
  for (const Row &row : rows) {
    registry.setInt(row.key, row.from);
    // Fires the starting value first, so that the change measured below begins at row.from and not
    // at what the previous row left behind.
    registry.fireTriggers();
    const int before = lobby().connects;
    registry.setInt(row.key, row.to);
    registry.fireTriggers();
    EXPECT_EQ(lobby().connects - before, row.connects) << row.from << " to " << row.to;
  }
  EXPECT_EQ(registry.getInt("temp.ready.for.connect.to.lobby", -1), 2) << "the last row wrote 2";
  lobby().lobbyOpen = true;
  // Repeats the step that connected in the first row, now with the lobby open, so the session only
  // logs that it is connected.
  registry.setInt("temp.ready.for.connect.to.lobby", 0);
  registry.fireTriggers();
  registry.setInt("temp.ready.for.connect.to.lobby", 1);
  registry.fireTriggers();
  EXPECT_TRUE(log.has("Multiplayer: Already connected to lobby..."));
}

} // namespace
} // namespace multiplayer_test
