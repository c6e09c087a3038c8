// The string built-in of the level script: numbers from text, bytes, cuts, searches and comparisons.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "script/script.h"
#include "world/builtins/script_exec.h"

namespace string_script {

namespace {

// The sub-commands of the built-in (its first operand).
enum StringCommand : int {
  StringToNumber = 0,
  ByteAt = 1,
  LeftPart = 2,
  Contains = 3,
  AfterFirst = 4,
  NumberToString = 5,
  SortsAfter = 6,
  SortsBefore = 7,
  BeforeFirst = 8,
  BeforeLast = 9,
};

int stringCmdNumber(const STRING &text) {
  if (text.isEmpty())
    return 0;
  if (text.length() > 1 && text.c_str()[1] == 'x') {
    int value = 0;
    return std::sscanf(text.c_str(), "%i", &value) == 1 ? value : 0;
  }
  return std::atoi(text.c_str());
}

} // namespace

void handleScriptCommand(SCRIPT &script) {
  script.popValue();
  const int n = script.popInt();
  const STRING s2 = script.popString();
  const STRING s1 = script.popString();
  const int command = script.popInt();
  const char *text = s1.c_str();
  const char *needle = s2.c_str();

  switch (command) {
  case StringToNumber: script.pushInt(stringCmdNumber(s1)); return;
  case ByteAt: script.pushInt(unsigned(n) < s1.length() ? int(static_cast<signed char>(text[n])) : 0); return;
  case LeftPart: {
    // Outside 0 to the length: nothing below, all of the text above.
    const unsigned count = n < 0 ? 0u : unsigned(n);
    script.pushString(count >= s1.length() ? s1 : STRING(text, count));
    return;
  }
  case Contains: script.pushInt(std::strstr(text, needle) ? 1 : 0); return;
  case AfterFirst: {
    const char *found = std::strstr(text, needle);
    script.pushString(found ? STRING(found + std::strlen(needle)) : STRING());
    return;
  }
  case NumberToString: script.pushString(STRING(std::to_string(n).c_str())); return;
  case SortsAfter: script.pushInt(std::strcmp(text, needle) > 0 ? 1 : 0); return;
  case SortsBefore: script.pushInt(std::strcmp(text, needle) < 0 ? 1 : 0); return;
  case BeforeFirst: {
    const char *found = std::strstr(text, needle);
    script.pushString(found ? STRING(text, unsigned(found - text)) : s1);
    return;
  }
  case BeforeLast: {
    // An empty needle would match everywhere: the whole text, as when nothing matches.
    const char *last = nullptr;
    if (*needle)
      for (const char *found = std::strstr(text, needle); found; found = std::strstr(found + 1, needle))
        last = found;
    script.pushString(last ? STRING(text, unsigned(last - text)) : s1);
    return;
  }
  default: KLOG_ERROR << "Unhandled script command: " << command; return;
  }
}

} // namespace string_script
