// The lobby client's frames. Sending: the pooled frame of a Room (a buffer from the pool, the Any
// written into it, the buffer back) against packing the Room into an Any and serialising that to a
// std::string, with the allocations per frame counted; and sendLobbyMessage over an open connection
// to the test lobby server, whose allocations are set beside those of the bare socket send of the
// same bytes. Receiving: dispatching a Room of 8 users against ParseFromArray plus UnpackTo.
// Goals: no allocation of our own per sent frame after warm-up; both at least 1 / 1.2 of the reference.
#include <benchmark/benchmark.h>

#include <google/protobuf/any.pb.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "bench_compare.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "ixwebsocket/IXWebSocket.h"
#include "lobbyserver/frames.h"
#include "lobbyserver/server.h"
#include "multiplayer/lobby/protocol/room.pb.h"
#include "multiplayer/lobby/send_buffers.h"
#include "multiplayer/lobby/webrtc_session.h"
#include "multiplayer/session.h"

// The counting operators below pair operator new with free(); once gcc inlines the replaced delete into
// the standard containers it takes free() for a mismatch with new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

// Allocations made on a thread while it counts.
thread_local bool counting = false;
thread_local long allocations = 0;

} // namespace

void *operator new(std::size_t size) {
  if (counting)
    ++allocations;
  if (void *p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

namespace lp = multiplayer::lobby::protocol;

lp::Room roomOf8() {
  lp::Room room;
  room.set_roomid("8c1f0e4a-room");
  for (int i = 0; i < 8; ++i) {
    lp::Player *user = room.add_users();
    user->set_uid("player-uid-" + std::to_string(1000 + i));
    user->set_ninckname("Player " + std::to_string(i));
    user->set_online(true);
  }
  return room;
}

void pooledFrame(benchmark::State &state) {
  const lp::Room room = roomOf8();
  core::detail::SendBufferPool &pool = core::detail::SendBufferPool::instance();
  long counted = 0;
  for (auto _ : state) {
    counting = true;
    const long before = allocations;
    std::shared_ptr<core::detail::Buffer> buffer = pool.take();
    core::detail::writeAnyFrame(*buffer, room);
    benchmark::DoNotOptimize(buffer->data());
    pool.give(std::move(buffer));
    counted += allocations - before;
    counting = false;
  }
  state.counters["allocs_per_frame"] = double(counted) / double(state.iterations());
  state.SetItemsProcessed(state.iterations());
}

void packedString(benchmark::State &state) {
  const lp::Room room = roomOf8();
  for (auto _ : state) {
    google::protobuf::Any any;
    any.PackFrom(room);
    std::string bytes = any.SerializeAsString();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// A session whose lobby client is the real one, and the test lobby server it may connect to.
struct Lobby {
  Lobby() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-bench-XXXXXX").string();
    folder = mkdtemp(pattern.data()) ? pattern : std::string();
    if (chdir(folder.c_str()) != 0)
      folder.clear();
    server = std::make_unique<lobbyserver::Server>(lobbyserver::Options{folder, lobbyserver::Face::Scripted});
    registry.setString("temp.lobby.uri", server->url().c_str());
    registry.setString("temp.multiplayer.id", "korvane-bench");
    registry.setString("self.multiplayer.player-id", "bench-player");
    multiplayer::Session::lobbyFactory = [this](multiplayer::Session &owner) {
      auto made = std::make_unique<multiplayer::detail::SessionPrivate>(owner);
      client = made.get();
      return made;
    };
    session = std::make_unique<multiplayer::Session>();
    multiplayer::Session::lobbyFactory = nullptr;
  }
  ~Lobby() {
    session.reset();
    server.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  bool connect() {
    client->connectToLobby();
    for (int i = 0; i < 2000 && !client->isLobbyOpen(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return client->isLobbyOpen();
  }

  std::string folder;
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  std::unique_ptr<lobbyserver::Server> server;
  multiplayer::detail::SessionPrivate *client = nullptr;
  std::unique_ptr<multiplayer::Session> session;
};

void sendOverSocket(benchmark::State &state) {
  Lobby lobby;
  if (!lobby.connect()) {
    state.SkipWithError("no lobby connection");
    return;
  }
  ix::WebSocket bare;
  std::atomic<bool> open{false};
  bare.setUrl(lobby.server->url());
  ix::SocketTLSOptions tls;
  tls.caFile = lobby.server->caFile();
  bare.setTLSOptions(tls);
  bare.setOnMessageCallback([&](const ix::WebSocketMessagePtr &m) {
    if (m->type == ix::WebSocketMessageType::Open)
      open = true;
  });
  bare.start();
  for (int i = 0; i < 2000 && !open; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const lp::Room room = roomOf8();
  const std::string frame = lobbyserver::frame(room);
  for (int i = 0; i < 10; ++i)
    lobby.client->sendLobbyMessage(room); // warm-up: the pooled buffer grows once
  long ours = 0, socket = 0;
  for (auto _ : state) {
    counting = true;
    long before = allocations;
    benchmark::DoNotOptimize(lobby.client->sendLobbyMessage(room));
    ours += allocations - before;
    before = allocations;
    benchmark::DoNotOptimize(bare.sendBinary(frame).success);
    socket += allocations - before;
    counting = false;
  }
  bare.stop();
  state.counters["allocs_per_send"] = double(ours) / double(state.iterations());
  state.counters["socket_allocs_per_send"] = double(socket) / double(state.iterations());
}

void dispatchRoom(benchmark::State &state) {
  static Lobby lobby;
  auto event = std::make_unique<ix::WebSocketMessage>();
  event->type = ix::WebSocketMessageType::Message;
  event->binary = true;
  event->str = lobbyserver::frame(roomOf8());
  for (auto _ : state)
    lobby.client->onLobbySocketEvent(event);
  state.SetItemsProcessed(state.iterations());
}

void parseAndUnpack(benchmark::State &state) {
  const std::string frame = lobbyserver::frame(roomOf8());
  for (auto _ : state) {
    google::protobuf::Any any;
    lp::Room room;
    benchmark::DoNotOptimize(any.ParseFromArray(frame.data(), int(frame.size())) && any.UnpackTo(&room));
  }
  state.SetItemsProcessed(state.iterations());
}

} // namespace

int main(int argc, char **argv) {
  const auto micro = [](benchmark::internal::Benchmark *b) { b->Unit(benchmark::kMicrosecond); };
  bench_compare::compare("LobbySend", {{"pooled", pooledFrame}}, {"string", packedString}, 3, micro);
  bench_compare::compare("LobbyReceive", {{"dispatch", dispatchRoom}}, {"unpack", parseAndUnpack}, 3, micro);
  benchmark::RegisterBenchmark("LobbySendOverSocket", sendOverSocket)->Iterations(20000)->Unit(benchmark::kMicrosecond);
  return bench_compare::run(argc, argv);
}
