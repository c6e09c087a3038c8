// Two sessions in two processes (this program runs itself once more as the second member), each with
// a lobby double holding real room members and connections; the signalling passes over pipes. Both
// reach the started game at game time 3000; then each is destroyed amid traffic, or the second is
// killed and the first finds the loss through its connection alone.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "multiplayer/message.h"
#include "multiplayer/protocol/packet.pb.h"
#include "multiplayer/session.h"
#include "multiplayer/session_fixture.h"
#include "multiplayer/webrtc/webrtc_fixture.h"
#include "multiplayer/webrtc/webrtc_participant.h"
#include "multiplayer/world_port.h"
#include "support/spawn_self.h"

namespace webrtc_test {
namespace {

using multiplayer::Session;
using multiplayer::detail::ParticipantInfo;
using multiplayer::detail::WebRTCParticipant;

// Where the second process finds its signalling descriptors.
constexpr int ChildSignalIn = 3, ChildSignalOut = 4;

// The lobby client of one process: both room members, the remote one with a connection, and the
// signalling as JSON lines on two descriptors.
class ProcessLobby : public multiplayer::detail::ISessionPrivate, public WebRTCParticipant::Observer {
public:
  ProcessLobby(Session &owner, std::uint8_t localIndex, int in, int out)
      : ISessionPrivate(owner), local(localIndex), signalIn(in), signalOut(out) {
    webrtc::WebRTCConnection::initialize();
    for (std::uint8_t index : {0, 1}) {
      const std::string uid = "player" + std::to_string(index);
      auto member = std::make_shared<WebRTCParticipant>(uid, ParticipantInfo{index, index == 0, index == local}, this);
      if (index == local)
        member->connected = true;
      members[index] = member;
    }
  }
  ~ProcessLobby() override {
    ::close(signalOut);
    webrtc::WebRTCConnection::deinitialize();
    // The reader ends when the other process closes its end.
    if (reader.joinable())
      reader.join();
    members.clear();
  }

  // Makes the remote member's connection; the smaller index offers.
  bool connectRemote() {
    const std::uint8_t other = local == 0 ? 1 : 0;
    auto member = members[other];
    member->setConnection(std::make_shared<webrtc::WebRTCConnection>(std::vector<webrtc::IceServer>{}, member.get()));
    // Signalling that came early waits in the pipe until there is a connection to take it.
    reader = std::thread([this] { readSignalling(); });
    return local > other || member->connection()->createOffer();
  }

  bool isLobbyOpen() override { return true; }
  bool isLobbyConnecting() override { return false; }
  bool isLobbyConnected() override { return true; }
  void connectToLobby() override {}
  void disconnectFromLobby() override {}
  bool open(const multiplayer::SessionConfig &) override { return true; }
  void close() override {
    for (auto &[index, member] : members)
      member->close(false);
  }
  bool rejoinRoom(const STRING &) override { return false; }
  void send(int mode, const std::vector<std::uint8_t> &bytes, std::uint8_t index) override {
    for (auto &[i, member] : members) {
      if (member->info.isLocal || !member->connected || (index != 255 && index != i))
        continue;
      if (mode == multiplayer::detail::Unreliable)
        member->sendUnreliable(bytes);
      else if (index != 255)
        member->sendReliable(bytes);
    }
  }
  bool isParticipantOpen(std::uint8_t index) override {
    auto found = members.find(index);
    return found != members.end() && found->second->connected;
  }
  std::uint8_t hostIndex() override { return 0; }
  bool hasRoomIndex(std::uint8_t index) override { return index < 2; }
  void eraseRoomIndex(std::uint8_t) override {}
  void sendRoomReady() override {}
  void sendClientLog(std::uint8_t, const char *) override {}
  bool findPlayers(const STRING &, int) override { return false; }
  bool findPlayer(const STRING &) override { return false; }

  void onOffer(const std::string &, const std::string &sdp) override { signal("offer", sdp); }
  void onAnswer(const std::string &, const std::string &sdp) override { signal("answer", sdp); }
  void onIceCandidate(const std::string &, const std::string &candidate) override { signal("candidate", candidate); }
  void onError(const std::string &) override { owner().onSessionError(128); }
  void onJoin(const ParticipantInfo &info) override { owner().onParticipantConnected(info); }
  void onLeave(const ParticipantInfo &info) override { owner().onParticipantLeft(info); }
  void onMessage(const ParticipantInfo &info, const unsigned char *data, unsigned int size, bool) override {
    owner().onParticipantData(info.index, data, size);
  }

  const std::uint8_t local;
  std::map<std::uint8_t, std::shared_ptr<WebRTCParticipant>> members;

private:
  void signal(const char *type, const std::string &text) {
    const std::string line =
        picojson::value(picojson::object{{"type", picojson::value(type)}, {"data", picojson::value(text)}})
            .serialize() +
        "\n";
    std::lock_guard lock(writeMutex);
    for (std::size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(signalOut, line.data() + done, line.size() - done);
      if (n <= 0)
        return;
      done += std::size_t(n);
    }
  }
  void readSignalling() {
    std::string buffer;
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(signalIn, chunk, sizeof chunk);
      if (n <= 0)
        return;
      buffer.append(chunk, std::size_t(n));
      for (std::size_t end; (end = buffer.find('\n')) != std::string::npos; buffer.erase(0, end + 1)) {
        picojson::value value;
        if (!picojson::parse(value, buffer.substr(0, end)).empty() || !value.is<picojson::object>())
          continue;
        const auto &m = value.get<picojson::object>();
        const std::string type = m.at("type").to_str(), data = m.at("data").to_str();
        auto connection = members[local == 0 ? 1 : 0]->connection();
        if (connection)
          deliverSignal(*connection, type, data);
      }
    }
  }

  const int signalIn, signalOut;
  std::mutex writeMutex;
  std::thread reader;
};

// Runs in a started game once traffic has crossed both ways, before the member is destroyed.
using MidGame = std::function<::testing::AssertionResult(Session &, multiplayer_test::FakeWorld &)>;

// One member's whole run: room, connection, start, then traffic while everything is destroyed.
// The member closes `out` when it goes; the other member's closing ends `in`.
::testing::AssertionResult runMember(std::uint8_t localIndex, int in, int out, const MidGame &midGame = nullptr) {
  signal(SIGPIPE, SIG_IGN);
  webrtc::WebRTCConnection::bindAddress = "127.0.0.1";
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  multiplayer_test::FakeWorld world;
  ProcessLobby *lobby = nullptr;
  Session::lobbyFactory = [&](Session &owner) {
    auto made = std::make_unique<ProcessLobby>(owner, localIndex, in, out);
    lobby = made.get();
    return made;
  };
  auto session = std::make_unique<Session>();
  Session::lobbyFactory = nullptr;
  for (std::uint8_t index : {0, 1})
    session->onParticipantJoined({index, index == 0, index == localIndex});
  session->onCreate(2);
  if (!lobby->connectRemote())
    return ::testing::AssertionFailure() << "no offer";
  session->localPlayerReady();
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (session->roomState() != multiplayer::detail::RoomState::Started) {
    if (std::chrono::steady_clock::now() > end)
      return ::testing::AssertionFailure() << "member " << int(localIndex) << " never started";
    session->tact();
    std::this_thread::sleep_for(5ms);
  }
  if (world.gameTime != 3000)
    return ::testing::AssertionFailure() << "started at game time " << world.gameTime;
  // Traffic both ways until the peer's arrives, a little more, and destruction in the middle of it.
  std::atomic<int> received{0};
  session->addPacketHandler(100, [&received](const std::shared_ptr<multiplayer::Message> &) { ++received; });
  const auto trafficEnd = std::chrono::steady_clock::now() + 10s;
  for (int i = 0, after = 0; after < 20; ++i) {
    if (std::chrono::steady_clock::now() > trafficEnd)
      return ::testing::AssertionFailure() << "member " << int(localIndex) << " received nothing";
    session->send(localIndex == 0 ? 1 : 0, session->createPacket(100, i % 2 == 0));
    session->tact();
    after += received > 0;
    std::this_thread::sleep_for(2ms);
  }
  if (midGame) {
    if (auto result = midGame(*session, world); !result)
      return result;
  }
  session.reset();
  webrtc::WebRTCConnection::bindAddress.reset();
  return ::testing::AssertionSuccess();
}

// Starts this program once more, running only `test` as the second member; `in` and `out` become
// this process's ends of the signalling pipes.
pid_t spawnSecondMember(const std::string &test, int &in, int &out) {
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
    return -1;
  // Above the child's numbers: a dup2 onto the same number would keep close-on-exec.
  for (int *fd : {&toChild[0], &toChild[1], &fromChild[0], &fromChild[1]}) {
    const int moved = fcntl(*fd, F_DUPFD_CLOEXEC, 10);
    ::close(*fd);
    *fd = moved;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], ChildSignalIn);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], ChildSignalOut);
  pid_t child = -1;
  const int spawned = test::spawnSelf(child, "SessionProcesses." + test, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  in = fromChild[0];
  out = toChild[1];
  if (spawned != 0) {
    ::close(in);
    ::close(out);
    return -1;
  }
  return child;
}

TEST(SessionProcesses, TwoMembersStartAtGameTime3000AndPartCleanly) {
  test::LogCapture log{5};
  int in = -1, out = -1;
  const pid_t child = spawnSecondMember("DISABLED_SecondMember", in, out);
  ASSERT_GT(child, 0);
  // This process is member 0 (the host).
  EXPECT_TRUE(runMember(0, in, out)) << log.text();
  ::close(in);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second member failed: " << status;
}

// The second member is killed mid-game: no goodbye on any layer and no lobby to tell. The host
// notices the silence itself, reports the member left once, and plays on.
TEST(SessionProcesses, AKilledMemberIsReportedLeftOnceAndTheHostPlaysOn) {
  test::LogCapture log{5};
  int in = -1, out = -1;
  const pid_t child = spawnSecondMember("DISABLED_SecondMemberUntilKilled", in, out);
  ASSERT_GT(child, 0);
  const char *left = "Multiplayer: Left user with index:1";
  EXPECT_TRUE(runMember(0, in, out, [&](Session &session, multiplayer_test::FakeWorld &world) {
    if (::kill(child, SIGKILL) != 0)
      return ::testing::AssertionFailure() << "kill: " << std::strerror(errno);
    const auto killed = std::chrono::steady_clock::now();
    // The game goes on sending to the dead member until its loss is known, and a while after it.
    std::optional<std::chrono::steady_clock::time_point> noticed;
    for (int i = 0; !noticed || std::chrono::steady_clock::now() < *noticed + 500ms; ++i) {
      if (!noticed && log.has(left))
        noticed = std::chrono::steady_clock::now();
      if (!noticed && std::chrono::steady_clock::now() > killed + 15s)
        return ::testing::AssertionFailure() << "the killed member was never reported left";
      session.send(1, session.createPacket(100, i % 2 == 0));
      session.tact();
      std::this_thread::sleep_for(5ms);
    }
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(*noticed - killed).count();
    std::printf("killed member reported left after %lld ms\n", static_cast<long long>(after));
    ::testing::Test::RecordProperty("killed_member_left_after_ms", static_cast<int>(after));
    if (log.count(left) != 1 || world.count("multiplayer_session_participant_left") != 1)
      return ::testing::AssertionFailure() << "reported " << log.count(left) << " times, event posted "
                                           << world.count("multiplayer_session_participant_left") << " times";
    return ::testing::AssertionSuccess();
  })) << log.text();
  ::close(in);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// Run only by TwoMembersStartAtGameTime3000AndPartCleanly, in the second process.
TEST(SessionProcesses, DISABLED_SecondMember) {
  test::LogCapture log{5};
  EXPECT_TRUE(runMember(1, ChildSignalIn, ChildSignalOut)) << log.text();
  ::close(ChildSignalIn);
}

// Run only by AKilledMemberIsReportedLeftOnceAndTheHostPlaysOn, in the second process: plays until
// it is killed.
TEST(SessionProcesses, DISABLED_SecondMemberUntilKilled) {
  test::LogCapture log{5};
  EXPECT_TRUE(runMember(1, ChildSignalIn, ChildSignalOut, [](Session &, multiplayer_test::FakeWorld &) {
    std::this_thread::sleep_for(60s);
    return ::testing::AssertionFailure() << "never killed";
  })) << log.text();
}

} // namespace
} // namespace webrtc_test
