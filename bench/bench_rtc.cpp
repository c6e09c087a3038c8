// Round trip and throughput of 1200-byte messages on loopback: ours against ours and ours against
// node-datachannel, side by side with node-datachannel against itself, and the game's peer
// connection beside the bare channel; the system's UDP buffer error counts are reported for the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "bench_compare.h"
#include "multiplayer/webrtc/webrtc_connectoion.h"

#include "../tests/platform/rtc/rtc_test_util.hpp"
#include "../tests/platform/rtc/node_peer.hpp"

using namespace rtctest;

namespace {

// Measures 1200-byte messages sent by an offering peer and returned by an echoing one. Each
// in-process benchmark run connects first, outside the timing; then the benchmark thread sends,
// callbacks raise a running count of echoes, and the thread waits until that count reaches the
// total sent so far. The node-against-node case starts a child process instead and replays the
// durations it prints as JSON lines. A setup failure or a lost echo skips the benchmark with a
// reason. The main function registers the comparisons and prints UDP error counters taken by its
// two hooks.
constexpr size_t kMessage = 1200;
// One burst is 500 * 1200 = 600,000 bytes each way. The node script gets the same number as an
// argument, and its rate is computed from it.
constexpr int kBurst = 500;

// Counts binary messages arriving on our offerer's "reliable_data" channel.
struct Counter {
  Board board;
  // A total for the whole connection, not reset between iterations. Callbacks change it inside
  // board.change and the benchmark thread reads it inside a board.waitFor predicate; new accesses
  // should follow the same pattern.
  long received = 0;
};

// Our offerer linked to a peer that sends every message back.
struct Pair {
  std::unique_ptr<Peer> ours;
  // Either echo or node is set, never both; the destructor relies on the unused one being null.
  std::unique_ptr<Peer> echo;
  std::unique_ptr<NodePeer> node;
  Counter counter;
  std::shared_ptr<rtc::DataChannel> channel;
  std::vector<std::shared_ptr<rtc::DataChannel>> echoChannels;

  // Returns with the channel open or throws. Callbacks are installed before the offer is made, so
  // early signalling and messages find a handler.
  explicit Pair(bool againstNode) {
    ours = std::make_unique<Peer>();
    if (againstNode) {
      node = std::make_unique<NodePeer>([this](const picojson::object &m) { nodeSignalling(*ours, m); },
                                        std::vector<std::string>{"--quiet"});
      linkNode(*ours, *node);
    } else {
      echo = std::make_unique<Peer>();
      echo->pc->onDataChannel([this](std::shared_ptr<rtc::DataChannel> dc) {
        // The callback is stored in the channel itself, so a strong pointer here would be a cycle
        // that keeps the channel alive for good.
        std::weak_ptr<rtc::DataChannel> weak = dc;
        dc->onMessage([weak](rtc::message_variant m) {
          if (auto c = weak.lock(); c && std::holds_alternative<rtc::binary>(m))
            c->send(std::get<rtc::binary>(m));
        });
        // Holds the only lasting strong reference on the echo side; without it the weak pointer
        // above would expire and nothing would be echoed.
        echoChannels.push_back(dc); // callback thread only
      });
      link(*ours, *echo);
    }
    // Created before the offer so that the offer describes a data channel.
    channel = ours->pc->createDataChannel("reliable_data");
    std::promise<void> open;
    channel->onOpen([&open] { open.set_value(); });
    // Text messages and binary ones of another size are not counted, so only full echoes advance
    // the total.
    channel->onMessage([this](rtc::message_variant m) {
      if (std::holds_alternative<rtc::binary>(m) && std::get<rtc::binary>(m).size() == kMessage)
        counter.board.change([&] { ++counter.received; });
    });
    ours->pc->setLocalDescription(rtc::Description::Type::Offer);
    if (open.get_future().wait_for(10s) != std::future_status::ready)
      throw std::runtime_error("no connection");
    // The open handler refers to the local promise, which dies when the constructor returns, so it
    // is removed here.
    channel->onOpen(nullptr);
  }

  // Callbacks go first because they use this object's members, then the channels, then the peers
  // that carried them. The order matters: echoChannels may be cleared only once the echo peer can
  // no longer add to it.
  ~Pair() {
    channel->resetCallbacks();
    channel.reset();
    if (echo)
      echo->pc->resetCallbacks();
    echoChannels.clear();
    node.reset();
    echo.reset();
    ours.reset();
    // Waits for the rtc library to finish its global cleanup, so its threads do not run on into
    // the next benchmark.
    rtc::Cleanup().wait();
  }

  // Takes the cumulative count, not the number of new echoes: after two bursts the caller passes
  // 1000. Returns false if the count is not reached within 10 seconds.
  bool waitFor(long count) {
    return counter.board.waitFor([&] { return counter.received >= count; }, 10s);
  }
};

// The connected pair, or null with the benchmark skipped and the reason given.
std::unique_ptr<Pair> makePair(benchmark::State &state, bool againstNode) {
  try {
    return std::make_unique<Pair>(againstNode);
  } catch (const std::exception &e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Keeps one message in flight: the next is sent only after the previous echo has been counted, so
// the time is latency and not queueing.
void roundTrip(benchmark::State &state, bool againstNode) {
  std::unique_ptr<Pair> pair = makePair(state, againstNode);
  // makePair has already marked the state as skipped, so returning without entering the loop is
  // allowed.
  if (!pair)
    return;
  rtc::binary message(kMessage, std::byte(0x5a));
  long sent = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    pair->channel->send(message);
    if (!pair->waitFor(++sent)) {
      state.SkipWithError("echo lost");
      break;
    }
    // The benchmarks are registered with manual time, so this value is the one reported;
    // connecting and teardown stay out of it.
    state.SetIterationTime(secondsSince(start));
  }
}

// Sends a whole burst without waiting, then waits for the last echo. The clock therefore covers
// queueing, both crossings and the echoing peer's work.
void throughput(benchmark::State &state, bool againstNode) {
  std::unique_ptr<Pair> pair = makePair(state, againstNode);
  if (!pair)
    return;
  rtc::binary message(kMessage, std::byte(0xa5));
  long sent = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBurst; ++i)
      pair->channel->send(message);
    sent += kBurst;
    if (!pair->waitFor(sent)) {
      state.SkipWithError("echo lost");
      break;
    }
    state.SetIterationTime(secondsSince(start));
  }
  // Every message crosses twice: out and echoed back.
  state.SetBytesProcessed(int64_t(state.iterations()) * kBurst * int64_t(kMessage) * 2);
  // An item is one message there and back, while the bytes count both directions: 20 iterations
  // give 10,000 items and 24,000,000 bytes.
  state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
}

// Two of the game's peer connections (webrtc::WebRTCConnection), the answering one sending every
// message back through its own reliable channel; beside the bare channel of `throughput`.
struct GamePair {
  // Observer used for both ends; the constructor of GamePair gives each its behaviour through the
  // function members. These must be set before negotiation starts, because calling an empty
  // std::function throws.
  struct Echo : webrtc::IConnectionOnserver {
    std::function<void(const std::string &)> description, candidate;
    std::function<void(const unsigned char *, unsigned int)> message;
    Board board;
    bool joined = false;
    // Offer and answer share one function since each end produces just one of them: the offerer's
    // goes to setRemoteOffer, the answerer's to setRemoteAnswer.
    void onOffer(const std::string &sdp) override { description(sdp); }
    void onAnswer(const std::string &sdp) override { description(sdp); }
    void onIceCandidate(const std::string &c) override { candidate(c); }
    void onError() override {}
    void onJoin() override {
      board.change([&] { joined = true; });
    }
    void onLeave(bool) override {}
    void onMessage(const unsigned char *data, unsigned int size, bool) override { message(data, size); }
  };

  // Both connections must exist before the handlers are wired, as each handler calls the opposite
  // one. Signalling is passed directly between them by function calls, with createOffer starting
  // the exchange.
  GamePair() {
    webrtc::WebRTCConnection::bindAddress = "127.0.0.1";
    webrtc::WebRTCConnection::initialize();
    offerer = std::make_unique<webrtc::WebRTCConnection>(std::vector<webrtc::IceServer>{}, &ours);
    answerer = std::make_unique<webrtc::WebRTCConnection>(std::vector<webrtc::IceServer>{}, &echo);
    ours.description = [this](const std::string &sdp) { answerer->setRemoteOffer(sdp); };
    ours.candidate = [this](const std::string &c) { answerer->addRemoteCandidate(c); };
    ours.message = [this](const unsigned char *, unsigned int size) {
      if (size == kMessage)
        counter.board.change([&] { ++counter.received; });
    };
    echo.description = [this](const std::string &sdp) { offerer->setRemoteAnswer(sdp); };
    echo.candidate = [this](const std::string &c) { offerer->addRemoteCandidate(c); };
    echo.message = [this](const unsigned char *data, unsigned int size) { answerer->sendReliableMessage(data, size); };
    // Waits for both ends to join, so the first timed burst does not include the rest of the
    // answerer's setup.
    if (!offerer->createOffer() || !ours.board.waitFor([&] { return ours.joined; }, 10s) ||
        !echo.board.waitFor([&] { return echo.joined; }, 10s))
      throw std::runtime_error("no connection");
  }
  // The connections are destroyed before the global deinitialize call that pairs with initialize
  // in the constructor.
  ~GamePair() {
    offerer.reset();
    answerer.reset();
    webrtc::WebRTCConnection::deinitialize();
  }

  Echo ours, echo;
  Counter counter;
  // Declared after the observers and the counter they report to, so these outlive the connections
  // even when the constructor throws and members are destroyed in reverse order.
  std::unique_ptr<webrtc::WebRTCConnection> offerer, answerer;
};

// Uses the same burst, wait and byte accounting as throughput, so the two rates differ only by the
// connection layer and its setup. Change both together.
void connectionThroughput(benchmark::State &state) {
  std::unique_ptr<GamePair> pair;
  try {
    pair = std::make_unique<GamePair>();
  } catch (const std::exception &e) {
    state.SkipWithError(e.what());
    return;
  }
  const std::vector<unsigned char> message(kMessage, 0xa5);
  long sent = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBurst; ++i)
      pair->offerer->sendReliableMessage(message.data(), unsigned(message.size()));
    sent += kBurst;
    if (!pair->counter.board.waitFor([&] { return pair->counter.received >= sent; }, 10s)) {
      state.SkipWithError("echo lost");
      break;
    }
    state.SetIterationTime(secondsSince(start));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBurst * int64_t(kMessage) * 2);
  state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
}

// node-datachannel against itself (tests/node/rtc_bench.mjs), timed inside node the same way: the
// iteration times it prints become this benchmark's.
void nodeAgainstNode(benchmark::State &state, const char *mode, bool burst) {
  auto folder = nodePeerFolder();
  struct stat st;
  // Tests for the installed package first, so a missing dependency gives a clear reason instead of
  // a run without results.
  if (!folder || stat((*folder + "/node_modules/node-datachannel").c_str(), &st) != 0) {
    state.SkipWithError("node-datachannel is not installed in tests/node (run scripts/install-deps)");
    return;
  }
  std::vector<double> times;
  {
    int out[2];
    // Close-on-exec keeps the original pipe ends out of the child. The copy made on descriptor 1
    // lacks that flag and becomes node's standard output.
    if (pipe2(out, O_CLOEXEC) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The script name is relative, so the child has to start in the script's folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());
    // The iteration count is fixed at registration, so max_iterations is already final here and
    // tells the script how many times to print.
    std::vector<std::string> args = {"node", "rtc_bench.mjs", mode, std::to_string(state.max_iterations),
                                     std::to_string(kBurst)};
    // These pointers refer into the strings of args, which must not be changed or resized until
    // the spawn call is done.
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed right after this; while it stayed open, the read loop below
    // would never see end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      state.SkipWithError("cannot start node");
      return;
    }
    std::string text;
    char chunk[4096];
    // Drains the pipe before waitpid. Waiting first could deadlock once the child fills the pipe
    // and blocks on writing.
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
      text.append(chunk, size_t(n));
    ::close(out[0]);
    int status = 0;
    // Reaps the child. Its exit status is not consulted; success is judged by the number of times
    // received.
    waitpid(pid, &status, 0);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      picojson::value value;
      // Lines that are not JSON objects, such as log output, are passed over.
      if (!picojson::parse(value, line).empty() || !value.is<picojson::object>())
        continue;
      const auto &o = value.get<picojson::object>();
      if (auto it = o.find("seconds"); it != o.end() && it->second.is<double>())
        times.push_back(it->second.get<double>());
    }
  }
  // The loop below indexes times once per iteration, so a shorter list would be read past its end.
  // Surplus times are ignored.
  if (times.size() < size_t(state.max_iterations)) {
    state.SkipWithError("node-datachannel run ended early");
    return;
  }
  size_t i = 0;
  for (auto _ : state)
    state.SetIterationTime(times[i++]);
  if (burst) {
    state.SetBytesProcessed(int64_t(state.iterations()) * kBurst * int64_t(kMessage) * 2);
    state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
  }
}

// The system's UDP counters (all sockets of the network namespace).
struct UdpCounters {
  // The value -1 stands for a counter that was not found.
  long long rcvbufErrors = -1, sndbufErrors = -1, inErrors = -1;
};

// The file holds pairs of lines, names then values, which are walked in step. With "Udp:
// InDatagrams InErrors" over "Udp: 50 7", InErrors becomes 7.
UdpCounters readUdpCounters() {
  UdpCounters counters;
  std::ifstream snmp("/proc/net/snmp");
  std::string header, values;
  while (std::getline(snmp, header)) {
    // Matches only at the start of the line, and the colon keeps "UdpLite:" out. The values line
    // is consumed by the same condition.
    if (header.rfind("Udp:", 0) != 0 || !std::getline(snmp, values))
      continue;
    std::istringstream names(header), numbers(values);
    std::string name, number;
    while (names >> name && numbers >> number) {
      if (name == "RcvbufErrors")
        counters.rcvbufErrors = std::stoll(number);
      else if (name == "SndbufErrors")
        counters.sndbufErrors = std::stoll(number);
      else if (name == "InErrors")
        counters.inErrors = std::stoll(number);
    }
    break;
  }
  return counters;
}

// Global because the two hooks passed to run are separate lambdas without captures: the first
// fills it and the second subtracts it.
UdpCounters gBefore;

} // namespace

int main(int argc, char **argv) {
  using bench_compare::Body;
  // Manual time is required, since the benchmark bodies report through SetIterationTime. The
  // settings are captured by value because the returned function outlives this call.
  auto manual = [](int iterations, benchmark::TimeUnit unit) {
    return [=](benchmark::internal::Benchmark *b) { b->Iterations(iterations)->UseManualTime()->Unit(unit); };
  };
  bench_compare::compare("Throughput",
                         {{"ours_ours", [](benchmark::State &s) { throughput(s, false); }},
                          {"ours_node", [](benchmark::State &s) { throughput(s, true); }}},
                         {"node_node", [](benchmark::State &s) { nodeAgainstNode(s, "throughput", true); }}, 3,
                         manual(20, benchmark::kMillisecond));
  // Goal: the game's connection keeps at least 0.9 of the bare channel's rate.
  bench_compare::compare("ConnectionThroughput", {{"connection", [](benchmark::State &s) { connectionThroughput(s); }}},
                         {"bare_channel", [](benchmark::State &s) { throughput(s, false); }}, 3,
                         manual(20, benchmark::kMillisecond));
  // One iteration is a single message here, not a burst of 500, hence many more iterations and a
  // finer unit.
  bench_compare::compare("RoundTrip",
                         {{"ours_ours", [](benchmark::State &s) { roundTrip(s, false); }},
                          {"ours_node", [](benchmark::State &s) { roundTrip(s, true); }}},
                         {"node_node", [](benchmark::State &s) { nodeAgainstNode(s, "roundtrip", false); }}, 3,
                         manual(2000, benchmark::kMicrosecond));
  return bench_compare::run(
      argc, argv, [] { gBefore = readUdpCounters(); },
      [] {
        UdpCounters after = readUdpCounters();
        std::printf("\nUDP errors of the system during the run (/proc/net/snmp):\n");
        std::printf("  RcvbufErrors %lld -> %lld (rise %lld)\n", gBefore.rcvbufErrors, after.rcvbufErrors,
                    after.rcvbufErrors - gBefore.rcvbufErrors);
        std::printf("  SndbufErrors %lld -> %lld (rise %lld)\n", gBefore.sndbufErrors, after.sndbufErrors,
                    after.sndbufErrors - gBefore.sndbufErrors);
        std::printf("  InErrors     %lld -> %lld (rise %lld)\n", gBefore.inErrors, after.inErrors,
                    after.inErrors - gBefore.inErrors);
      });
}
