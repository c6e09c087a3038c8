// Round trip and throughput of 1200-byte messages between two peers on loopback: ours against
// ours, and ours against node-datachannel.
#include <benchmark/benchmark.h>

#include <memory>

#include "../tests/platform/rtc/rtc_test_util.hpp"
#include "../tests/platform/rtc/node_peer.hpp"

using namespace rtctest;

namespace {

constexpr size_t kMessage = 1200;
constexpr int kBurst = 500;

// Counts binary messages arriving on our offerer's "reliable_data" channel.
struct Counter {
  Board board;
  long received = 0;
};

// Our offerer linked to a peer that sends every message back.
struct Pair {
  std::unique_ptr<Peer> ours;
  std::unique_ptr<Peer> echo;
  std::unique_ptr<NodePeer> node;
  Counter counter;
  std::shared_ptr<rtc::DataChannel> channel;
  std::vector<std::shared_ptr<rtc::DataChannel>> echoChannels;

  explicit Pair(bool againstNode) {
    ours = std::make_unique<Peer>();
    if (againstNode) {
      node = std::make_unique<NodePeer>([this](const picojson::object& m) { nodeSignalling(*ours, m); },
                                        std::vector<std::string>{"--quiet"});
      linkNode(*ours, *node);
    } else {
      echo = std::make_unique<Peer>();
      echo->pc->onDataChannel([this](std::shared_ptr<rtc::DataChannel> dc) {
        std::weak_ptr<rtc::DataChannel> weak = dc;
        dc->onMessage([weak](rtc::message_variant m) {
          if (auto c = weak.lock(); c && std::holds_alternative<rtc::binary>(m)) c->send(std::get<rtc::binary>(m));
        });
        echoChannels.push_back(dc);  // callback thread only
      });
      link(*ours, *echo);
    }
    channel = ours->pc->createDataChannel("reliable_data");
    std::promise<void> open;
    channel->onOpen([&open] { open.set_value(); });
    channel->onMessage([this](rtc::message_variant m) {
      if (std::holds_alternative<rtc::binary>(m) && std::get<rtc::binary>(m).size() == kMessage)
        counter.board.change([&] { ++counter.received; });
    });
    ours->pc->setLocalDescription(rtc::Description::Type::Offer);
    if (open.get_future().wait_for(10s) != std::future_status::ready) throw std::runtime_error("no connection");
    channel->onOpen(nullptr);
  }

  ~Pair() {
    channel->resetCallbacks();
    channel.reset();
    if (echo) echo->pc->resetCallbacks();
    echoChannels.clear();
    node.reset();
    echo.reset();
    ours.reset();
    rtc::Cleanup().wait();
  }

  bool waitFor(long count) {
    return counter.board.waitFor([&] { return counter.received >= count; }, 10s);
  }
};

// The connected pair, or null with the benchmark skipped and the reason given.
std::unique_ptr<Pair> makePair(benchmark::State& state, bool againstNode) {
  try {
    return std::make_unique<Pair>(againstNode);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
}

void roundTrip(benchmark::State& state, bool againstNode) {
  std::unique_ptr<Pair> pair = makePair(state, againstNode);
  if (!pair) return;
  rtc::binary message(kMessage, std::byte(0x5a));
  long sent = 0;
  for (auto _ : state) {
    pair->channel->send(message);
    if (!pair->waitFor(++sent)) {
      state.SkipWithError("echo lost");
      break;
    }
  }
}

void throughput(benchmark::State& state, bool againstNode) {
  std::unique_ptr<Pair> pair = makePair(state, againstNode);
  if (!pair) return;
  rtc::binary message(kMessage, std::byte(0xa5));
  long sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) pair->channel->send(message);
    sent += kBurst;
    if (!pair->waitFor(sent)) {
      state.SkipWithError("echo lost");
      break;
    }
  }
  // Every message crosses twice: out and echoed back.
  state.SetBytesProcessed(int64_t(state.iterations()) * kBurst * int64_t(kMessage) * 2);
  state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
}

void BM_RoundTripOurs(benchmark::State& state) { roundTrip(state, false); }
void BM_RoundTripNode(benchmark::State& state) { roundTrip(state, true); }
void BM_ThroughputOurs(benchmark::State& state) { throughput(state, false); }
void BM_ThroughputNode(benchmark::State& state) { throughput(state, true); }

BENCHMARK(BM_RoundTripOurs)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTripNode)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThroughputOurs)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThroughputNode)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
