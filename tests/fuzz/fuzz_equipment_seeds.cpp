// Writes the seed files of the equipment fuzz target into the folder given as argument.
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
  Writer rewards;
  rewards.command(fuzz_equipment::Insert).integer(20).integer(2).name("bonus");
  rewards.command(fuzz_equipment::SetField).integer(98).integer(0).integer(0).name("box");
  rewards.command(fuzz_equipment::Insert).integer(26).integer(3).name("box");
  rewards.command(fuzz_equipment::SetField).integer(225).integer(2).integer(0).name("");
  rewards.command(fuzz_equipment::SetField).integer(226).integer(1).integer(0).name("ammo");
  rewards.command(fuzz_equipment::FieldByPlace).integer(99).integer(2).integer(0).integer(0);
  rewards.command(fuzz_equipment::Insert).integer(137).integer(4).name("p");
  rewards.command(fuzz_equipment::SetField).integer(424).integer(65535).integer(7).name("");
  rewards.command(fuzz_equipment::SetField).integer(422).integer(-5).integer(0).name("");
  rewards.command(fuzz_equipment::Insert).integer(110).integer(4).name("s");
  rewards.command(fuzz_equipment::SetField).integer(232).integer(3).integer(0).name("");
  rewards.command(fuzz_equipment::SetField).integer(231).integer(3).integer(10).name("");
  rewards.command(fuzz_equipment::FieldByPlace).integer(98).integer(4).integer(1).integer(2);
  rewards.command(fuzz_equipment::Insert).integer(138).integer(4).name("m");
  rewards.command(fuzz_equipment::SetField).integer(488).integer(4).integer(0).name("");
  rewards.command(fuzz_equipment::SetField).integer(491).integer(2).integer(9).name("");
  rewards.command(fuzz_equipment::Insert).integer(146).integer(4).name("e");
  rewards.command(fuzz_equipment::SetField).integer(422).integer(3).integer(0).name("");
  rewards.command(fuzz_equipment::FieldByPlace).integer(425).integer(4).integer(3).integer(-1);
  // Counters under names from the input: a persisted one and one of the run, shared by two records.
  Writer counters;
  counters.command(fuzz_equipment::Insert).integer(150).integer(5).name("c");
  counters.command(fuzz_equipment::SetField).integer(563).integer(0).integer(0).name("abc");
  counters.command(fuzz_equipment::SetField).integer(568).integer(0).integer(0).name("");
  counters.command(fuzz_equipment::SetField).integer(600).integer(0).integer(0).name("temp.s");
  counters.command(fuzz_equipment::SetField).integer(603).integer(0).integer(0).name("");
  counters.command(fuzz_equipment::Insert).integer(147).integer(6).name("d");
  counters.command(fuzz_equipment::SetField).integer(563).integer(0).integer(0).name("abc");
  counters.command(fuzz_equipment::SetField).integer(569).integer(0).integer(0).name("");
  counters.command(fuzz_equipment::SetField).integer(98).integer(1).integer(0).name("c");
  counters.command(fuzz_equipment::FieldByPlace).integer(99).integer(6).integer(0).integer(1);
  counters.command(fuzz_equipment::FieldByPlace).integer(604).integer(5).integer(0).integer(0);
  // Consumable tables and a mix's lists at and past their ends.
  Writer lists;
  lists.command(fuzz_equipment::Insert).integer(7).integer(7).name("g");
  lists.command(fuzz_equipment::SetField).integer(11).integer(2).integer(0).name("");
  lists.command(fuzz_equipment::SetField).integer(22).integer(2).integer(1).name("");
  lists.command(fuzz_equipment::SetField).integer(12).integer(3).integer(1).name("");
  lists.command(fuzz_equipment::FieldByPlace).integer(94).integer(7).integer(0).integer(2);
  lists.command(fuzz_equipment::Insert).integer(14).integer(8).name("m");
  lists.command(fuzz_equipment::SetField).integer(51).integer(2).integer(0).name("");
  lists.command(fuzz_equipment::SetField).integer(52).integer(1).integer(0).name("x");
  lists.command(fuzz_equipment::SetField).integer(101).integer(2).integer(5).name("");
  lists.command(fuzz_equipment::SetField).integer(51).integer(-3).integer(0).name("");
  lists.command(fuzz_equipment::FieldByPlace).integer(52).integer(8).integer(0).integer(1);
  return save(folder + "/levels", levels) &&
         save(folder + "/places", places) &&
         save(folder + "/sizes", sizes) &&
         save(folder + "/rewards", rewards) &&
         save(folder + "/counters", counters) &&
         save(folder + "/lists", lists);
}
