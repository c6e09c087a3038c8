// The kind table. Rows whose class is not built yet create an UntypedRecord under the row's kinds;
// each record class replaces that in its own row.
#include "equipment/kind_table.h"

#include <array>

#include "equipment/ammunition_rune.h"
#include "equipment/armour.h"
#include "equipment/armour_template.h"
#include "equipment/body_part_templates.h"
#include "equipment/body_parts.h"
#include "equipment/character.h"
#include "equipment/consumables.h"
#include "equipment/drone.h"
#include "equipment/drone_template.h"
#include "equipment/drop_tables.h"
#include "equipment/implant.h"
#include "equipment/lobby.h"
#include "equipment/mission.h"
#include "equipment/mix.h"
#include "equipment/quest.h"
#include "equipment/quest_pool.h"
#include "equipment/reward_records.h"
#include "equipment/roadmap_step.h"
#include "equipment/skill.h"
#include "equipment/slot.h"
#include "equipment/small_records.h"
#include "equipment/state_control.h"
#include "equipment/storage.h"
#include "equipment/supply_records.h"
#include "equipment/task.h"
#include "equipment/tower_defence_mission.h"
#include "equipment/trade_records.h"
#include "equipment/untyped_record.h"
#include "equipment/vehicle.h"
#include "equipment/wave.h"
#include "equipment/weapon.h"
#include "equipment/weapon_ability.h"
#include "equipment/weapon_template.h"
#include "equipment/weapon_tower.h"

namespace equipment {
namespace {

// Every record class gets a function of the same signature this way, so a table row can select its
// class simply by holding the address of one instantiation.
template <class T>
void insertAs(Storage &storage, int type, int category, const STRING &name) {
  // The requested kind is passed on with the class, because one class can serve several kinds: 8,
  // 25 and 157 all create Money, and this argument is what still tells them apart.
  storage.insert<T>(type, category, name);
}

constexpr auto Untyped = &insertAs<UntypedRecord>;

// Kind numbers run from 1 to 208; the table is looked up by number.
constexpr int HighestKind = 208;

} // namespace

// The rows are built on the first call and stay in place until the program ends. kindRow keeps
// pointers to them, so the vector must remain const and static; a copy or a later change of its
// size would leave those pointers dangling.
const std::vector<KindRow> &kindRows() {
  // Each row gives its kind numbers, the kind's name and the function that creates the record. A
  // new kind number must lie between 1 and HighestKind, since the lookup table is filled without a
  // range check; raise that constant first for a higher one. Numbers may be left out, as 30 and
  // 131 are, and then have no row.
  static const std::vector<KindRow> rows = {
      {{1}, "weapon", &insertAs<Weapon>},
      {{2}, "armor", &insertAs<Armor>},
      {{3}, "medikit", &insertAs<Medikit>},
      {{4}, "implant", &insertAs<Implant>},
      {{5}, "booster", &insertAs<Booster>},
      {{6}, "drone", &insertAs<Drone>},
      {{7}, "grenade", &insertAs<Grenade>},
      {{8, 25, 157}, "money", &insertAs<Money>},
      {{9, 10, 11, 12, 13, 15, 16, 21, 23, 24, 112, 113, 115, 118, 123, 125, 135, 140, 154}, "slot", &insertAs<Slot>},
      {{14, 156}, "mix", &insertAs<Mix>},
      {{17}, "character", &insertAs<Character>},
      {{18}, "unique", &insertAs<Unique>},
      {{19}, "timer", &insertAs<Timer>},
      {{20}, "daily_bonus", &insertAs<DailyBonus>},
      {{22}, "skill", &insertAs<Skill>},
      {{26}, "supplies_box", &insertAs<SupplyBox>},
      {{27}, "boots", &insertAs<Boots>},
      {{28}, "helm", &insertAs<Helm>},
      {{29}, "adrenalin", &insertAs<Adrenalin>},
      {{31, 32, 33, 34, 35, 36, 37, 41, 42, 43, 44, 45}, "mission", &insertAs<Mission>},
      {{38, 39}, "tower_defence_mission", &insertAs<TowerDefenceMission>},
      {{40}, "lobby", &insertAs<Lobby>},
      {{101}, "global_map", &insertAs<GlobalMap>},
      {{102}, "skill_tree", &insertAs<SkillTree>},
      {{103}, "wave", &insertAs<Wave>},
      {{104}, "enemy_path", &insertAs<EnemyPath>},
      {{105}, "sub_wave", &insertAs<SubWave>},
      {{106}, "enemy", &insertAs<Enemy>},
      {{107}, "tower", &insertAs<Tower>},
      {{108}, "ability", &insertAs<Ability>},
      {{109}, "hero_tower", &insertAs<HeroTower>},
      {{110}, "supply", &insertAs<Supply>},
      {{111}, "tower_level_table", &insertAs<TowerLevelTable>},
      {{114}, "super_ability", &insertAs<SuperAbility>},
      {{116}, "ammunition", &insertAs<Ammunition>},
      {{117}, "head", &insertAs<Head>},
      {{119}, "quest", &insertAs<Quest>},
      {{120}, "dialog", &insertAs<Dialog>},
      {{121}, "sentence", &insertAs<Sentence>},
      {{122}, "tors", &insertAs<Tors>},
      {{124}, "second_hand", &insertAs<SecondHand>},
      {{126}, "task", &insertAs<Task>},
      {{127}, "story_task", &insertAs<StoryTask>},
      {{128}, "quest_pool", &insertAs<QuestPool>},
      {{129}, "npc_story", &insertAs<NPCStory>},
      {{130}, "card", &insertAs<Card>},
      {{132}, "rune", &insertAs<Rune>},
      {{133}, "reward", &insertAs<Reward>},
      {{134}, "revival", &insertAs<Revival>},
      {{136}, "vehicle", &insertAs<Vehicle>},
      {{137}, "drop_preset", &insertAs<DropPreset>},
      {{138}, "merchant", &insertAs<Merchant>},
      {{139}, "super_weapon", &insertAs<SuperWeapon>},
      {{141}, "xp_pack", &insertAs<XPPack>},
      {{142}, "unit_ability", &insertAs<UnitAbility>},
      {{143}, "drop_list", &insertAs<DropList>},
      {{144}, "roadmap_step", &insertAs<RoadmapStep>},
      {{145}, "contract", &insertAs<Contract>},
      {{146}, "engram", &insertAs<Engram>},
      {{147}, "deed", &insertAs<Deed>},
      {{148}, "crate", &insertAs<Crate>},
      {{149}, "banner", &insertAs<Banner>},
      {{150}, "state_control", &insertAs<StateControl>},
      {{151}, "title", &insertAs<Title>},
      {{152}, "skin", &insertAs<Skin>},
      {{153}, "periodic_supply", &insertAs<PeriodicSupply>},
      {{155}, "artefact_reset_reward", &insertAs<ArtefactResetReward>},
      {{201}, "template_weapon", &insertAs<WeaponTemplate>},
      {{202}, "template_armor", &insertAs<ArmorTemplate>},
      {{203}, "template_helm", &insertAs<HelmTemplate>},
      {{204}, "template_implant", &insertAs<ImplantTemplate>},
      {{205}, "template_drone", &insertAs<DroneTemplate>},
      {{206}, "template_boots", &insertAs<BootsTemplate>},
      {{207}, "template_ammunition", &insertAs<AmmunitionTemplate>},
      {{208}, "template_rune", &insertAs<RuneTemplate>},
  };
  return rows;
}

// Finds a row by direct indexing instead of searching the list. The answer is nullptr for a number
// outside the range and for a gap inside it, so callers have to test it.
const KindRow *kindRow(int type) {
  // The extra element lets a kind number be its own index: 208 is the last position and 0 stays
  // unused. The lambda runs once, on the first call, and calls kindRows itself, so the rows exist
  // before their addresses are taken.
  static const std::array<const KindRow *, HighestKind + 1> byKind = [] {
    // The empty braces set every pointer to null, which is what makes gaps between the kinds come
    // back as nullptr.
    std::array<const KindRow *, HighestKind + 1> table{};
    // The loop variable must be a reference, because its address is stored; a copy would be gone
    // after each pass. Each kind of a row points to the same row, and if two rows named the same
    // kind, the later one would win.
    for (const KindRow &row : kindRows())
      for (int kind : row.kinds)
        table[std::size_t(kind)] = &row;
    return table;
  }();
  // The range is tested before the conversion to size_t, so 0, negative numbers and 209 never
  // reach the array.
  return type >= 1 && type <= HighestKind ? byKind[std::size_t(type)] : nullptr;
}

// A request with an unknown kind, or one made while there is no storage, is dropped without a
// message, and the caller gets no result to tell it from a successful one.
void insertEquipment(int type, int category, const STRING &name) {
  const KindRow *row = kindRow(type);
  Storage *storage = Storage::instancePtr();
  if (row && storage)
    row->insert(*storage, type, category, name);
}

} // namespace equipment
