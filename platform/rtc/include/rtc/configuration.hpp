// Connection settings: ICE servers parsed from URLs and the options of a peer connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rtc {

struct IceServer {
  enum class Type { Stun, Turn };
  enum class RelayType { TurnUdp, TurnTcp, TurnTls };

  // Parses "stun:host[:port]", "turn:[user:pass@]host[:port][?transport=udp|tcp]" and
  // "turns:..."; throws std::invalid_argument on anything else.
  explicit IceServer(const std::string &url);
  IceServer(std::string hostname, uint16_t port);
  IceServer(std::string hostname, uint16_t port, std::string username, std::string password,
            RelayType relayType = RelayType::TurnUdp);

  std::string hostname;
  uint16_t port = 3478;
  Type type = Type::Stun;
  std::string username;
  std::string password;
  RelayType relayType = RelayType::TurnUdp;
};

struct Configuration {
  std::vector<IceServer> iceServers;
  // Gather candidates on this local address only (for example "127.0.0.1"); all interfaces when
  // unset.
  std::optional<std::string> bindAddress;
  bool enableIceTcp = false;
  // When set, descriptions are produced only by setLocalDescription.
  bool disableAutoNegotiation = false;
  uint16_t portRangeBegin = 1024;
  uint16_t portRangeEnd = 65535;
  // Largest message this side accepts, announced to the peer; 262144 when unset.
  std::optional<size_t> maxMessageSize;
};

} // namespace rtc
