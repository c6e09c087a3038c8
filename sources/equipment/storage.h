// equipment::Storage: the one store of every record for the whole run, in 85 categories, with the
// current record that the script's field command writes to.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"
#include "core/log.h"
#include "equipment/base_equipment.h"

namespace equipment {

constexpr int CategoryCount = 85;

class Storage : public core::AutoSingleton<Storage>, public core::AbstractComponent {
public:
  using Record = std::shared_ptr<BaseEquipment>;

  Storage();
  ~Storage() override;

  bool initialize(const core::EngineDelegate &) override { return true; }
  bool isRequired() const override { return true; }

  // Creates or re-uses the record of that kind and name and makes it current (see insertRecord).
  template <class T>
  void insert(int type, int category, const STRING &name) {
    if (category >= CategoryCount) {
      KLOG_ERROR << "CRITICAL! Requested to add equipment in category = " << category << "  when only " << CategoryCount
                 << " categories supported! Equipment name = " << name;
      return;
    }
    if (category < 0) {
      KLOG_ERROR << "CRITICAL! Requested to add equipment in (Undefined) category = " << category
                 << " ! Equipment name = " << name;
      return;
    }
    insertRecord(type, category, name, [] { return Record(std::make_shared<T>()); });
  }

  // Every lookup below that returns a record also makes it (or nothing) the current record.
  // The first record created under the hash, when its place is valid.
  Record find(std::int32_t nameHash);
  // That record when it has the kind; else the first record of the kind with the hash.
  Record findByHash(int type, std::int32_t nameHash);
  Record findByName(int type, const STRING &name) { return findByHash(type, equipment::nameHash(name)); }
  // The record at (category, index); empty outside the categories or the category's records.
  Record getItem(int category, int index);
  void setCurrentItem(Record record) { currentItem = std::move(record); }

  // -1 for none; else its index by its category and name hash.
  int getItemIndex(const BaseEquipment *record) const;
  int getIndexByName(int category, const STRING &name) const {
    return getIndexByHash(category, equipment::nameHash(name));
  }
  // The index stored at creation when the hash's first record lies in the category; else a search
  // of the category from the front; -1 when absent.
  int getIndexByHash(int category, std::int32_t nameHash) const;
  // Every record of the kind, in creation order.
  std::vector<Record> getItemsOfType(int type) const;
  int countOfType(int type) const { return int(typeIndex.count(type)); }

  // The script's field command: key 9 asks the next insertion for a new record; any other key is
  // written to the current record, when there is one.
  void setCurrentItemField(int key, int fieldVal1, int fieldVal2, const STRING &text);

  const Record &getCurrentItem() const { return currentItem; }
  bool isCreateNewItem() const { return createNewItem; }
  // The records of a category; empty outside 0..84.
  const std::vector<Record> &records(int category) const;
  int count(int category) const { return int(records(category).size()); }

private:
  friend class RecordIdentityGuard;
  using Make = Record (*)();
  void insertRecord(int type, int category, const STRING &name, Make make);

  std::multimap<std::int32_t, std::pair<int, int>> nameHashIndex;
  std::multimap<std::int32_t, Record> typeIndex;
  std::array<std::vector<Record>, CategoryCount> categories;
  Record currentItem;
  bool createNewItem = false;
};

// Keeps a record's identity over a copy into it: on leaving the scope, the storage's current record
// and the record's name and hash are put back (and, for the template copy, its kind and category).
class RecordIdentityGuard {
public:
  explicit RecordIdentityGuard(BaseEquipment &record);
  RecordIdentityGuard(BaseEquipment &record, int kind, int category);
  ~RecordIdentityGuard();
  RecordIdentityGuard(const RecordIdentityGuard &) = delete;
  RecordIdentityGuard &operator=(const RecordIdentityGuard &) = delete;

private:
  BaseEquipment &record;
  Storage::Record current;
  STRING name;
  std::int32_t hash;
  bool restoreKind = false;
  int kind = -1;
  int category = -1;
};

} // namespace equipment
