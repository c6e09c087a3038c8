// Image numbers, weapon numbers and file names the demo's containers, maps, menus and scripts share.
#pragma once

#include <cstdint>

namespace democontent::ids {

// Engine version the demo is written for, and the stored layouts that version reads.
constexpr int EngineVersion = 10;
constexpr std::uint32_t ParameterLayout = 688;
constexpr std::uint32_t WeaponLayout = 612;

// Image numbers of the main container.
enum Image : std::int32_t {
  Pointer = 1,
  Hero = 2,
  HeroGun = 3,
  Bullet = 4,
  Enemy = 5,
  Blast = 6,
  Building = 7,
  Tree = 8,
  GroundTile = 9,
  Lamp = 10,
  Region = 11,
  HealthBar = 12,
  Spark = 13,
  MenuFrame = 20,
  StartButton = 21,
  TitleFont = 22,
  TextFont = 23,
  SliderMark = 24,
  SliderEntryFrame = 25,
  SliderKnob = 26,
  SliderEntry = 27,
};

// The main menu's slider: its name (its script functions are "slider_<name>_<question>") and its entries.
constexpr const char *SliderName = "waves";
constexpr int SliderEntries = 6;

// Weapon records of the main container.
enum Weapon : std::int32_t {
  NoWeapon = 0,
  HeroRifle = 1,
  EnemyClaws = 2,
};

// Layer masks: units and the parts they carry or fire stand in the army lists the scripts walk.
constexpr std::int32_t UnitLayer = 16;
constexpr std::int32_t PartLayer = 8;
constexpr std::int32_t ArmyListed = UnitLayer | PartLayer;

// Armies: the player's and the enemies'.
constexpr std::uint32_t PlayerArmy = 0;
constexpr std::uint32_t EnemyArmy = 1;

// Waves the level script sends and the enemies in each.
constexpr int WaveCount = 3;

} // namespace democontent::ids
