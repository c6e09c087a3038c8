// equipment::Implant (kind 4) and its template (kind 204): two numbers and four per-level tables; the
// template adds an image and eight numbers that stay with the templates.
#pragma once

#include <array>
#include <vector>

#include "equipment/base_equipment.h"
#include "equipment/base_template.h"

namespace equipment {

class Implant : public BaseEquipment {
public:
  Implant() = default;
  ~Implant() override = default;
  Implant(const Implant &) = default;
  Implant &operator=(const Implant &) = default;

  STRING getTypeName() const override { return STRING("implant"); }

protected:
  void setLevelCount_impl(int n) override;
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  std::vector<int> *levelArray(int key);

  int value65 = 0;
  int value116 = -1;
  // Per-level integers of keys 33, 34, 35, 56.
  std::array<std::vector<int>, 4> levels;
};

class ImplantTemplate : public BaseTemplate<Implant> {
public:
  STRING getTypeName() const override { return STRING("template_implant"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  int *ownValue(int key);

  // The map's image number; -1 for none.
  int image23 = -1;
  int value307 = 0, value308 = 0, value309 = 0, value310 = 0;
  int value498 = 0, value499 = 0, value311 = 0, value312 = 0;
};

extern template class BaseTemplate<Implant>;

} // namespace equipment
