// Writes the seed files of the peer packet fuzz target: a sender byte, then a frame.
#include <fstream>
#include <string>

#include "fuzz/fuzz_seed_main.h"
#include "packetwriter/packet_writer.h"

namespace {

namespace pw = packetwriter;

// Stores hand-built peer packets as fuzz seeds. writeSeeds goes from well-formed packets to
// compressed ones, and cuts or corrupts copies of the same compressed frame, so those seeds differ
// from a good one only in the damage. A failed save makes the result false, but the rest are still
// written.
bool save(const std::string &folder, const std::string &name, char sender, const std::string &frame) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  // sender is a char, so a 1 goes out as one raw byte and not as the digit; zero bytes inside the
  // frame are written too.
  out << sender << frame;
  return static_cast<bool>(out);
}

} // namespace

bool writeSeeds(const std::string &folder) {
  const std::string big = pw::packetOfSize(100, false, 3000);
  const std::string compressed = pw::frame(big);
  bool ok = true;
  ok &= save(folder, "ping", 1, pw::serialize({pw::Ping, 5000, true, pw::pingAny(5000)}));
  ok &= save(folder, "pong", 2, pw::serialize({pw::Pong, 0, true, pw::pingAny(100)}));
  ok &= save(folder, "ready", 1, pw::serialize({pw::Ready, 0, true, std::nullopt}));
  ok &= save(folder, "start_from_host", 0, pw::serialize({pw::Start, 0, true, pw::pingAny(120)}));
  // The same packet as the one above, sent by participant 2 instead of the host at index 0.
  ok &= save(folder, "start_from_user", 2, pw::serialize({pw::Start, 0, true, pw::pingAny(120)}));
  ok &= save(folder, "ping_other_type", 1, pw::serialize({pw::Ping, 0, true, pw::Any{pw::typeUrl("x.Y"), "\x08\x01"}}));
  ok &= save(folder, "tick_plain", 1, pw::packetOfSize(100, false, 1024));
  ok &= save(folder, "sync_values", 2, pw::packetOfSize(101, true, 40));
  ok &= save(folder, "tick_compressed", 1, compressed);
  ok &= save(folder, "tag_only", 1, "CMP1");
  ok &= save(folder, "bomb", 2, pw::bomb(200000));
  ok &= save(folder, "bad_checksum", 1, pw::badChecksum(compressed));
  ok &= save(folder, "truncated", 1, pw::truncated(compressed, 10));
  ok &= save(folder, "unknown_kind", 3, pw::serialize({55, 0, false, std::nullopt}));
  return ok;
}
