// Money, periodic supplies, merchants and contracts.
#include "equipment/trade_records.h"

#include "equipment/key_warnings.h"

namespace equipment {
namespace {

// The keys of this file; none has a name of its own.
enum TradeKey : int {
  TRADE_HIDDEN_46 = 46,
  MONEY_VALUE_257 = 257,
  PERIODIC_HIDDEN_593 = 593,
  TRADE_BYTE_594 = 594,
  TRADE_FLAG_595 = 595,
  MONEY_HIDDEN_596 = 596,
  MONEY_VALUE_619 = 619,
  MONEY_VALUE_620 = 620,
  MONEY_HIDDEN_621 = 621,
  MERCHANT_VALUE_485 = 485,
  MERCHANT_VALUE_486 = 486,
  MERCHANT_VALUE_487 = 487,
  MERCHANT_ENTRY_COUNT = 488,
  // The list keys must stay consecutive: the key minus 489 indexes both lists_ and
  // MerchantListNames, so 491 uses position 2.
  MERCHANT_LIST_FIRST = 489,
  MERCHANT_LIST_LAST = 493,
  CONTRACT_VALUE_570 = 570,
  CONTRACT_VALUE_571 = 571,
  CONTRACT_VALUE_572 = 572,
};

// These labels tell the warnings which method was called. They are spelled by hand, so a renamed
// class or method needs its label changed too.
constexpr const char *MoneySet = "equipment::Money::setField_impl";
constexpr const char *MoneyGet = "equipment::Money::getField_impl";
constexpr const char *PeriodicSet = "equipment::PeriodicSupply::setField_impl";
constexpr const char *PeriodicGet = "equipment::PeriodicSupply::getField_impl";
constexpr const char *MerchantSet = "equipment::Merchant::setField_impl";
constexpr const char *MerchantGet = "equipment::Merchant::getField_impl";
constexpr const char *ContractSet = "equipment::Contract::setField_impl";
constexpr const char *ContractGet = "equipment::Contract::getField_impl";

// One label for each Merchant list, in key order; the order must match lists_, or a warning would
// name the wrong key.
constexpr const char *MerchantListNames[] = {"fieldKey 489", "fieldKey 490", "fieldKey 491", "fieldKey 492",
                                             "fieldKey 493"};

} // namespace

// The value comes from fieldVal1 alone; the second number and the text are ignored. An unknown key
// warns and leaves the record as it was.
void Money::setField_impl(int key, int fieldVal1, int, const STRING &) {
  switch (key) {
  case TRADE_HIDDEN_46: hidden46_ = fieldVal1; break;
  case MONEY_HIDDEN_596: hidden596_ = fieldVal1; break;
  case MONEY_HIDDEN_621: hidden621_ = fieldVal1; break;
  case MONEY_VALUE_257: value257_ = fieldVal1; break;
  case MONEY_VALUE_619: value619_ = fieldVal1; break;
  case MONEY_VALUE_620: value620_ = fieldVal1; break;
  // Only the low eight bits survive: 300 reads back as 44 and -1 as 255.
  case TRADE_BYTE_594: byte594_ = std::uint8_t(fieldVal1); break;
  // Just 1 sets the flag; any other number, 2 included, clears it.
  case TRADE_FLAG_595: flag595_ = fieldVal1 == 1; break;
  default: warnSetNotAccepted(MoneySet, key); break;
  }
}

int Money::getField_impl(int key, int) const {
  switch (key) {
  case TRADE_HIDDEN_46: return hidden46_;
  case MONEY_HIDDEN_596: return hidden596_;
  case MONEY_HIDDEN_621: return hidden621_;
  case MONEY_VALUE_257: return value257_;
  case MONEY_VALUE_619: return value619_;
  case MONEY_VALUE_620: return value620_;
  case TRADE_BYTE_594: return byte594_;
  case TRADE_FLAG_595: return flag595_ ? 1 : 0;
  // The -1 for an unknown key is also the starting value of keys 619 and 620, so the result alone
  // does not tell the two cases apart.
  default: warnGetNotAccepted(MoneyGet, key); return -1;
  }
}

// Keys 46, 594 and 595 are converted as in Money, but each class has its own members and switch,
// so a change to a shared key has to be made in both.
void PeriodicSupply::setField_impl(int key, int fieldVal1, int, const STRING &) {
  switch (key) {
  case TRADE_HIDDEN_46: hidden46_ = fieldVal1; break;
  case PERIODIC_HIDDEN_593: hidden593_ = fieldVal1; break;
  case TRADE_BYTE_594: byte594_ = std::uint8_t(fieldVal1); break;
  case TRADE_FLAG_595: flag595_ = fieldVal1 == 1; break;
  default: warnSetNotAccepted(PeriodicSet, key); break;
  }
}

int PeriodicSupply::getField_impl(int key, int) const {
  switch (key) {
  case TRADE_HIDDEN_46: return hidden46_;
  case PERIODIC_HIDDEN_593: return hidden593_;
  case TRADE_BYTE_594: return byte594_;
  case TRADE_FLAG_595: return flag595_ ? 1 : 0;
  default: warnGetNotAccepted(PeriodicGet, key); return -1;
  }
}

void Merchant::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &) {
  // In this branch fieldVal1 is the index and fieldVal2 the value, whereas the keys of the switch
  // below take fieldVal1 as the value or the count.
  if (key >= MERCHANT_LIST_FIRST && key <= MERCHANT_LIST_LAST) {
    const std::size_t list = std::size_t(key - MERCHANT_LIST_FIRST);
    guardedSet(lists_[list], fieldVal1, fieldVal2, MerchantSet, MerchantListNames[list], fieldVal2);
    return;
  }
  switch (key) {
  case MERCHANT_VALUE_485: value485_ = fieldVal1; break;
  case MERCHANT_VALUE_486: value486_ = fieldVal1; break;
  case MERCHANT_VALUE_487: value487_ = fieldVal1; break;
  case MERCHANT_ENTRY_COUNT: {
    // The binding needs exactly as many names as lists_ has elements, so a change to the array's
    // length fails to compile here until the resize covers the new list.
    auto &[a, b, c, d, e] = lists_;
    resizeAll(fieldVal1, MerchantSet, "fieldKey 488", fieldVal2, a, b, c, d, e);
    break;
  }
  default: warnSetNotAccepted(MerchantSet, key); break;
  }
}

int Merchant::getField_impl(int key, int num) const {
  if (key >= MERCHANT_LIST_FIRST && key <= MERCHANT_LIST_LAST) {
    const std::size_t list = std::size_t(key - MERCHANT_LIST_FIRST);
    return guardedGet(lists_[list], num, MerchantGet, MerchantListNames[list]);
  }
  switch (key) {
  case MERCHANT_VALUE_485: return value485_;
  case MERCHANT_VALUE_486: return value486_;
  case MERCHANT_VALUE_487: return value487_;
  // The first list answers for all five, because they are resized in one call.
  case MERCHANT_ENTRY_COUNT: return int(lists_[0].size());
  default: warnGetNotAccepted(MerchantGet, key); return -1;
  }
}

// The three values are stored without conversion, so negative numbers and zero read back as they
// were written.
void Contract::setField_impl(int key, int fieldVal1, int, const STRING &) {
  switch (key) {
  case CONTRACT_VALUE_570: value570_ = fieldVal1; break;
  case CONTRACT_VALUE_571: value571_ = fieldVal1; break;
  case CONTRACT_VALUE_572: value572_ = fieldVal1; break;
  default: warnSetNotAccepted(ContractSet, key); break;
  }
}

int Contract::getField_impl(int key, int) const {
  switch (key) {
  case CONTRACT_VALUE_570: return value570_;
  case CONTRACT_VALUE_571: return value571_;
  case CONTRACT_VALUE_572: return value572_;
  // Asking for an unknown key changes nothing and gives -1, which a stored value may equal.
  default: warnGetNotAccepted(ContractGet, key); return -1;
  }
}

} // namespace equipment
