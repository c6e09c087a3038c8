// Writers of plain settings dumps, key trees and key material text.
#include "settingswriter/settings_writer.h"

#include <cstdio>

namespace settingswriter {

namespace {

// Shifts fix the byte order whatever the host's own is: 0x01020304 is written as 04 03 02 01.
void putU32(Bytes &out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The length counts bytes, not characters, and no terminator follows; an empty text is four zero
// bytes.
void putText(Bytes &out, const std::string &text) {
  putU32(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

std::string jsonText(const std::string &text) {
  std::string out = "\"";
  // Reading the bytes as unsigned keeps those from 0x80 up out of the control-character branch, so
  // UTF-8 text passes through unchanged.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void appendHex(std::string &text, const std::uint8_t *bytes, std::size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
}

} // namespace

std::uint32_t crc32(const Bytes &data) {
  // Starting from all ones and inverting at the end follows the zlib convention; empty data gives
  // 0.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : data) {
    crc ^= byte;
    // Bits are taken lowest first. `0u - (crc & 1u)` is all ones when the low bit is set and zero
    // otherwise, so the polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

Bytes dumpBody(const Records &records, std::optional<std::uint32_t> count) {
  Bytes out;
  // A given count is written even when it disagrees with the records that follow.
  putU32(out, count ? *count : static_cast<std::uint32_t>(records.size()));
  for (const auto &[key, value] : records) {
    putText(out, key);
    putText(out, value);
  }
  return out;
}

Bytes withDumpTrailer(const Bytes &body, std::uint8_t version) {
  Bytes out = body;
  // The checksum covers the body alone, not the version byte, and must come first in the nine-byte
  // trailer.
  putU32(out, crc32(body));
  out.push_back(version);
  for (char c : {'D', 'U', 'M', 'P'})
    out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

std::string keyTrees(const std::vector<Tree> &trees) {
  std::string out = "[";
  for (std::size_t t = 0; t < trees.size(); ++t) {
    if (t)
      out += ",";
    out += "{\"__key__\":" + jsonText(trees[t].prefix);
    // Members keep their order and repeated names are all written.
    for (const auto &[name, value] : trees[t].members) {
      out += ',';
      out += jsonText(name);
      out += ':';
      // The type held decides the form: the text 5 is written in quotes, the number 5 bare.
      if (const auto *text = std::get_if<std::string>(&value))
        out += jsonText(*text);
      else
        out += std::to_string(std::get<long long>(value));
    }
    out += "}";
  }
  return out + "]";
}

std::string keyMaterialText(const std::array<std::uint8_t, 4> &guard, std::uint8_t start,
                            const std::array<Bytes, 4> &strings) {
  std::string text;
  appendHex(text, guard.data(), guard.size());
  text += ':';
  appendHex(text, &start, 1);
  // An empty string still gets its colon, so the text has five colons in every case.
  for (const Bytes &bytes : strings) {
    text += ':';
    appendHex(text, bytes.data(), bytes.size());
  }
  return text;
}

} // namespace settingswriter
