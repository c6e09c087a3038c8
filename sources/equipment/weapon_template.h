// equipment::WeaponTemplate (kind 201): a weapon with the template layer and ten numbers of its own.
#pragma once

#include "settings/scrambled_store.h"
#include "equipment/base_template.h"
#include "equipment/weapon.h"

namespace equipment {

class WeaponTemplate : public BaseTemplate<Weapon> {
public:
  WeaponTemplate() = default;
  ~WeaponTemplate() override = default;
  WeaponTemplate(const WeaponTemplate &) = default;
  WeaponTemplate &operator=(const WeaponTemplate &) = default;

  STRING getTypeName() const override { return STRING("template_weapon"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  // The own field of a plain key; null for any other key.
  int *ownValue(int key);

  int value271 = 0, value272 = 0, value273 = 0;
  int value477 = 0, value478 = 0, value479 = 0, value480 = 0, value481 = 0, value482 = 0;
  ScrambledInt hidden588{1};
};

// The layer with a weapon behind it, built once here for every user.
extern template class BaseTemplate<Weapon>;

} // namespace equipment
