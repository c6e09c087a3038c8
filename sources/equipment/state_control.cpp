// State controls: counters under script-named settings keys, read and written through the
// settings store's cached view and never kept in the record.
#include "equipment/state_control.h"

#include "settings/registry.h"
#include "equipment/key_warnings.h"

namespace equipment {
namespace {

// Lets a script record name two counters by settings key, then set, step, copy and compare them.
// The record holds just the two key names; each number is fetched from or written to the
// registry's cache at the moment of the command. Set commands do nothing while a name they need is
// empty, and counter reads then give 0, so a script has to store the names before it works with
// the numbers.
constexpr const char *stateControlSetWhere = "equipment::StateControl::setField_impl";
constexpr const char *stateControlGetWhere = "equipment::StateControl::getField_impl";

bool named(const STRING &name) { return name.length() != 0; }

// The settings store's cached view; none while the process has no settings store.
core::IKVStore *counterStore() {
  core::Registry *const registry = core::Registry::instancePtr();
  return registry ? &registry->cache : nullptr;
}

} // namespace

StateControl::StateControl() = default;
StateControl::~StateControl() = default;

int StateControl::counter(const STRING &name) {
  core::IKVStore *const store = counterStore();
  return store ? store->getInt(name, 0) : 0;
}

void StateControl::setCounter(const STRING &name, int value) {
  if (core::IKVStore *const store = counterStore())
    store->setInt(name, value);
}

void StateControl::setField_impl(int key, int fieldVal1, int, const STRING &text) {
  switch (key) {
  case EQUIPMENT_STATE_KEY: valueKey = text; break;
  case EQUIPMENT_STATE_SNAPSHOT_KEY: snapshotKey = text; break;
  case EQUIPMENT_STATE_SET:
    if (named(valueKey))
      setCounter(valueKey, fieldVal1);
    break;
  case EQUIPMENT_STATE_INCREMENT:
  case EQUIPMENT_STATE_DECREMENT:
    if (named(valueKey)) {
      // Two's complement wrap, as the counters have always counted.
      const unsigned step = key == EQUIPMENT_STATE_INCREMENT ? 1u : ~0u;
      // Adding unsigned avoids signed overflow, which is undefined. For a decrement ~0u is
      // 4294967295, so 5 becomes 4. An absent counter reads as 0, so its first decrement stores
      // -1.
      setCounter(valueKey, int(unsigned(counter(valueKey)) + step));
    }
    break;
  case EQUIPMENT_STATE_SNAPSHOT_SET:
    if (named(snapshotKey))
      setCounter(snapshotKey, fieldVal1);
    break;
  case EQUIPMENT_STATE_SNAPSHOT:
    if (named(valueKey) && named(snapshotKey))
      setCounter(snapshotKey, counter(valueKey));
    break;
  default: warnSetNotAccepted(stateControlSetWhere, key); break;
  }
}

int StateControl::getField_impl(int key, int) const {
  switch (key) {
  // The name itself is not returned, only whether one has been stored.
  case EQUIPMENT_STATE_KEY: return named(valueKey) ? 1 : 0;
  case EQUIPMENT_STATE_SNAPSHOT_KEY: return named(snapshotKey) ? 1 : 0;
  case EQUIPMENT_STATE_VALUE: return named(valueKey) ? counter(valueKey) : 0;
  case EQUIPMENT_STATE_KEY_HASH: return nameHash(valueKey);
  case EQUIPMENT_STATE_SNAPSHOT_VALUE: return named(snapshotKey) ? counter(snapshotKey) : 0;
  case EQUIPMENT_STATE_PROGRESS:
    if (!named(valueKey) || !named(snapshotKey))
      return 0;
    // The change since the snapshot: counter 12 and snapshot 5 give 7, while 5 and 12 give -7. The
    // subtraction is unsigned so that far-apart values wrap.
    return int(unsigned(counter(valueKey)) - unsigned(counter(snapshotKey)));
  // A counter can hold -1 too, so the result alone does not tell an unknown key from a real value.
  default: warnGetNotAccepted(stateControlGetWhere, key); return -1;
  }
}

} // namespace equipment
