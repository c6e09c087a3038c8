// Builds the frames that players' machines exchange: serialized packets, compressed "CMP1" frames
// and broken or oversized variants of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace packetwriter {

// Packet kinds of the session itself.
enum Kind : std::uint64_t { Ping = 0, Pong = 1, Ready = 2, Start = 3 };

struct Any {
  std::string typeUrl;
  std::string value;
};

struct Packet {
  std::uint64_t kind = 0;
  std::uint64_t time = 0;
  bool reliable = false;
  std::optional<Any> payload;
};

// "type.googleapis.com/" followed by the message name.
std::string typeUrl(const std::string &messageName);
// The serialized "multiplayer.Ping" {time}.
std::string ping(std::uint32_t time);
// An Any holding a serialized "multiplayer.Ping".
Any pingAny(std::uint32_t time);
// The serialized "multiplayer.Packet".
std::string serialize(const Packet &packet);
// A packet of the kind whose serialized size is exactly `size` bytes (its payload value padded
// with 'x'); sizes below the smallest such packet give the smallest.
std::string packetOfSize(std::uint64_t kind, bool reliable, std::size_t size);

// The frame a sender puts on the data channel: the packet unchanged up to 1024 bytes, else "CMP1"
// and the zlib stream of it at level 1.
std::string frame(const std::string &serialized);
// "CMP1" and the zlib stream of any bytes, at the given level.
std::string compressed(const std::string &bytes, int level = 1);
// A "CMP1" frame that inflates to `size` zero bytes.
std::string bomb(std::size_t size);
// The compressed frame with its checksum trailer altered.
std::string badChecksum(const std::string &compressedFrame);
// The compressed frame cut `cut` bytes before its end.
std::string truncated(const std::string &compressedFrame, std::size_t cut);

} // namespace packetwriter
