// SDP texts and candidate lines.
#include "sdpwriter/sdp_writer.h"

#include <cstdio>

namespace sdpwriter {

std::string candidateLine(const Candidate &c, bool withPrefix) {
  // The prefix turns the text into an SDP attribute, the form sdp() uses. No line end is added in
  // either form.
  std::string line = withPrefix ? "a=" : "";
  line += "candidate:" + c.foundation + " " + std::to_string(c.component) + " " + c.transport + " " +
          std::to_string(c.priority) + " " + c.address + " " + std::to_string(c.port) + " typ " + c.type;
  // Only an empty tcpType leaves the pair out; the transport isn't consulted.
  if (!c.tcpType.empty())
    line += " tcptype " + c.tcpType;
  return line;
}

namespace {

// Only quotes and backslashes are escaped, so a\b becomes "a\\b"; other characters are copied
// unchanged.
std::string quoted(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

} // namespace

std::string candidateJson(const std::string &sdp, const std::string &mid, CandidateJson form) {
  const std::string line = "\"sdp\":" + quoted(sdp);
  const std::string midMember = "\"sdp_mid\":" + quoted(mid);
  const std::string index = "\"sdp_mline_index\":\"\"";
  switch (form) {
  case CandidateJson::Compact: return "{" + line + "," + midMember + "," + index + "}";
  case CandidateJson::Reordered: return "{ " + index + ", " + midMember + ", " + line + " }";
  case CandidateJson::ExtraMember:
    return "{" + line + "," + midMember + "," + index + ",\"usernameFragment\":\"frag\"}";
  case CandidateJson::NoMid: return "{" + line + "," + index + "}";
  case CandidateJson::NotJson: return "{";
  }
  // Reached only by a value outside the enumerators, since each case returns.
  return {};
}

std::string sdp(const Session &s) {
  const std::string &eol = s.eol;
  std::string out = "v=0" + eol + "o=- 4611731400430051336 2 IN IP4 127.0.0.1" + eol + "s=-" + eol + "t=0 0" + eol;
  // The bundle group names the data channel's mid alone, so the sections from otherMedia stay
  // outside it.
  out += "a=group:BUNDLE " + s.mid + eol + "a=ice-options:trickle" + eol;
  int index = 0;
  for (const std::string &media : s.otherMedia) {
    // Each entry is a complete "m=" line without its line end. The sections get the mids m0, m1
    // and so on, which a session's own mid should not repeat.
    out += media + eol + "c=IN IP4 0.0.0.0" + eol + "a=mid:m" + std::to_string(index++) + eol;
  }
  // Attributes belong to the latest "m=" line, so everything from here down describes the data
  // channel. Port 9 is the customary placeholder while candidates carry the real ports.
  out += "m=application 9 UDP/DTLS/SCTP webrtc-datachannel" + eol + "c=IN IP4 0.0.0.0" + eol;
  out += "a=mid:" + s.mid + eol + "a=sendrecv" + eol;
  out += "a=ice-ufrag:" + s.ufrag + eol + "a=ice-pwd:" + s.pwd + eol;
  // An unset optional drops its whole line, here and for the two SCTP values below; a set but
  // empty fingerprint would still write the attribute.
  if (s.fingerprint)
    out += "a=fingerprint:sha-256 " + *s.fingerprint + eol;
  out += "a=setup:" + s.setup + eol;
  if (s.sctpPort)
    out += "a=sctp-port:" + std::to_string(*s.sctpPort) + eol;
  if (s.maxMessageSize)
    out += "a=max-message-size:" + std::to_string(*s.maxMessageSize) + eol;
  for (const Candidate &c : s.candidates)
    out += candidateLine(c, true) + eol;
  if (s.endOfCandidates)
    out += "a=end-of-candidates" + eol;
  return out;
}

std::string fingerprint(std::uint8_t first) {
  std::string text;
  for (int i = 0; i < 32; ++i) {
    char pair[4];
    // The inner cast wraps the sum to a byte: from 250 the pairs run FA to FF and go on with 00.
    // Without it 256 would print as three digits.
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(static_cast<std::uint8_t>(first + i)));
    if (i)
      text += ':';
    text += pair;
  }
  return text;
}

} // namespace sdpwriter
