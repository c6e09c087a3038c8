// Writes the seed files of the game-state message fuzz target: a kind byte, then a payload.
#include <fstream>
#include <string>

#include "fuzz/fuzz_seed_main.h"
#include "packetwriter/packet_writer.h"

namespace {

namespace pw = packetwriter;

// Builds packets with packetwriter and stores each as a raw kind byte followed by its payload, the
// split the fuzz target undoes. The kind has to match the message: 0 tick, 1 shared values, 2
// joined, 3 ownership. A failed save does not stop the later ones, but it makes writeSeeds return
// false.
bool save(const std::string &folder, const std::string &name, char kind, const std::string &payload) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out << kind << payload;
  return static_cast<bool>(out);
}

} // namespace

bool writeSeeds(const std::string &folder) {
  using namespace pw::game;
  pw::Fields tick = pw::tickScene(7, 3500, 12);
  pw::Fields created;
  created.message(
      TickCreateSprites,
      pw::createSprite(pw::detailedSprite(pw::baseSprite(40, -3, 9, 0, 67356736), 15, 1, 12500, 250), 21, -1, 3, 12));
  created.message(TickDamagedSprites, pw::damagedSprite(10, 11, 4200, 0x105));
  created.message(TickRecievedOwnerships, pw::ownershipEntry(1, 44));
  created.unpacked(TickRemoveDamageSpriteIds, {10, 11, 12});
  pw::Fields ownership;
  ownership.message(OwnershipRecieved, pw::ownershipEntry(12, 40))
      .message(OwnershipChanged, pw::ownershipEntry(13, 50, 2));
  bool ok = true;
  ok &= save(folder, "tick_scene", 0, tick.bytes());
  ok &= save(folder, "tick_entries", 0, created.bytes());
  // Mixes keys under temp.multiplayer.shared with one outside it, and includes a text with a valid
  // two-byte UTF-8 character.
  ok &= save(folder, "shared_values", 1,
             pw::syncKeyValues({{"temp.multiplayer.shared.score", -4}, {"temp.lobby.uri", 1}},
                               {{"temp.multiplayer.shared.name", "caf\xc3\xa9"}})
                 .bytes());
  // The byte C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte, so this text is
  // malformed.
  ok &= save(folder, "shared_bad_utf8", 1, pw::syncKeyValues({}, {{"temp.multiplayer.shared.x", "\xc3\x28"}}).bytes());
  ok &= save(folder, "sync_joined", 2, pw::syncJoined(3, 300).bytes());
  ok &= save(folder, "ownership", 3, ownership.bytes());
  return ok;
}
