/*
 * Writes protobuf messages by hand, byte by byte, and wraps them in frames. Everything rests on
 * varint, key and bytesField, which append to a string; serialize and the Fields methods choose
 * which fields to write. A nested message is built completely before its parent takes it, because
 * its length goes in front of its bytes. The sprite and sync builders fill Fields, gameAny puts
 * the result in an Any, and a Packet carries that through serialize to frame. badChecksum and
 * truncated work on the output of compressed.
 */
#include "packetwriter/packet_writer.h"

#include <stdexcept>

#include <zlib.h>

namespace packetwriter {
namespace {

// Seven bits per byte, lowest group first, with the high bit set on all but the last: 300 becomes
// AC 02. Zero still takes one byte, and a 64-bit value at most ten.
void varint(std::string &out, std::uint64_t value) {
  while (value >= 0x80) {
    out += char(std::uint8_t(value) | 0x80);
    value >>= 7;
  }
  out += char(value);
}

// Field number and wire type share one varint: field 4 with type 2 gives 0x22. This code uses type
// 0 for varints and type 2 for length-prefixed bytes.
void key(std::string &out, unsigned field, unsigned wireType) { varint(out, (field << 3) | wireType); }

// Serves strings, nested messages and packed lists alike. Empty bytes are written as a key and a
// zero length, so callers that want them left out must check first.
void bytesField(std::string &out, unsigned field, const std::string &bytes) {
  key(out, field, 2);
  varint(out, bytes.size());
  out += bytes;
}

} // namespace

std::string typeUrl(const std::string &messageName) { return "type.googleapis.com/" + messageName; }

// Time 0 gives an empty string, which is how protobuf writes a message of default values.
std::string ping(std::uint32_t time) {
  std::string out;
  if (time) {
    key(out, 1, 0);
    varint(out, time);
  }
  return out;
}

Any pingAny(std::uint32_t time) { return Any{typeUrl("multiplayer.Ping"), ping(time)}; }

// Zero and false fields are left out, so a Ping packet, whose kind is 0, has no kind field.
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
  // Presence counts here, not content: a payload with empty type and value is still written, as 22
  // 00.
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

// Returns the first candidate that reaches the size. For kind 100, reliable, size 1024: the bare
// packet is 46 bytes, the search starts at 962 bytes of padding and stops at 974, the other 50
// bytes being fields and prefixes.
std::string packetOfSize(std::uint64_t kind, bool reliable, std::size_t size) {
  Packet packet{kind, 0, reliable, Any{typeUrl("multiplayer.Filler"), ""}};
  // Grow the padding until the size is reached; the length prefixes make it step unevenly, so
  // every candidate is measured, from just below the size (the prefixes grow by a few bytes only).
  const std::size_t bare = serialize(packet).size();
  // The comparison keeps the unsigned subtraction from wrapping for small sizes, which start
  // without padding.
  for (std::size_t pad = size > bare + 16 ? size - bare - 16 : 0;; ++pad) {
    packet.payload->value.assign(pad, 'x');
    const std::string bytes = serialize(packet);
    if (bytes.size() >= size)
      return bytes;
  }
}

// Throws when zlib refuses, for example on a level outside its range.
std::string compressed(const std::string &bytes, int level) {
  uLongf bound = compressBound(uLong(bytes.size()));
  // Room for the worst case. compress2 takes bound as the capacity and leaves the real length in
  // it, which the resize below relies on.
  std::string out(4 + bound, '\0');
  out.replace(0, 4, "CMP1");
  if (compress2(reinterpret_cast<Bytef *>(&out[4]), &bound, reinterpret_cast<const Bytef *>(bytes.data()),
                uLong(bytes.size()), level) != Z_OK)
    throw std::runtime_error("packetwriter: compression failed");
  out.resize(4 + bound);
  return out;
}

// 1024 bytes go out unchanged and 1025 are compressed, even if that does not make them shorter.
std::string frame(const std::string &serialized) {
  return serialized.size() > 1024 ? compressed(serialized, 1) : serialized;
}

// The zeros are held in memory in full before they are compressed.
std::string bomb(std::size_t size) { return compressed(std::string(size, '\0'), 9); }

// A zlib stream ends with its four-byte Adler-32, so the compressed data stays intact and only the
// check fails. XOR with a nonzero value always changes the byte. The frame must not be empty.
std::string badChecksum(const std::string &compressedFrame) {
  std::string out = compressedFrame;
  out.back() = char(out.back() ^ 0x5A);
  return out;
}

// A cut as long as the frame or longer gives an empty string; a cut of 4 removes just the
// checksum.
std::string truncated(const std::string &compressedFrame, std::size_t cut) {
  return compressedFrame.substr(0, compressedFrame.size() > cut ? compressedFrame.size() - cut : 0);
}

Fields &Fields::number(unsigned field, std::uint64_t value) {
  if (value) {
    key(out, field, 0);
    varint(out, value);
  }
  return *this;
}

// For example, -1 is written as nine FF bytes and 01.
Fields &Fields::int32(unsigned field, std::int32_t value) {
  // Sign-extended to 64 bits, as protobuf writes int32.
  return number(field, std::uint64_t(std::int64_t(value)));
}

Fields &Fields::text(unsigned field, const std::string &bytes) {
  if (!bytes.empty())
    bytesField(out, field, bytes);
  return *this;
}

// Copies the nested bytes, so changes to nested afterwards do not show here.
Fields &Fields::message(unsigned field, const Fields &nested) {
  bytesField(out, field, nested.bytes());
  return *this;
}

// The values share one key and length: {12, 300} in field 12 gives 62 03 0C AC 02. Zeros inside
// the list are kept, but an empty list writes nothing.
Fields &Fields::packed(unsigned field, const std::vector<std::uint32_t> &values) {
  if (values.empty())
    return *this;
  std::string body;
  for (std::uint32_t value : values)
    varint(body, value);
  bytesField(out, field, body);
  return *this;
}

// The same list comes out as 60 0C 60 AC 02. Zeros are written too, since leaving them out would
// shorten the list.
Fields &Fields::unpacked(unsigned field, const std::vector<std::uint32_t> &values) {
  for (std::uint32_t value : values) {
    key(out, field, 0);
    varint(out, value);
  }
  return *this;
}

Fields baseSprite(std::uint32_t handle, std::int32_t x, std::int32_t y, std::int32_t z, std::uint32_t direction,
                  std::int32_t pfSpeed, std::int32_t pfZSpeed) {
  using namespace game;
  Fields f;
  f.number(BaseHandle, handle).int32(BaseX, x).int32(BaseY, y).int32(BaseZ, z).number(BaseDirection, direction);
  f.int32(BaseSpeed, pfSpeed).int32(BaseZSpeed, pfZSpeed);
  return f;
}

Fields detailedSprite(const Fields &base, std::int32_t animation, std::uint32_t vulnerability, std::uint32_t pfHp,
                      std::uint32_t pfArmor) {
  using namespace game;
  Fields f;
  f.message(DetailedBase, base).int32(DetailedAnimation, animation).number(DetailedVulnerability, vulnerability);
  f.number(DetailedHp, pfHp).number(DetailedArmor, pfArmor);
  return f;
}

Fields createSprite(const Fields &detailed, std::uint32_t type, std::int32_t nvid, std::int32_t army,
                    std::uint32_t targetHandle) {
  using namespace game;
  Fields f;
  f.message(CreateDetailed, detailed).number(CreateType, type).int32(CreateNvid, nvid).int32(CreateArmy, army);
  f.number(CreateTargetHandle, targetHandle);
  return f;
}

Fields ownershipEntry(std::uint32_t handle, std::uint32_t previousHandle, std::uint32_t previousOwner) {
  using namespace game;
  Fields f;
  f.number(EntryHandle, handle).number(EntryPreviousHandle, previousHandle).number(EntryPreviousOwner, previousOwner);
  return f;
}

Fields damagedSprite(std::uint32_t handle, std::uint32_t damageHandle, std::uint32_t pfDamage,
                     std::uint32_t lastingPower) {
  using namespace game;
  Fields f;
  f.number(DamagedHandle, handle).number(DamagedDamageHandle, damageHandle).number(DamagedAmount, pfDamage);
  f.number(DamagedLastingPower, lastingPower);
  return f;
}

// Uses nothing random, so equal arguments give equal bytes.
Fields tickScene(std::uint32_t tickNum, std::uint32_t currentTime, int count) {
  using namespace game;
  Fields sync;
  sync.number(SyncCurrentTime, currentTime).number(SyncLatency, 40);
  Fields tick;
  tick.message(TickSyncInfo, sync).number(TickNum, tickNum);
  for (int i = 0; i < count; ++i) {
    const auto handle = std::uint32_t(10 + i);
    // Entry 7 has handle 17, x 149, y -29, z 3 and direction 259 & 255 = 3.
    const Fields base = baseSprite(handle, 100 + 7 * i, -50 + 3 * i, i % 4, std::uint32_t(i * 37) & 0xFFu, 2500, -250);
    // Every fifth entry, from i = 4 on, is a detailed one: a count of 10 gives 8 base and 2
    // detailed sprites.
    if (i % 5 == 4)
      tick.message(TickDetailedSprites, detailedSprite(base, i % 17, 1, 12500, 3000));
    else
      tick.message(TickBaseSprites, base);
  }
  // One value takes a single varint byte and the other two.
  tick.packed(TickMissingSpriteIds, {12, 300});
  return tick;
}

// Each pair is a nested message under the same repeated field, so duplicate keys are all written.
// A pair with an empty key and a zero or empty value still appears, with length 0.
Fields syncKeyValues(const std::vector<std::pair<std::string, std::int32_t>> &ints,
                     const std::vector<std::pair<std::string, std::string>> &texts) {
  using namespace game;
  Fields f;
  for (const auto &[k, v] : ints) {
    Fields pair;
    pair.text(KeyValueKey, k).int32(KeyValueValue, v);
    f.message(KeyValueInts, pair);
  }
  for (const auto &[k, v] : texts) {
    Fields pair;
    pair.text(KeyValueKey, k).text(KeyValueValue, v);
    f.message(KeyValueStrings, pair);
  }
  return f;
}

Fields syncJoined(std::int32_t stage, int actions) {
  using namespace game;
  Fields f;
  Fields place;
  // Covers a negative int32, which takes ten bytes, and a zero, which is left out.
  place.int32(PlaceNvid, 4).int32(PlaceX, 120).int32(PlaceY, -8).int32(PlaceZ, 0).int32(PlaceLast, 2);
  f.message(JoinedMapScriptStates, place).message(JoinedCreationInfos, place).int32(JoinedStage, stage);
  std::vector<std::uint32_t> values;
  for (int i = 0; i < actions; ++i)
    values.push_back(std::uint32_t(i * 3));
  // Three actions give 0, 3, 6, with the leading zero kept; no actions leave the field out.
  f.packed(JoinedActionN, values);
  return f;
}

Any gameAny(const std::string &name, const Fields &message) {
  return Any{typeUrl("multiplayer.game." + name), message.bytes()};
}

} // namespace packetwriter
