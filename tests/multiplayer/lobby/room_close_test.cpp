// Closing the room from two callers at once: the room and each member are closed once.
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

// Runs `during` once, on the closing thread, when a close says it is trying: between the state it
// read and the room it closes, where a second caller may come.
class DuringAClose : public core::ILogger {
public:
  explicit DuringAClose(std::function<void()> during) : during(std::move(during)) {
    core::LogDispatcher::addLogger(this);
  }
  ~DuringAClose() override { core::LogDispatcher::removeLogger(this); }
  void log(std::uint8_t, const char *text) override {
    if (std::string(text).find("Multiplayer: try to close room") != std::string::npos && during)
      std::exchange(during, nullptr)();
  }

private:
  std::function<void()> during;
};

class RoomClose : public LobbyTest {
protected:
  RoomClose() { client->setSelfData("u0"); }

  // A room of the local player and two remote members.
  void enterRoom() {
    lp::Room room;
    room.set_roomid("room-1");
    room.set_originatorid("u0");
    room.set_minplayers(2);
    room.set_maxplayers(4);
    for (std::uint32_t i = 0; i < 3; ++i) {
      room.add_users()->set_uid("u" + std::to_string(i));
      room.add_indexes(i);
    }
    events.clear();
    client->onRoom(room);
    members.clear();
    for (std::uint8_t i = 0; i < 3; ++i)
      members.push_back(std::static_pointer_cast<FakeParticipant>(client->participant(i)));
  }
  // Each member's closes, and the session's closed reports.
  void expectClosedOnce() {
    for (const auto &member : members) {
      ASSERT_TRUE(member);
      int closes = 0;
      for (const std::string &call : member->calls())
        closes += call.rfind("close", 0) == 0;
      EXPECT_EQ(closes, 1) << member->userId;
    }
    EXPECT_EQ(events.count("closed"), 1);
    EXPECT_EQ(session->roomState(), multiplayer::detail::RoomState::Closed);
  }

  std::vector<std::shared_ptr<FakeParticipant>> members;
};

TEST_F(RoomClose, ASecondCloseAmidTheFirstClosesNothing) {
  enterRoom();
  ASSERT_EQ(session->roomState(), multiplayer::detail::RoomState::Created);
  DuringAClose second([&] { session->closeRoom(); });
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

} // namespace
} // namespace lobby_test
