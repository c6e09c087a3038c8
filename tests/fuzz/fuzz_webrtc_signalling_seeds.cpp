// Writes the seed files of the WebRTC signalling fuzz target into the folder given as argument; the
// first byte of each chooses the reader (0 offer, 1 candidate).
#include <string>

#include "fuzz/fuzz_seed_main.h"
#include "sdpwriter/sdp_writer.h"

bool writeSeeds(const std::string &folder) {
  sdpwriter::Candidate host;
  host.address = "127.0.0.1";
  const std::string line = sdpwriter::candidateLine(host, true);
  sdpwriter::Session offer;
  offer.fingerprint = sdpwriter::fingerprint(0x30);
  offer.candidates = {host};
  sdpwriter::Session bare;
  bare.fingerprint.reset();
  bool ok = true;
  ok &= saveSeed(folder, "offer", 0, sdpwriter::sdp(offer));
  ok &= saveSeed(folder, "offer_without_fingerprint", 0, sdpwriter::sdp(bare));
  ok &= saveSeed(folder, "candidate", 1, sdpwriter::candidateJson(line, "0"));
  ok &= saveSeed(folder, "candidate_reordered", 1,
                 sdpwriter::candidateJson(line, "0", sdpwriter::CandidateJson::Reordered));
  ok &= saveSeed(folder, "candidate_extra", 1,
                 sdpwriter::candidateJson(line, "0", sdpwriter::CandidateJson::ExtraMember));
  ok &= saveSeed(folder, "candidate_no_mid", 1, sdpwriter::candidateJson(line, "0", sdpwriter::CandidateJson::NoMid));
  ok &=
      saveSeed(folder, "candidate_not_json", 1, sdpwriter::candidateJson(line, "0", sdpwriter::CandidateJson::NotJson));
  ok &= saveSeed(folder, "candidate_in_offer_reader", 0, sdpwriter::candidateJson(line, "0"));
  return ok;
}
