// The WebRTC peer connection of one room member, its candidate texts and the layer's log bridge.
#include "multiplayer/webrtc/webrtc_connectoion.h"

#include <picojson.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <exception>
#include <sstream>
#include <stdexcept>

#include "core/log.h"
#include "multiplayer/webrtc/log_text.h"
#include "settings/json_text.h"

namespace webrtc {

namespace {

// Set while the layer is being stopped: connections it closes then are not lost peers.
std::atomic<bool> webrtcConnStopping{false};

// Settings for one of the two channels. The reliable slot keeps the library's defaults, which are
// ordered delivery with retransmission; only the unreliable slot is changed.
rtc::DataChannelInit webrtcConnChannelInit(std::uint16_t slot) {
  rtc::DataChannelInit init;
  if (slot == UnreliableSlot) {
    // With no ordering and no lifetime for resends, a lost packet is given up instead of holding
    // back the newer ones behind it.
    init.reliability.unordered = true;
    init.reliability.maxPacketLifeTime = std::chrono::milliseconds(0);
  }
  return init;
}

// Builds the text that addCandidateNow takes apart on the receiving side. That method needs "sdp"
// and "sdp_mid" as strings and does not read "sdp_mline_index".
std::string webrtcConnCandidateJson(const rtc::Candidate &candidate) {
  picojson::object object;
  object["sdp"] = picojson::value(std::string(candidate));
  object["sdp_mid"] = picojson::value(candidate.mid());
  object["sdp_mline_index"] = picojson::value(std::string());
  // picojson orders members by name, which is the order the peer expects here as well.
  return picojson::value(object).serialize();
}

// Goes through the library's stream operators, so that its state enums appear in the log as names.
template <typename T>
std::string webrtcConnText(const T &value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

} // namespace

// Once this returns, no other thread is inside a callback and none can enter. The flag is set
// before the wait, so the list of threads inside can only shrink, and the wait releases the mutex
// so that Leave can take it.
void CallbackGate::close() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock lock(m_mutex);
  m_closed = true;
  m_left.wait(lock, [&] {
    // The closing thread's own entries are skipped, since waiting for itself would never end. With
    // A and B inside and A closing, the wait lasts until B has left, and A's entry may remain.
    for (const std::thread::id &id : m_inside)
      if (id != self)
        return false;
    return true;
  });
}

// Runs also when the callback throws, so a failed callback cannot leave close() waiting.
CallbackGate::Leave::~Leave() {
  std::lock_guard lock(gate.m_mutex);
  const auto it = std::find(gate.m_inside.begin(), gate.m_inside.end(), std::this_thread::get_id());
  // Removes a single entry: a thread that entered twice, one callback within another, is listed
  // twice and must leave twice.
  if (it != gate.m_inside.end())
    gate.m_inside.erase(it);
  gate.m_left.notify_all();
}

// The observer is kept as a plain pointer and not owned, so it must outlive the connection. The
// callbacks are registered here, before any description is set, so that no report of the
// negotiation is missed.
WebRTCConnection::WebRTCConnection(const std::vector<IceServer> &iceServers, IConnectionOnserver *reportsTo)
    : observer(reportsTo) {
  rtc::Configuration config;
  for (const IceServer &server : iceServers) {
    KLOG_DEBUG << "WebRTC: add ice server to configuration";
    // A server whose URL could not be parsed is absent and is passed over; the connection is still
    // made with the others.
    if (server.server())
      config.iceServers.push_back(*server.server());
  }
  // Negotiation starts only where this class calls setLocalDescription. Otherwise creating the
  // first data channel could already produce an offer, before the second one exists.
  config.disableAutoNegotiation = true;
  config.bindAddress = bindAddress;
  peerConnection = std::make_shared<rtc::PeerConnection>(std::move(config));

  // The callback holds the peer connection weakly. A strong pointer stored inside the object it
  // points to would keep that object alive for good.
  peerConnection->onStateChange(
      track(peerConnection, std::function<void(rtc::PeerConnection::State)>([this](rtc::PeerConnection::State state) {
              KLOG_DEBUG << "WebRTC: state == " << webrtcConnText(state);
              if (state == rtc::PeerConnection::State::Failed || state == rtc::PeerConnection::State::Closed)
                reportLoss();
            })));
  peerConnection->onGatheringStateChange(
      track(peerConnection,
            std::function<void(rtc::PeerConnection::GatheringState)>([](rtc::PeerConnection::GatheringState state) {
              KLOG_DEBUG << "WebRTC: gathering state == " << webrtcConnText(state);
            })));
  // The role decides which report is made, not the description's type, so offerer has to be set
  // before the local description is requested.
  peerConnection->onLocalDescription(
      track(peerConnection, std::function<void(rtc::Description)>([this](rtc::Description description) {
              KLOG_DEBUG << "WebRTC: got local " << rtc::Description::typeToString(description.type());
              // The observer call is the last use of this object: it may destroy the connection.
              if (offerer)
                observer->onOffer(std::string(description));
              else
                observer->onAnswer(std::string(description));
            })));
  peerConnection->onLocalCandidate(
      track(peerConnection, std::function<void(rtc::Candidate)>([this](rtc::Candidate candidate) {
              observer->onIceCandidate(webrtcConnCandidateJson(candidate));
            })));
}

WebRTCConnection::~WebRTCConnection() {
  KLOG_DEBUG << "WebRTC: ~WebRTCConnection()";
  // No callback may reach this object once it is gone, whatever became of the library object it
  // was given to: they all pass the gate, closed first.
  gate->close();
  if (peerConnection)
    peerConnection->resetCallbacks();
  std::vector<std::weak_ptr<rtc::DataChannel>> watched;
  {
    std::lock_guard lock(mutex);
    // This list also covers channels that are no longer in a slot, such as one whose onClosed has
    // emptied it. The entries are weak, so channels already destroyed are skipped below.
    watched.swap(watchedChannels);
  }
  for (const auto &weak : watched)
    if (auto channel = weak.lock())
      channel->resetCallbacks();
  std::shared_ptr<rtc::DataChannel> reliable, unreliable;
  {
    std::lock_guard lock(mutex);
    // The slots are emptied under the lock, but the references are released after it, so that no
    // channel is destroyed while the mutex is held.
    reliable = std::move(dataChannels[ReliableSlot]);
    unreliable = std::move(dataChannels[UnreliableSlot]);
    pendingCandidates.clear();
  }
  reliable.reset();
  unreliable.reset();
  peerConnection.reset();
}

// True means only that the offer was started; its text arrives later through the observer's
// onOffer. Library exceptions end here as false.
bool WebRTCConnection::createOffer() {
  if (!peerConnection)
    return false;
  try {
    offerer = true;
    // Both channels are created before the description is requested, so that the offer already
    // covers data channels.
    createDataChannel(ReliableSlot);
    createDataChannel(UnreliableSlot);
    peerConnection->setLocalDescription(rtc::Description::Type::Offer);
    return true;
  } catch (const std::exception &e) {
    KLOG_ERROR << "WebRTC: " << errorReason(e);
    return false;
  }
}

void WebRTCConnection::createDataChannel(std::uint16_t slot) {
  const rtc::DataChannelInit init = webrtcConnChannelInit(slot);
  KLOG_DEBUG << "WebRTC: Create data channel " << slot;
  setDataChannel(slot, peerConnection->createDataChannel(ChannelLabels[slot], init));
}

// Fills a slot for a channel made here or received from the peer, and empties it when given null.
// The lock ends before the callbacks are registered, because the callbacks take the same mutex,
// which is not recursive.
void WebRTCConnection::setDataChannel(std::uint16_t slot, const std::shared_ptr<rtc::DataChannel> &channel) {
  {
    std::lock_guard lock(mutex);
    dataChannels[slot] = channel;
    if (channel)
      watchedChannels.push_back(channel);
  }
  if (!channel) {
    KLOG_DEBUG << "WebRTC: setDataChannel(" << slot << ") null data channel";
    return;
  }
  // The join needs both channels. If the reliable one opens first, it finds the other not yet open
  // and does nothing; when the unreliable one opens, it finds the reliable one open and reports
  // the join.
  channel->onOpen(track(channel, std::function<void()>([this, slot] {
                          KLOG_DEBUG << "WebRTC: onDataChannel opened: " << slot;
                          std::shared_ptr<rtc::DataChannel> other;
                          {
                            std::lock_guard lock(mutex);
                            other = dataChannels[slot == ReliableSlot ? UnreliableSlot : ReliableSlot];
                          }
                          // Both channels may open at once on two threads: one join only.
                          if (other && other->isOpen() && !joined.exchange(true))
                            observer->onJoin();
                        })));
  channel->onClosed(track(channel, std::function<void()>([this, slot] {
                            KLOG_DEBUG << "WebRTC: onDataChannel closed: " << slot;
                            // Emptying the slot makes later sends on it do nothing. The channel
                            // itself survives until this callback ends, because Tracked holds it
                            // for the length of the call.
                            setDataChannel(slot, nullptr);
                            // A channel that closes before the join is not reported as a loss from
                            // here. After the join both channels may close, and reportLoss lets
                            // only the first through.
                            if (joined.load())
                              reportLoss();
                          })));
  channel->onMessage(track(channel, std::function<void(rtc::message_variant)>([this, slot](rtc::message_variant m) {
                             // Text messages and empty ones are ignored. The pointer passed on
                             // refers to this call's own message, so the observer must copy what
                             // it wants to keep.
                             const auto *bytes = std::get_if<rtc::binary>(&m);
                             if (!bytes || bytes->empty())
                               return;
                             observer->onMessage(reinterpret_cast<const unsigned char *>(bytes->data()),
                                                 static_cast<unsigned int>(bytes->size()), slot == ReliableSlot);
                           })));
  channel->onBufferedAmountLow(
      track(channel, std::function<void()>([slot] { KLOG_WARNING << "WebRTC: onBufferedAmountLow for: " << slot; })));
}

bool WebRTCConnection::setRemoteOffer(const std::string &sdp) {
  if (!peerConnection)
    return false;
  try {
    // Registered before the remote description is applied, since the offerer's channels can appear
    // any time after that.
    peerConnection->onDataChannel(
        track(peerConnection,
              std::function<void(std::shared_ptr<rtc::DataChannel>)>([this](std::shared_ptr<rtc::DataChannel> channel) {
                const std::string label = channel->label();
                KLOG_DEBUG << "WebRTC: got datachannel == " << label << ", id == " << channel->id().value_or(0);
                // The index of the matching label is the slot: "reliable_data" is at index 1,
                // which is ReliableSlot. ChannelLabels must therefore keep the order of Slot. A
                // channel with another label gets no slot and no callbacks.
                for (std::uint16_t slot = 0; slot < ChannelLabels.size(); ++slot) {
                  if (label == ChannelLabels[slot]) {
                    setDataChannel(slot, channel);
                    return;
                  }
                }
              })));
    peerConnection->setRemoteDescription(
        rtc::Description(sdp, rtc::Description::Type::Offer, rtc::Description::Role::ActPass));
    // The library refuses remote candidates until it has a remote description, so the queue is
    // emptied only after the call above.
    addPendingRemoteCandidates();
    peerConnection->setLocalDescription(rtc::Description::Type::Answer);
    return true;
  } catch (const std::exception &e) {
    KLOG_ERROR << "WebRTC: " << errorReason(e);
    return false;
  }
}

bool WebRTCConnection::setRemoteAnswer(const std::string &sdp) {
  if (!peerConnection)
    return false;
  // An answer makes sense only on the side that ran createOffer; the other side makes its own
  // answer in setRemoteOffer.
  if (!offerer) {
    KLOG_ERROR << "WebRTC: Try to set answer without offer";
    return false;
  }
  try {
    peerConnection->setRemoteDescription(
        rtc::Description(sdp, rtc::Description::Type::Answer, rtc::Description::Role::ActPass));
    addPendingRemoteCandidates();
    return true;
  } catch (const std::exception &e) {
    KLOG_ERROR << "WebRTC: " << errorReason(e);
    return false;
  }
}

void WebRTCConnection::addPendingRemoteCandidates() {
  KLOG_DEBUG << "WebRTC: Add pending remote candidates";
  // Under the lock, so that a candidate arriving meanwhile waits and comes after the queued ones.
  std::lock_guard lock(mutex);
  ready.store(true);
  while (!pendingCandidates.empty()) {
    // The result is ignored, so one bad candidate does not stop those after it. This runs with the
    // mutex held, so addCandidateNow must not lock it.
    addCandidateNow(pendingCandidates.front());
    pendingCandidates.pop_front();
  }
}

// True may mean only that the candidate was queued. It is parsed when the queue is emptied, and a
// fault found then is logged but not returned to this caller.
bool WebRTCConnection::addRemoteCandidate(const std::string &candidate) {
  if (!peerConnection)
    return false;
  // Checked before queuing, so that the queue stays bounded in bytes too: 64 texts of at most 4096
  // bytes are 262144 bytes. A text of exactly 4096 bytes still passes.
  if (candidate.size() > MaxCandidateText) {
    KLOG_ERROR << "WebRTC: candidate refused, longer than " << MaxCandidateText << " bytes";
    return false;
  }
  if (!ready.load()) {
    std::unique_lock lock(mutex);
    // Looked at again under the lock, because the queue may have been emptied between the first
    // look and taking the lock. A candidate queued after that would stay there unused.
    if (!ready.load()) {
      if (pendingCandidates.size() >= MaxPendingCandidates) {
        lock.unlock();
        KLOG_ERROR << "WebRTC: candidate refused, " << MaxPendingCandidates << " already queued";
        return false;
      }
      pendingCandidates.push_back(candidate);
      lock.unlock();
      KLOG_DEBUG << "WebRTC: Connection not ready. Queue candidate...";
      return true;
    }
  }
  return addCandidateNow(candidate);
}

// Needs the remote description to be set already. Malformed JSON, missing members and library
// refusals all end as a logged false, and no exception leaves.
bool WebRTCConnection::addCandidateNow(const std::string &candidate) {
  // Candidates come from other players: a fault is logged by its kind and place, never with the
  // text (it holds the peer's addresses).
  picojson::value document;
  if (const auto fault = core::parseJson(candidate, document, false)) {
    KLOG_ERROR << "WebRTC: Error parsing candidate: " << fault->kind << " at byte " << fault->offset;
    return false;
  }
  try {
    if (!document.is<picojson::object>())
      throw std::runtime_error("candidate is not a JSON object");
    const picojson::object &object = document.get<picojson::object>();
    // Returns a reference into document, which outlives both uses below. A missing member and one
    // that is not a string are refused alike.
    const auto member = [&object](const char *name) -> const std::string & {
      const auto it = object.find(name);
      if (it == object.end() || !it->second.is<std::string>())
        throw std::runtime_error(std::string("candidate lacks the string member \"") + name + "\"");
      return it->second.get<std::string>();
    };
    const std::string &mid = member("sdp_mid");
    const std::string &sdp = member("sdp");
    peerConnection->addRemoteCandidate(rtc::Candidate(sdp, mid));
    return true;
  } catch (const std::exception &e) {
    KLOG_ERROR << "WebRTC: " << errorReason(e);
    return false;
  }
}

void WebRTCConnection::sendUnreliableMessage(const unsigned char *data, unsigned int size) {
  send(UnreliableSlot, data, size);
}

void WebRTCConnection::sendReliableMessage(const unsigned char *data, unsigned int size) {
  send(ReliableSlot, data, size);
}

// The channel is copied under the lock and used outside it, so a close on another thread can empty
// the slot but not destroy the channel during the send. With an empty slot the message is dropped
// silently.
void WebRTCConnection::send(std::uint16_t slot, const unsigned char *data, unsigned int size) {
  std::shared_ptr<rtc::DataChannel> channel;
  {
    std::lock_guard lock(mutex);
    channel = dataChannels[slot];
  }
  if (!channel)
    return;
  // Sending on a channel that is not open makes the library throw; the caller gets no sign of it
  // beyond the log.
  try {
    if (channel->send(reinterpret_cast<const std::byte *>(data), size))
      KLOG_DEBUG << (slot == ReliableSlot ? "WebRTC: buffered reliable send" : "WebRTC: buffered unreliable send");
  } catch (const std::exception &e) {
    KLOG_ERROR << "WebRTC: send error: " << errorReason(e);
  }
}

// The exchange lets one caller through: a Failed state followed by Closed gives a single onLeave.
// Nothing of this object is used after the observer call, which may destroy it.
void WebRTCConnection::reportLoss() {
  if (webrtcConnStopping.load() || lost.exchange(true))
    return;
  observer->onLeave(true);
}

void WebRTCConnection::initialize() {
  // Cleared again here, so that losses are reported after the layer has been stopped and started
  // once more.
  webrtcConnStopping = false;
  rtc::Preload();
  rtc::InitLogger(rtc::LogLevel::Verbose, &bridgeLibraryLog);
}

void WebRTCConnection::deinitialize() {
  KLOG_DEBUG << "WebRTC: WebRTCConnection::deinitialize";
  // Set before the cleanup, so that connections closing because of it are not reported as lost.
  // The wait then blocks until the library has finished.
  webrtcConnStopping = true;
  rtc::Cleanup().wait();
  KLOG_DEBUG << "WebRTC: WebRTCConnection::deinitialize done";
}

void bridgeLibraryLog(rtc::LogLevel level, const std::string &line) {
  // Cut before the level is looked at, so that no branch can log the full line.
  const std::string message = withoutCandidate(line);
  switch (level) {
  case rtc::LogLevel::Fatal: KLOG_ERROR << "WebRTC: [fatal] - " << message; break;
  case rtc::LogLevel::Error: KLOG_ERROR << "WebRTC: " << message; break;
  case rtc::LogLevel::Warning: KLOG_WARNING << "WebRTC: " << message; break;
  case rtc::LogLevel::Info: KLOG_INFO << "WebRTC: " << message; break;
  case rtc::LogLevel::Debug: KLOG_DEBUG << "WebRTC: " << message; break;
  // Verbose shares the engine's debug level, as fatal shares the error level; the tag in the text
  // keeps them apart.
  case rtc::LogLevel::Verbose: KLOG_DEBUG << "WebRTC: [Verbose]: " << message; break;
  default: break;
  }
}

} // namespace webrtc
