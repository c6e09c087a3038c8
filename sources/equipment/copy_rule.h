// The two copy keys of item and template records. Both copy a whole record part member by member
// (lists with their lengths, hidden values in hidden form) while the receiving record keeps its name,
// name hash, kind, category and the storage's current record, also when the copy is left by an
// exception. A source of the wrong class is refused with an error record and nothing is copied.
#pragma once

#include <typeinfo>

#include "core/log.h"
#include "equipment/base_template.h"
#include "equipment/storage.h"

namespace equipment {

// Key 294 (EQUIPMENT_TEMPLATE) on a record of class T: takes T's part (the record base included)
// of the record at (category, index), which must be of class T or of T's template class. The
// target's own template layer and template fields, if it has any, stay as they are. With AnyDerived
// a source of any class derived from T serves too; only its T part is read, and a target of a class
// derived from T takes only its T part.
template <class T, bool AnyDerived = false>
void copyFromTemplate(T &target, int category, int index) {
  Storage *const storage = Storage::instancePtr();
  if (!storage)
    return;
  const RecordIdentityGuard guard(target, target.kind(), target.category());
  const Storage::Record source = storage->getItem(category, index);
  if (!source)
    return;
  const BaseEquipment &from = *source;
  const bool ownClass = typeid(from) == typeid(T) || dynamic_cast<const BaseTemplate<T> *>(&from) != nullptr ||
                        (AnyDerived && dynamic_cast<const T *>(&from) != nullptr);
  if (from.kind() == int(Type::Undefined) || !ownClass) {
    KLOG_ERROR << "type != Type::Undefined";
    return;
  }
  target = static_cast<const T &>(from);
}

// Key 219 (EQUIPMENT_PARENT) on a template: takes everything of the template at `index` of its own
// category, which must be of the same kind and class.
template <class TemplateClass>
void copyFromParent(TemplateClass &target, int index) {
  Storage *const storage = Storage::instancePtr();
  if (!storage)
    return;
  const RecordIdentityGuard guard(target, target.kind(), target.category());
  const Storage::Record source = storage->getItem(target.category(), index);
  if (!source)
    return;
  const BaseEquipment &from = *source;
  if (from.kind() == int(Type::Undefined)) {
    KLOG_ERROR << "type != Type::Undefined";
    return;
  }
  if (from.kind() != target.kind() || typeid(from) != typeid(TemplateClass)) {
    KLOG_ERROR << "childType == type";
    return;
  }
  target = static_cast<const TemplateClass &>(from);
}

} // namespace equipment
