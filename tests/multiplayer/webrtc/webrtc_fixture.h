// Helpers of the peer-connection tests: an observer that records what a connection reports, pairs of
// connections whose signalling passes directly, and a layer started and stopped around each test.
#pragma once

#include <picojson.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "multiplayer/webrtc/webrtc_connectoion.h"
#include "platform/rtc/rtc_test_util.hpp"
#include "support/log_capture.h"

namespace webrtc_test {

using namespace std::chrono_literals;

using rtctest::Board;

// Records what a connection reports on a Board and passes its offers, answers and candidates
// through a Relay to the opposite end. ConnectionPair wires two such observers crosswise, so one
// createOffer() starts the exchange and the replies travel by themselves, in whichever thread
// reports them. Tests then wait for counts on the board to be reached. The fixture starts the
// layer before the test body, so connections made inside the body live between initialize() and
// deinitialize().
struct Received {
  std::vector<unsigned char> bytes;
  bool reliable;
};

// Where a connection's signalling goes; cleared before either end is destroyed.
struct Relay {
  // Held while a target runs, so clear() returns only after a forward in progress has ended. A
  // target must not come back to the same relay on its own thread, because std::mutex is not
  // recursive.
  std::mutex mutex;
  std::function<void(const std::string &)> description;
  std::function<void(const std::string &)> candidate;
  void clear() {
    std::lock_guard lock(mutex);
    description = nullptr;
    candidate = nullptr;
  }
};

class RecordingObserver : public webrtc::IConnectionOnserver {
public:
  // The offer is recorded before it is forwarded, so it is already listed when the other end
  // reacts. Forwarding stays outside board.change, which keeps the other connection's work out of
  // the board's update.
  void onOffer(const std::string &sdp) override {
    board.change([&] { offers.push_back(sdp); });
    forward(relay.description, sdp);
  }
  void onAnswer(const std::string &sdp) override {
    board.change([&] { answers.push_back(sdp); });
    forward(relay.description, sdp);
  }
  void onIceCandidate(const std::string &candidate) override {
    board.change([&] { candidates.push_back(candidate); });
    forward(relay.candidate, candidate);
  }
  void onError() override {
    board.change([&] { ++errors; });
  }
  void onJoin() override {
    board.change([&] { ++joins; });
  }
  void onLeave(bool dropped) override {
    board.change([&] { leaves.push_back(dropped); });
  }
  // The bytes are copied into the record, so `data` need only be valid during the call.
  void onMessage(const unsigned char *data, unsigned int size, bool reliable) override {
    board.change([&] { messages.push_back({{data, data + size}, reliable}); });
  }

  int joinCount() {
    return board.read([&] { return joins; });
  }
  std::vector<bool> leaveList() {
    return board.read([&] { return leaves; });
  }
  std::vector<Received> messageList() {
    return board.read([&] { return messages; });
  }
  // Tests a count and not an event: a join that came before the call satisfies it, and a second
  // join cannot be awaited with it.
  bool waitJoin(std::chrono::milliseconds timeout = 20000ms) {
    return board.waitFor([&] { return joins > 0; }, timeout);
  }
  bool waitMessages(std::size_t count, std::chrono::milliseconds timeout = 20000ms) {
    return board.waitFor([&] { return messages.size() >= count; }, timeout);
  }
  bool waitLeave(std::chrono::milliseconds timeout = 20000ms) {
    return board.waitFor([&] { return !leaves.empty(); }, timeout);
  }

  Board board;
  Relay relay;
  std::vector<std::string> offers, answers, candidates;
  int errors = 0;
  int joins = 0;
  std::vector<bool> leaves;
  std::vector<Received> messages;

private:
  // The target is taken by reference and tested under the lock, so it cannot be cleared between
  // the test and the call. After clear() the text is dropped, though the caller has already
  // recorded it.
  void forward(std::function<void(const std::string &)> &target, const std::string &text) {
    std::lock_guard lock(relay.mutex);
    if (target)
      target(text);
  }
};

// Starts the layer on loopback before a test and stops it afterwards; keeps the log.
class WebRTCTest : public ::testing::Test {
protected:
  WebRTCTest() {
    webrtc::WebRTCConnection::bindAddress = "127.0.0.1";
    webrtc::WebRTCConnection::initialize();
  }
  ~WebRTCTest() override {
    webrtc::WebRTCConnection::deinitialize();
    webrtc::WebRTCConnection::bindAddress.reset();
  }

  // As a member it is constructed before the constructor's body and destroyed after the
  // destructor's, so it spans both initialize() and deinitialize().
  test::LogCapture log{5};
};

// Two of our connections, `offerer` offering; descriptions and candidates pass directly.
struct ConnectionPair {
  // The connections get the observers' addresses and the relays capture `this`, so the pair must
  // stay where it was built.
  ConnectionPair() {
    offerer = std::make_unique<webrtc::WebRTCConnection>(std::vector<webrtc::IceServer>{}, &offererObserver);
    answerer = std::make_unique<webrtc::WebRTCConnection>(std::vector<webrtc::IceServer>{}, &answererObserver);
    offererObserver.relay.description = [this](const std::string &sdp) { answerer->setRemoteOffer(sdp); };
    offererObserver.relay.candidate = [this](const std::string &c) { answerer->addRemoteCandidate(c); };
    answererObserver.relay.description = [this](const std::string &sdp) { offerer->setRemoteAnswer(sdp); };
    answererObserver.relay.candidate = [this](const std::string &c) { offerer->addRemoteCandidate(c); };
  }
  // Both relays are emptied before either connection goes, since each one calls into the opposite
  // connection.
  ~ConnectionPair() {
    offererObserver.relay.clear();
    answererObserver.relay.clear();
    offerer.reset();
    answerer.reset();
  }
  bool connect() { return offerer->createOffer() && offererObserver.waitJoin() && answererObserver.waitJoin(); }

  // Declared before the connections, so the observers exist first and are destroyed last.
  RecordingObserver offererObserver, answererObserver;
  std::unique_ptr<webrtc::WebRTCConnection> offerer, answerer;
};

// Hands a signalling text of the given type ("offer", "answer", "candidate") to a connection.
inline void deliverSignal(webrtc::WebRTCConnection &connection, const std::string &type, const std::string &text) {
  if (type == "offer")
    connection.setRemoteOffer(text);
  else if (type == "answer")
    connection.setRemoteAnswer(text);
  else
    connection.addRemoteCandidate(text);
}

// Polls a condition nobody signals.
template <typename P>
bool eventually(P &&pred, std::chrono::milliseconds timeout = 20000ms) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so even a zero timeout checks it once.
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end)
      return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

inline std::vector<unsigned char> bytesOf(const std::string &text) { return {text.begin(), text.end()}; }

// The "sdp" member of a candidate text.
inline std::string candidateSdp(const std::string &json) {
  picojson::value value;
  if (!picojson::parse(value, json).empty() || !value.is<picojson::object>())
    return {};
  const auto &object = value.get<picojson::object>();
  auto it = object.find("sdp");
  // Bad JSON, a missing member and a member that is not a string give an empty text alike.
  return it != object.end() && it->second.is<std::string>() ? it->second.get<std::string>() : std::string();
}

} // namespace webrtc_test
