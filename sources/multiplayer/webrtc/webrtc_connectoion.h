// One WebRTC peer connection to another room member: two data channels for the game packets, the
// signalling texts the lobby relays, and the process-wide start and stop of the WebRTC layer.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <rtc/rtc.hpp>

#include "multiplayer/webrtc/ice_server.h"

namespace webrtc {

// The way in of a connection's library callbacks. It outlives the connection: the connection's
// destructor closes it, waiting for the callbacks inside on other threads, and a callback that
// comes later finds it closed and reaches nothing. No lock is held while a callback runs, so that
// the callbacks may call into the library.
class CallbackGate {
public:
  // False, calling nothing, once closed.
  template <typename F>
  bool enter(F &&f) {
    {
      std::lock_guard lock(m_mutex);
      if (m_closed)
        return false;
      m_inside.push_back(std::this_thread::get_id());
    }
    const Leave leave{*this};
    f();
    return true;
  }
  // A callback inside on this thread (its own destruction) is not waited for.
  void close();

private:
  struct Leave {
    CallbackGate &gate;
    ~Leave();
  };

  std::mutex m_mutex;
  std::condition_variable m_left;
  bool m_closed = false;
  // The thread of each callback inside.
  std::vector<std::thread::id> m_inside;
};

// A callback handed to the library that runs only while the tracked library object is alive (kept
// alive for the length of the call) and, when it is given a gate, while that gate is open.
template <typename Signature, typename Weak>
class Tracked;

template <typename... Args, typename T>
class Tracked<void(Args...), std::weak_ptr<T>> {
public:
  Tracked(std::function<void(Args...)> function, std::weak_ptr<T> tracked, std::shared_ptr<CallbackGate> gate = {})
      : m_function(std::move(function)), m_tracked(std::move(tracked)), m_gate(std::move(gate)) {}

  void operator()(Args... args) const {
    if (!m_function)
      return;
    const std::shared_ptr<T> strong = m_tracked.lock();
    if (!strong)
      return;
    if (!m_gate) {
      m_function(std::move(args)...);
      return;
    }
    m_gate->enter([&] { m_function(std::move(args)...); });
  }

private:
  std::function<void(Args...)> m_function;
  std::weak_ptr<T> m_tracked;
  std::shared_ptr<CallbackGate> m_gate;
};

// Everything a connection reports (the room member implements it).
class IConnectionOnserver {
public:
  virtual ~IConnectionOnserver() = default;
  virtual void onOffer(const std::string &sdp) = 0;
  virtual void onAnswer(const std::string &sdp) = 0;
  virtual void onIceCandidate(const std::string &candidate) = 0;
  virtual void onError() = 0;
  // Once per connection, when the second data channel opens.
  virtual void onJoin() = 0;
  // The connection raises it (dropped true) once when the peer is lost: the peer connection failed
  // or closed, or a channel closed after the join.
  virtual void onLeave(bool dropped) = 0;
  virtual void onMessage(const unsigned char *data, unsigned int size, bool reliable) = 0;
};

// Data channel slots and their labels.
enum Slot : std::uint16_t { UnreliableSlot = 0, ReliableSlot = 1 };
inline constexpr std::array<const char *, 2> ChannelLabels = {"unreliable_data", "reliable_data"};

// Limits on what the peer's signalling may make us hold.
inline constexpr std::size_t MaxCandidateText = 4096;
inline constexpr std::size_t MaxPendingCandidates = 64;

class WebRTCConnection {
public:
  WebRTCConnection(const std::vector<IceServer> &iceServers, IConnectionOnserver *observer);
  // Closes the callbacks' gate (waiting for a callback running on another thread), then clears
  // every library callback before it releases the channels and the peer connection.
  ~WebRTCConnection();
  WebRTCConnection(const WebRTCConnection &) = delete;
  WebRTCConnection &operator=(const WebRTCConnection &) = delete;

  bool createOffer();
  bool setRemoteOffer(const std::string &sdp);
  bool setRemoteAnswer(const std::string &sdp);
  bool addRemoteCandidate(const std::string &candidate);
  void sendUnreliableMessage(const unsigned char *data, unsigned int size);
  void sendReliableMessage(const unsigned char *data, unsigned int size);

  bool isReady() const { return ready.load(); }

  static void initialize();
  static void deinitialize();

  // Gathers candidates on this address alone when set (tests keep to loopback); every interface
  // otherwise.
  inline static std::optional<std::string> bindAddress;

private:
  void createDataChannel(std::uint16_t slot);
  void setDataChannel(std::uint16_t slot, const std::shared_ptr<rtc::DataChannel> &channel);
  void addPendingRemoteCandidates();
  bool addCandidateNow(const std::string &candidate);
  void send(std::uint16_t slot, const unsigned char *data, unsigned int size);
  // Raises the observer's onLeave (dropped) once, unless the layer is being stopped.
  void reportLoss();

  template <typename... Args, typename T>
  Tracked<void(Args...), std::weak_ptr<T>> track(const std::shared_ptr<T> &tracked,
                                                 std::function<void(Args...)> function) const {
    return Tracked<void(Args...), std::weak_ptr<T>>(std::move(function), tracked, gate);
  }

  // Every callback that reaches this object goes through it.
  const std::shared_ptr<CallbackGate> gate = std::make_shared<CallbackGate>();
  std::shared_ptr<rtc::PeerConnection> peerConnection;
  std::array<std::shared_ptr<rtc::DataChannel>, 2> dataChannels;
  std::atomic<bool> offerer{false};
  std::atomic<bool> ready{false};
  std::mutex mutex;
  std::list<std::string> pendingCandidates;
  IConnectionOnserver *observer;
  std::atomic<bool> joined{false};
  std::atomic<bool> lost{false};
  // Every channel given callbacks, so that the destructor can clear them (under mutex).
  std::vector<std::weak_ptr<rtc::DataChannel>> watchedChannels;
};

// Writes one line of the WebRTC layer's log into the engine's log.
void bridgeLibraryLog(rtc::LogLevel level, const std::string &message);

} // namespace webrtc
