// Body-part records: what a character wears or carries on its body. Every one has a sprite image and
// an offset the man sprite reads to attach it; skin, boots and helm add numbers of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "equipment/base_equipment.h"

namespace equipment {

// Keeps the image number and three offsets that body-part records share, and passes integer keys
// down a chain of overrides. Skin, Boots and Helm look at a key first and fall back to the base
// methods, which warn about a key they do not know. Head, Tors, SecondHand and SuperWeapon add
// only a type name, so they take just the base keys. Boots and Helm also hold per-level arrays,
// which are empty until a level count or a copy sizes them, so the count has to come before the
// entries.
class BaseBodyPart : public BaseEquipment {
public:
  BaseBodyPart() = default;
  ~BaseBodyPart() override = default;
  BaseBodyPart(const BaseBodyPart &) = default;
  BaseBodyPart &operator=(const BaseBodyPart &) = default;

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  // The map's image number; -1 for none.
  int image23 = -1;
  float offsetX = 0.0f, offsetY = 0.0f, offsetZ = 0.0f;
};

class Head : public BaseBodyPart {
public:
  STRING getTypeName() const override { return STRING("head"); }
};

class Tors : public BaseBodyPart {
public:
  STRING getTypeName() const override { return STRING("tors"); }
};

class SecondHand : public BaseBodyPart {
public:
  STRING getTypeName() const override { return STRING("second_hand"); }
};

class SuperWeapon : public BaseBodyPart {
public:
  STRING getTypeName() const override { return STRING("super_weapon"); }
};

class Skin : public BaseBodyPart {
public:
  STRING getTypeName() const override { return STRING("skin"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  int value238 = 0;
  // Narrower than the int that setField_impl receives, so higher bits are lost on the way in.
  std::uint16_t value591 = 0;
  std::uint8_t value542 = 0;
};

class Boots : public BaseBodyPart {
public:
  Boots() = default;
  ~Boots() override = default;
  Boots(const Boots &) = default;
  Boots &operator=(const Boots &) = default;

  STRING getTypeName() const override { return STRING("boots"); }

protected:
  void setLevelCount_impl(int n) override;
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  // Null tells the caller to go on with its other keys.
  std::vector<int> *levelArray(int key);

  int value65 = 0;
  std::vector<int> levels32, levels31, levels34;
  int value54 = 0;
};

class Helm : public BaseBodyPart {
public:
  Helm() = default;
  ~Helm() override = default;
  Helm(const Helm &) = default;
  Helm &operator=(const Helm &) = default;

  STRING getTypeName() const override { return STRING("helm"); }

protected:
  void setLevelCount_impl(int n) override;
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  std::vector<int> *levelArray(int key);

  int value65 = 0;
  // A helm whose key 541 was never set reads 10000, not 0.
  int value541 = 10000;
  std::vector<int> levels32, levels31, levels35, levels368;
};

} // namespace equipment
