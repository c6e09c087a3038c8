// Tower records of tower-defence play (kinds 107, 109, 111): the tower, a weapon record with its
// images, per-level values and texts; the hero tower, which keeps a few values and reads every other
// one from the record it is linked to; and the tower level table, per-level values under tower keys.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "settings/scrambled_store.h"
#include "equipment/weapon.h"

namespace equipment {

class Tower : public Weapon {
public:
  Tower() = default;
  ~Tower() override = default;
  Tower(const Tower &) = default;
  Tower &operator=(const Tower &) = default;

  STRING getTypeName() const override { return STRING("tower"); }

protected:
  void setLevelCount_impl(int n) override;
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  std::vector<int> list179;
  std::vector<int> range141, levels174;
  int value210 = 0;
  ScrambledInt hidden170, hidden171;
  int value172 = 0, value173 = 0, value181 = 0;
  ImageRef image182, image195, image196, image199, image209;
  int image183 = -1;
  ImageRef image258;
  ScrambledInt hidden197, hidden198;
  bool flag201 = false, flag200 = false, flag244 = true;
  std::vector<STRING> texts126;
  std::vector<int> levels220;
  std::vector<ScrambledInt> hidden222, hidden223, hidden224;
  STRING text233;
  std::array<int, 10> table237{};
  int value238 = 0;
  ScrambledInt hidden266 = ScrambledInt(-1);
};

class HeroTower : public Weapon {
public:
  HeroTower() = default;
  ~HeroTower() override = default;
  HeroTower(const HeroTower &) = default;
  HeroTower &operator=(const HeroTower &) = default;

  STRING getTypeName() const override { return STRING("hero_tower"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  int value210 = 0;
  ScrambledInt hidden170, hidden171;
  int value172 = 0, value181 = 0;
  ImageRef image199, image209;
  ScrambledInt hidden197, hidden198;
  bool flag201 = false, flag200 = false;
  // Weak: hero towers may link to each other or to themselves, and the storage owns every record.
  std::weak_ptr<BaseEquipment> link;
  std::vector<STRING> texts126;
};

class TowerLevelTable : public BaseEquipment {
public:
  TowerLevelTable() = default;
  ~TowerLevelTable() override = default;
  TowerLevelTable(const TowerLevelTable &) = default;
  TowerLevelTable &operator=(const TowerLevelTable &) = default;

  STRING getTypeName() const override { return STRING("tower_level_table"); }

protected:
  void setLevelCount_impl(int n) override;
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  std::vector<int> *levelArray(int key);
  const std::vector<int> *levelArray(int key) const { return const_cast<TowerLevelTable *>(this)->levelArray(key); }

  // Keys 12, 174, 13, 20, 141, 193, 234.
  std::array<std::vector<int>, 7> levels;
  bool flag236 = false, flag235 = false;
};

} // namespace equipment
