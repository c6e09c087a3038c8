// Writes the seed files of the equipment fuzz target into the folder given as argument.
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz/fuzz_equipment_commands.h"
#include "fuzz/fuzz_seed_main.h"

namespace {

using fuzz_equipment::Writer;

bool save(const std::string &path, const Writer &w) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(w.bytes.data()), std::streamsize(w.bytes.size()));
  return bool(out);
}

// The records' name hash: h * 0x1003F + byte, bytes signed.
int nameHash(const std::string &name) {
  std::uint32_t h = 0;
  for (char c : name)
    h = h * 0x1003Fu + std::uint32_t(std::int32_t(static_cast<signed char>(c)));
  return int(h);
}

} // namespace

bool writeSeeds(const std::string &folder) {
  Writer levels;
  levels.command(fuzz_equipment::Insert).integer(27).integer(3).name("b1");
  levels.command(fuzz_equipment::SetField).integer(11).integer(3).integer(0).name("");
  levels.command(fuzz_equipment::SetField).integer(19).integer(2).integer(50).name("");
  levels.command(fuzz_equipment::SetField).integer(19).integer(4).integer(7).name("");
  levels.command(fuzz_equipment::SetField).integer(53).integer(9).integer(1).name("");
  levels.command(fuzz_equipment::SetField).integer(26).integer(1).integer(3).name("");
  levels.command(fuzz_equipment::FieldByName).integer(48).integer(27).name("").integer(19);
  levels.command(fuzz_equipment::FieldByPlace).integer(19).integer(3).integer(0).integer(2);
  Writer places;
  places.command(fuzz_equipment::Insert).integer(9).integer(84).name("s");
  places.command(fuzz_equipment::SetField).integer(9).integer(0).integer(0).name("");
  places.command(fuzz_equipment::Insert).integer(9).integer(84).name("s");
  places.command(fuzz_equipment::Insert).integer(9).integer(85).name("s");
  places.command(fuzz_equipment::FieldByPlace).integer(44).integer(84).integer(1).integer(0);
  places.command(fuzz_equipment::ItemIndex).integer(3).integer(84).integer(2).name("");
  places.command(fuzz_equipment::SetField).integer(10).integer(1).integer(0).name("");
  places.command(fuzz_equipment::ItemIndex).integer(1).integer(84).integer(0).name("s");
  Writer sizes;
  sizes.command(fuzz_equipment::Insert).integer(1).integer(0).name("w");
  sizes.command(fuzz_equipment::SetField).integer(11).integer(-2).integer(0).name("");
  sizes.command(fuzz_equipment::SetField).integer(11).integer(70000).integer(0).name("");
  sizes.command(fuzz_equipment::SetField).integer(19).integer(-2147483647 - 1).integer(0).name("");
  sizes.command(fuzz_equipment::FieldByName).integer(102).integer(-1).name("").integer(0);
  // Quest 1 with steps 0 and 1 and dialog 2 of two sentences, the second waiting; then statuses, the
  // queue's operations and the records of this piece's other kinds with their lists.
  Writer quests;
  quests.command(fuzz_equipment::Insert).integer(119).integer(49).name("quest_1_step_0");
  quests.command(fuzz_equipment::SetField).integer(329).integer(nameHash("dialog_2")).integer(0).name("");
  quests.command(fuzz_equipment::Insert).integer(119).integer(49).name("quest_1_step_1");
  quests.command(fuzz_equipment::Insert).integer(120).integer(50).name("dialog_2");
  quests.command(fuzz_equipment::SetField).integer(335).integer(2).integer(0).name("");
  quests.command(fuzz_equipment::Insert).integer(121).integer(51).name("dialog_2_sentence_0");
  quests.command(fuzz_equipment::Insert).integer(121).integer(51).name("dialog_2_sentence_1");
  quests.command(fuzz_equipment::SetField).integer(332).integer(0).integer(0).name("");
  quests.quest(115, 0).quest(104, 0).quest(7, 1, 0, 1).quest(7, 1, 1, 2).quest(105, 0).quest(106, 0).quest(103, 0);
  quests.quest(116, 0).quest(107, 0).quest(6, 1, 0).quest(4, 1).quest(3, 1).quest(9, 1).quest(2, 1, 0);
  quests.quest(201, 4, 3, 0, "q1").quest(101, 3, 0, 0, "d");
  quests.command(fuzz_equipment::Insert).integer(128).integer(2).name("pool");
  quests.command(fuzz_equipment::SetField).integer(351).integer(3).integer(9).name("");
  quests.command(fuzz_equipment::SetField).integer(206).integer(-1).integer(0).name("");
  quests.command(fuzz_equipment::Insert).integer(102).integer(2).name("tree");
  quests.command(fuzz_equipment::SetField).integer(137).integer(0).integer(0).name("");
  quests.command(fuzz_equipment::SetField).integer(127).integer(0).integer(0).name("n");
  quests.command(fuzz_equipment::Insert).integer(22).integer(2).name("skill");
  quests.command(fuzz_equipment::SetField).integer(11).integer(2).integer(0).name("");
  quests.command(fuzz_equipment::SetField).integer(576).integer(2).integer(5).name("");
  return save(folder + "/levels", levels) && save(folder + "/places", places) && save(folder + "/sizes", sizes) &&
         save(folder + "/quests", quests);
}
