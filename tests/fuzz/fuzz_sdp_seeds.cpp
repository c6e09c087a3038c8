// Writes the seed files of the SDP fuzz target into the folder given as argument; the first byte of
// each chooses the reader (0 description, 1 candidate).
#include <string>

#include "sdpwriter/sdp_writer.h"
#include "fuzz/fuzz_seed_main.h"

bool writeSeeds(const std::string &folder) {
  sdpwriter::Candidate host;
  sdpwriter::Candidate relay{"2", 1, "udp", 16777215, "2001:db8::7", 3478, "relay", ""};
  sdpwriter::Candidate tcp{"3", 1, "tcp", 1518280447, "198.51.100.4", 9, "host", "active"};
  sdpwriter::Session offer;
  offer.fingerprint = sdpwriter::fingerprint(0x10);
  offer.candidates = {host, relay};
  offer.endOfCandidates = true;
  sdpwriter::Session answer;
  answer.setup = "active";
  answer.fingerprint = sdpwriter::fingerprint(0xF0);
  answer.otherMedia = {"m=audio 9 UDP/TLS/RTP/SAVPF 111"};
  answer.eol = std::string("\n"); // moved in: gcc 12 reports a bogus overlap in assigning a literal at -O3
  answer.sctpPort.reset();
  bool ok = true;
  ok &= saveSeed(folder, "offer", 0, sdpwriter::sdp(offer));
  ok &= saveSeed(folder, "answer", 0, sdpwriter::sdp(answer));
  ok &= saveSeed(folder, "candidate_host", 1, sdpwriter::candidateLine(host, true));
  ok &= saveSeed(folder, "candidate_relay", 1, sdpwriter::candidateLine(relay));
  ok &= saveSeed(folder, "candidate_tcp", 1, sdpwriter::candidateLine(tcp, true));
  return ok;
}
