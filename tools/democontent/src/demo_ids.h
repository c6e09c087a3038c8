// Image numbers, weapon numbers and file names the demo's containers, maps, menus and scripts share.
#pragma once

#include <cstdint>

namespace democontent::ids {

// Engine version the demo is written for. The co-op variant needs the images' behaviour words 1 and 2
// (synchronised from creation, host-owned), which engines read from version 15 on.
constexpr int EngineVersion = 10;
constexpr int CoopEngineVersion = 15;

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
  Stall = 14,        // the merchant's stall
  Carbine = 15,      // the hero's gun with the carbine in hand
  Blaster = 16,      // the hero's gun with the blaster in hand
  CarbineLying = 17, // the carbine on the ground, to pick up
  Vest = 18,         // the armour the hero wears
  HeroGrip = 19,     // the hero's hands on its gun: the weapon sprite, behind which the vest hangs
  MenuFrame = 20,
  StartButton = 21,
  TitleFont = 22,
  TextFont = 23,
  SliderMark = 24,
  SliderEntryFrame = 25,
  SliderKnob = 26,
  SliderEntry = 27,
  Hedge = 28, // a piece of the hedge round the level's field, on the ground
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

// Records the level script declares (built-ins 199 and 200), by kind number and storage category.
namespace records {
constexpr int CharacterKind = 17, CharacterCategory = 13;
constexpr int WeaponKind = 1, WeaponCategory = 39;
constexpr int WeaponTemplateKind = 201, WeaponTemplateCategory = 38;
constexpr int ArmourKind = 2, ArmourCategory = 40;
constexpr int MoneyKind = 8, MoneyCategory = 41;
constexpr int StateControlKind = 150, StateControlCategory = 42;
constexpr int MerchantKind = 138, MerchantCategory = 43;
constexpr int QuestKind = 119, QuestCategory = 49;
constexpr int DialogKind = 120, DialogCategory = 50;
constexpr int SentenceKind = 121, SentenceCategory = 51;
// Weapon slots of the hero: the carbine picked up, the blaster bought.
constexpr int CarbineSlot = 1, BlasterSlot = 2;
// The character's weapon poses (key 30 of a weapon picks the gun image of the character's key 57).
constexpr int RiflePose = 0, CarbinePose = 1, BlasterPose = 2;
// The armour's pose index (key 54): a pose of the character's man images (key 58), not of its guns.
constexpr int VestPose = 1;
// Coins: each kill's worth, the blaster's price and the quest's reward.
constexpr int CoinsPerKill = 1, BlasterPrice = 3, QuestReward = 5;
constexpr int QuestId = 1;
} // namespace records

// Layer masks: units and the parts they carry or fire stand in the army lists the scripts walk.
constexpr std::int32_t UnitLayer = 16;
constexpr std::int32_t PartLayer = 8;
constexpr std::int32_t ArmyListed = UnitLayer | PartLayer;

// Collision classes: a moving sprite stops at what shares a bit of its image's class (a unit's own class,
// which the others stop at, may differ: sprite command 142). The hero walks through enemies, both stop at
// houses and trees, and the hero's bullets stop at enemies, houses and trees. An enemy also stops at the hero's
// place: the level gives the hero that class besides its own, so that the enemies stand beside it, never on it,
// while the hero's image and the probes of the enemy's image (`CanPlace`) still pass the hero.
constexpr std::int32_t HeroClass = 1;
constexpr std::int32_t EnemyClass = 2;
constexpr std::int32_t SolidClass = HeroClass | EnemyClass;
constexpr std::int32_t HeroPlaceClass = 4;

// Armies: the player's and the enemies'.
constexpr std::uint32_t PlayerArmy = 0;
constexpr std::uint32_t EnemyArmy = 1;

// Waves the level script sends and the enemies in each.
constexpr int WaveCount = 3;
// The animation a man starts dying with (the level counts an enemy alive below it).
constexpr int Dying = 15;

// Sizes, in world units, that the images, the level map and the level script share. A walker's box: its width
// across, its depth along y.
constexpr float WalkerWidth = 48.0f, WalkerDepth = 56.0f;
// An enemy's walking speed, units a second.
constexpr float EnemySpeed = 55.0f;
// A house's box and a tree's.
constexpr float HouseWidth = 72.0f, HouseDepth = 48.0f;
constexpr float TreeWidth = 24.0f, TreeDepth = 24.0f;
// A piece of the hedge: its picture is this square.
constexpr float HedgePiece = 32.0f;
// The hero's picture about its place: its frames are 48 wide and 56 high, and the gun it carries 20 high
// is drawn in a 48-pixel frame, so that it reaches 44 above its place.
constexpr float HeroPictureSide = 24.0f, HeroPictureAbove = 44.0f, HeroPictureBelow = 28.0f;
// The carbine lying on the ground: its picture is 40 wide and 24 high.
constexpr float LyingCarbineSide = 20.0f, LyingCarbineAbove = 12.0f;
// The level's heads-up lines stand centred this far below the window's top edge, in letters of a 24-pixel
// cell; what the player must see of the level stays below the last one's bottom edge.
constexpr float HeadsUpLines[3] = {40.0f, 80.0f, 120.0f};
constexpr float HeadsUpBottom = 132.0f;

} // namespace democontent::ids
