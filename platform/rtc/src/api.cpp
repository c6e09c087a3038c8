// The public rtc::PeerConnection over its internal connection.
#include "impl.hpp"

namespace rtc {

// Forwards the public peer connection to a shared internal object that holds the configuration,
// state and callbacks. Construction builds that object and then initialises it, the on... methods
// store the user's callbacks in it, and destruction resets those before closing. Data channels are
// handed out as new public wrappers around the internal ones. The stream operators turn states
// into lower-case words.
PeerConnection::PeerConnection() : PeerConnection(Configuration{}) {}

PeerConnection::PeerConnection(Configuration config)
    : mImpl(std::make_shared<impl::PeerConnection>(std::move(config))) {
  // Runs after make_shared has returned, when a shared_ptr already owns the object; during its
  // constructor there is no such owner yet.
  mImpl->init();
}

PeerConnection::~PeerConnection() {
  // Resetting comes before closing, so that the close does not report to callbacks whose owner may
  // be going away.
  mImpl->resetCallbacks();
  mImpl->close();
}

void PeerConnection::close() { mImpl->close(); }
// The pointer leads into the internal object, so it must not be used after this connection is
// destroyed.
const Configuration *PeerConnection::config() const { return &mImpl->config; }
PeerConnection::State PeerConnection::state() const { return mImpl->state(); }
PeerConnection::GatheringState PeerConnection::gatheringState() const { return mImpl->gatheringState(); }
std::optional<Description> PeerConnection::localDescription() const { return mImpl->localDescription(); }
std::optional<Description> PeerConnection::remoteDescription() const { return mImpl->remoteDescription(); }
void PeerConnection::setLocalDescription(Description::Type type) { mImpl->setLocalDescription(type); }
void PeerConnection::setRemoteDescription(Description description) {
  mImpl->setRemoteDescription(std::move(description));
}
void PeerConnection::addRemoteCandidate(Candidate candidate) { mImpl->addRemoteCandidate(std::move(candidate)); }

std::shared_ptr<DataChannel> PeerConnection::createDataChannel(std::string label, DataChannelInit init) {
  // The wrapper's destructor closes the channel, so the caller must keep the returned pointer for
  // as long as the channel is needed.
  return std::make_shared<DataChannel>(mImpl->createDataChannel(std::move(label), std::move(init)));
}

void PeerConnection::onDataChannel(std::function<void(std::shared_ptr<DataChannel>)> callback) {
  mImpl->setDataChannelCallback(std::move(callback));
}
void PeerConnection::onLocalDescription(std::function<void(Description)> callback) {
  mImpl->localDescriptionCb.set(std::move(callback));
}
void PeerConnection::onLocalCandidate(std::function<void(Candidate)> callback) {
  mImpl->localCandidateCb.set(std::move(callback));
}
void PeerConnection::onStateChange(std::function<void(State)> callback) { mImpl->stateCb.set(std::move(callback)); }
void PeerConnection::onGatheringStateChange(std::function<void(GatheringState)> callback) {
  mImpl->gatheringCb.set(std::move(callback));
}
void PeerConnection::resetCallbacks() { mImpl->resetCallbacks(); }

std::ostream &operator<<(std::ostream &out, PeerConnection::State state) {
  switch (state) {
  case PeerConnection::State::New: return out << "new";
  case PeerConnection::State::Connecting: return out << "connecting";
  case PeerConnection::State::Connected: return out << "connected";
  case PeerConnection::State::Disconnected: return out << "disconnected";
  case PeerConnection::State::Failed: return out << "failed";
  case PeerConnection::State::Closed: return out << "closed";
  }
  // Reached only by a value outside the enumerators.
  return out << "unknown";
}

std::ostream &operator<<(std::ostream &out, PeerConnection::GatheringState state) {
  switch (state) {
  case PeerConnection::GatheringState::New: return out << "new";
  case PeerConnection::GatheringState::InProgress: return out << "in-progress";
  case PeerConnection::GatheringState::Complete: return out << "complete";
  }
  return out << "unknown";
}

} // namespace rtc
