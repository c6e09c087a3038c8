// Reward records and the named-record look-up of daily bonuses and artefact-reset rewards.
#include "equipment/reward_records.h"

#include "equipment/key_warnings.h"
#include "equipment/script_access.h"
#include "equipment/storage.h"

namespace equipment {
namespace {

// The keys of this file that have no name of their own.
enum RewardKey : int {
  REWARD_VALUE_362 = 362,
  REWARD_HIDDEN_361 = 361,
  REWARD_VALUE_363 = 363,
  REWARD_VALUE_364 = 364,
  REWARD_VALUE_442 = 442,
  BONUS_HIDDEN_46 = 46,
  BONUS_RECORD_NAME = 98,
  BONUS_RECORD_CATEGORY = 99,
  BONUS_RECORD_INDEX = 100,
  ARTEFACT_HIDDEN_562 = 562,
};

constexpr const char *RewardSet = "equipment::Reward::setField_impl";
constexpr const char *RewardGet = "equipment::Reward::getField_impl";
constexpr const char *BonusSet = "equipment::DailyBonus::setField_impl";
constexpr const char *BonusGet = "equipment::DailyBonus::getField_impl";
constexpr const char *BonusGetString = "equipment::DailyBonus::getStringField_impl";
constexpr const char *ArtefactGetString = "equipment::ArtefactResetReward::getStringField_impl";

// Key 99: the category of the record that bears the name, key 100 its index; -1 without one. An
// empty name names nothing (the query would take -1 as a name hash). The query makes the record it
// finds current, so the script's current record is put back: the next field command must still
// write the record the script chose.
int namedRecordPlace(int key, const STRING &name) {
  if (name.length() == 0)
    return -1;
  Storage *const storage = Storage::instancePtr();
  if (!storage)
    return -1;
  const Storage::Record kept = storage->getCurrentItem();
  const int query = key == BONUS_RECORD_CATEGORY ? EQUIPMENT_CATEGORY : EQUIPMENT_INDEX;
  const int result = getItemFieldByName(query, int(Type::Undefined), name, -1);
  storage->setCurrentItem(kept);
  return result;
}

} // namespace

void Reward::setField_impl(int key, int fieldVal1, int, const STRING &) {
  switch (key) {
  case EQUIPMENT_QUALITY_LEVEL: qualityLevel_ = fieldVal1; break;
  case REWARD_HIDDEN_361: hidden361_ = fieldVal1; break;
  case REWARD_VALUE_362: value362_ = fieldVal1; break;
  case REWARD_VALUE_363: value363_ = fieldVal1; break;
  case REWARD_VALUE_364: value364_ = fieldVal1; break;
  case REWARD_VALUE_442: value442_ = fieldVal1; break;
  default: warnSetNotAccepted(RewardSet, key); break;
  }
}

int Reward::getField_impl(int key, int) const {
  switch (key) {
  case EQUIPMENT_QUALITY_LEVEL: return qualityLevel_;
  case EQUIPMENT_GRADE_LEVEL: return 0;
  case REWARD_HIDDEN_361: return hidden361_;
  case REWARD_VALUE_362: return value362_;
  case REWARD_VALUE_363: return value363_;
  case REWARD_VALUE_364: return value364_;
  case REWARD_VALUE_442: return value442_;
  default: warnGetNotAccepted(RewardGet, key); return -1;
  }
}

void DailyBonus::setField_impl(int key, int fieldVal1, int, const STRING &text) {
  switch (key) {
  case BONUS_HIDDEN_46: hidden46_ = fieldVal1; break;
  case BONUS_RECORD_NAME: recordName_ = text; break;
  default: warnSetNotAccepted(BonusSet, key); break;
  }
}

int DailyBonus::getField_impl(int key, int) const {
  switch (key) {
  case BONUS_HIDDEN_46: return hidden46_;
  case BONUS_RECORD_CATEGORY:
  case BONUS_RECORD_INDEX: return namedRecordPlace(key, recordName_);
  default: warnGetNotAccepted(BonusGet, key); return -1;
  }
}

STRING DailyBonus::getStringField_impl(int key, int) const {
  if (key == BONUS_RECORD_NAME)
    return recordName_;
  warnGetNotAccepted(BonusGetString, key);
  return STRING();
}

void ArtefactResetReward::setField_impl(int key, int fieldVal1, int, const STRING &text) {
  switch (key) {
  case BONUS_HIDDEN_46: hidden46_ = fieldVal1; break;
  case BONUS_RECORD_NAME: recordName_ = text; break;
  case ARTEFACT_HIDDEN_562: hidden562_ = fieldVal1; break;
  default: break;
  }
}

int ArtefactResetReward::getField_impl(int key, int) const {
  switch (key) {
  case BONUS_HIDDEN_46: return hidden46_;
  case ARTEFACT_HIDDEN_562: return hidden562_;
  case BONUS_RECORD_CATEGORY:
  case BONUS_RECORD_INDEX: return namedRecordPlace(key, recordName_);
  default: return -1;
  }
}

STRING ArtefactResetReward::getStringField_impl(int key, int) const {
  if (key == BONUS_RECORD_NAME)
    return recordName_;
  warnGetNotAccepted(ArtefactGetString, key);
  return STRING();
}

} // namespace equipment
