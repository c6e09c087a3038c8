// The names of quest, dialog, sentence and task records and script functions, built from record ids.
#pragma once

#include "core/bytestring.h"

namespace equipment {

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
