// Built-ins for texts, formatted output, text files, logging, the settings store, alerts and the host.
#include <filesystem>
#include <sstream>
#include <string>

#include "core/application_events.h"
#include "core/file_storage.h"
#include "core/fstream.h"
#include "core/kv_store.h"
#include "core/localized_strings.h"
#include "core/log.h"
#include "services/platform_components.h"
#include "core/utils.h"
#include "core/data_path.h"
#include "world/map/map.h"
#include "script/script.h"
#include "script/stack_object.h"
#include "world/builtins/script_exec.h"
#include "winapi/shellapi.h"

namespace script_exec::text_files {
namespace {

// Everything before the first space is the address, and the rest of the line becomes its
// parameters. Without a space, substr(0, npos) takes the whole line and the parameters stay empty.
// Both execute and openExternal end up here.
void openAddress(const STRING &line) {
  const std::string text(line.c_str());
  const std::size_t blank = text.find(' ');
  const std::string file = text.substr(0, blank);
  const std::string parameters = blank == std::string::npos ? std::string() : text.substr(blank + 1);
  // The test runs on the same cut string that is handed to ShellExecuteA below, so the parameters
  // play no part in the decision.
  if (!utils::isWebAddress(STRING(file.c_str()))) {
    KLOG_ERROR << "Script: refused to open '" << file << "': only http and https addresses are opened";
    return;
  }
  ShellExecuteA(nullptr, nullptr, file.c_str(), parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOW);
}

// Used by the two open built-ins, so a missing storage is logged there. The read, write, close and
// end-of-file built-ins ask instancePtr themselves and stay quiet.
core::FileStorage *files() {
  core::FileStorage *storage = core::FileStorage::instancePtr();
  if (!storage)
    KLOG_ERROR << "Script: no file storage";
  return storage;
}

// Joins the folder and the name with nothing in between, so the folder text has to bring its own
// trailing separator. It does no check of the name: callers run isSafeDataPath first.
std::string playerPath(const STRING &name) {
  std::string relative(name.c_str());
  for (char &c : relative)
    if (c == '\\')
      c = '/';
  return std::string(core::FileStorage::playerFolder().c_str()) + relative;
}

// On null the getters below hand back the script's fallback and the setters drop the write.
core::IKVStore *settings() {
  core::IKVStore *store = core::settingsStore();
  if (!store)
    KLOG_ERROR << "Script: no settings store";
  return store;
}

} // namespace

void getPlatform(MAP &, SCRIPT &script) { script.pushString("win"); }

// A result is pushed even when there was no value to pop: the stream is then empty and so is the
// text.
void describeValue(MAP &, SCRIPT &script) {
  std::ostringstream text;
  if (const script::StackObject *value = script.popValue())
    text << *value;
  script.pushString(STRING(text.str().c_str()));
}

// Operands come off in reverse order, so the script pushes the section first and the key last. A
// missing string table gives an empty text, the same default that is passed to getString.
void getLocalizedString(MAP &, SCRIPT &script) {
  const STRING key = script.popString();
  const STRING section = script.popString();
  const Profile *strings = core::localizedStrings();
  script.pushString(strings ? strings->getString(section, key, STRING()) : STRING());
}

// The popped text is not used, but it has to leave the stack because the script pushed it.
void exitApplication(MAP &, SCRIPT &script) {
  script.popString();
  KLOG_DEBUG << "Script: Exit()";
  if (core::ApplicationEventsAnnouncer *application = core::ApplicationEventsAnnouncer::running())
    application->exit();
}

// Goes through the shared scratch text, so the line stays readable there afterwards (see
// fileReadLine with handle 0). openExternal does the same job without touching it.
void execute(MAP &, SCRIPT &script) {
  STRING &line = MAP::scratchText();
  line = script.popString();
  KLOG_DEBUG << "Exex '" << line << "'";
  openAddress(line);
}

void openExternal(MAP &, SCRIPT &script) { openAddress(script.popString()); }

void log(MAP &, SCRIPT &script) {
  int level = script.popInt();
  const STRING &text = script.popString();
  // Levels outside the range are logged as debug. The test also comes before the cut to 8 bits
  // below, where 256 would otherwise turn into 0.
  if (level < core::LOG_ERROR || level > core::LOG_DEBUG)
    level = core::LOG_DEBUG;
  KLOG_AT(std::uint8_t(level)) << "SCRIPT: " << text;
}

void intToString(MAP &, SCRIPT &script) { script.pushString(utils::toString(script.popInt())); }

void crc32(MAP &, SCRIPT &script) {
  const STRING &text = script.popString();
  // The script has signed ints only, so a checksum above 0x7FFFFFFF arrives as a negative number.
  script.pushInt(int(utils::crc32(text.c_str(), text.length())));
}

// One value fills the pattern. A string is passed as text with the number 0, and other values are
// passed as a number with a null text. A missing value counts as the number 0.
void format(MAP &, SCRIPT &script) {
  const script::StackObject *value = script.popValue();
  const bool isText = value && value->isString();
  const STRING text = isText ? value->string : STRING();
  const int number = value && !isText ? value->toInt() : 0;
  const STRING &pattern = script.popString();
  STRING out;
  STRING error;
  if (!utils::formatValue(pattern, number, isText ? &text : nullptr, out, error)) {
    KLOG_ERROR << "Script: Format refused '" << pattern << "': " << error;
    // A refused pattern still pushes a result, the empty text, without a partly built one leaking
    // out.
    out.clear();
  }
  script.pushString(out);
}

// Appends the newline itself, so the script passes the bare line. An unknown handle drops the line
// quietly, though the text still lands in the shared scratch text.
void fileWriteLine(MAP &, SCRIPT &script) {
  STRING &text = MAP::scratchText();
  text = script.popString();
  const int handle = script.popInt();
  core::FileStorage *storage = core::FileStorage::instancePtr();
  FSTREAM *file = storage ? storage->get(handle) : nullptr;
  if (!file)
    return;
  file->write(text.c_str(), text.length());
  file->write("\n", 1);
}

void fileReadLine(MAP &, SCRIPT &script) {
  const int handle = script.popInt();
  STRING &line = MAP::scratchText();
  // Handle 0 reads no file and pushes what the scratch text already holds, for example the line
  // last given to fileWriteLine, if nothing has replaced it since.
  if (handle != 0) {
    core::FileStorage *storage = core::FileStorage::instancePtr();
    line.readLine(storage ? storage->get(handle) : nullptr);
  }
  script.pushString(line);
}

// Tries the localized data path first and the player's folder second. Handle 0 means failure, and
// a refused name reaches neither attempt.
void fileOpenRead(MAP &, SCRIPT &script) {
  STRING &name = MAP::scratchText();
  name = script.popString();
  core::FileStorage *storage = files();
  int handle = 0;
  if (!isSafeDataPath(name) || name.length() == 0) {
    KLOG_ERROR << "Can't load file " << name << ": only relative names inside the data or player folder";
  } else if (storage) {
    handle = storage->open(utils::localizedPath(name, true), "rt");
    if (handle == 0)
      handle = storage->open(STRING(playerPath(name).c_str()), "rt");
    if (handle == 0)
      KLOG_ERROR << "Can't load file " << name;
  }
  script.pushInt(handle);
}

void fileClose(MAP &, SCRIPT &script) {
  const int handle = script.popInt();
  if (core::FileStorage *storage = core::FileStorage::instancePtr())
    storage->close(handle);
}

// Writes go to the player's folder, while fileOpenRead looks there last: a name that also opens
// from the data path is read back from the data path.
void fileOpenWrite(MAP &, SCRIPT &script) {
  const STRING name = script.popString();
  int handle = 0;
  if (!isSafeDataPath(name) || name.length() == 0) {
    KLOG_ERROR << "Script: refused to write " << name << ": only relative names inside the player folder";
  } else if (core::FileStorage *storage = files()) {
    // The data folder may be read-only: scripts write into the player's folder.
    const std::filesystem::path path(playerPath(name));
    // With an error code the call reports failure without throwing. The result is not needed,
    // because the open below decides which handle the script gets.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    // Mode "w+" empties an existing file, so earlier contents are lost on opening.
    handle = storage->open(STRING(path.string().c_str()), "w+t");
  }
  script.pushInt(handle);
}

// Gives 1 for a missing storage, an unknown handle or a closed file as well as at the real end, so
// a script loop that reads until the end also stops on a bad handle.
void fileEof(MAP &, SCRIPT &script) {
  const int handle = script.popInt();
  core::FileStorage *storage = core::FileStorage::instancePtr();
  const FSTREAM *file = storage ? storage->get(handle) : nullptr;
  script.pushInt(file && file->isOpen() && !file->eof() ? 0 : 1);
}

// The fallback is pushed last by the script and so popped first. It is also the answer when there
// is no store.
void getSetting(MAP &, SCRIPT &script) {
  const STRING fallback = script.popString();
  const STRING key = script.popString();
  core::IKVStore *store = settings();
  script.pushString(store ? store->getString(key, fallback) : fallback);
}

void setSetting(MAP &, SCRIPT &script) {
  const STRING value = script.popString();
  const STRING key = script.popString();
  if (core::IKVStore *store = settings())
    store->setString(key, value);
}

void removeSetting(MAP &, SCRIPT &script) {
  const STRING key = script.popString();
  if (core::IKVStore *store = settings())
    store->remove(key);
}

void getSettingInt(MAP &, SCRIPT &script) {
  const int fallback = script.popInt();
  const STRING key = script.popString();
  core::IKVStore *store = settings();
  script.pushInt(store ? store->getInt(key, fallback) : fallback);
}

void setSettingInt(MAP &, SCRIPT &script) {
  const int value = script.popInt();
  const STRING key = script.popString();
  if (core::IKVStore *store = settings())
    store->setInt(key, value);
}

void showAlert(MAP &, SCRIPT &script) {
  // The second text has no place in this platform's alert, which only logs.
  script.popString();
  const STRING first = script.popString();
  if (core::Alert *alert = core::Alert::instancePtr())
    alert->show(first);
}

void isAlertShown(MAP &, SCRIPT &script) {
  const core::Alert *alert = core::Alert::instancePtr();
  script.pushBool(alert && alert->isShown());
}

// Takes nothing from the stack and gives nothing back, unlike alertPlatformText, which has one
// operand to remove.
void alertPlatformCall(MAP &, SCRIPT &) {}

void alertPlatformText(MAP &, SCRIPT &script) { script.popString(); }

void getPlatformFlag(MAP &, SCRIPT &script) { script.pushBool(true); }

void stringLength(MAP &, SCRIPT &script) { script.pushInt(int(script.popString().length())); }

void toLower(MAP &, SCRIPT &script) { script.pushString(script.popString().toLower()); }

void toUpper(MAP &, SCRIPT &script) { script.pushString(script.popString().toUpper()); }

void emptyString(MAP &, SCRIPT &script) { script.pushString(STRING()); }

} // namespace script_exec::text_files
