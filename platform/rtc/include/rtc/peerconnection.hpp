// A WebRTC peer connection carrying data channels.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "rtc/common.hpp"
#include "rtc/configuration.hpp"
#include "rtc/datachannel.hpp"
#include "rtc/description.hpp"

namespace rtc {

namespace impl {
class PeerConnection;
}

class PeerConnection final {
public:
  enum class State { New, Connecting, Connected, Disconnected, Failed, Closed };
  enum class GatheringState { New, InProgress, Complete };

  PeerConnection();
  explicit PeerConnection(Configuration config);
  ~PeerConnection(); // closes the connection
  PeerConnection(const PeerConnection &) = delete;
  PeerConnection &operator=(const PeerConnection &) = delete;

  void close();

  const Configuration *config() const;
  State state() const;
  GatheringState gatheringState() const;
  std::optional<Description> localDescription() const;
  std::optional<Description> remoteDescription() const;

  // Produces the local offer or answer (Unspec: the answer when a remote offer is pending, else
  // the offer); it arrives through onLocalDescription, the candidates after it through
  // onLocalCandidate. Throws std::logic_error when the type does not fit the signalling state.
  void setLocalDescription(Description::Type type = Description::Type::Unspec);
  // Throws std::invalid_argument for a description the connection cannot use, std::logic_error
  // when its type does not fit the signalling state.
  void setRemoteDescription(Description description);
  // Throws std::invalid_argument for a candidate it cannot use, std::logic_error before the
  // remote description.
  void addRemoteCandidate(Candidate candidate);

  std::shared_ptr<DataChannel> createDataChannel(std::string label, DataChannelInit init = {});

  void onDataChannel(std::function<void(std::shared_ptr<DataChannel> dataChannel)> callback);
  void onLocalDescription(std::function<void(Description description)> callback);
  void onLocalCandidate(std::function<void(Candidate candidate)> callback);
  void onStateChange(std::function<void(State state)> callback);
  void onGatheringStateChange(std::function<void(GatheringState state)> callback);
  void resetCallbacks();

private:
  std::shared_ptr<impl::PeerConnection> mImpl;
};

std::ostream &operator<<(std::ostream &out, PeerConnection::State state);
std::ostream &operator<<(std::ostream &out, PeerConnection::GatheringState state);

} // namespace rtc
