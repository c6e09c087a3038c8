// Helpers the built-in command families share (sub-commands chosen by name) and the families' handlers.
#pragma once

#include <initializer_list>

#include "core/bytestring.h"
#include "core/enum_string.h"
#include "script/builtin_names.h"

class MAP;
class SCRIPT;
class VID;

namespace script_exec {

struct NameKeyTag;
// A sub-command's name: its text and the hash of its lower-cased text.
using NameKey = upal::EnumString<NameKeyTag>;

// The position of the first key the popped name selects, or -1. A key is selected when hash and
// lower-cased text are both equal.
int selectName(const STRING &name, std::initializer_list<const NameKey *> keys);

// A command argument as a sprite receives it: a reference gives its handle, anything else its int.
int popRaw(SCRIPT &script);

// The popped VID, or null for the default VID that invalid numbers give: no VID at all here.
VID *popKind(MAP &map, const char *forText);

// The families' handlers, one per row of the built-in table (script/builtin_names.h).
#define KORVANE_DECLARE_BUILTIN(name, id, family, handler) \
  namespace family { \
  void handler(MAP &map, SCRIPT &script); \
  }
#define KORVANE_DECLARE_SAME(name, id, original)
KORVANE_SCRIPT_BUILTINS(KORVANE_DECLARE_BUILTIN, KORVANE_DECLARE_SAME)
#undef KORVANE_DECLARE_BUILTIN
#undef KORVANE_DECLARE_SAME

namespace camera {
// The blend of two packed colours at t of 255, channel by channel.
int blendColor(int first, int second, int t);
} // namespace camera

// Whether the id has a handler (the dispatch rows of the table above).
bool dispatches(int id);

} // namespace script_exec

// The string built-in of the level script: pops its own sub-command and arguments, pushes its results.
namespace string_script {
void handleScriptCommand(SCRIPT &script);
} // namespace string_script
