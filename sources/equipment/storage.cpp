// The equipment records store, record fields, look-ups and the keys built from record ids.
#include "equipment/storage.h"

#include <algorithm>
#include <climits>

#include "core/log.h"
#include "core/utils.h"

namespace equipment {
namespace {

const std::vector<Storage::Record> &noRecords() {
  static const std::vector<Storage::Record> none;
  return none;
}

bool validCategory(int category) { return category >= 0 && category < CategoryCount; }

Storage *store() { return Storage::instancePtr(); }

} // namespace

std::uint32_t nameHash(const STRING &name) {
  std::uint32_t h = 0;
  for (unsigned i = 0; i < name.length(); ++i)
    h = h * 65599u + std::uint8_t(name.c_str()[i]);
  return h;
}

BaseEquipment::BaseEquipment(int kind, int category, const STRING &name)
    : kind_(kind), category_(category), name_(name), hash_(nameHash(name)) {}

int BaseEquipment::getField(int key, int) const {
  const auto found = ints_.find(key);
  return found == ints_.end() ? 0 : found->second;
}

STRING BaseEquipment::getStringField(int key) const {
  if (key == 44)
    return name_;
  if (key == 45)
    return second_;
  const auto found = strings_.find(key);
  return found == strings_.end() ? STRING() : found->second;
}

void BaseEquipment::setField(int key, int value, int, const STRING &text) {
  if (key == 45) {
    second_ = text;
    return;
  }
  // Record classes keep texts under keys outside the script string keys too (quest and dialog lines).
  if (isStringField(key) || text.length() != 0)
    strings_[key] = text;
  if (!isStringField(key))
    ints_[key] = value;
}

Storage::Record Storage::getItem(int category, int index) {
  const std::vector<Record> &list = records(category);
  current_ = index >= 0 && index < int(list.size()) ? list[std::size_t(index)] : nullptr;
  return current_;
}

int Storage::getItemIndex(const BaseEquipment *record) const {
  if (!record)
    return -1;
  const std::vector<Record> &list = records(record->category());
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == record)
      return int(i);
  return -1;
}

int Storage::getIndexByHash(int category, std::uint32_t hash) const {
  const std::vector<Record> &list = records(category);
  if (list.empty())
    return -1;
  const auto cached = hashIndex_.find(hash);
  if (cached != hashIndex_.end() && cached->second.first == category)
    return cached->second.second;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i]->hash() == hash)
      return int(i);
  return -1;
}

void Storage::setCurrentItemField(int key, int valueA, int valueB, const STRING &text) {
  if (key == 9) {
    newItem_ = true;
    return;
  }
  if (current_)
    current_->setField(key, valueA, valueB, text);
}

Storage::Record Storage::insert(Record record) {
  if (!record || !validCategory(record->category()))
    return nullptr;
  const int category = record->category();
  std::vector<Record> &list = categories_[std::size_t(category)];
  if (!newItem_) {
    const auto same =
        std::find_if(list.begin(), list.end(), [&](const Record &r) { return r->name() == record->name(); });
    if (same != list.end()) {
      current_ = *same;
      return current_;
    }
  }
  newItem_ = false;
  list.push_back(record);
  hashIndex_.try_emplace(record->hash(), category, int(list.size()) - 1);
  current_ = std::move(record);
  return current_;
}

const std::vector<Storage::Record> &Storage::records(int category) const {
  return validCategory(category) ? categories_[std::size_t(category)] : noRecords();
}

void Storage::clear() {
  for (std::vector<Record> &list : categories_)
    list.clear();
  hashIndex_.clear();
  current_.reset();
  newItem_ = false;
}

bool isKnownKind(int kind) {
  return (kind >= 1 && kind <= 29) || (kind >= 31 && kind <= 45) || (kind >= 101 && kind <= 130) ||
         (kind >= 132 && kind <= 157) || (kind >= 201 && kind <= 208);
}

void insertEquipment(int kind, int category, const STRING &name) {
  Storage *storage = store();
  if (!storage || !isKnownKind(kind))
    return;
  if (!validCategory(category)) {
    KLOG_ERROR << "insertEquipment: category " << category << " out of range for " << name;
    return;
  }
  storage->insert(std::make_shared<BaseEquipment>(kind, category, name));
}

bool isStringField(int key) {
  switch (key) {
  case 44:
  case 45:
  case 52:
  case 76:
  case 98:
  case 105:
  case 112:
  case 113:
  case 126:
  case 127:
  case 128:
  case 129:
  case 151:
  case 153:
  case 165:
  case 226:
  case 233: return true;
  default: return false;
  }
}

int getItemField(int category, int index, int key, int level) {
  const Storage *storage = store();
  if (!storage)
    return -1;
  const std::vector<Storage::Record> &list = storage->records(category);
  if (key == 41)
    return int(list.size());
  if (index < 0 || index >= int(list.size()))
    return -1;
  return list[std::size_t(index)]->getField(key, level);
}

int getItemFieldByName(int key, int category, const STRING &name, int field) {
  const Storage *storage = store();
  if (key == 40 && category == 9 && name.length() == 0)
    return storage ? storage->count(9) : 0;
  const std::uint32_t hash = nameHash(name);
  int matches = 0;
  int highest = -999999;
  int lowest = 999999;
  const BaseEquipment *first = nullptr;
  int firstIndex = -1;
  const int from = category < 0 ? 0 : category;
  const int to = category < 0 ? CategoryCount - 1 : category;
  for (int c = from; storage && c <= to; ++c) {
    const std::vector<Storage::Record> &list = storage->records(c);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const BaseEquipment &record = *list[i];
      if (record.hash() != hash || record.name() != name)
        continue;
      if (!first) {
        first = &record;
        firstIndex = int(i);
      }
      ++matches;
      const int value = record.getField(field, 0);
      highest = std::max(highest, value);
      lowest = std::min(lowest, value);
    }
  }
  switch (key) {
  case 40: return matches;
  case 48: return highest;
  case 49: return lowest;
  default: break;
  }
  if (!first)
    return -1;
  if (key == 102)
    return first->category();
  if (key == 103)
    return firstIndex;
  return first->getField(key, 0);
}

STRING getItemStringField(int category, int index, int key) {
  const Storage *storage = store();
  if (!storage)
    return STRING();
  const std::vector<Storage::Record> &list = storage->records(category);
  if (index < 0 || index >= int(list.size()))
    return STRING();
  return list[std::size_t(index)]->getStringField(key);
}

STRING Dialog::makeKey(int id) { return STRING("dialog_") + utils::toString(id); }

STRING Sentence::makeKey(const STRING &dialogKey, int index) {
  return dialogKey + "_sentence_" + utils::toString(index);
}

STRING Task::makeKey(int id) { return STRING("task_") + utils::toString(id); }

STRING Quest::makeStepKey(int id, int step) {
  return STRING("quest_") + utils::toString(id) + "_step_" + utils::toString(step);
}

STRING StoryTask::makeScriptName(int id, int kind, const STRING &questName) {
  const STRING base = STRING("story_task_") + utils::toString(id);
  switch (kind) {
  case 0: return base + "_undefined";
  case 1: return base + "_give_quest";
  case 2: return base + "_next_quest";
  case 3: return base + "_wait_quest_" + questName;
  default: return base + "_" + utils::toString(kind);
  }
}

} // namespace equipment
