// The record store: insertion, look-ups by place, kind and name hash, the field command, and the
// identity guard of copies.
#include "equipment/storage.h"

namespace equipment {
namespace {

// Keeps each record in the list of its category and indexes it twice: by name hash, as a
// (category, index) pair, and by kind. Insertion first searches for a record of the same kind and
// hash, then re-uses it or appends a new one, and leaves it current for the field command. The
// hash pairs stay valid because the lists only grow until the store is destroyed; removing or
// reordering entries would break them. Category arguments are range-checked before a list is read,
// and an invalid one looks like an empty category.
bool validCategory(int category) { return category >= 0 && category < CategoryCount; }

} // namespace

Storage::Storage() = default;

Storage::~Storage() {
  currentItem.reset();
  for (std::vector<Record> &list : categories)
    list.clear();
  typeIndex.clear();
  nameHashIndex.clear();
}

void Storage::insertRecord(int type, int category, const STRING &name, Make make) {
  const std::int32_t hash = nameHash(name);
  Record record = findByHash(type, hash);
  if (record && record->name() != name) {
    // Two names, one hash: the stored record keeps its data and the new name gets its own record.
    KLOG_ERROR << "CRITICAL! Equipment name hash collision: " << record->name() << " / " << name;
    record.reset();
  }
  // The create-new request serves one insertion and is then cleared, even if no matching record
  // existed. With it set, a second record of the same kind and hash is added, and findByHash still
  // answers with the older one.
  if (!record || createNewItem) {
    createNewItem = false;
    record = make();
    typeIndex.emplace(type, record);
    std::vector<Record> &list = categories[std::size_t(category)];
    list.push_back(record);
    // The index is the position just filled: the third record of category 4 is entered as (4, 2).
    nameHashIndex.emplace(hash, std::make_pair(category, int(list.size()) - 1));
  } else if (record->category() != category) {
    KLOG_WARNING << "equipment::Storage::insert " << name << " keeps its place in category " << record->category()
                 << " while its category becomes " << category;
  }
  record->kind_ = type;
  record->category_ = category;
  record->name_ = name;
  record->hash_ = hash;
  // These calls also run for a re-used record, so its cost_ goes back to one entry and its
  // table53_ to ten.
  record->cost_.resize(1);
  record->table53_.resize(10);
  currentItem = std::move(record);
}

Storage::Record Storage::find(std::int32_t hash) {
  // Clearing first means that a failed search leaves no current record, so later field commands
  // are dropped instead of reaching the previous one.
  currentItem.reset();
  const auto entry = nameHashIndex.find(hash);
  if (entry != nameHashIndex.end()) {
    const auto [category, index] = entry->second;
    const std::vector<Record> &list = records(category);
    if (index >= 0 && index < int(list.size()))
      currentItem = list[std::size_t(index)];
  }
  return currentItem;
}

Storage::Record Storage::findByHash(int type, std::int32_t hash) {
  // Entries of one hash keep the order of creation, so the first of the kind among them is the
  // first record of the kind with that hash.
  currentItem.reset();
  const auto [from, to] = nameHashIndex.equal_range(hash);
  for (auto entry = from; entry != to; ++entry) {
    const auto [category, index] = entry->second;
    const std::vector<Record> &list = records(category);
    if (index >= 0 && index < int(list.size()) && list[std::size_t(index)]->kind() == type) {
      currentItem = list[std::size_t(index)];
      break;
    }
  }
  return currentItem;
}

Storage::Record Storage::getItem(int category, int index) {
  const std::vector<Record> &list = records(category);
  currentItem = index >= 0 && index < int(list.size()) ? list[std::size_t(index)] : nullptr;
  return currentItem;
}

int Storage::getItemIndex(const BaseEquipment *record) const {
  return record ? getIndexByHash(record->category(), record->hash()) : -1;
}

int Storage::getIndexByHash(int category, std::int32_t hash) const {
  const std::vector<Record> &list = records(category);
  if (list.empty())
    return -1;
  // Unlike find, this leaves the current record alone. The indexed pair answers at once if it lies
  // in the asked category; if the hash is entered as (2, 0) and category 5 is asked for, the list
  // of category 5 is searched instead.
  const auto entry = nameHashIndex.find(hash);
  if (entry != nameHashIndex.end() && entry->second.first == category && entry->second.second != -1)
    return entry->second.second;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i]->hash() == hash)
      return int(i);
  return -1;
}

std::vector<Storage::Record> Storage::getItemsOfType(int type) const {
  std::vector<Record> out;
  const auto [from, to] = typeIndex.equal_range(type);
  for (auto entry = from; entry != to; ++entry)
    out.push_back(entry->second);
  return out;
}

void Storage::setCurrentItemField(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  if (key == EQUIPMENT_CREATE_NEW) {
    // Returning here keeps the request away from the current record, and lets it work when there
    // is none.
    createNewItem = true;
    return;
  }
  if (currentItem)
    currentItem->setField(key, fieldVal1, fieldVal2, text);
}

const std::vector<Storage::Record> &Storage::records(int category) const {
  static const std::vector<Record> none;
  return validCategory(category) ? categories[std::size_t(category)] : none;
}

RecordIdentityGuard::RecordIdentityGuard(BaseEquipment &target)
    : record(target), name(target.name_), hash(target.hash_) {
  // Holding the shared pointer also keeps the current record alive during the copy. The target is
  // held by reference, so it must outlive the guard.
  if (Storage *storage = Storage::instancePtr())
    current = storage->currentItem;
}

RecordIdentityGuard::RecordIdentityGuard(BaseEquipment &target, int keptKind, int keptCategory)
    : RecordIdentityGuard(target) {
  // The delegated constructor has already saved name and hash. Kind and category come from the
  // caller, not from the target's present fields.
  restoreKind = true;
  kind = keptKind;
  category = keptCategory;
}

RecordIdentityGuard::~RecordIdentityGuard() {
  if (Storage *storage = Storage::instancePtr())
    storage->currentItem = current;
  record.name_ = name;
  record.hash_ = hash;
  if (restoreKind) {
    record.kind_ = kind;
    record.category_ = category;
  }
}

} // namespace equipment
