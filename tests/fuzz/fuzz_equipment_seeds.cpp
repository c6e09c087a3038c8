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
  Writer weapons;
  auto field = [&weapons](int key, int v1, int v2) {
    weapons.command(fuzz_equipment::SetField).integer(key).integer(v1).integer(v2).name("");
  };
  weapons.command(fuzz_equipment::Insert).integer(201).integer(39).name("t");
  field(11, 2, 0);
  field(12, 1, 5);
  field(21, 2, 1);
  field(277, 2, 0);
  field(278, 1, 20);
  field(315, 1, 7);
  field(258, 1, 1);
  field(588, 9, 0);
  weapons.command(fuzz_equipment::Insert).integer(201).integer(39).name("u");
  field(219, 0, 0);
  field(219, 5, 0);
  weapons.command(fuzz_equipment::Insert).integer(2).integer(39).name("a");
  weapons.command(fuzz_equipment::Insert).integer(1).integer(40).name("w");
  field(294, 39, 0);
  field(294, 39, 2);
  field(294, 85, 0);
  field(607, 70000, 0);
  weapons.command(fuzz_equipment::FieldByPlace).integer(94).integer(40).integer(0).integer(1);
  weapons.command(fuzz_equipment::FieldByName).integer(283).integer(201).name("u").integer(20);
  weapons.command(fuzz_equipment::FieldByName).integer(48).integer(1).name("").integer(12);
  Writer items;
  items.command(fuzz_equipment::Insert).integer(1).integer(39).name("gun");
  items.command(fuzz_equipment::GameItemStep).byte(fuzz_equipment::TakeUp).byte(2);
  items.command(fuzz_equipment::GameItemStep).byte(fuzz_equipment::Select).byte(2);
  items.command(fuzz_equipment::Insert).integer(201).integer(40).name("gun_t");
  items.command(fuzz_equipment::GameItemStep).byte(fuzz_equipment::TakeUp).byte(1);
  items.command(fuzz_equipment::GameItemStep).byte(fuzz_equipment::Unselect).byte(2);
  items.command(fuzz_equipment::GameItemStep).byte(fuzz_equipment::Drop).byte(1);
  items.command(fuzz_equipment::ItemIndex).integer(3).integer(84).integer(2).name("");
  items.command(fuzz_equipment::GameItemStep).byte(fuzz_equipment::TakeUp).byte(3);
  return save(folder + "/levels", levels) && save(folder + "/places", places) && save(folder + "/sizes", sizes) &&
         save(folder + "/weapons", weapons) && save(folder + "/items", items);
}
