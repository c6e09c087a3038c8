// Writes the seed files of the equipment fuzz target into the folder given as argument.
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz/fuzz_equipment_commands.h"
#include "fuzz/fuzz_seed_main.h"

namespace {

using fuzz_equipment::Writer;

// Writes the seed's bytes as they stand; binary mode keeps a byte 10 from being changed on its way
// to disk. The folder must already exist: if the file can't be opened, the write does nothing and
// the result is false.
bool save(const std::string &path, const Writer &w) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(w.bytes.data()), std::streamsize(w.bytes.size()));
  return bool(out);
}

// The script's field command on the current record.
void field(Writer &w, int key, int fieldVal1, int fieldVal2 = 0, const std::string &text = "") {
  // All four operands are written even when the caller leaves some out, because the bytes carry no
  // field marks. Key 550 with value 3 becomes 01, then F0 26 02 00 00 for 550 (above 231, so the
  // long form), 0B for 3, 08 for 0 and 00 for the empty name.
  w.command(fuzz_equipment::SetField).integer(key).integer(fieldVal1).integer(fieldVal2).name(text);
}

void read(Writer &w, int key, int category, int index, int num) {
  // Unlike field, this doesn't touch the current record: it picks one by category and by its place
  // among that category's inserts, counted from 0. So a seed can look at an earlier record while a
  // later one is current.
  w.command(fuzz_equipment::FieldByPlace).integer(key).integer(category).integer(index).integer(num);
}

// The records' name hash: h * 0x1003F + byte, bytes signed.
int nameHash(const std::string &name) {
  // Unsigned arithmetic lets long names wrap modulo 2^32 without undefined behaviour. For "ab" the
  // steps are 97, then 97 * 65599 + 98 = 6363201.
  std::uint32_t h = 0;
  // The cast to signed char gives the same hash on platforms where plain char is unsigned: byte
  // 0xE9 counts as -23, not 233.
  for (char c : name)
    h = h * 0x1003Fu + std::uint32_t(std::int32_t(static_cast<signed char>(c)));
  // The result may be negative, which the writer's integer form takes as well.
  return int(h);
}

// Missions and their kin: modes, lists that grow or are cut, long runs over list entries, rows and
// cells (in range, one past and negative), and the lengths and counts they refuse.
bool writeMissionSeeds(const std::string &folder) {
  // Each Writer here becomes one file. Field commands name no record, so they must follow the
  // Insert of the record they are meant for.
  Writer modes;
  modes.command(fuzz_equipment::Insert).integer(31).integer(10).name("m");
  field(modes, 550, 3);
  // The second value is ten times the mode, from -10 to 30, so that a stored value can be told
  // from its place. -10 lies below the one-byte range and takes the five-byte form.
  for (int key : {551, 552, 553, 554, 556, 615})
    for (int mode = -1; mode <= 3; ++mode)
      field(modes, key, mode, 10 * mode);
  field(modes, 97, 4, 7);
  field(modes, 73, 5);
  field(modes, 82, 5, 9);
  field(modes, 82, 2, 4);
  field(modes, 614, 2);
  field(modes, 598, 1, 4);
  field(modes, 550, 1);
  // By now 550 has gone from 3 down to 1, so these reads meet the record after that change. The
  // numbers run from -1 up to 4, the place that 97 was set with above.
  for (int num = -1; num <= 4; ++num)
    read(modes, 97, 10, 0, num);
  read(modes, 551, 10, 0, 2);
  read(modes, 598, 10, 0, 0);

  Writer rows;
  rows.command(fuzz_equipment::Insert).integer(45).integer(10).name("rows");
  // This cell is written before 322 or 323 has given any size, so the command meets a row that has
  // not been set up yet.
  field(rows, 1001, 0, 1);
  field(rows, 322, 9);
  // Each row gets its own number as the value of 323, and the loop below relies on that. With 322
  // at 9, the rows -1, 9 and 10 lie outside 0..8.
  for (int row = -1; row <= 10; ++row)
    field(rows, 323, row, row);
  // The cells run from -1 to the row number itself, one more than the last place of a row of that
  // length. Row 3 gets cells -1, 0, 1, 2 and 3, of which 0 to 2 are inside. Row 0 has no inner
  // cell at all, just -1 and 0.
  for (int row = 0; row <= 10; ++row)
    for (int cell = -1; cell <= row; ++cell) {
      field(rows, 1000 + row, cell, row * cell);
      field(rows, 1100 + row, cell, -row * cell);
      // The reads follow their writes at once, so a refused write is followed by a read of the
      // same bad place.
      read(rows, 1000 + row, 10, 0, cell);
      read(rows, 1100 + row, 10, 0, cell);
    }
  field(rows, 322, 2);
  // Key 1005 is row 5, filled while 322 was 9 and read now that it is 2.
  read(rows, 1005, 10, 0, 0);
  // Cut to 16 bits, 65537 would become 1 and the 65536 below would become 0, both ordinary sizes.
  // These values reach the range check that has to come before any narrowing.
  field(rows, 323, 1, 65537);
  field(rows, 322, -2);
  field(rows, 322, 65536);

  Writer lists;
  lists.command(fuzz_equipment::Insert).integer(33).integer(10).name("lists");
  // The lengths come first, since the entries below are set against them: with 6, the places 0 to
  // 5 are inside, and -1 and 6 are just outside.
  for (int length : {74, 75, 85, 114, 206, 338, 422, 436, 438, 547, 559, 583})
    field(lists, length, 6);
  for (int key : {76, 77, 86, 87, 115, 207, 208, 339, 579, 437, 439, 546, 549, 573, 560, 584, 82, 321, 366})
    for (int entry = -1; entry <= 6; ++entry) {
      // Each entry gets a number and a text together, so the same loop serves keys that use
      // either. The number is entry + 1, so place -1 carries 0 and place 6 carries 7.
      field(lists, key, entry, entry + 1, "t");
      read(lists, key, 10, 0, entry);
    }
  // The entries were filled under length 6, so these two lengths come to a list that already holds
  // data.
  field(lists, 547, -1);
  field(lists, 547, 65537);
  // 65535 is the largest place that fits in 16 unsigned bits, far past the places used above.
  field(lists, 321, 65535, 1);

  Writer tower;
  // Record "t" goes in first because key 250 below gives its name. The second Insert makes "td"
  // the current record, so all the fields that follow go to "td".
  tower.command(fuzz_equipment::Insert).integer(9).integer(23).name("t");
  tower.command(fuzz_equipment::Insert).integer(38).integer(11).name("td");
  field(tower, 164, 3);
  for (int key : {165, 166, 167, 245, 249, 254})
    for (int entry = -1; entry <= 3; ++entry)
      field(tower, key, entry, 1, "a");
  field(tower, 251, 1);
  field(tower, 250, 0, 0, "t");
  read(tower, 252, 11, 0, 0);
  read(tower, 252, 11, 0, 1);
  // The two ends of int. The lowest is written as -2147483647 - 1 because 2147483648 doesn't fit
  // an int literal. Adding the 1 and -1 given to 191 to these would overflow in plain int
  // arithmetic, once at each end.
  field(tower, 190, 2147483647, -2147483647 - 1);
  field(tower, 191, 1, -1);
  field(tower, 192, 2147483647, 0);
  read(tower, 191, 11, 0, 0);
  read(tower, 192, 11, 0, 0);
  field(tower, 199, 3, 1);
  field(tower, 550, 2);
  field(tower, 255, -3);

  Writer waves;
  waves.command(fuzz_equipment::Insert).integer(106).integer(12).name("e");
  // The order matters: refused sizes stand between good ones, the count drops to 1 and then grows,
  // and it ends at 4. The loop below depends on that last value, with places 0 to 3 inside and -1
  // and 4 outside.
  for (int count : {0, -2, 3, 65537, 1, 4})
    field(waves, 144, count);
  for (int key : {157, 161, 162, 215, 259, 606, 597})
    for (int entry = -1; entry <= 4; ++entry) {
      field(waves, key, entry, 1);
      read(waves, key, 12, 0, entry);
    }
  waves.command(fuzz_equipment::Insert).integer(103).integer(12).name("w");
  field(waves, 152, 2);
  field(waves, 153, 1, 0, "abc");
  // With 152 at 2, place 1 is the last one and place 2 is one past it; both carry the same text.
  field(waves, 153, 2, 0, "abc");
  waves.command(fuzz_equipment::Insert).integer(104).integer(12).name("p");
  field(waves, 149, 1);
  field(waves, 151, 0, 0, "road");
  field(waves, 150, 1);
  waves.command(fuzz_equipment::Insert).integer(105).integer(12).name("s");
  field(waves, 144, 2);
  field(waves, 146, 1, 7);
  // Category 12 has had four inserts, 106, 103, 104 and 105, so index 3 is the record just filled.
  // Number 2 equals its count from 144 and is one past the places 0 and 1.
  read(waves, 146, 12, 3, 2);

  Writer lobby;
  lobby.command(fuzz_equipment::Insert).integer(40).integer(13).name("l");
  field(lobby, 74, 2);
  field(lobby, 76, 1, 0, "abc");
  field(lobby, 190, 100, 50);
  field(lobby, 191, 200, 80);
  // The length drops to 0 after place 1 was filled, and the next command writes place 1 again, now
  // in an empty list.
  field(lobby, 74, 0);
  field(lobby, 76, 1, 0, "x");
  lobby.command(fuzz_equipment::Insert).integer(101).integer(13).name("g");
  field(lobby, 110, 3);
  field(lobby, 111, 2, 9);
  field(lobby, 111, 3, 9);
  field(lobby, 112, 0, 0, "n");
  lobby.command(fuzz_equipment::Insert).integer(19).integer(13).name("c");
  field(lobby, 108, 2);
  field(lobby, 105, 0, 0, "abc");
  field(lobby, 64, 1);
  // Index 2 is the third insert into category 13, the record named "c".
  read(lobby, 105, 13, 2, 0);

  // The chain stops at the first save that fails, so the files after it are not written.
  return save(folder + "/mission_modes", modes) && save(folder + "/mission_rows", rows) &&
         save(folder + "/mission_lists", lists) && save(folder + "/tower_defence", tower) &&
         save(folder + "/waves", waves) && save(folder + "/lobby_records", lobby);
}

} // namespace

// All seeds are built in memory first and saved at the end. Operands must keep the order their
// command expects: swapped ones would still decode, but as a different command.
bool writeSeeds(const std::string &folder) {
  Writer levels;
  levels.command(fuzz_equipment::Insert).integer(27).integer(3).name("b1");
  levels.command(fuzz_equipment::SetField).integer(11).integer(3).integer(0).name("");
  levels.command(fuzz_equipment::SetField).integer(19).integer(2).integer(50).name("");
  levels.command(fuzz_equipment::SetField).integer(19).integer(4).integer(7).name("");
  levels.command(fuzz_equipment::SetField).integer(53).integer(9).integer(1).name("");
  levels.command(fuzz_equipment::SetField).integer(26).integer(1).integer(3).name("");
  levels.command(fuzz_equipment::FieldByName).integer(48).integer(27).name("").integer(19);
  // Reads back place 2 of key 19, set to 50 above, in the first record of category 3. The write to
  // place 4 in between lay past the length of 3.
  levels.command(fuzz_equipment::FieldByPlace).integer(19).integer(3).integer(0).integer(2);
  Writer places;
  places.command(fuzz_equipment::Insert).integer(9).integer(84).name("s");
  places.command(fuzz_equipment::SetField).integer(9).integer(0).integer(0).name("");
  // The same kind, category and name as the first insert, and the next line repeats kind and name
  // in category 85. The name alone no longer tells the records apart, so the later commands go by
  // category and index.
  places.command(fuzz_equipment::Insert).integer(9).integer(84).name("s");
  places.command(fuzz_equipment::Insert).integer(9).integer(85).name("s");
  places.command(fuzz_equipment::FieldByPlace).integer(44).integer(84).integer(1).integer(0);
  places.command(fuzz_equipment::ItemIndex).integer(3).integer(84).integer(2).name("");
  places.command(fuzz_equipment::SetField).integer(10).integer(1).integer(0).name("");
  places.command(fuzz_equipment::ItemIndex).integer(1).integer(84).integer(0).name("s");
  Writer sizes;
  sizes.command(fuzz_equipment::Insert).integer(1).integer(0).name("w");
  sizes.command(fuzz_equipment::SetField).integer(11).integer(-2).integer(0).name("");
  // Past the 16-bit range: its low 16 bits alone would read as 4464, a believable length.
  sizes.command(fuzz_equipment::SetField).integer(11).integer(70000).integer(0).name("");
  sizes.command(fuzz_equipment::SetField).integer(19).integer(-2147483647 - 1).integer(0).name("");
  // Asks by a kind of -1, which no Insert here has used.
  sizes.command(fuzz_equipment::FieldByName).integer(102).integer(-1).name("").integer(0);
  Writer rewards;
  rewards.command(fuzz_equipment::Insert).integer(20).integer(2).name("bonus");
  // Names "box" before that record exists; the next Insert adds it. The read of key 99 below comes
  // after both, when the name can be found.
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
  // Index 1 in category 4 is "s", inserted after "p". Its key 231 was set at place 3 while 232
  // gave 3, one past the end; this read asks for place 2, the last one inside.
  rewards.command(fuzz_equipment::FieldByPlace).integer(98).integer(4).integer(1).integer(2);
  rewards.command(fuzz_equipment::Insert).integer(138).integer(4).name("m");
  rewards.command(fuzz_equipment::SetField).integer(488).integer(4).integer(0).name("");
  rewards.command(fuzz_equipment::SetField).integer(491).integer(2).integer(9).name("");
  rewards.command(fuzz_equipment::Insert).integer(146).integer(4).name("e");
  rewards.command(fuzz_equipment::SetField).integer(422).integer(3).integer(0).name("");
  // Index 3 is "e", the fourth insert into category 4, asked for place -1.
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
  // Goes back to "c" in category 5 although "d" is the current record, after both have used the
  // name "abc".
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
  // Place 1 was given "x" while the length was 2; this read comes after the length of -3 and shows
  // what that command left behind.
  lists.command(fuzz_equipment::FieldByPlace).integer(52).integer(8).integer(0).integer(1);
  Writer weapons;
  // Inside this function the lambda hides the file's own field helper, so calls to field from here
  // on take no Writer and go to weapons with an empty name.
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
  // In category 39, index 0 is "t" and index 1 is "u" itself. The 0 given here matches an insert,
  // while the 5 on the next line is past them all.
  field(219, 0, 0);
  field(219, 5, 0);
  weapons.command(fuzz_equipment::Insert).integer(2).integer(39).name("a");
  weapons.command(fuzz_equipment::Insert).integer(1).integer(40).name("w");
  // The three links differ in what they find: 39 and 0 is "t" of kind 201, 39 and 2 is "a" of kind
  // 2, and category 85 has had no insert in this seed.
  field(294, 39, 0);
  field(294, 39, 2);
  field(294, 85, 0);
  field(607, 70000, 0);
  weapons.command(fuzz_equipment::FieldByPlace).integer(94).integer(40).integer(0).integer(1);
  // Finds its record by kind 201 and name "u", while the current record is "w" of another kind.
  weapons.command(fuzz_equipment::FieldByName).integer(283).integer(201).name("u").integer(20);
  weapons.command(fuzz_equipment::FieldByName).integer(48).integer(1).name("").integer(12);
  // Abilities, towers, hero towers linked to a tower, to each other and to themselves, a tower
  // level table, a vehicle and a character.
  Writer family;
  auto set = [&family](int key, int v1, int v2) {
    family.command(fuzz_equipment::SetField).integer(key).integer(v1).integer(v2).name("");
  };
  family.command(fuzz_equipment::Insert).integer(108).integer(70).name("ab");
  set(11, 2, 0);
  set(141, 0, 40);
  set(216, 5, 0);
  family.command(fuzz_equipment::Insert).integer(142).integer(70).name("unit");
  set(262, 100, 0);
  set(294, 70, 0);
  // The link to category 71 is set before that category has any record; "tower" arrives with the
  // next Insert.
  family.command(fuzz_equipment::Insert).integer(114).integer(70).name("super");
  set(199, 2, 1);
  set(294, 71, 0);
  family.command(fuzz_equipment::Insert).integer(107).integer(71).name("tower");
  set(11, 1, 0);
  set(178, 4, 0);
  set(179, 3, 2);
  set(125, 2, 0);
  set(237, 9, 1);
  // Becomes index 1 of category 71. Key 219 gets 0, the place of "tower", and then 7, where
  // nothing was inserted.
  family.command(fuzz_equipment::Insert).integer(107).integer(71).name("copy");
  set(219, 0, 0);
  set(219, 7, 0);
  family.command(fuzz_equipment::FieldByPlace).integer(218).integer(71).integer(1).integer(1);
  family.command(fuzz_equipment::Insert).integer(109).integer(72).name("hero");
  set(211, 71, 0);
  family.command(fuzz_equipment::Insert).integer(109).integer(72).name("hero2");
  set(211, 72, 0);
  // This is index 2 of category 72, and its 211 gives 72 and 2, the record itself. The read two
  // lines below goes to this record, so a lookup that followed the link without a stop would never
  // end.
  family.command(fuzz_equipment::Insert).integer(109).integer(72).name("hero3");
  set(211, 72, 2);
  family.command(fuzz_equipment::FieldByPlace).integer(12).integer(72).integer(2).integer(0);
  family.command(fuzz_equipment::Insert).integer(111).integer(73).name("levels");
  set(11, 2, 0);
  set(234, 2, 9);
  family.command(fuzz_equipment::Insert).integer(136).integer(65).name("car");
  set(402, 0, 10);
  set(403, 3, -10);
  set(405, 0, 0);
  family.command(fuzz_equipment::Insert).integer(17).integer(13).name("body");
  set(513, 3, 0);
  set(514, 1, 9);
  set(58, 0, 1);
  set(125, 1, 0);
  Writer items;
  items.command(fuzz_equipment::Insert).integer(1).integer(39).name("gun");
  // The step and the slot are plain bytes, not the integer form, and each is taken modulo 4.
  items.command(fuzz_equipment::GameItemStep).byte(fuzz_equipment::TakeUp).byte(2);
  items.command(fuzz_equipment::GameItemStep).byte(fuzz_equipment::Select).byte(2);
  items.command(fuzz_equipment::Insert).integer(201).integer(40).name("gun_t");
  // TakeUp works on the current record, so the Insert above makes this take "gun_t", while "gun"
  // stays selected in slot 2.
  items.command(fuzz_equipment::GameItemStep).byte(fuzz_equipment::TakeUp).byte(1);
  items.command(fuzz_equipment::GameItemStep).byte(fuzz_equipment::Unselect).byte(2);
  // Drops slot 1 without its ever having been selected. Slot 2 is unselected but not dropped, so
  // it is still held when the input ends.
  items.command(fuzz_equipment::GameItemStep).byte(fuzz_equipment::Drop).byte(1);
  items.command(fuzz_equipment::ItemIndex).integer(3).integer(84).integer(2).name("");
  items.command(fuzz_equipment::GameItemStep).byte(fuzz_equipment::TakeUp).byte(3);
  // Quest 1 with steps 0 and 1 and dialog 2 of two sentences, the second waiting; then statuses, the
  // queue's operations and the records of this piece's other kinds with their lists.
  Writer quests;
  quests.command(fuzz_equipment::Insert).integer(119).integer(49).name("quest_1_step_0");
  // The link is a hash of the name, so it can be written before "dialog_2" is inserted; the text
  // must match that later Insert exactly.
  quests.command(fuzz_equipment::SetField).integer(329).integer(nameHash("dialog_2")).integer(0).name("");
  quests.command(fuzz_equipment::Insert).integer(119).integer(49).name("quest_1_step_1");
  quests.command(fuzz_equipment::Insert).integer(120).integer(50).name("dialog_2");
  quests.command(fuzz_equipment::SetField).integer(335).integer(2).integer(0).name("");
  quests.command(fuzz_equipment::Insert).integer(121).integer(51).name("dialog_2_sentence_0");
  quests.command(fuzz_equipment::Insert).integer(121).integer(51).name("dialog_2_sentence_1");
  quests.command(fuzz_equipment::SetField).integer(332).integer(0).integer(0).name("");
  // The first argument is the operation's number, written as its place in the table: 115 goes out
  // as 20 and 7 as 6. It must be in the table, or no byte is written and the operands shift. 115
  // comes first so that the operations after it find a queued dialog.
  quests.quest(115, 0).quest(104, 0).quest(7, 1, 0, 1).quest(7, 1, 1, 2).quest(105, 0).quest(106, 0).quest(103, 0);
  // 116 takes the speaker away before 107 runs, so the queue is used once its speaker is gone.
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
  // Body parts, armour, drones, implants, ammunition and runes with their templates and copy keys.
  Writer gear;
  auto gearField = [&gear](int key, int v1, int v2) {
    gear.command(fuzz_equipment::SetField).integer(key).integer(v1).integer(v2).name("");
  };
  // The order of this list fixes the indices in category 60, from 0 for kind 203 to 6 for kind
  // 206, and the loop below counts on there being seven. Key 219 gives 0 each time, which for the
  // first record is its own place.
  for (int kind : {203, 202, 205, 204, 207, 208, 206}) {
    gear.command(fuzz_equipment::Insert).integer(kind).integer(60).name("t");
    gearField(11, 2, 0);
    gearField(31, 1, 4);
    gearField(23, 1, 0);
    gearField(219, 0, 0);
  }
  for (int kind : {28, 2, 6, 4, 116, 132, 27, 117, 152}) {
    gear.command(fuzz_equipment::Insert).integer(kind).integer(61).name("i");
    // The remainder lies in 0..6, so the link hits one of the seven templates whatever the kind:
    // 28 gives index 0, 2 gives 2 and 117 gives 5. Fewer templates would leave some links with no
    // target.
    gearField(294, 60, kind % 7);
    gearField(11, 1, 0);
    gearField(35, 1, 3);
    gearField(21, 0, 2);
    gearField(607, 65535, 0);
    // Index 0 stays the first record, kind 28, on every pass, even though a newer one is current.
    gear.command(fuzz_equipment::FieldByPlace).integer(94).integer(61).integer(0).integer(1);
  }
  // Mission seeds come last in the chain, so they are written only if all the saves before them
  // worked.
  return save(folder + "/levels", levels) && save(folder + "/places", places) && save(folder + "/sizes", sizes) &&
         save(folder + "/rewards", rewards) && save(folder + "/counters", counters) && save(folder + "/lists", lists) &&
         save(folder + "/weapons", weapons) && save(folder + "/items", items) && save(folder + "/quests", quests) &&
         save(folder + "/gear", gear) && save(folder + "/family", family) && writeMissionSeeds(folder);
}
