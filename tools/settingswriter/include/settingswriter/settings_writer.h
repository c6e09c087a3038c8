// Builds the settings store's exchange files byte by byte: plain dumps, key trees, key material text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace settingswriter {

using Bytes = std::vector<std::uint8_t>;
using Records = std::vector<std::pair<std::string, std::string>>;

// CRC-32 (the zlib polynomial) of the bytes.
std::uint32_t crc32(const Bytes &data);

// The body of a plain dump: the record count (the records' own unless given), then each record's
// key and value, each a 32-bit little-endian length and the bytes.
Bytes dumpBody(const Records &records, std::optional<std::uint32_t> count = std::nullopt);
// The body followed by the trailer: CRC-32 of the body, the version byte and "DUMP".
Bytes withDumpTrailer(const Bytes &body, std::uint8_t version = 1);
inline Bytes plainDump(const Records &records) { return withDumpTrailer(dumpBody(records)); }

// One key tree: the prefix ("__key__") and its members, texts or whole numbers, in order.
struct Tree {
  std::string prefix;
  std::vector<std::pair<std::string, std::variant<std::string, long long>>> members;
};
// The JSON array of trees as the store writes it (texts escaped as JSON needs).
std::string keyTrees(const std::vector<Tree> &trees);

// The key material text "<guard>:<start>:<s0>:<s1>:<s2>:<s3>", every field upper-case hexadecimal.
std::string keyMaterialText(const std::array<std::uint8_t, 4> &guard, std::uint8_t start,
                            const std::array<Bytes, 4> &strings);

} // namespace settingswriter
