// Helpers the built-in command families share: sub-commands chosen by name.
#pragma once

#include <initializer_list>

#include "core/bytestring.h"
#include "core/enum_string.h"

namespace script_exec {

struct NameKeyTag;
// A sub-command's name: its text and the hash of its lower-cased text.
using NameKey = upal::EnumString<NameKeyTag>;

// The position of the first key the popped name selects, or -1. A key is selected when hash and
// lower-cased text are both equal.
int selectName(const STRING &name, std::initializer_list<const NameKey *> keys);

} // namespace script_exec
