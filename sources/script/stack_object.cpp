// Script values: copies that count references, conversions to number, text and truth.
#include "script/stack_object.h"

#include <string>
#include <utility>

#include "core/log.h"
#include "core/pointer_storage.h"

namespace script {

StackObject::StackObject(const StackObject &other)
    : type(other.type), string(other.string), value(other.value), noVar(other.noVar) {
  if (isReference())
    retainReference(value);
}

StackObject &StackObject::operator=(const StackObject &other) {
  if (this == &other)
    return *this;
  // The new handle is counted before the old one is given back.
  StackObject copy(other);
  swap(copy);
  return *this;
}

StackObject::~StackObject() {
  if (isReference())
    releaseReference(value);
}

void StackObject::swap(StackObject &other) noexcept {
  std::swap(type, other.type);
  std::swap(string, other.string);
  std::swap(value, other.value);
  std::swap(noVar, other.noVar);
}

int StackObject::toInt() const {
  if (isReference())
    return isTrue() ? 1 : 0;
  if (isString())
    return string.toInt();
  return value;
}

STRING &StackObject::toString() {
  if (type & INTEGER) {
    const std::string text = std::to_string(value);
    string.assign(text.c_str(), static_cast<unsigned int>(text.size()));
  }
  return string;
}

bool StackObject::isTrue() const {
  if (isReference())
    return !isNullReference(value);
  if (type & INTEGER)
    return value != 0;
  if (isString()) {
    KLOG_ERROR << "Runtime error: Unsupported convertation to bool!";
  }
  return false;
}

bool StackObject::isNullReference(int handle) {
  if (handle == -1)
    return true;
  const core::PointerStorage *storage = core::PointerStorage::instancePtr();
  if (!storage)
    return true;
  const core::PointerStorage::Entry *entry = storage->find(handle);
  return !entry || !entry->pointer;
}

void StackObject::retainReference(int handle) {
  if (handle == -1)
    return;
  ++referenceTable()[handle];
}

void StackObject::releaseReference(int handle) {
  if (handle == -1)
    return;
  auto it = referenceTable().find(handle);
  if (it == referenceTable().end() || it->second == 0)
    return;
  if (--it->second == 0) {
    if (core::PointerStorage *storage = core::PointerStorage::instancePtr())
      storage->release(handle);
  }
}

} // namespace script
