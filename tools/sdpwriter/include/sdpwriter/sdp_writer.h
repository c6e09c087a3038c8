// Builds SDP texts of data-channel sessions and ICE candidate attribute lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sdpwriter {

// "candidate:<foundation> <component> <transport> <priority> <address> <port> typ <type>" and,
// for tcp, "tcptype <tcpType>".
struct Candidate {
  std::string foundation = "1";
  unsigned component = 1;
  std::string transport = "udp";
  std::uint32_t priority = 2130706431;
  std::string address = "192.0.2.1";
  std::uint16_t port = 50000;
  std::string type = "host";
  std::string tcpType;
};
std::string candidateLine(const Candidate &candidate, bool withPrefix = false);

struct Session {
  std::string ufrag = "frag";
  std::string pwd = "passwordpasswordpassword";
  std::optional<std::string> fingerprint; // upper-case hex pairs joined by ':'
  std::string setup = "actpass";
  std::string mid = "0";
  std::optional<std::uint16_t> sctpPort = 5000;
  std::optional<std::size_t> maxMessageSize = 262144;
  std::vector<Candidate> candidates;
  bool endOfCandidates = false;
  // Media sections before the data channel's (answered as rejected).
  std::vector<std::string> otherMedia;
  std::string eol = "\r\n";
};
std::string sdp(const Session &session);

// The JSON text a candidate travels in between game peers, in the forms a peer may send.
enum class CandidateJson {
  Compact,     // {"sdp":..,"sdp_mid":..,"sdp_mline_index":""}, no whitespace
  Reordered,   // the same members, last first, with spaces
  ExtraMember, // the compact form with one more member
  NoMid,       // without "sdp_mid"
  NotJson,     // an object cut after its opening brace
};
std::string candidateJson(const std::string &sdp, const std::string &mid, CandidateJson form = CandidateJson::Compact);

// A SHA-256 fingerprint text of 32 bytes counting up from `first`.
std::string fingerprint(std::uint8_t first);

} // namespace sdpwriter
