// Frames for the lobby's WebSocket: one serialised google.protobuf.Any each.
#pragma once

#include <string>

namespace google::protobuf {
class Message;
}

namespace lobbyserver {

// The message packed under the standard type-URL prefix.
std::string frame(const google::protobuf::Message &message);
// A frame under the given type URL with the given value bytes.
std::string frame(const std::string &typeUrl, const std::string &value);
// Bytes that are no Any at all.
std::string garbageFrame();
// An Any naming a type the lobby protocol does not have.
std::string unknownTypeFrame();
// An Any naming Room whose value is cut inside a field.
std::string brokenRoomFrame();

// The message name of a lobby type URL ("Room"), or empty for any other URL.
std::string lobbyMessageName(const std::string &typeUrl);

} // namespace lobbyserver
