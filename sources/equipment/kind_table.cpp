// The kind table. Rows whose class is not built yet create an UntypedRecord under the row's kinds;
// each record class replaces that in its own row.
#include "equipment/kind_table.h"

#include <array>

#include "equipment/quest.h"
#include "equipment/quest_pool.h"
#include "equipment/skill.h"
#include "equipment/slot.h"
#include "equipment/storage.h"
#include "equipment/task.h"
#include "equipment/untyped_record.h"

namespace equipment {
namespace {

template <class T>
void insertAs(Storage &storage, int type, int category, const STRING &name) {
  storage.insert<T>(type, category, name);
}

constexpr auto Untyped = &insertAs<UntypedRecord>;

// Kind numbers run from 1 to 208; the table is looked up by number.
constexpr int HighestKind = 208;

} // namespace

const std::vector<KindRow> &kindRows() {
  static const std::vector<KindRow> rows = {
      {{1}, "weapon", Untyped},
      {{2}, "armor", Untyped},
      {{3}, "medikit", Untyped},
      {{4}, "implant", Untyped},
      {{5}, "booster", Untyped},
      {{6}, "drone", Untyped},
      {{7}, "grenade", Untyped},
      {{8, 25, 157}, "money", Untyped},
      {{9, 10, 11, 12, 13, 15, 16, 21, 23, 24, 112, 113, 115, 118, 123, 125, 135, 140, 154}, "slot", &insertAs<Slot>},
      {{14, 156}, "mix", Untyped},
      {{17}, "character", Untyped},
      {{18}, "unique", Untyped},
      {{19}, "timer", Untyped},
      {{20}, "daily_bonus", Untyped},
      {{22}, "skill", &insertAs<Skill>},
      {{26}, "supplies_box", Untyped},
      {{27}, "boots", Untyped},
      {{28}, "helm", Untyped},
      {{29}, "adrenalin", Untyped},
      {{31, 32, 33, 34, 35, 36, 37, 41, 42, 43, 44, 45}, "mission", Untyped},
      {{38, 39}, "tower_defence_mission", Untyped},
      {{40}, "lobby", Untyped},
      {{101}, "global_map", Untyped},
      {{102}, "skill_tree", &insertAs<SkillTree>},
      {{103}, "wave", Untyped},
      {{104}, "enemy_path", Untyped},
      {{105}, "sub_wave", Untyped},
      {{106}, "enemy", Untyped},
      {{107}, "tower", Untyped},
      {{108}, "ability", Untyped},
      {{109}, "hero_tower", Untyped},
      {{110}, "supply", Untyped},
      {{111}, "tower_level_table", Untyped},
      {{114}, "super_ability", Untyped},
      {{116}, "ammunition", Untyped},
      {{117}, "head", Untyped},
      {{119}, "quest", &insertAs<Quest>},
      {{120}, "dialog", &insertAs<Dialog>},
      {{121}, "sentence", &insertAs<Sentence>},
      {{122}, "tors", Untyped},
      {{124}, "second_hand", Untyped},
      {{126}, "task", &insertAs<Task>},
      {{127}, "story_task", &insertAs<StoryTask>},
      {{128}, "quest_pool", &insertAs<QuestPool>},
      {{129}, "npc_story", &insertAs<NPCStory>},
      {{130}, "card", Untyped},
      {{132}, "rune", Untyped},
      {{133}, "reward", Untyped},
      {{134}, "revival", Untyped},
      {{136}, "vehicle", Untyped},
      {{137}, "drop_preset", Untyped},
      {{138}, "merchant", Untyped},
      {{139}, "super_weapon", Untyped},
      {{141}, "xp_pack", Untyped},
      {{142}, "unit_ability", Untyped},
      {{143}, "drop_list", Untyped},
      {{144}, "roadmap_step", Untyped},
      {{145}, "contract", Untyped},
      {{146}, "engram", Untyped},
      {{147}, "deed", Untyped},
      {{148}, "crate", Untyped},
      {{149}, "banner", Untyped},
      {{150}, "state_control", Untyped},
      {{151}, "title", Untyped},
      {{152}, "skin", Untyped},
      {{153}, "periodic_supply", Untyped},
      {{155}, "artefact_reset_reward", Untyped},
      {{201}, "template_weapon", Untyped},
      {{202}, "template_armor", Untyped},
      {{203}, "template_helm", Untyped},
      {{204}, "template_implant", Untyped},
      {{205}, "template_drone", Untyped},
      {{206}, "template_boots", Untyped},
      {{207}, "template_ammunition", Untyped},
      {{208}, "template_rune", Untyped},
  };
  return rows;
}

const KindRow *kindRow(int type) {
  static const std::array<const KindRow *, HighestKind + 1> byKind = [] {
    std::array<const KindRow *, HighestKind + 1> table{};
    for (const KindRow &row : kindRows())
      for (int kind : row.kinds)
        table[std::size_t(kind)] = &row;
    return table;
  }();
  return type >= 1 && type <= HighestKind ? byKind[std::size_t(type)] : nullptr;
}

void insertEquipment(int type, int category, const STRING &name) {
  const KindRow *row = kindRow(type);
  Storage *storage = Storage::instancePtr();
  if (row && storage)
    row->insert(*storage, type, category, name);
}

} // namespace equipment
