// The items a unit carries and uses up: equipment::Medikit, Adrenalin, Grenade and Revival. They
// share their image keys, plain values and per-level tables; each has its own tables and read-only keys.
#pragma once

#include <initializer_list>
#include <vector>

#include "equipment/base_equipment.h"

namespace equipment {

class ConsumableItem : public BaseEquipment {
public:
  ~ConsumableItem() override;

protected:
  // A per-level table: one entry per level; an image table holds image numbers (-1: no image).
  struct TableKey {
    int key;
    const char *field;
    bool images;
  };
  // A key that reads one fixed value and takes no value.
  struct FixedKey {
    int key;
    int value;
  };
  struct Shape {
    const char *setWhere;
    const char *getWhere;
    std::initializer_list<TableKey> tables;
    std::initializer_list<FixedKey> fixed;
    bool hasHidden148;
  };
  explicit ConsumableItem(const Shape &shape);

  void setLevelCount_impl(int n) override;
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

  // Entry `num` of the table under `key`, with the index warning outside it.
  int tableEntry(int key, int num) const;

private:
  struct Table {
    TableKey shape;
    std::vector<int> entries;
  };
  Table *table(int key);
  const Table *table(int key) const;
  const FixedKey *fixedKey(int key) const;

  const char *setWhere;
  const char *getWhere;
  std::vector<Table> tables;
  std::vector<FixedKey> fixed;
  bool hasHidden148;
  int image23 = -1;
  ScrambledInt hidden148;
  ImageRef image258;
  int qualityLevel = 0;
  int value495 = 0;
  int value496 = 999999;
};

class Medikit : public ConsumableItem {
public:
  Medikit();
  STRING getTypeName() const override { return STRING("medikit"); }
};

class Adrenalin : public ConsumableItem {
public:
  Adrenalin();
  STRING getTypeName() const override { return STRING("adrenalin"); }
};

class Grenade : public ConsumableItem {
public:
  Grenade();
  STRING getTypeName() const override { return STRING("grenade"); }

protected:
  int getField_impl(int key, int num) const override;
};

class Revival : public ConsumableItem {
public:
  Revival();
  STRING getTypeName() const override { return STRING("revival"); }
};

} // namespace equipment
