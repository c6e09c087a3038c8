// What of the WebRTC layer's texts may reach the log: its error reasons without the input they
// quote (a TURN URL carries the room's credentials, candidates the player's addresses), and its
// lines with candidate attributes cut off.
#pragma once

#include <exception>
#include <string>

namespace webrtc {

// The layer quotes the offending input after ": ".
inline std::string errorReason(const std::exception &e) {
  const std::string text = e.what();
  return text.substr(0, text.find(": "));
}

inline std::string withoutCandidate(const std::string &line) {
  std::size_t at = line.find("candidate:");
  if (at == std::string::npos)
    return line;
  if (at >= 2 && line.compare(at - 2, 2, "a=") == 0)
    at -= 2;
  return line.substr(0, at) + "(not shown)";
}

} // namespace webrtc
