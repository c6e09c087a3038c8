// Helpers for the WebRTC layer's tests: a peer that records what the layer reports, and waiting.
#pragma once

#include <rtc/rtc.hpp>

#include <dirent.h>

#include <cstdio>
#include <cctype>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rtctest {

using namespace std::chrono_literals;

inline rtc::Configuration loopbackConfig() {
  rtc::Configuration config;
  config.bindAddress = "127.0.0.1";
  config.disableAutoNegotiation = true;
  return config;
}

inline rtc::binary bytes(std::initializer_list<int> values) {
  rtc::binary out;
  for (int v : values)
    out.push_back(std::byte(v));
  return out;
}

inline rtc::binary bytesOf(const std::string &text) {
  rtc::binary out;
  for (char c : text)
    out.push_back(std::byte(c));
  return out;
}

// Shared state guarded by one mutex; every change wakes the waiters.
class Board {
public:
  template <typename F>
  void change(F &&f) {
    {
      std::lock_guard lock(mMutex);
      f();
    }
    mCv.notify_all();
  }
  template <typename P>
  bool waitFor(P &&pred, std::chrono::milliseconds timeout = 20000ms) {
    std::unique_lock lock(mMutex);
    return mCv.wait_for(lock, timeout, pred);
  }
  template <typename F>
  auto read(F &&f) {
    std::lock_guard lock(mMutex);
    return f();
  }

private:
  std::mutex mMutex;
  std::condition_variable mCv;
};

struct ChannelRecord {
  std::shared_ptr<rtc::DataChannel> channel;
  bool open = false;
  bool closed = false;
  std::vector<rtc::binary> binaries;
  std::vector<std::string> texts;
};

// One peer connection with callbacks that write to a board.
struct Peer {
  explicit Peer(rtc::Configuration config = loopbackConfig())
      : pc(std::make_shared<rtc::PeerConnection>(std::move(config))) {
    pc->onStateChange([this](rtc::PeerConnection::State s) { board.change([&] { states.push_back(s); }); });
    pc->onGatheringStateChange([this](rtc::PeerConnection::GatheringState s) { board.change([&] { gathering = s; }); });
    pc->onDataChannel([this](std::shared_ptr<rtc::DataChannel> channel) {
      board.change([&] { announced.push_back({channel->label(), channel->id().value_or(65535)}); });
      watch(channel);
    });
  }

  // Callbacks write to this object: stop them (waiting for one running) before it goes.
  ~Peer() {
    pc->resetCallbacks();
    auto held = board.read([&] {
      std::vector<std::shared_ptr<rtc::DataChannel>> out;
      for (auto &[label, record] : channels)
        out.push_back(record.channel);
      return out;
    });
    for (auto &channel : held)
      if (channel)
        channel->resetCallbacks();
  }
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;

  // Records open, close and messages of a channel under its label.
  void watch(const std::shared_ptr<rtc::DataChannel> &channel) {
    std::string label = channel->label();
    board.change([&] { channels[label].channel = channel; });
    std::weak_ptr<rtc::DataChannel> weak = channel;
    channel->onOpen([this, label] { board.change([&] { channels[label].open = true; }); });
    // A channel may open on the connection's thread before its callback is set here.
    if (channel->isOpen())
      board.change([&] { channels[label].open = true; });
    channel->onClosed([this, label] { board.change([&] { channels[label].closed = true; }); });
    channel->onMessage([this, label](rtc::message_variant message) {
      board.change([&] {
        if (auto *b = std::get_if<rtc::binary>(&message))
          channels[label].binaries.push_back(std::move(*b));
        else
          channels[label].texts.push_back(std::get<std::string>(message));
      });
    });
  }

  bool hasState(rtc::PeerConnection::State s) { return std::find(states.begin(), states.end(), s) != states.end(); }
  bool waitOpen(const std::string &label, std::chrono::milliseconds timeout = 20000ms) {
    return board.waitFor([&] { return channels.count(label) && channels[label].open; }, timeout);
  }
  bool waitMessages(const std::string &label, size_t count, std::chrono::milliseconds timeout = 20000ms) {
    return board.waitFor(
        [&] {
          return channels.count(label) && channels[label].binaries.size() + channels[label].texts.size() >= count;
        },
        timeout);
  }
  std::shared_ptr<rtc::DataChannel> channel(const std::string &label) {
    return board.read([&] { return channels[label].channel; });
  }

  std::shared_ptr<rtc::PeerConnection> pc;
  Board board;
  std::vector<rtc::PeerConnection::State> states;
  rtc::PeerConnection::GatheringState gathering = rtc::PeerConnection::GatheringState::New;
  std::vector<std::pair<std::string, uint16_t>> announced;
  std::map<std::string, ChannelRecord> channels;
};

// The description with the first digit of its sha-256 fingerprint changed to another, so that it
// names another certificate whatever that digit was (a fixed replacement leaves the fingerprints that
// already hold it unchanged).
inline std::string withWrongFingerprint(std::string sdp) {
  auto at = sdp.find("a=fingerprint:sha-256 ");
  if (at != std::string::npos) {
    char &digit = sdp[at + 22];
    digit = std::toupper(static_cast<unsigned char>(digit)) == 'A' ? 'B' : 'A';
  }
  return sdp;
}

// Relays descriptions and candidates between two peers of this process, as signalling would.
// `tamper` may rewrite a description on its way.
inline void link(Peer &a, Peer &b, std::function<std::string(std::string, rtc::Description::Type)> tamper = nullptr) {
  auto relay = [tamper](Peer &from, Peer &to) {
    std::weak_ptr<rtc::PeerConnection> target = to.pc;
    from.pc->onLocalDescription([target, tamper](rtc::Description d) {
      if (auto pc = target.lock()) {
        std::string sdp = std::string(d);
        if (tamper)
          sdp = tamper(sdp, d.type());
        pc->setRemoteDescription(rtc::Description(sdp, d.type()));
        if (d.type() == rtc::Description::Type::Offer)
          pc->setLocalDescription(rtc::Description::Type::Answer);
      }
    });
    from.pc->onLocalCandidate([target](rtc::Candidate c) {
      if (auto pc = target.lock())
        pc->addRemoteCandidate(c);
    });
  };
  relay(a, b);
  relay(b, a);
}

// Names of this process's threads.
inline std::vector<std::string> threadNames() {
  std::vector<std::string> names;
  if (auto *dir = opendir("/proc/self/task")) {
    while (auto *entry = readdir(dir)) {
      if (entry->d_name[0] == '.')
        continue;
      std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
      if (FILE *f = fopen(path.c_str(), "r")) {
        char name[32] = {};
        if (fgets(name, sizeof name, f))
          names.emplace_back(name, strcspn(name, "\n"));
        fclose(f);
      }
    }
    closedir(dir);
  }
  return names;
}

// Threads of the layer: its network and callback threads and usrsctp's own.
inline int layerThreads() {
  int count = 0;
  for (const auto &name : threadNames())
    if (name.rfind("rtc-", 0) == 0 || name.rfind("SCTP", 0) == 0)
      ++count;
  return count;
}

// Threads that are neither the layer's nor GLib's process-wide workers (which GLib keeps or ends
// on its own schedule).
inline int otherThreads() {
  int count = 0;
  for (const auto &name : threadNames())
    if (name.rfind("rtc-", 0) != 0 && name.rfind("SCTP", 0) != 0 && name != "gmain" && name != "gdbus" &&
        name.rfind("pool", 0) != 0)
      ++count;
  return count;
}

// A count of threads once it reaches `expected`, or as it stands after two seconds. A joined
// thread can still be listed for a moment: pthread_join returns when the thread's id is cleared,
// before the kernel takes the thread out of /proc/self/task.
template <typename Count>
int settledThreads(Count count, int expected) {
  int now = count();
  for (int i = 0; i < 200 && now != expected; ++i) {
    std::this_thread::sleep_for(10ms);
    now = count();
  }
  return now;
}

} // namespace rtctest
