#include "packetwriter/packet_writer.h"

#include <stdexcept>

#include <zlib.h>

namespace packetwriter {
namespace {

void varint(std::string &out, std::uint64_t value) {
  while (value >= 0x80) {
    out += char(std::uint8_t(value) | 0x80);
    value >>= 7;
  }
  out += char(value);
}

void key(std::string &out, unsigned field, unsigned wireType) { varint(out, (field << 3) | wireType); }

void bytesField(std::string &out, unsigned field, const std::string &bytes) {
  key(out, field, 2);
  varint(out, bytes.size());
  out += bytes;
}

} // namespace

std::string typeUrl(const std::string &messageName) { return "type.googleapis.com/" + messageName; }

std::string ping(std::uint32_t time) {
  std::string out;
  if (time) {
    key(out, 1, 0);
    varint(out, time);
  }
  return out;
}

Any pingAny(std::uint32_t time) { return Any{typeUrl("multiplayer.Ping"), ping(time)}; }

std::string serialize(const Packet &packet) {
  std::string out;
  if (packet.kind) {
    key(out, 1, 0);
    varint(out, packet.kind);
  }
  if (packet.time) {
    key(out, 2, 0);
    varint(out, packet.time);
  }
  if (packet.reliable) {
    key(out, 3, 0);
    varint(out, 1);
  }
  if (packet.payload) {
    std::string any;
    if (!packet.payload->typeUrl.empty())
      bytesField(any, 1, packet.payload->typeUrl);
    if (!packet.payload->value.empty())
      bytesField(any, 2, packet.payload->value);
    bytesField(out, 4, any);
  }
  return out;
}

std::string packetOfSize(std::uint64_t kind, bool reliable, std::size_t size) {
  Packet packet{kind, 0, reliable, Any{typeUrl("multiplayer.Filler"), ""}};
  // Grow the padding until the size is reached; the length prefixes make it step unevenly, so
  // every candidate is measured.
  for (std::size_t pad = 0;; ++pad) {
    packet.payload->value.assign(pad, 'x');
    const std::string bytes = serialize(packet);
    if (bytes.size() >= size)
      return bytes;
  }
}

std::string compressed(const std::string &bytes, int level) {
  uLongf bound = compressBound(uLong(bytes.size()));
  std::string out(4 + bound, '\0');
  out.replace(0, 4, "CMP1");
  if (compress2(reinterpret_cast<Bytef *>(&out[4]), &bound, reinterpret_cast<const Bytef *>(bytes.data()),
                uLong(bytes.size()), level) != Z_OK)
    throw std::runtime_error("packetwriter: compression failed");
  out.resize(4 + bound);
  return out;
}

std::string frame(const std::string &serialized) {
  return serialized.size() > 1024 ? compressed(serialized, 1) : serialized;
}

std::string bomb(std::size_t size) { return compressed(std::string(size, '\0'), 9); }

std::string badChecksum(const std::string &compressedFrame) {
  std::string out = compressedFrame;
  out.back() = char(out.back() ^ 0x5A);
  return out;
}

std::string truncated(const std::string &compressedFrame, std::size_t cut) {
  return compressedFrame.substr(0, compressedFrame.size() > cut ? compressedFrame.size() - cut : 0);
}

} // namespace packetwriter
