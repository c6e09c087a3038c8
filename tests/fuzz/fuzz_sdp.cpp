// libFuzzer target: any text as a session description or an ICE candidate (the first byte chooses);
// what parses is written out and parses again alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "rtc/description.hpp"

namespace {

void description(const std::string &text) {
  std::string written;
  rtc::Description first("v=0");
  try {
    first = rtc::Description(text, rtc::Description::Type::Offer);
  } catch (const std::invalid_argument &) {
    return;
  }
  // Only a description with a data-channel section is used (and written in full).
  if (!first.hasApplication())
    return;
  written = first.generateSdp();
  rtc::Description second(written, rtc::Description::Type::Offer);
  if (second.iceUfrag() != first.iceUfrag() || second.icePwd() != first.icePwd() ||
      second.fingerprint() != first.fingerprint() || second.role() != first.role() ||
      second.sctpPort() != first.sctpPort() || second.maxMessageSize() != first.maxMessageSize() ||
      second.candidates().size() != first.candidates().size() || second.ended() != first.ended())
    std::abort();
}

void candidate(const std::string &text) {
  rtc::Candidate parsed;
  try {
    parsed = rtc::Candidate(text, "0");
  } catch (const std::invalid_argument &) {
    return;
  }
  const rtc::Candidate again(std::string(parsed), "0");
  if (again.candidate() != parsed.candidate() || again.port() != parsed.port() || again.address() != parsed.address() ||
      again.type() != parsed.type())
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1 || size > 1 << 16)
    return 0;
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  if (data[0] & 1)
    candidate(text);
  else
    description(text);
  return 0;
}
