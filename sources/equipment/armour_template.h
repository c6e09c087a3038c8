// equipment::ArmorTemplate (kind 202): an armour with the template layer and four numbers of its own.
#pragma once

#include "equipment/armour.h"
#include "equipment/base_template.h"
#include "equipment/worn_template_numbers.h"

namespace equipment {

class ArmorTemplate : public BaseTemplate<Armor> {
public:
  STRING getTypeName() const override { return STRING("template_armor"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  WornTemplateNumbers numbers;
};

extern template class BaseTemplate<Armor>;

} // namespace equipment
