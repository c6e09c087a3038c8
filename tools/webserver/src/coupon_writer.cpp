/*
 * Encodes the body by hand in Protocol Buffers wire format; empty strings still produce an entry.
 */
#include "webserver/coupon_writer.h"

#include <cstdint>

namespace webserver {

namespace {
// Low seven bits go first: 300 becomes 0xAC 0x02.
void varint(std::string &out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}
} // namespace

std::string couponResponse(const std::vector<std::string> &attributes) {
  std::string out;
  for (const std::string &a : attributes) {
    out += static_cast<char>(0x0a); // field 1, length-delimited
    varint(out, a.size());
    out += a;
  }
  return out;
}

} // namespace webserver
