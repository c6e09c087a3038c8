// A sprite's saved lists: the stored record, read whole before it is applied, and the text forms.
#pragma once

#include <cstdint>

#include "core/bytestring.h"
#include "core/list.h"
#include "world/sprite/sprite_command_table.h"

class BaseStream;

// One sprite command; only the low byte of cmd selects it.
struct ACT {
  std::int32_t cmd = 0;
  std::int32_t p1 = 0;
  std::int32_t p2 = 0;
  std::int32_t p3 = 0;
};
static_assert(sizeof(ACT) == 16);

// What a saved sprite record holds, as read; nothing of it is applied yet.
struct SavedSpriteState {
  bool hasParamValue = false;
  std::int32_t paramValue = 0;
  // Lists the record carries (0..4); list i of `lists` holds exactly its entries.
  int listCount = 0;
  core::List<ACT> lists[4];
  // Only a non-empty stored integer list replaces the sprite's.
  core::List<int> intList;
  bool hasParameterLine = false;
  STRING parameterLine;
};

// Reads the record of a map file version; `layerMask` is the sprite image's, which decides whether versions 13 to 16
// carry a parameter line. False for a record that does not fit the bytes left or holds more than four lists; the
// stream position is then undefined and `state` must not be applied.
bool readSavedSpriteState(BaseStream &stream, int version, std::int32_t layerMask, SavedSpriteState &state);

// "%c%i,%i,%i;" per entry, the letter being the byte cmd + 60.
STRING formatActionStackText(const core::List<ACT> &list);
// Appends the entries of the text form; a missing or unreadable number reads as 0.
void parseActionStackText(const STRING &text, core::List<ACT> &list);
// Byte 0x01 and the decimal value per entry, then byte 0x02.
STRING formatIntListText(const core::List<int> &list);
// Appends every value that follows a byte 0x01 (decimal, 0x hexadecimal or 0 octal); unreadable values read as 0.
void parseIntListText(const STRING &text, core::List<int> &list);
