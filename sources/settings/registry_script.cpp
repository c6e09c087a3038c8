// The level-script settings command: reads and writes through the cached view, batches, local keys.
#include "settings/registry.h"
#include "script/script.h"

namespace core {

namespace {

enum Operation {
  REMOVE = 1,
  GET_INT = 2,
  SET_INT = 3,
  GET_STRING = 4,
  SET_STRING = 5,
  PLATFORM_COMMAND_1 = 6,
  PLATFORM_COMMAND_2 = 7,
  BEGIN_BATCH = 8,
  END_BATCH = 9,
  ADD_LOCAL_KEY = 10,
};

} // namespace

void Registry::scriptCommand(SCRIPT &script) {
  // The script pushed operation, key and value; the value is held (a reference keeps its count)
  // until the command ends.
  script::StackObject value(*script.popValue());
  const int number = value.toInt();
  const STRING text = value.toString();
  const STRING key = script.popString();
  const int operation = script.popInt();

  switch (operation) {
  case REMOVE: cache.remove(key); break;
  case GET_INT: script.pushInt(cache.getInt(key, number)); break;
  case SET_INT: cache.setInt(key, number); break;
  case GET_STRING: script.pushString(cache.getString(key, text)); break;
  case SET_STRING: cache.setString(key, text); break;
  case PLATFORM_COMMAND_1: backEnd->platformCommand1(); break;
  case PLATFORM_COMMAND_2: backEnd->platformCommand2(); break;
  case BEGIN_BATCH: beginBatch(); break;
  case END_BATCH: endBatch(); break;
  case ADD_LOCAL_KEY: localKeys.insert(key); break;
  default: break;
  }
}

} // namespace core
