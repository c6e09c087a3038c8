// Reward records: equipment::Reward and its equipment::Card, and the two rewards that name another
// record and report where it lies in the storage (equipment::DailyBonus, equipment::ArtefactResetReward).
#pragma once

#include "core/bytestring.h"
#include "settings/scrambled_store.h"
#include "equipment/base_equipment.h"

namespace equipment {

class Reward : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("reward"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  int value362_ = -1;
  ScrambledInt hidden361_ = 1;
  int value363_ = 0;
  int value364_ = -1;
  int qualityLevel_ = 0;
  int value442_ = 1;
};

// A reward under another kind name; it answers every key as a reward does, messages included.
class Card : public Reward {
public:
  STRING getTypeName() const override { return STRING("card"); }
};

class DailyBonus : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("daily_bonus"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  ScrambledInt hidden46_;
  STRING recordName_;
};

// Keys as a daily bonus, plus 562; it passes over keys it does not take without a message, except on
// the string read.
class ArtefactResetReward : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("artefact_reset_reward"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  STRING recordName_;
  ScrambledInt hidden46_;
  ScrambledInt hidden562_;
};

} // namespace equipment
