// MAP level script: finding and loading the map's script file, and binding its image event functions.
#include <cctype>
#include <string>

#include "core/application_events.h"
#include "core/log.h"
#include "core/utils.h"
#include "core/data_path.h"
#include "world/map/map.h"
#include "script/script.h"
#include "vid/vid.h"

namespace {

constexpr std::uint8_t FunctionKind = 3;
// The event a name without a usable suffix counts as: beyond every image event.
constexpr int NoEvent = 32;

struct EventWord {
  const char *word;
  int event;
  int arguments;
};

constexpr EventWord eventWords[] = {
    {"DAMAGE", 18, 3}, {"DESTROY", 17, 1},    {"COLLISION", 19, 2},
    {"DETECT", 20, 1}, {"LASTINGEFF", 21, 2}, {"TACT", 22, 1},
};

// A level without its script cannot go on: the game ends, failed.
void requestExit() {
  if (core::ApplicationEventsAnnouncer *application = core::ApplicationEventsAnnouncer::running())
    application->fail();
}

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::string upToLast(const std::string &text, char separator) {
  const std::size_t at = text.rfind(separator);
  return at == std::string::npos ? text : text.substr(0, at);
}

} // namespace

void MAP::loadScript() {
  const std::string name(mapName.c_str());
  const std::string candidates[] = {upToLast(name, '.') + ".lgd", upToLast(name, '\\') + "\\default.lgd",
                                    upToLast(name, '/') + "/default.lgd"};
  STRING path;
  bool found = false;
  for (const std::string &candidate : candidates) {
    path = utils::localizedPath(STRING(candidate), true);
    // A name reaching outside the data folder counts as missing.
    if (isSafeDataPath(STRING(candidate)) && utils::fileExists(path)) {
      found = true;
      break;
    }
  }
  if (!found) {
    KLOG_WARNING << "Can't find script for map: " << path;
    requestExit();
    return;
  }
  KLOG_DEBUG << "Try to load script: " << path;
  if (!script->Load(path)) {
    KLOG_ERROR << "Failed to load script: " << path;
    requestExit();
    return;
  }
  const core::NamedList<script::ScriptObject> &symbols = script->symbols();
  for (int i = 0; i < symbols.size(); ++i)
    processScriptFunctions(unsigned(i), symbols[i].name, symbols[i].item);
  KLOG_DEBUG << "Script loaded.";
}

void MAP::processScriptFunctions(unsigned index, const STRING &name, const script::ScriptObject &object) {
  const char *text = name.c_str();
  const unsigned length = name.length();
  if (object.kind != FunctionKind || length < 4 || text[0] != 'F' || !isDigit(text[1]) || !isDigit(text[2]) ||
      !isDigit(text[3]))
    return;

  unsigned at = 1;
  long long n = 0;
  for (; at < length && isDigit(text[at]); ++at)
    if (n < VidTableSize) // more digits cannot name an image; keep the number from overflowing
      n = n * 10 + (text[at] - '0');
  if (at >= length || text[at] != '_') {
    KLOG_ERROR << "Missing '_' in animation event function";
    return;
  }
  const std::string_view suffix(text + at + 1, length - at - 1);

  int event = -1;
  int arguments = 0;
  for (const EventWord &word : eventWords)
    if (suffix.substr(0, std::char_traits<char>::length(word.word)) == word.word) {
      event = word.event;
      arguments = word.arguments;
      break;
    }
  if (event < 0) {
    if (!suffix.empty() && isDigit(suffix[0]) && (suffix.size() == 1 || isDigit(suffix[1]))) {
      event = suffix.size() == 1 ? suffix[0] - '0' : (suffix[0] - '0') * 10 + (suffix[1] - '0');
      arguments = 1;
    } else {
      // Also a digit followed by anything but a digit: no event number can come of it.
      KLOG_ERROR << "Missing n_animation in event function";
      event = NoEvent;
      arguments = 0;
    }
  }

  const int count = object.count;
  if (count != arguments && !((event == 7 || event == 14) && count == 2)) {
    KLOG_ERROR << "Invalid arguments count (" << count << ") in function '" << name << "'";
    return;
  }
  if (!isVidLoaded(int(n))) {
    KLOG_ERROR << "Invalid VID number (" << int(n) << ") in function '" << name << "'";
    return;
  }
  if (event < VID::EventCount)
    vids[n]->scriptEvents[event] = int(index);
  else {
    KLOG_ERROR << "Invalid animation (" << event << ") in function '" << name << "'";
  }
}
