// The equipment records store: typed records in categories, their fields, and the record keys.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"

namespace equipment {

constexpr int CategoryCount = 85;

// The name hash of records: h × 65599 + byte.
std::uint32_t nameHash(const STRING &name);

// One record: the kind that chose its class, its category, its name and its fields.
class BaseEquipment {
public:
  BaseEquipment(int kind, int category, const STRING &name);
  virtual ~BaseEquipment() = default;

  int kind() const { return kind_; }
  int category() const { return category_; }
  const STRING &name() const { return name_; }
  std::uint32_t hash() const { return hash_; }

  // An integer field; 0 for a field never set. The base record has one value per field whatever
  // the level.
  virtual int getField(int key, int level) const;
  // 44 the name, 45 the second string, other keys the record's string fields ("" when unset).
  virtual STRING getStringField(int key) const;
  // The text for the string keys; the value for the others, and their text when one is given.
  virtual void setField(int key, int value, int level, const STRING &text);

  // The kind's name in the names of its game-item script functions; the base record has none.
  virtual STRING getTypeName() const { return STRING(); }

private:
  int kind_;
  int category_;
  STRING name_;
  std::uint32_t hash_;
  STRING second_;
  std::map<int, int> ints_;
  std::map<int, STRING> strings_;
};

class Storage : public core::AutoSingleton<Storage>, public core::AbstractComponent {
public:
  using Record = std::shared_ptr<BaseEquipment>;

  // The record, also made the current one; empty (and no current record) when out of range.
  Record getItem(int category, int index);
  // The record's index in its category; -1 for none.
  int getItemIndex(const BaseEquipment *record) const;
  // By the cached index when its category matches, else by a search of the category; -1 when absent.
  int getIndexByHash(int category, std::uint32_t hash) const;
  int getIndexByName(int category, const STRING &name) const { return getIndexByHash(category, nameHash(name)); }
  // The record the script field setters act on.
  void setCurrentItem(Record record) { current_ = std::move(record); }
  const Record &currentItem() const { return current_; }
  // Key 9 arms the one-shot flag that makes the next inserted record a new one; any other key is set
  // on the current record (the one inserted last unless a script chose another).
  void setCurrentItemField(int key, int valueA, int valueB, const STRING &text);
  bool isNewItemArmed() const { return newItem_; }

  // Adds the record to its category and makes it current. With the one-shot flag clear, a record of
  // the same category and name already stored is made current instead, so that definitions run
  // twice make no copies.
  Record insert(Record record);
  // The records of a category; empty outside 0..84.
  const std::vector<Record> &records(int category) const;
  int count(int category) const { return int(records(category).size()); }
  void clear();

private:
  std::array<std::vector<Record>, CategoryCount> categories_;
  // Name hash → (category, index) of the first record stored under it.
  std::unordered_map<std::uint32_t, std::pair<int, int>> hashIndex_;
  Record current_;
  bool newItem_ = false;
};

// True for the 108 kinds that have a record class: 1-29, 31-45, 101-130, 132-157, 201-208.
bool isKnownKind(int kind);
// Creates a record of the kind's class in the store; unknown kinds and categories do nothing.
void insertEquipment(int kind, int category, const STRING &name);
// True for the keys whose values are texts.
bool isStringField(int key);
// Key 41 the number of records in the category, other keys the record's field; -1 without a record.
int getItemField(int category, int index, int key, int level = 0);
// Over the records with the name (category -1: any): 40 their count (category 9 with an empty name:
// the weapon-slot count), 48 / 49 the maximum / minimum of `field` over them, 102 the category and
// 103 the index of the first, other keys its field; -1 without a match.
int getItemFieldByName(int key, int category, const STRING &name, int field);
// The field of the item kind, as the world asks it without a name.
inline int getItemFieldByName(int key, int category) { return getItemFieldByName(key, category, STRING(), 0); }
// The record's string field; "" without a record.
STRING getItemStringField(int category, int index, int key);

struct Dialog {
  static STRING makeKey(int id);
};
struct Sentence {
  static STRING makeKey(const STRING &dialogKey, int index);
};
struct Task {
  static STRING makeKey(int id);
};
struct Quest {
  static STRING makeStepKey(int id, int step);
};
struct StoryTask {
  static STRING makeScriptName(int id, int kind, const STRING &questName);
};

} // namespace equipment
