// The level script's multiplayer built-in: the operands it pops, the guards of the lobby requests,
// the room and participant queries, shared values, ownership and the stun event.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "script/pointer_storage.h"
#include "multiplayer/game_fields.h"
#include "multiplayer/net_sprite_collector.h"
#include "multiplayer/session_fixture.h"
#include "script/builtin_dispatcher.h"
#include "script/script.h"
#include "scriptasm/script_asm.h"
#include "support/temp_dir.h"

namespace multiplayer_test {
namespace {

using script::StackObject;

// A lobby client that answers `answer` to every request and notes each call with its arguments.
class ScriptLobby : public multiplayer::detail::DisabledSessionPrivate {
public:
  using DisabledSessionPrivate::DisabledSessionPrivate;
  bool isLobbyOpen() override { return lobbyOpen; }
  bool isLobbyConnecting() override { return connecting; }
  // Notes the three numbers in the order kind, minimum, maximum and returns true whatever `answer`
  // says, so a refused room in these tests is refused before the client is reached.
  bool open(const multiplayer::SessionConfig &c) override {
    note("open " + std::to_string(c.kind) + " " + std::to_string(c.minPlayers) + " " + std::to_string(c.maxPlayers));
    return true;
  }
  bool rejoinRoom(const STRING &id) override { return note(std::string("rejoin ") + id.c_str()); }
  std::uint8_t hostIndex() override { return host; }
  bool findPlayers(const STRING &t, int n) override {
    return note(std::string("findPlayers ") + t.c_str() + " " + std::to_string(n));
  }
  bool findPlayer(const STRING &t) override { return note(std::string("findPlayer ") + t.c_str()); }
  bool roomInviteAnswer(bool a, bool f) override { return note("roomInviteAnswer " + flags(a, f)); }
  bool inviteFriend(const STRING &u) override { return note(std::string("inviteFriend ") + u.c_str()); }
  bool inviteFriendAnswer(const STRING &u, bool a) override {
    return note(std::string("inviteFriendAnswer ") + u.c_str() + " " + flags(a));
  }
  bool setReadyForInvitations(bool r) override { return note("setReadyForInvitations " + flags(r)); }
  bool uploadSelfData() override { return note("uploadSelfData"); }
  bool getFriends() override { return note("getFriends"); }
  bool uploadNickname(const STRING &n) override { return note(std::string("uploadNickname ") + n.c_str()); }
  bool removeFriendship(const STRING &u) override { return note(std::string("removeFriendship ") + u.c_str()); }
  bool enableFriendSubscription(bool on) override { return note("enableFriendSubscription " + flags(on)); }
  void addSequenceQuery(const STRING &n) override { note(std::string("addSequenceQuery ") + n.c_str()); }
  bool uploadSessionData() override { return note("uploadSessionData"); }
  bool uploadRoomPayload() override { return note("uploadRoomPayload"); }
  bool forceStart() override { return note("forceStart"); }
  bool inviteToSquad(const STRING &u) override { return note(std::string("inviteToSquad ") + u.c_str()); }
  bool leaveSquad() override { return note("leaveSquad"); }
  bool acceptSquadInvite() override { return note("acceptSquadInvite"); }
  bool rejectSquadInvite() override { return note("rejectSquadInvite"); }
  void closeParticipant(std::uint8_t i) override { note("closeParticipant " + std::to_string(i)); }
  bool sendSpecifyRoomResponse(const STRING &r, const STRING &p) override {
    return note(std::string("sendSpecifyRoomResponse ") + r.c_str() + " " + p.c_str());
  }
  bool canConnectToLobby() override { return note("canConnectToLobby"); }

  // The call is recorded before the answer is given, so a request the client turns down still
  // shows up in `calls`. Tests can therefore tell "asked and refused" from "not asked".
  bool note(const std::string &call) {
    calls.push_back(call);
    return answer;
  }
  static std::string flags(bool a) { return a ? "1" : "0"; }
  static std::string flags(bool a, bool b) { return flags(a) + " " + flags(b); }

  bool lobbyOpen = false;
  bool connecting = false;
  bool answer = true;
  // With 255 here the host query (command 17) gives -1, so a test that wants a host must set
  // another index.
  std::uint8_t host = 255;
  std::vector<std::string> calls;
};

// Installs the lobby factory before the session is made and removes it afterwards.
struct LobbyFactoryScope {
  // The lambda captures `this`, so the scope object must stay in place while the factory is
  // installed. `lobby` only observes: the unique_ptr goes to the caller, and the pointer is good
  // no longer than the client made last.
  LobbyFactoryScope() {
    multiplayer::Session::lobbyFactory = [this](multiplayer::Session &owner) {
      auto made = std::make_unique<ScriptLobby>(owner);
      lobby = made.get();
      return made;
    };
  }
  ~LobbyFactoryScope() { multiplayer::Session::lobbyFactory = nullptr; }
  ScriptLobby *lobby = nullptr;
};

class ScriptWorld : public FakeWorld {
public:
  // A position outside `sprites`, negative ones included, gives null, the same as a null entry
  // inside the list.
  SPRITE *participantSprite(std::int32_t position) override {
    return position >= 0 && std::size_t(position) < sprites.size() ? sprites[std::size_t(position)] : nullptr;
  }
  void setNetDamageCorrection(bool on) override { damageCorrection = on; }
  std::vector<SPRITE *> sprites;
  // Starts at -1 so that a switch that was never called differs from off (0) and on (1).
  int damageCorrection = -1;
};

class Collector : public multiplayer::NetSpriteCollector {
public:
  // Answers from the test's own set and not from registration, so a sprite can count as net
  // created while having no known owner.
  bool isNetCreated(SPRITE *sprite) override { return netCreated.count(sprite) > 0; }
  std::set<SPRITE *> netCreated;
};

// Routes built-in 241 to the session with the test's participant list.
class SessionDispatcher : public script::BuiltinDispatcher {
public:
  // Both arguments are kept as references; the fixture declares the session and the list before
  // its dispatcher so that they outlive it.
  SessionDispatcher(multiplayer::Session &s, const std::vector<std::uint8_t> &p) : session(s), participants(p) {}
  void execFunc(SCRIPT &script, int id) override {
    if (id == 241)
      session.handleScriptCommand(script, participants);
  }
  multiplayer::Session &session;
  const std::vector<std::uint8_t> &participants;
};

class SessionScript : public ::testing::Test {
protected:
  // The members, session included, are already built when this body runs. The clock is a static of
  // Session, so it has to be put back in the destructor or later tests would inherit the fake one.
  SessionScript() {
    fakeNow = 100000;
    multiplayer::Session::clock = &fakeClock;
    script.setDispatcher(&dispatcher);
    session.listeners().addListener(&heard);
  }
  // `heard` is declared after `session` and so is destroyed first; removing it here keeps the
  // session from holding a pointer to a dead listener while it is torn down.
  ~SessionScript() override {
    session.listeners().removeListener(&heard);
    multiplayer::Session::clock = &utils::timeFromStartup;
  }

  // Pushes the four operands, runs the command and gives the one value it pushed (the integer or
  // the reference's handle); `pushed` tells whether it pushed one.
  int run(int command, const StackObject &a1 = StackObject(), const StackObject &a2 = StackObject(),
          const StackObject &a3 = StackObject()) {
    // The size is taken before the operands go on. Ending at the same size thus means all four
    // were popped and nothing was pushed, and one more means a single result.
    const int before = script.operandStack().size();
    // The command number lies deepest with its three arguments above it, the same order the
    // assembled script at the end of these tests uses.
    script.pushInt(command);
    script.push(a1);
    script.push(a2);
    script.push(a3);
    session.handleScriptCommand(script, participants);
    const int after = script.operandStack().size();
    EXPECT_LE(after, before + 1) << "command " << command << " pushes at most one value";
    pushed = after == before + 1;
    if (!pushed)
      return 0;
    // Popping the result brings the stack back to where it was, so runs can follow one another. A
    // missing result also returns 0, which is why tests that care about the difference look at
    // `pushed`.
    StackObject *top = script.popValue();
    return top->isReference() ? top->value : top->toInt();
  }
  static StackObject t(const char *text) { return StackObject(STRING(text)); }
  static StackObject n(int value) { return StackObject(value); }
  // The pointer serves as an identity only: there is no SPRITE behind it, so it must not be
  // dereferenced. `i` has to stay within 0 to 3, the size of `spriteBytes`.
  static SPRITE *fakeSprite(int i) { return reinterpret_cast<SPRITE *>(&spriteBytes[i]); }
  // Swapping hands over the recorded calls and empties the client's list, so each check sees only
  // what happened since the last one.
  std::vector<std::string> takeCalls() {
    std::vector<std::string> calls;
    calls.swap(lobby().calls);
    return calls;
  }
  ScriptLobby &lobby() { return *factory.lobby; }
  // The three values are the index, whether the participant hosts and whether it is local; here it
  // is local and not marked as host.
  void joinAsLocal(std::uint8_t index) { session.onParticipantJoined({index, false, true}); }

  inline static std::uint64_t spriteBytes[4] = {};
  test::LogCapture log{core::LOG_DEBUG};
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  core::PointerStorage storage;
  ScriptWorld world;
  // Has to stand before `session`: the factory must be installed when the session is constructed
  // and is removed only after the session is gone.
  LobbyFactoryScope factory;
  multiplayer::Session session;
  RecordingListener heard;
  // Positions and indexes differ on purpose: position 0 holds index 4, so a lookup that mixes up
  // the two gives a wrong number.
  std::vector<std::uint8_t> participants{4, 7, 9};
  SessionDispatcher dispatcher{session, participants};
  SCRIPT script;
  bool pushed = false;
};

// The minimum must be at least 1 and no greater than the maximum, and kind 2 is refused. A minimum
// of -1 read as unsigned is the largest value and exceeds 4, so it fails; a maximum of -1 is that
// same largest value, so a minimum of 1 passes.
TEST_F(SessionScript, OpenRoomChecksItsNumbersAsUnsigned) {
  const struct {
    int kind, minPlayers, maxPlayers;
    bool opens;
  } cases[] = {{0, 2, 1, false},  {2, 1, 4, false}, {0, 0, 4, false},
               {1, -1, 4, false}, {0, 1, -1, true}, {1, 1, 4, true}};
  for (const auto &c : cases) {
    // A case that should open starts from a closed room, so its result does not depend on what the
    // row before it left behind.
    if (c.opens)
      session.closeRoom();
    lobby().lobbyOpen = true;
    EXPECT_EQ(run(1, n(c.kind), n(c.minPlayers), n(c.maxPlayers)), c.opens ? 1 : 0) << c.kind << c.minPlayers;
    const auto calls = takeCalls();
    EXPECT_EQ(calls.size(), c.opens ? 1u : 0u) << c.kind << " " << c.minPlayers << " " << c.maxPlayers;
    session.closeRoom();
  }
  lobby().lobbyOpen = true;
  run(1, n(1), n(1), n(4));
  EXPECT_EQ(takeCalls(), std::vector<std::string>{"open 1 1 4"});
  // No onCreate has come from the lobby yet, so the room stays in Opening.
  EXPECT_EQ(session.roomState(), multiplayer::detail::RoomState::Opening);
}

// The lobby requests: nothing and false while the guard fails, the client's answer otherwise.
TEST_F(SessionScript, LobbyRequestsBehindTheirGuards) {
  const struct {
    int command;
    StackObject a1, a2;
    // True where a closed lobby makes the command push false without reaching the client; the
    // other commands reach the client even then.
    bool needsOpen;
    // The exact text the client should note. It also pins conversions: command 19 gets the integer
    // 42 and passes it on as text, while 22 and 23 differ only in the flag they send.
    const char *call;
  } cases[] = {
      {3, n(1), n(0), true, "roomInviteAnswer 1 0"},
      {7, t("uid7"), n(0), true, "inviteFriend uid7"},
      {8, t("uid8"), n(1), true, "inviteFriendAnswer uid8 1"},
      {9, n(0), n(0), false, "setReadyForInvitations 0"},
      {10, n(0), n(0), true, "uploadSelfData"},
      {11, n(0), n(0), true, "getFriends"},
      {18, t("nick"), n(0), true, "uploadNickname nick"},
      {19, n(42), n(0), true, "removeFriendship 42"},
      {22, n(0), n(0), true, "enableFriendSubscription 1"},
      {23, n(0), n(0), true, "enableFriendSubscription 0"},
      {28, n(0), n(0), false, "uploadSessionData"},
      {32, n(0), n(0), false, "uploadRoomPayload"},
      {35, n(0), n(0), true, "forceStart"},
      {41, t("mate"), n(0), true, "inviteToSquad mate"},
      {42, n(0), n(0), true, "leaveSquad"},
      {43, n(0), n(0), true, "acceptSquadInvite"},
      {44, n(0), n(0), true, "rejectSquadInvite"},
      {48, t("room1"), t("temp.p."), true, "sendSpecifyRoomResponse room1 temp.p."},
      {49, n(0), n(0), false, "canConnectToLobby"},
  };
  for (const auto &c : cases) {
    // Each row runs three times: lobby closed, lobby open with a refusing client, lobby open with
    // an agreeing one. The flag must be reset here because the previous row left the lobby open.
    lobby().lobbyOpen = false;
    EXPECT_EQ(run(c.command, c.a1, c.a2), c.needsOpen ? 0 : 1) << c.command;
    EXPECT_TRUE(pushed);
    EXPECT_EQ(takeCalls(), c.needsOpen ? std::vector<std::string>{} : std::vector<std::string>{c.call}) << c.command;
    lobby().lobbyOpen = true;
    lobby().answer = false;
    EXPECT_EQ(run(c.command, c.a1, c.a2), 0) << c.command << ": the client's answer";
    lobby().answer = true;
    EXPECT_EQ(run(c.command, c.a1, c.a2), 1) << c.command;
    // Two calls are expected because the refused request was noted as well; only its result was 0.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{c.call, c.call})) << c.command;
  }
  EXPECT_TRUE(log.has("Multiplayer: roomInviteDecision - true", core::LOG_DEBUG));
}

// The number picks the search: 0 looks for one player by the text, and any other number asks for a
// list. A negative count goes out as 0, so -5 becomes "findPlayers bob 0".
TEST_F(SessionScript, PlayerSearchModes) {
  lobby().lobbyOpen = true;
  EXPECT_EQ(run(12, t("ann"), n(0)), 1);
  EXPECT_EQ(run(12, t("bob"), n(-5)), 1);
  EXPECT_EQ(run(12, t("cy"), n(20)), 1);
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"findPlayer ann", "findPlayers bob 0", "findPlayers cy 20"}));
  lobby().lobbyOpen = false;
  EXPECT_EQ(run(12, t("dee"), n(3)), 0);
  // Clears earlier posts so that the size check below counts only this search's result. The lobby
  // is still closed, yet the command gives 1, so this answer does not depend on the lobby guard.
  world.clear();
  EXPECT_EQ(run(12, t(""), n(3)), 1) << "an empty text answers at once";
  EXPECT_TRUE(takeCalls().empty());
  ASSERT_EQ(world.posted().size(), 1u);
  EXPECT_EQ(world.posted()[0].function, "multiplayer_search_results");
  EXPECT_EQ(world.posted()[0].arguments[0], "");
  EXPECT_EQ(world.posted()[0].arguments[1], "0");
}

TEST_F(SessionScript, RoomAndParticipantQueries) {
  EXPECT_EQ(run(16), 255) << "no local index yet";
  EXPECT_EQ(run(17), -1) << "no host";
  lobby().host = 3;
  EXPECT_EQ(run(17), 3);
  EXPECT_EQ(run(0), 0);
  EXPECT_EQ(run(21), 0);
  lobby().lobbyOpen = true;
  lobby().connecting = true;
  EXPECT_EQ(run(0), 1);
  EXPECT_EQ(run(21), 1);
  // The participant joins without the host mark, yet command 5 gives 1 below: its index 3 equals
  // the host index the lobby reports.
  joinAsLocal(3);
  EXPECT_EQ(run(16), 3);
  EXPECT_EQ(run(5), 1) << "the local participant hosts";
  EXPECT_EQ(run(29), 3);
  // Command 30 turns a position into an index and 31 does the reverse, with -1 for no match. 260
  // and -252 both have 4 as their low byte; expecting -1 for them shows that the whole number is
  // compared and not cut to a byte first.
  const struct {
    int command, argument, result;
  } lookups[] = {{30, 0, 4},  {30, 2, 9},        {30, 3, -1},    {30, -1, -1}, {31, 7, 1},
                 {31, 5, -1}, {31, 256 + 4, -1}, {31, -252, -1}, {31, 4, 0}};
  for (const auto &l : lookups)
    EXPECT_EQ(run(l.command, n(l.argument)), l.result) << l.command << " " << l.argument;
  // Created and its twin, started, rejoining.
  for (int state : {4, 6, 46, 47})
    EXPECT_EQ(run(state), 0) << state;
  // The lobby's report of the room makes it created but not started, so 6 and 46 turn to 1 while 4
  // stays 0.
  session.onCreate(2);
  EXPECT_EQ(run(6), 1);
  EXPECT_EQ(run(46), 1);
  EXPECT_EQ(run(4), 0);
}

TEST_F(SessionScript, SwitchesAndNoResultCommands) {
  EXPECT_EQ(run(24), 0);
  EXPECT_EQ(world.damageCorrection, 1);
  EXPECT_EQ(run(25), 0);
  EXPECT_EQ(world.damageCorrection, 0);
  EXPECT_EQ(run(15, n(80)), 0);
  // The 0 above is a pushed result, unlike the 0 that `run` gives for the commands below, which
  // push nothing.
  EXPECT_TRUE(pushed);
  run(39, n(1));
  EXPECT_FALSE(pushed);
  EXPECT_TRUE(session.tickLatencyMeasure());
  run(39, n(0));
  EXPECT_FALSE(session.tickLatencyMeasure());
  run(27, t("events"));
  EXPECT_FALSE(pushed);
  // 262 is cut to a byte and closes participant 6, unlike command 31, which compares the full
  // number.
  run(45, n(256 + 6));
  EXPECT_FALSE(pushed);
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"addSequenceQuery events", "closeParticipant 6"}));
  EXPECT_TRUE(log.has("Multiplayer: try to diconnect participant 6", core::LOG_DEBUG));
  EXPECT_EQ(run(20), 1) << "a closed lobby is asked to connect";
  // Set away from 3000 first, so the restart by command 14 is visible.
  world.gameTime = 9000;
  EXPECT_EQ(run(14), 0);
  EXPECT_EQ(world.gameTime, 3000u) << "the game clock starts again at 3000";
  lobby().lobbyOpen = true;
  // Opens a room so that command 2 has something to close.
  run(1, n(0), n(1), n(2));
  EXPECT_EQ(run(2), 0);
  EXPECT_TRUE(log.has("Multiplayer: Close from script", core::LOG_DEBUG));
  EXPECT_EQ(session.roomState(), multiplayer::detail::RoomState::Closed);
}

TEST_F(SessionScript, RejoinNeedsAnIdAndAnOpenLobby) {
  run(26, t(""));
  EXPECT_FALSE(pushed);
  EXPECT_TRUE(heard.events().empty()) << "an empty id changes nothing";
  // This command pushes no result, so a closed lobby is reported to the session's listeners as an
  // error and the client is not asked.
  run(26, t("room-9"));
  EXPECT_FALSE(pushed);
  EXPECT_EQ(heard.count("error 131"), 1) << "no open lobby";
  EXPECT_TRUE(takeCalls().empty());
  lobby().lobbyOpen = true;
  run(26, t("room-9"));
  EXPECT_EQ(takeCalls(), std::vector<std::string>{"rejoin room-9"});
  EXPECT_EQ(run(47), 1) << "rejoining";
}

TEST_F(SessionScript, UnknownCommandsPushFalse) {
  // An unknown number still pushes a value, so a script that goes on to use the result finds one
  // on the stack.
  for (int command : {51, -1}) {
    EXPECT_EQ(run(command, n(1), n(2), n(3)), 0);
    EXPECT_TRUE(pushed);
    EXPECT_TRUE(log.has("Unhandled script command: " + std::to_string(command), core::LOG_ERROR)) << command;
  }
}

// Commands without a result leave the operand stack as the script had it, collector or not.
TEST_F(SessionScript, NoResultCommandsLeaveTheStack) {
  const std::vector<int> quiet = {26, 27, 34, 36, 37, 38, 39, 45, 50};
  for (int round = 0; round < 2; ++round) {
    // Creating a collector is enough for the commands to find it, as nothing here hands it to the
    // session. Round 0 runs without one and round 1 with one.
    Collector *made = round ? new Collector : nullptr;
    // A marker below the operands: if a command popped a fifth value or left one behind, the size
    // or the 77 would no longer match.
    script.pushInt(77);
    for (int command : quiet) {
      run(command, t("temp.multiplayer.shared.k"), n(3000), n(0));
      EXPECT_FALSE(pushed) << command;
    }
    EXPECT_EQ(script.operandStack().size(), 1);
    EXPECT_EQ(script.popInt(), 77);
    delete made;
  }
}

// Command 34 queues integers and 36 texts. A second value for a queued key is dropped, so score
// stays 5 and name stays ann; an integer given to 36 is stored as text.
TEST_F(SessionScript, SharedValuesKeepTheFirstAndStayInTheirKeys) {
  Collector collector;
  run(34, t("temp.multiplayer.shared.score"), n(5));
  run(34, t("temp.multiplayer.shared.score"), n(6));
  run(36, t("temp.multiplayer.shared.name"), t("ann"));
  run(36, t("temp.multiplayer.shared.name"), t("bob"));
  run(36, t("temp.multiplayer.shared.count"), n(12));
  run(34, t("temp.lobby.uri"), n(1));
  run(36, t("multiplayer.session.active"), t("0"));
  // The key is acceptable but the value is not valid UTF-8: 0xC3 announces a two-byte character
  // and 0x28 cannot be its second byte.
  run(36, t("temp.multiplayer.shared.bad"), t("\xC3\x28"));
  // The sizes are checked before the lookups because operator[] would insert a missing key and
  // change the count.
  EXPECT_EQ(collector.sharedInts.size(), 1u);
  EXPECT_EQ(collector.sharedInts[STRING("temp.multiplayer.shared.score")], 5);
  EXPECT_EQ(collector.sharedStrings.size(), 2u);
  EXPECT_EQ(collector.sharedStrings[STRING("temp.multiplayer.shared.name")], STRING("ann"));
  EXPECT_EQ(collector.sharedStrings[STRING("temp.multiplayer.shared.count")], STRING("12"));
  EXPECT_TRUE(log.has("Multiplayer: shared value refused: temp.lobby.uri"));
  EXPECT_TRUE(log.has("Multiplayer: shared value refused: multiplayer.session.active"));
  EXPECT_TRUE(log.has("Multiplayer: shared value refused: temp.multiplayer.shared.bad"));
  run(37, n(3));
  EXPECT_EQ(collector.outTactEndCalls, 3);
}

TEST_F(SessionScript, SpritesOwnersAndTheStunEvent) {
  Collector collector;
  SPRITE *own = fakeSprite(0);
  SPRITE *remote = fakeSprite(1);
  SPRITE *unknown = fakeSprite(2);
  joinAsLocal(3);
  collector.registerSprite(own, 10, 3);
  collector.registerSprite(remote, 44, 5);
  // `own` is left out and so counts as created here; `unknown` is net created but was never
  // registered, so it has no owner to find.
  collector.netCreated = {remote, unknown};

  EXPECT_EQ(run(40, StackObject(remote)), 5);
  EXPECT_EQ(run(40, StackObject(unknown)), -1);
  EXPECT_EQ(run(40, n(1)), -1) << "an integer names no sprite";

  // The event code keeps 8 in its low byte and a number from the operand above it. 30000 ends at
  // the limit of 255, giving 255 * 256 + 8 = 65288, and -7 ends at 0, giving just 8.
  run(50, StackObject(own), n(30000));
  run(50, StackObject(remote), n(-7));
  run(50, StackObject(unknown), n(500)) /* another's sprite without an owner: nothing */;
  run(50, n(0), n(500));
  // Must stop the test on a mismatch, since the iterator below is dereferenced and advanced once
  // without checking for the end.
  ASSERT_EQ(collector.spriteEvents.size(), 2u);
  auto event = collector.spriteEvents.begin();
  EXPECT_EQ(event->first, 10u) << "the own sprite's handle";
  EXPECT_EQ(event->second.code, 255 * 256 + 8);
  EXPECT_EQ(event->second.target, 3) << "the local owner";
  EXPECT_EQ(event->second.flag, 1);
  ++event;
  EXPECT_EQ(event->first, 44u);
  EXPECT_EQ(event->second.code, 8);
  EXPECT_EQ(event->second.target, 5);
  EXPECT_EQ(event->second.flag, 0);

  // Taking over a remote sprite records the handle and owner it had before, 44 and 5. The two
  // calls after it add no entry, which leaves exactly one change.
  run(38, StackObject(remote));
  run(38, StackObject(own)) /* already local: no change */;
  run(38, StackObject(unknown));
  ASSERT_EQ(collector.ownershipChanges.size(), 1u);
  EXPECT_EQ(collector.ownershipChanges.front().previousHandle, 44u);
  EXPECT_EQ(collector.ownershipChanges.front().previousOwner, 5);
}

TEST_F(SessionScript, ParticipantSpriteComesFromTheWorld) {
  // Position 1 exists but holds null, while -3 lies outside the list; the script gets the null
  // reference for both.
  world.sprites = {fakeSprite(0), nullptr};
  const int handle = run(33, n(0));
  ASSERT_TRUE(pushed);
  // The script receives a handle and not the pointer itself, so the entry is looked up in the
  // storage to reach the sprite.
  const core::PointerStorage::Entry *entry = storage.find(handle);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->pointer, fakeSprite(0));
  EXPECT_EQ(run(33, n(1)), -1) << "the null reference";
  EXPECT_EQ(run(33, n(-3)), -1);
}

// The same commands from a compiled level script.
TEST_F(SessionScript, AssembledScriptCallsTheBuiltin) {
  // The script's `builtin 241` reaches the session through the dispatcher set in the fixture. The
  // first call stores parameter `a`, which is 4, under the stage key; the second asks for the
  // host, and its result is what `play` returns.
  Collector collector;
  lobby().lobbyOpen = true;
  lobby().host = 2;
  const char *source = "function play a b c\n"
                       " push 34\n"
                       " push \"temp.multiplayer.shared.stage\"\n"
                       " load a\n"
                       " push 0\n"
                       " builtin 241\n"
                       " end 1\n"
                       " push 17\n"
                       " push 0\n"
                       " push 0\n"
                       " push 0\n"
                       " builtin 241\n"
                       " return\n";
  std::string error;
  const scriptasm::Bytes bytes = scriptasm::assembleText(source, error);
  ASSERT_TRUE(error.empty()) << error;
  // Load takes a path, so the assembled bytes go through a real file; the folder must still exist
  // when it is read.
  test::TempDir folder;
  const auto path = folder.write("session.lgd", std::string(bytes.begin(), bytes.end()));
  ASSERT_TRUE(script.Load(STRING(path.string().c_str())));
  const int result = script.callFunction(script.getFunctionIndex("play", true), n(4), n(0), n(0));
  EXPECT_EQ(result, 2) << "the host's index";
  EXPECT_EQ(collector.sharedInts[STRING("temp.multiplayer.shared.stage")], 4);
}

} // namespace
} // namespace multiplayer_test
