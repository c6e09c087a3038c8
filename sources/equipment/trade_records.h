// Integer records the level scripts trade with: equipment::Money (kinds 8, 25 and 157),
// equipment::PeriodicSupply, equipment::Merchant with five parallel entry lists, equipment::Contract.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/bytestring.h"
#include "settings/scrambled_store.h"
#include "equipment/base_equipment.h"

namespace equipment {

class Money : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("money"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  ScrambledInt hidden46_;
  ScrambledInt hidden596_;
  int value257_ = 0;
  int value619_ = -1;
  int value620_ = -1;
  ScrambledInt hidden621_;
  std::uint8_t byte594_ = 0;
  bool flag595_ = false;
};

class PeriodicSupply : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("periodic_supply"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  ScrambledInt hidden46_;
  ScrambledInt hidden593_;
  std::uint8_t byte594_ = 0;
  bool flag595_ = false;
};

// The entry count (key 488) sizes the five lists together; entries are then written by index.
class Merchant : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("merchant"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  int value485_ = 0;
  int value486_ = 0;
  int value487_ = 100;
  // The lists of keys 489 to 493.
  std::array<std::vector<int>, 5> lists_;
};

class Contract : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("contract"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  int value572_ = 0;
  int value570_ = 0;
  int value571_ = 0;
};

} // namespace equipment
