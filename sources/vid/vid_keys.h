// The keys level scripts read and write a sprite kind's parameters by (the GetVid and SetVid
// built-ins). The numbers are what compiled scripts hold: never renumber one. Where two keys
// address one parameter, the one named ...Mille counts in thousandths. A First/Last pair is a range
// of keys, one per slot, army or axis.
#pragma once

namespace vid_key {

enum Key : int {
  Loaded = 0,
  LoadedToo = 245,

  // Health.
  MaxHealth = 1,            // sprites' health rescaled in proportion
  MaxHealthRefilled = 1029, // every sprite gets the new maximum
  BaseMaxHealth = 1003,     // sprites untouched
  ExtraParameter = 1002,
  ArmyMaxHealthFirst = 38, // armies 0 to 3
  ArmyMaxHealthLast = 41,
  ArmyMaxHealthPercentFirst = 42,
  ArmyMaxHealthPercentLast = 45,
  ScaledMaxHealth = 1010,

  // Counts of live sprites.
  LiveSprites = 28,
  ArmyLiveSpritesFirst = 34,
  ArmyLiveSpritesLast = 37,
  ArmyCountSignedFirst = 141,
  ArmyCountSignedLast = 144,

  // What the kind is.
  Name = 27,
  LayerMask = 46,
  SpriteClass = 47,
  DirectionCount = 53,
  CollisionMask = 54,
  ReferenceValue = 26,
  LinkVid = 59,
  Exchange = 52,
  CloneMirror = 136,
  ArmyRecolour = 125,

  // The weapon record.
  WeaponNumber = 151,
  WeaponRecordFlag = 152,
  WeaponReloadTime = 324,
  WeaponWord2 = 1005,
  WeaponMass = 50,
  WeaponPushStrength = 23,
  WeaponSearchRange = 51,
  WeaponSearchRangeMille = 1025,
  WeaponThinkPeriod = 325,
  WeaponFiringRange = 130,
  WeaponFiringRangeMille = 1023,
  WeaponAimSpread = 131,
  WeaponAimSpreadMille = 1024,
  WeaponBurstSize = 55,
  WeaponWord13 = 1026,

  // Motion, death and placement.
  Speed = 48,      // both speeds; the kind's sprites take the new one
  SpeedOnly = 132, // both speeds, sprites untouched
  SpeedMax = 148,
  Speed2 = 114,
  Accel = 428,
  Accel2 = 429,
  DeathDamageMin = 124,
  DeathDamageMinMille = 1019,
  DeathDamageMax = 123,
  DeathDamageMaxMille = 1018,
  DeathTime = 134,
  DeathTimeMille = 1022,
  DeathRadius = 326, // in fiftieths of a thousandth
  ArrivalRadius = 1004,
  ArrivalRadiusMille = 1027,
  BobAmplitude = 1006,
  Param2 = 1007,
  Param3 = 1008,
  LinkPointFirst = 239, // x, y, z
  LinkPointLast = 241,
  ScaleFirst = 242, // x, y, z in thousandths
  ScaleLast = 244,

  // Values kept for the level script.
  ScriptFloat0 = 426,
  ScriptFloat1 = 427,
  ScriptInt0 = 49,
  ScriptInt1 = 133,
  ScriptInt2 = 137,
  ScriptInt3 = 138,
  ScriptInt4 = 147,
  ScriptByte0 = 139,
  ScriptByte1 = 1033,
  ScriptShort = 1034,

  // Animation times.
  DefaultAnimTime = 58, // sets every entry too
  FirstAnimTime = 149,
  AnimTimesPercent = 150,

  // Flags.
  Empty = 56,
  HurtWhenPushed = 135,
  Bobs = 57,
  SharesScale = 1009,
  FixedLinks = 1011,
  Guided = 1020,
  Ground = 145,
  SparesOwnArmy = 146,
  OwnArmyNotSpared = 140,
  FrameBlending = 1021,
  TextureFiltering = 1030,
  ScriptBit3 = 1031,
  NoHitReaction = 1032,
  TakesNotClickable = 1035,
  OffsetKeys = 1028,
  MultiFrame = 1012,
  EmptyMask = 1013,

  // Colour offsets.
  CommonGamma = 22,
  ArmyGammaFirst = 18, // armies 0 to 3
  ArmyGammaLast = 21,
  HighArmyGammaFirst = 1014, // armies 4 to 7
  HighArmyGammaLast = 1017,

  // Child slots, 17 of each.
  ChildFirst = 60,
  ChildLast = 76,
  AnimParamDFirst = 92,
  AnimParamDLast = 108,
  AnimParamAFirst = 260,
  AnimParamALast = 276,
  AnimParamBFirst = 330,
  AnimParamBLast = 346,
  AnimParamCFirst = 362,
  AnimParamCLast = 378,
  NoAnimFrameFirst = 394,
  NoAnimFrameLast = 410,
  ChildParameterFirst = 292,
  ChildParameterLast = 308,

  // Role-playing parameters.
  RpgDamageType = 2000,
  RpgDamageTypeIsFirst = 2001, // types 1 to 3
  RpgDamageTypeIsLast = 2003,
  RpgVulnerability = 2010,      // element i, i popped as one more argument
  RpgVulnerabilityFirst = 2011, // elements 1 to 3
  RpgVulnerabilityLast = 2013,
  RpgTypedDamagePercent = 2020,
  RpgCriticalBase = 2021,
  RpgCriticalChance = 2022,
  RpgIntValue1 = 2023,
  RpgIntValue2 = 2024,
  RpgLastingEffect = 2025,
  RpgRicochetChance = 2026,
  RpgWeaponDamageType = 2027,
  RpgDamageMultiplier = 2028,
};

} // namespace vid_key
