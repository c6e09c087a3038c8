// equipment::Ammunition (kind 116) and equipment::Rune (kind 132) with their templates (kinds 207 and
// 208), which add the template layer and nothing of their own.
#pragma once

#include "settings/scrambled_store.h"
#include "equipment/base_equipment.h"
#include "equipment/base_template.h"

namespace equipment {

// Declares two record classes that plug into the field-key protocol of BaseEquipment through its
// setField_impl and getField_impl hooks. Each has a template class on top that overrides only the
// type name and the write hook, so reads of a template go through BaseTemplate.
class Ammunition : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("ammunition"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  // The result points into this record, so it must not outlive it; null for a key without a
  // scrambled member.
  ScrambledInt *hiddenValue(int key);

  int value109 = -1;
  ScrambledInt hidden28, hidden29, hidden216, hidden56;
};

class Rune : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("rune"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  int value367 = -1;
};

class AmmunitionTemplate : public BaseTemplate<Ammunition> {
public:
  STRING getTypeName() const override { return STRING("template_ammunition"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
};

class RuneTemplate : public BaseTemplate<Rune> {
public:
  STRING getTypeName() const override { return STRING("template_rune"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
};

// Stops other sources from instantiating these templates implicitly; the one explicit
// instantiation of each is in ammunition_rune.cpp.
extern template class BaseTemplate<Ammunition>;
extern template class BaseTemplate<Rune>;

} // namespace equipment
