// Closing the room while other callers close it, open another, take the lobby's room or start the
// game: the room and each member are closed once, and a client that throws leaves no room half-way.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "multiplayer/lobby/lobby_fixture.h"
#include "multiplayer/lobby/protocol/room.pb.h"

namespace lobby_test {
namespace {

namespace lp = multiplayer::lobby::protocol;
using multiplayer::detail::RoomState;

class RoomClose : public LobbyTest {
protected:
  RoomClose() { client->setSelfData("u0"); }

  // A room of the local player and count - 1 remote members; the local player hosts it.
  void enterRoom(std::uint32_t count = 3) {
    lp::Room room;
    room.set_roomid("room-1");
    room.set_originatorid("u0");
    room.set_minplayers(1);
    room.set_maxplayers(4);
    for (std::uint32_t i = 0; i < count; ++i) {
      room.add_users()->set_uid("u" + std::to_string(i));
      room.add_indexes(i);
    }
    events.clear();
    client->onRoom(room);
    members.clear();
    for (std::uint8_t i = 0; i < count; ++i)
      members.push_back(std::static_pointer_cast<FakeParticipant>(client->participant(i)));
  }
  // Each member's closes, and the session's closed reports.
  void expectClosedOnce(int reports = 1) {
    for (const auto &member : members) {
      ASSERT_TRUE(member);
      int closes = 0;
      for (const std::string &call : member->calls())
        closes += call.rfind("close", 0) == 0;
      EXPECT_EQ(closes, 1) << member->userId;
    }
    EXPECT_EQ(events.count("closed"), reports);
    EXPECT_EQ(session->roomState(), RoomState::Closed);
  }
  bool waitUntil(const std::function<bool()> &done) {
    for (int i = 0; i < 2000; ++i) {
      if (done())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::vector<std::shared_ptr<FakeParticipant>> members;
};

// A close on a thread of its own, held inside the lobby client's close: the room is Closing and
// none of it is closed yet.
class HeldClose {
public:
  HeldClose(multiplayer::Session &session, TestClient &client) {
    client.duringClose = [this] {
      if (!entered.exchange(true))
        hold.here();
    };
    thread = std::thread([&session] { session.closeRoom(); });
  }
  ~HeldClose() { finish(); }
  bool held() { return hold.waitHeld(); }
  void finish() {
    hold.release();
    if (thread.joinable())
      thread.join();
  }

private:
  Hold hold;
  std::atomic<bool> entered{false};
  std::thread thread;
};

TEST_F(RoomClose, ASecondCloseAmidTheFirstClosesNothing) {
  enterRoom();
  ASSERT_EQ(session->roomState(), RoomState::Created);
  AtLogLine second("Multiplayer: try to close room", [&] { session->closeRoom(); });
  session->closeRoom();
  expectClosedOnce();
  EXPECT_EQ(log.count("Multiplayer: Room already closing"), 1);
}

TEST_F(RoomClose, TwoThreadsClosingAtOnceCloseOnce) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    enterRoom();
    std::atomic<int> ready{0};
    auto close = [&] {
      ++ready;
      while (ready < 2) {
      }
      session->closeRoom();
    };
    std::thread first(close), second(close);
    first.join();
    second.join();
    ASSERT_NO_FATAL_FAILURE(expectClosedOnce());
  }
}

// What may run beside a close, each at the moment that let a second close through: a close is held
// inside the lobby client's close (the room is Closing) while the caller runs (an open, itself held
// inside its request if it gets there; the lobby's room or the game's start, which looked at the
// state just before the close began), then a second close comes, and last the held close goes on.
TEST_F(RoomClose, NothingBesideACloseLetsASecondOneThrough) {
  struct Case {
    const char *name;
    std::uint32_t members;
    // Runs the caller beside the close; `beginClose` starts the held close and returns once it is held.
    std::function<void(const std::function<void()> &beginClose)> beside;
  };
  const Case cases[] = {
      {"an open, its request held until the second close", 3,
       [this](const std::function<void()> &beginClose) {
         beginClose();
         Hold inOpen;
         std::atomic<bool> inside{false}, done{false};
         client->openAnswer = true;
         client->duringOpen = [&] {
           inside = true;
           inOpen.here();
         };
         std::thread opener([&] {
           session->openRoom({2, 4, 0});
           done = true;
         });
         EXPECT_TRUE(waitUntil([&] { return inside || done; }));
         session->closeRoom();
         inOpen.release();
         opener.join();
         client->duringOpen = nullptr;
         EXPECT_EQ(events.count("error 3"), 1) << "an open while the room closes is refused";
       }},
      {"the lobby's room, taken in between", 3,
       [this](const std::function<void()> &beginClose) {
         client->duringRoomId = [&] { beginClose(); };
         session->onCreate(3);
         client->duringRoomId = nullptr;
         session->closeRoom();
       }},
      {"the game's start, reached in between", 1,
       [this](const std::function<void()> &beginClose) {
         session->localPlayerReady();
         client->duringEraseRoomIndex = [&] { beginClose(); };
         session->tact();
         client->duringEraseRoomIndex = nullptr;
         EXPECT_EQ(events.count("opened 1"), 0) << "a room that closes never starts";
         session->closeRoom();
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    enterRoom(c.members);
    ASSERT_EQ(session->roomState(), RoomState::Created);
    std::unique_ptr<HeldClose> first;
    c.beside([&] {
      first = std::make_unique<HeldClose>(*session, *client);
      ASSERT_TRUE(first->held());
    });
    ASSERT_TRUE(first) << "the close began";
    first->finish();
    expectClosedOnce();
    client->duringClose = nullptr;
    client->openAnswer.reset();
  }
}

// Two threads close while a third opens, in many rounds; the open's request is refused in some and
// sent in others.
TEST_F(RoomClose, TwoClosesAgainstAnOpenCloseEachMemberOnce) {
  constexpr int rounds = 500;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const bool sent = round % 2;
    client->openAnswer = sent;
    enterRoom();
    std::atomic<int> ready{0};
    auto together = [&](const std::function<void()> &call) {
      return std::thread([&ready, call] {
        ++ready;
        while (ready < 3)
          std::this_thread::yield();
        call();
      });
    };
    std::thread first = together([&] { session->closeRoom(); });
    std::thread second = together([&] { session->closeRoom(); });
    std::thread opener = together([&] { session->openRoom({2, 4, 0}); });
    first.join();
    second.join();
    opener.join();
    for (const auto &member : members) {
      int closes = 0;
      for (const std::string &call : member->calls())
        closes += call.rfind("close", 0) == 0;
      ASSERT_EQ(closes, 1) << member->userId;
    }
    const RoomState state = session->roomState();
    ASSERT_TRUE(state == RoomState::Closed || (sent && state == RoomState::Opening)) << int(state);
    if (state == RoomState::Opening)
      session->closeRoom();
  }
}

// A lobby client whose open, close or rejoin throws: the exception reaches the caller and the room
// is left in a state that the next room can come from.
TEST_F(RoomClose, AClientThatThrowsLeavesNoRoomHalfWay) {
  struct Case {
    const char *name;
    std::function<void()> fail;
    RoomState after;
    int closedReports;
  } cases[] = {
      {"close",
       [this] {
         client->closeFails = true;
         EXPECT_THROW(session->closeRoom(), std::runtime_error);
         client->closeFails = false;
       },
       RoomState::Closed, 1},
      {"open",
       [this] {
         client->openFails = true;
         EXPECT_THROW(session->openRoom({2, 4, 0}), std::runtime_error);
         client->openFails = false;
       },
       RoomState::Created, 0},
      {"rejoin",
       [this] {
         session->closeRoom();
         client->lobbyOpenAnswer = true;
         client->rejoinFails = true;
         EXPECT_THROW(session->rejoinRoom("room-1"), std::runtime_error);
         client->rejoinFails = false;
         client->lobbyOpenAnswer.reset();
       },
       RoomState::Closed, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    enterRoom();
    c.fail();
    EXPECT_EQ(session->roomState(), c.after);
    EXPECT_EQ(events.count("closed"), c.closedReports);
    // The lobby's next room is taken, and closing it closes it.
    session->onCreate(3);
    EXPECT_EQ(session->roomState(), RoomState::Created);
    session->closeRoom();
    EXPECT_EQ(session->roomState(), RoomState::Closed);
  }
}

} // namespace
} // namespace lobby_test
