// The first byte picks the reader: 0 header lines (split at '\n'), 1 a coupon reply, 2 pairs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "core/log.h"
#include "core/web_actors/web_actors.h"
#include "core/web_client/client.h"
#include "web_backend/backend_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // The comma expression silences the logger once, on the first input, and leaves true to
  // initialise the static.
  static const bool quiet = (core::Logger::setDefaultLevel(core::LOG_NONE), true);
  (void)quiet;
  if (size == 0)
    return 0;
  // With a one-byte input this points just past the end, which is allowed because length is then 0
  // and nothing is read.
  const char *text = reinterpret_cast<const char *>(data + 1);
  const std::size_t length = size - 1;
  switch (data[0] % 3) {
  case 0: {
    core::web::Headers headers;
    std::size_t start = 0;
    for (std::size_t i = 0; i < length; ++i)
      if (text[i] == '\n') {
        // The line is passed with its '\n' included: "A: b\nC" gives a first call of 5 bytes, and
        // the call after the loop gets the 1 byte left.
        core::web::parseHeaderLine(text + start, i + 1 - start, headers);
        start = i + 1;
      }
    // Whatever follows the last '\n' is a line too; it is empty when the text ends in '\n' or has
    // no bytes.
    core::web::parseHeaderLine(text + start, length - start, headers);
    break;
  }
  case 1: {
    auto body = std::make_shared<ByteStream>(16, 4096);
    body->write(text, static_cast<std::uint32_t>(length));
    body->seek(0);
    std::vector<std::string> attributes;
    web_backend::readCouponAttributes(body, attributes);
    break;
  }
  default: {
    ByteStream body(16, 4096);
    body.write(text, static_cast<std::uint32_t>(length));
    std::size_t stored = 0;
    core::web_actors::readSwitchPairs(&body, [&](const STRING &key, const STRING &value) {
      // An empty key or value must never reach the callback; the trap ends the process, so
      // libFuzzer keeps the input.
      if (key.length() == 0 || value.length() == 0)
        __builtin_trap();
      ++stored;
    });
    // Exactly maxSwitchPairs pairs is still allowed; one more traps.
    if (stored > static_cast<std::size_t>(core::web_actors::maxSwitchPairs))
      __builtin_trap();
  }
  }
  return 0;
}
