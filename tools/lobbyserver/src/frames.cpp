/*
 * Wraps messages or raw bytes into serialised Any frames, and reads a type URL back into its bare
 * message name. The unknown-type and cut-off frames use the same prefix that lobbyMessageName
 * strips, so both still yield a name there.
 */
#include "lobbyserver/frames.h"

#include <google/protobuf/any.pb.h>

namespace lobbyserver {
namespace {
const std::string lobbyPrefix = "type.googleapis.com/multiplayer.lobby.protocol.";
}

std::string frame(const google::protobuf::Message &message) {
  google::protobuf::Any any;
  any.PackFrom(message);
  return any.SerializeAsString();
}

std::string frame(const std::string &typeUrl, const std::string &value) {
  google::protobuf::Any any;
  any.set_type_url(typeUrl);
  any.set_value(value);
  return any.SerializeAsString();
}

// A length that runs past the end.
std::string garbageFrame() { return std::string("\x0A\x7F garbage", 10); }

std::string unknownTypeFrame() { return frame(lobbyPrefix + "NoSuchMessage", std::string("\x08\x01", 2)); }

// roomId claims five bytes and holds one.
std::string brokenRoomFrame() { return frame(lobbyPrefix + "Room", std::string("\x2A\x05r", 3)); }

std::string lobbyMessageName(const std::string &typeUrl) {
  // A URL that is only the prefix names nothing, so it gives an empty result too.
  if (typeUrl.size() <= lobbyPrefix.size() || typeUrl.compare(0, lobbyPrefix.size(), lobbyPrefix) != 0)
    return {};
  return typeUrl.substr(lobbyPrefix.size());
}

} // namespace lobbyserver
