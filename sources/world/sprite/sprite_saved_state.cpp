// Reading a sprite's saved record and the text forms of its command stack and integer list.
#include "world/sprite/sprite_saved_state.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/stream.h"

namespace {

// Assembles the value from single bytes, lowest first, so the result does not depend on the host's
// byte order: 01 02 00 00 reads as 513. On a short read `value` keeps what it had.
bool readInt32(BaseStream &stream, std::int32_t &value) {
  std::uint8_t bytes[4];
  if (stream.readExact(bytes, 4) != 0)
    return false;
  value = std::int32_t(std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
                       std::uint32_t(bytes[3]) << 24);
  return true;
}

// A position at or past the end gives 0; the unsigned subtraction would otherwise wrap to a huge
// count and defeat the size checks built on it.
std::uint32_t bytesLeft(const BaseStream &stream) {
  const std::uint32_t size = stream.size();
  const std::uint32_t at = stream.tell();
  return at < size ? size - at : 0;
}

// On failure the list keeps the entries read so far, which is why the caller has to drop the whole
// state.
bool readActs(BaseStream &stream, std::int32_t count, core::List<ACT> &list) {
  list.clear();
  for (std::int32_t i = 0; i < count; ++i) {
    ACT act;
    if (!readInt32(stream, act.cmd) || !readInt32(stream, act.p1) || !readInt32(stream, act.p2) ||
        !readInt32(stream, act.p3))
      return false;
    list.append(act);
  }
  return true;
}

// One "%i" as formatted input reads it, with out-of-range values clamped; `ok` is false when no digits were there.
std::int32_t scanInt(const char *&p, bool &ok) {
  while (*p && std::isspace(static_cast<unsigned char>(*p)))
    ++p;
  char *end = nullptr;
  errno = 0;
  // Base 0 lets the prefix choose the notation: "10" gives 10, "010" gives 8 and "0x10" gives 16.
  const long long v = std::strtoll(p, &end, 0);
  ok = end != p;
  p = end;
  if (!ok)
    return 0;
  // strtoll saturates at the long long limits, so even a number too long for that type ends up in
  // these clamps.
  if (v > INT_MAX)
    return INT_MAX;
  if (v < INT_MIN)
    return INT_MIN;
  return std::int32_t(v);
}

void appendText(STRING &out, const char *text) { out.append(text, unsigned(std::strlen(text))); }

} // namespace

bool readSavedSpriteState(BaseStream &stream, int version, std::int32_t layerMask, SavedSpriteState &state) {
  // Resets a reused state, so fields the version does not carry hold their defaults.
  state = SavedSpriteState();
  if (version >= 19) {
    if (!readInt32(stream, state.paramValue))
      return false;
    state.hasParamValue = true;
  }
  // Versions below 17 store no list count and carry exactly one list.
  std::int32_t lists = 1;
  if (version >= 17 && !readInt32(stream, lists))
    return false;
  if (lists < 0 || lists > 4)
    return false;
  state.listCount = lists;
  for (int i = 0; i < lists; ++i) {
    std::int32_t count = 0;
    // The count is checked against the remaining bytes before anything is read. Dividing avoids
    // the overflow a multiplication could have: 160 bytes left allow at most 10 entries.
    if (!readInt32(stream, count) || count < 0 || std::uint32_t(count) > bytesLeft(stream) / sizeof(ACT))
      return false;
    if (!readActs(stream, count, state.lists[i]))
      return false;
  }
  if (version >= 12) {
    std::int32_t count = 0;
    if (!readInt32(stream, count) || count < 0 || std::uint32_t(count) > bytesLeft(stream) / 4)
      return false;
    for (std::int32_t i = 0; i < count; ++i) {
      std::int32_t v = 0;
      if (!readInt32(stream, v))
        return false;
      state.intList.append(v);
    }
  }
  auto bit = [layerMask](int n) { return (layerMask & (1 << n)) != 0; };
  // From version 17 on the line is present for every image, and it counts as present even when
  // empty.
  if (version >= 17 || (version >= 13 && (bit(5) || bit(1)))) {
    state.parameterLine.readLine(&stream);
    state.hasParameterLine = true;
  } else if (version >= 13 && (bit(3) || bit(2))) {
    state.parameterLine.readLine(&stream);
    if (state.parameterLine.isEmpty()) {
      // The line end belongs to what follows.
      stream.skip(-1);
    } else {
      state.hasParameterLine = true;
    }
  }
  return true;
}

STRING formatActionStackText(const core::List<ACT> &list) {
  STRING out;
  for (const ACT &act : list) {
    // The sum is unsigned and cut to a byte, so it wraps: cmd 5 gives 65, 'A', and cmd 200 gives
    // 260, stored as 4.
    const char letter = static_cast<char>(static_cast<unsigned char>(std::uint32_t(act.cmd) + 60u));
    // Appended with an explicit length because the letter can be a zero byte, as for cmd 196.
    out.append(&letter, 1);
    char numbers[48];
    std::snprintf(numbers, sizeof numbers, "%i,%i,%i;", int(act.p1), int(act.p2), int(act.p3));
    appendText(out, numbers);
  }
  return out;
}

void parseActionStackText(const STRING &text, core::List<ACT> &list) {
  const char *pos = text.c_str();
  const char *const end = pos + text.length();
  while (pos < end) {
    // The search starts behind the letter, which may itself be the separator.
    const char *semi = static_cast<const char *>(std::memchr(pos + 1, ';', std::size_t(end - pos - 1)));
    const char *const itemEnd = semi ? semi : end;
    ACT act;
    // Undoes the offset of 60; adding 256 first keeps the remainder from going negative. 'A' gives
    // 5, byte 4 gives 200.
    act.cmd = (static_cast<unsigned char>(*pos) + 256 - 60) % 256;
    // The numbers are read from a terminated copy, so a zero byte inside an item only cuts that item.
    const std::string numbers(pos + 1, itemEnd);
    const char *p = numbers.c_str();
    std::int32_t *fields[3] = {&act.p1, &act.p2, &act.p3};
    for (int i = 0; i < 3; ++i) {
      bool ok = false;
      *fields[i] = scanInt(p, ok);
      // The first missing number or comma ends the item and leaves the later fields at 0: "A7,,3;"
      // gives 7, 0, 0.
      if (!ok || (i < 2 && *p++ != ','))
        break;
    }
    list.append(act);
    pos = semi ? semi + 1 : end;
  }
}

STRING formatIntListText(const core::List<int> &list) {
  STRING out;
  for (int v : list) {
    char number[16];
    std::snprintf(number, sizeof number, "\x01%i", v);
    appendText(out, number);
  }
  // Written for an empty list too, so the text is never empty.
  appendText(out, "\x02");
  return out;
}

void parseIntListText(const STRING &text, core::List<int> &list) {
  const char *const end = text.c_str() + text.length();
  // Returns the position just behind the next 0x01, or `end` when none is left.
  auto afterMark = [end](const char *from) -> const char * {
    const void *mark = std::memchr(from, '\x01', std::size_t(end - from));
    return mark ? static_cast<const char *>(mark) + 1 : end;
  };
  const char *pos = afterMark(text.c_str());
  while (pos < end) {
    const char *next = afterMark(pos);
    // The last copy still includes the closing 0x02, where the number scan stops by itself.
    const std::string number(pos, next == end ? end : next - 1);
    const char *p = number.c_str();
    bool ok = false;
    list.append(scanInt(p, ok));
    pos = next;
  }
}
