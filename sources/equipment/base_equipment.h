// equipment::BaseEquipment: what every record shares, and the field-key protocol by which everything
// outside a record reads and writes it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bytestring.h"
#include "settings/scrambled_store.h"
#include "equipment/field_keys.h"

namespace equipment {

class Storage;
class RecordIdentityGuard;

// Kind numbers; each selects a record class through the kind table.
enum class Type : std::int32_t { Undefined = -1 };

// The name hash of records: h × 0x1003F + byte, bytes taken as signed; 0 for an empty name.
std::int32_t nameHash(const STRING &name);

// An image a record names: kept by the map's number, never by pointer.
struct ImageRef {
  int number = -1;
  int direction = 0;
};

class BaseEquipment {
public:
  BaseEquipment();
  virtual ~BaseEquipment();
  BaseEquipment(const BaseEquipment &) = default;
  BaseEquipment &operator=(const BaseEquipment &) = default;

  // The level count n: levels 0 to n; every per-level array of the record gets n + 1 entries.
  virtual void setLevelCount(int n) final;
  virtual void setField(int key, int fieldVal1, int fieldVal2, const STRING &text) final;
  virtual int getField(int key, int num) const final;
  virtual STRING getStringField(int key, int num) const final;
  // The kind name of the record's class; the base has none.
  virtual STRING getTypeName() const { return STRING(); }

  int kind() const { return kind_; }
  int category() const { return category_; }
  const STRING &name() const { return name_; }
  std::int32_t hash() const { return hash_; }
  int levelCount() const { return int(cost_.size()) - 1; }

protected:
  // The hooks of a record class: its own per-level arrays and the keys the base leaves to it.
  virtual void setLevelCount_impl(int n) {}
  virtual void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {}
  virtual int getField_impl(int key, int num) const { return -1; }
  virtual STRING getStringField_impl(int key, int num) const { return STRING(); }

  // An image key of any class: the image of number `number`, and the direction index when it is
  // below that image's direction count (else the old index stays).
  static void setImage(ImageRef &image, int number, int direction);
  // num 0: the image's number (-1 when none); any other num: the direction index.
  static int getImage(const ImageRef &image, int num) { return num == 0 ? image.number : image.direction; }

private:
  friend class Storage;
  friend class RecordIdentityGuard;

  std::int32_t kind_ = std::int32_t(Type::Undefined);
  int category_ = -1;
  STRING name_;
  std::int32_t hash_ = 0;
  int value10_ = 0;
  ImageRef image26_;
  ImageRef image27_;
  ImageRef image50_;
  ImageRef image317_;
  std::vector<ScrambledInt> cost_;
  ScrambledInt hidden212_;
  ScrambledInt hidden465_;
  std::vector<int> table53_;
  STRING secondText_;
  int value464_ = 0;
  int value476_ = 0;
  bool flag107_ = true;
  int value47_ = -1;
};

} // namespace equipment
