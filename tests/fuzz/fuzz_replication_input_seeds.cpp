// Writes the seed files of the replication input fuzz target: the packet byte, the sender, the payload.
#include <fstream>
#include <string>

#include "fuzz/fuzz_seed_main.h"
#include "packetwriter/packet_writer.h"

namespace {

namespace pw = packetwriter;

// Both chars go out as single raw bytes, so 0 is a zero byte and not a digit. The payload keeps
// its zero bytes because a std::string is written by its length.
bool save(const std::string &folder, const std::string &name, char which, char sender, const std::string &payload) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out << which << sender << payload;
  return static_cast<bool>(out);
}

} // namespace

bool writeSeeds(const std::string &folder) {
  using namespace pw::game;
  const pw::Fields sync = pw::Fields().number(SyncCurrentTime, 9500).number(SyncLatency, 20);
  pw::Fields entries;
  entries.message(TickSyncInfo, sync);
  entries.message(TickCreateSprites,
                  pw::createSprite(pw::detailedSprite(pw::baseSprite(40, -3, 9, 0, 67356736, 500), 15, 1, 12500, 250),
                                   32, 2, 3, 12));
  // Numbers 12 and 13 are those the target registers for remote sprites: 12 for participant 5, 13
  // for the packet's sender.
  entries.message(TickDetailedSprites, pw::detailedSprite(pw::baseSprite(12, 4, 4, 0, 0x07000000, 900), 2, 2, 0));
  entries.message(TickBaseSprites, pw::baseSprite(13, 1, 2, 3, 0x03050000));
  entries.message(TickBaseSprites, pw::baseSprite(10, 1, 2, 3, 0x05080200));
  entries.message(TickDamagedSprites, pw::damagedSprite(10, 11, 4200, 0x105));
  entries.message(TickRecievedOwnerships, pw::ownershipEntry(2, 13));
  entries.message(TickRecievedOwnerships, pw::ownershipEntry(50, 11));
  entries.message(TickChangedOwnerships, pw::ownershipEntry(60, 12, 5));
  entries.message(TickIdleHandles, pw::Fields().number(1, 99));
  // Repeated numbers may arrive in one length-prefixed run or each under its own tag; these two
  // lists bring both encodings to the parser.
  entries.packed(TickMissingSpriteIds, {10, 11});
  entries.unpacked(TickRemoveDamageSpriteIds, {10, 11, 12});
  pw::Fields man;
  man.message(
      1, pw::Fields()
             .message(1, pw::createSprite(pw::detailedSprite(pw::baseSprite(70, 1, 1, 0, 0), 0, 1, 80000), 0, 3, 0))
             .number(3, 1));
  // 777 is the one hash the target's map resolves, to record 0 in category 13; another gives -1.
  man.int32(2, 777).int32(3, 1).int32(4, 31).int32(10, 61);
  pw::Fields men;
  men.message(TickSyncInfo, sync).message(TickCreateManSprites, man);
  pw::Fields ownership;
  ownership.message(OwnershipRecieved, pw::ownershipEntry(1, 13))
      .message(OwnershipRecieved, pw::ownershipEntry(44, 10))
      .message(OwnershipChanged, pw::ownershipEntry(45, 12, 5));
  bool ok = true;
  ok &= save(folder, "tick_scene", 0, 5, pw::tickScene(7, 9500, 12).bytes());
  // Sender 13 is outside the target's participant list of 5 and 255, and makes sprites 12 and 13
  // belong to different participants.
  ok &= save(folder, "tick_entries", 0, 13, entries.bytes());
  ok &= save(folder, "tick_man", 0, 5, men.bytes());
  // 4000000000 exceeds the largest signed 32-bit number and would read as -294967296 if taken as
  // signed.
  ok &= save(folder, "tick_from_far_future", 0, 5,
             pw::Fields().message(TickSyncInfo, pw::Fields().number(SyncCurrentTime, 4000000000u)).bytes());
  ok &= save(folder, "ownership", 1, 5, ownership.bytes());
  ok &= save(folder, "sync_joined_from_host", 2, char(255), pw::syncJoined(3, 300).bytes());
  // Sender 5 has its low bit set, so the target closes the room and creates a new one. The
  // accented letter takes two bytes in UTF-8, so the text counts as 5 bytes.
  ok &= save(folder, "shared_values", 3, 5,
             pw::syncKeyValues({{"temp.multiplayer.shared.score", -4}, {"temp.lobby.uri", 1}},
                               {{"temp.multiplayer.shared.name", "caf\xc3\xa9"}})
                 .bytes());
  return ok;
}
