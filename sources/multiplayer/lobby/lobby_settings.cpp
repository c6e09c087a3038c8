// Records and payloads of the lobby client in the settings store.
#include "multiplayer/lobby/lobby_settings.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <unordered_set>

#include "core/kv_store.h"
#include "core/log.h"
#include "settings/registry.h"
#include "multiplayer/lobby/protocol/payload.pb.h"

namespace multiplayer::detail {

namespace {
// Shared by utcNowText and hoursSinceUtcText: a text written by the one must stay readable by the
// other, so a change here also makes texts already stored unreadable.
constexpr char utcFormat[] = "%Y-%m-%d %H:%M:%S";
}

// Takes the registry lock only when there is a registry and this thread does not hold the dump
// lock. In the other cases the pointer stays null, which turns release into a no-op.
SettingsBatch::SettingsBatch() : registry(core::Registry::instancePtr()) {
  // A thread that holds the dump lock already (the map's scripted tact, where a level script's
  // request runs) has no dump to fear: its writes are one step as they are.
  if (registry && registry->dumpMutex.heldByThisThread())
    registry = nullptr;
  if (registry)
    registry->lock();
}

// Clearing the pointer makes a second call harmless: a handler may end the batch early, and the
// destructor then finds nothing left to unlock.
void SettingsBatch::release() {
  if (registry)
    registry->unlock();
  registry = nullptr;
}

void removeSettings(const STRING &pattern) {
  if (core::Registry *registry = core::Registry::instancePtr())
    registry->removeMatching(pattern);
}

// An empty or overlong id is refused before its characters are looked at.
bool validPlayerId(std::string_view id) {
  if (id.empty() || id.size() > PlayerIdLimit)
    return false;
  // Blanks, line breaks and DEL fall outside 0x21 to 0x7E. So do the bytes of non-ASCII text,
  // whether char is signed (they are negative) or unsigned (they are above 0x7E).
  for (const char c : id)
    if (c < 0x21 || c > 0x7E)
      return false;
  return true;
}

bool validPayloadKey(std::string_view key) {
  if (key.empty() || key.size() > PayloadKeyLimit)
    return false;
  for (const char c : key) {
    // Letters are compared by range instead of through the locale, so the result does not change
    // with it. ';' is not in the set, and so a valid key can stand in a ";" list without splitting
    // it.
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    if (!ok)
      return false;
  }
  return true;
}

STRING indexedKey(const char *prefix, int index) {
  // For example, prefix "a." and index 3 give "a.3.", ready for a field name to be appended.
  return STRING(prefix) + STRING(std::to_string(index).c_str()) + ".";
}

std::vector<STRING> writePayloadSettings(core::IKVStore &store, const lobby::protocol::Payload &payload,
                                         const STRING &prefix, std::span<const std::string_view> lobbyFields) {
  std::vector<STRING> written;
  int items = 0;
  int skipped = 0;
  for (const lobby::protocol::KV &item : payload.items()) {
    // Only written items count towards the limit. With 40 items of which the first 10 have bad
    // keys, the other 30 are still written.
    if (items >= PayloadItemLimit || !validPayloadKey(item.key()) || item.value().size() > PayloadValueLimit ||
        std::find(lobbyFields.begin(), lobbyFields.end(), item.key()) != lobbyFields.end()) {
      ++skipped;
      continue;
    }
    // A key that comes twice is listed twice. This does no harm in ReceivedRecords::replace, which
    // looks keys up in a set.
    written.push_back(prefix + STRING(item.key().c_str()));
    store.setString(written.back(), STRING(std::string_view(item.value())));
    ++items;
  }
  if (skipped)
    KLOG_WARNING << "Multiplayer: skipped " << skipped << " payload items for '" << prefix << "'";
  return written;
}

void ReceivedRecords::replace(core::IKVStore &store, const STRING &kind, const std::vector<STRING> &written,
                              const STRING &keptListKey) {
  // Built before the mutex is taken, so the list setting is read without holding it.
  std::unordered_set<STRING> keep(written.begin(), written.end());
  if (!keptListKey.isEmpty())
    for (const STRING &name : settingNames(keptListKey))
      keep.insert(kind + name);
  std::lock_guard lock(mutex);
  // The first record of a kind gets an empty list here, so nothing is removed for it.
  std::vector<STRING> &last = lastWritten[kind];
  for (const STRING &key : last)
    if (!keep.count(key)) {
      // A name may hold a text and an integer, one per removal.
      store.remove(key);
      store.remove(key);
    }
  // Becomes the basis for the next call of this kind. An empty `written` therefore clears the last
  // record and leaves nothing to remove later.
  last = written;
}

std::list<STRING> settingNames(const STRING &key) {
  core::IKVStore *store = core::settingsStore();
  return store ? store->getString(key, STRING()).split(";") : std::list<STRING>();
}

void fillPayloadFromSettings(lobby::protocol::Payload &payload, const STRING &keyListKey, const STRING &prefix) {
  core::IKVStore *store = core::settingsStore();
  if (!store)
    return;
  // The list is taken once, while each value is read on its own, so a name whose setting is
  // missing or empty just yields no item.
  for (const STRING &name : settingNames(keyListKey)) {
    const STRING value = store->getString(prefix + name, STRING());
    if (value.isEmpty())
      continue;
    lobby::protocol::KV *item = payload.add_items();
    item->set_key(name.c_str());
    // The length is passed along so that a value with a zero byte inside is not cut short there.
    item->set_value(std::string(value.c_str(), value.length()));
  }
}

std::list<STRING> payloadKeyNames() { return settingNames("temp.player.payload.keys"); }

STRING utcNowText() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (now == std::time_t(-1) || !gmtime_r(&now, &utc))
    return STRING();
  // The format gives 19 characters for a four-digit year, which fits with its terminator. strftime
  // returns 0 if the text does not fit, and the result is then empty.
  char text[50];
  const std::size_t n = std::strftime(text, sizeof(text), utcFormat, &utc);
  return n ? STRING(text, unsigned(n)) : STRING();
}

int hoursSinceUtcText(const STRING &text) {
  if (text.isEmpty())
    return -1;
  std::tm parsed{};
  std::istringstream in(text.c_str());
  // The classic locale keeps the parsing independent of the global locale of the process.
  in.imbue(std::locale::classic());
  in >> std::get_time(&parsed, utcFormat);
  if (in.fail())
    return -1;
  // timegm reads the fields as UTC; mktime would shift the result by the local time zone.
  const std::int64_t seconds = timegm(&parsed);
  // -1 is what timegm returns on failure. The epoch itself, 0, also counts as unreadable.
  if (seconds == 0 || seconds == -1)
    return -1;
  const std::int64_t now100ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count() /
      100;
  // Both times are in units of 100 ns, 36000000000 to the hour. A text 5400 seconds old gives
  // 54000000000 / 36000000000 = 1.
  return int((now100ns - seconds * 10000000) / 36000000000LL);
}

} // namespace multiplayer::detail
