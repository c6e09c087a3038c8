// Boots and helm templates (kinds 206 and 203): the template layer in front of boots and helm and a
// few numbers of their own, all taken along by key 219.
#pragma once

#include "equipment/base_template.h"
#include "equipment/worn_template_numbers.h"
#include "equipment/body_parts.h"

namespace equipment {

class BootsTemplate : public BaseTemplate<Boots> {
public:
  STRING getTypeName() const override { return STRING("template_boots"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  int value305 = 0, value306 = 0;
};

class HelmTemplate : public BaseTemplate<Helm> {
public:
  STRING getTypeName() const override { return STRING("template_helm"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  WornTemplateNumbers numbers;
};

extern template class BaseTemplate<Boots>;
extern template class BaseTemplate<Helm>;

} // namespace equipment
