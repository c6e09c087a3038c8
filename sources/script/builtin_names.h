// Ids and names of the built-in commands the world serves, shared by the dispatcher and the assembler.
#pragma once

#include <cstdint>
#include <string_view>

namespace script::builtin {

enum Id : std::uint8_t {
  FirstArmySprite = 68,
  NextArmySprite = 69,
  FindSpriteAtPoint = 70,
  GetSpriteUnderPoint = 71,
  FindNearestSprite = 72,
  FindFirstSpriteInArea = 74,
  FindNextSpriteInArea = 75,
  LastActiveSprite = 76,
  PrevActiveSprite = 77,
  ActionByTag = 78,
  ChangeZUnit = 156,
  CanPlace = 161,
  Genocide = 169,
  ReplaceUnit = 170,
  FindNearestSprite3D = 229,
  FindSpriteByTag = 230,
  ClearSettings = 210,
  SettingsCommand = 212,
  StateMachineCommand = 247,
  TakeResolvedPromise = 252,
  TakeRejectedPromise = 253,
  SetDamagePercent = 67,
  GetSystemTime = 92,
  GetServerTime = 94,
  timeConfiguration = 95,
  LoadMap = 98,
  PauseGame = 112,
  GetPreviousMapName = 149,
  GetMapName = 151,
  MathFunction = 153,
  Random = 155,
  GetGameTime = 157,
  GetMaxGridZ = 158,
  Sin1024 = 165,
  Cos1024 = 166,
  GetMapWidth = 167,
  GetMapHeight = 168,
  ReloadVids = 173,
  MapChunk = 209,
  FinishResourcesLoad = 255,
};

struct Name {
  std::string_view name;
  Id id;
};

inline constexpr Name names[] = {
    {"FirstArmySprite", FirstArmySprite},
    {"NextArmySprite", NextArmySprite},
    {"FindSpriteAtPoint", FindSpriteAtPoint},
    {"GetSpriteUnderPoint", GetSpriteUnderPoint},
    {"FindNearestSprite", FindNearestSprite},
    {"FindFirstSpriteInArea", FindFirstSpriteInArea},
    {"FindNextSpriteInArea", FindNextSpriteInArea},
    {"LastActiveSprite", LastActiveSprite},
    {"PrevActiveSprite", PrevActiveSprite},
    {"ActionByTag", ActionByTag},
    {"ChangeZUnit", ChangeZUnit},
    {"CanPlace", CanPlace},
    {"Genocide", Genocide},
    {"ReplaceUnit", ReplaceUnit},
    {"FindNearestSprite3D", FindNearestSprite3D},
    {"FindSpriteByTag", FindSpriteByTag},
    {"ClearSettings", ClearSettings},
    {"SettingsCommand", SettingsCommand},
    {"StateMachineCommand", StateMachineCommand},
    {"TakeResolvedPromise", TakeResolvedPromise},
    {"TakeRejectedPromise", TakeRejectedPromise},
    {"SetDamagePercent", SetDamagePercent},
    {"GetSystemTime", GetSystemTime},
    {"GetServerTime", GetServerTime},
    {"timeConfiguration", timeConfiguration},
    {"LoadMap", LoadMap},
    {"PauseGame", PauseGame},
    {"GetPreviousMapName", GetPreviousMapName},
    {"GetMapName", GetMapName},
    {"MathFunction", MathFunction},
    {"Random", Random},
    {"GetGameTime", GetGameTime},
    {"GetMaxGridZ", GetMaxGridZ},
    {"Sin1024", Sin1024},
    {"Cos1024", Cos1024},
    {"GetMapWidth", GetMapWidth},
    {"GetMapHeight", GetMapHeight},
    {"ReloadVids", ReloadVids},
    {"MapChunk", MapChunk},
    {"FinishResourcesLoad", FinishResourcesLoad},
};

} // namespace script::builtin
