// How the lobby client keeps lists of records and payloads in the settings store, and the bounds
// that remote data meets before it gets there.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/bytestring.h"

namespace core {
class IKVStore;
class Registry;
} // namespace core

namespace multiplayer::lobby::protocol {
class Payload;
}

namespace multiplayer::detail {

// Bounds of what a remote record may put into the store.
constexpr int PayloadItemLimit = 32;
constexpr std::size_t PayloadKeyLimit = 64;
constexpr std::size_t PayloadValueLimit = 1024;
constexpr int FriendLimit = 1000;
constexpr int FriendRequestLimit = 100;
constexpr int SearchResultLimit = 100;
constexpr std::size_t PlayerIdLimit = 128;

// The error record of a request made while the lobby is not open.
constexpr char NoLobbyText[] = "Multiplayer: No lobby connection available";

inline const char *boolText(bool value) { return value ? "true" : "false"; }
// A protocol string as a setting value, zero bytes included.
inline STRING settingText(const std::string &value) { return STRING(std::string_view(value)); }

// The settings store's batch over one handler's writes (persisted writes queue until it ends);
// released on every way out. None on a thread that holds the dump lock.
class SettingsBatch {
public:
  SettingsBatch();
  ~SettingsBatch() { release(); }
  SettingsBatch(const SettingsBatch &) = delete;
  SettingsBatch &operator=(const SettingsBatch &) = delete;
  void release();

private:
  core::Registry *registry;
};

// Every setting whose key matches the pattern ("*" any run, "?" one character).
void removeSettings(const STRING &pattern);

// 1 to 128 printable ASCII characters without blanks: it travels as a handshake header.
bool validPlayerId(std::string_view id);
// 1 to 64 characters of [A-Za-z0-9_.-].
bool validPayloadKey(std::string_view key);

// prefix, the index in decimal, ".".
STRING indexedKey(const char *prefix, int index);
// Every item under prefix + its key, in order (a later item of one key wins). Items past the
// limit, with a bad key or an overlong value are skipped with one warning, and so are items named as
// one of lobbyFields: the record's fields that the lobby itself gives under the same prefix, which a
// player's payload must not overwrite. Gives the keys written.
std::vector<STRING> writePayloadSettings(core::IKVStore &store, const lobby::protocol::Payload &payload,
                                         const STRING &prefix, std::span<const std::string_view> lobbyFields = {});

// The keys that the lobby's data last wrote, by record: each record the lobby sends (a room's payload,
// its members', an invitation's, a room's session data, a search result) takes the place of the last
// one of its kind, so that other players' names never pile up in memory however many rooms, messages
// and replies come and go.
class ReceivedRecords {
public:
  // `written` are the keys of the record just written: the keys of the last record of `kind` that it
  // did not write again leave the store, except the names in the ";" list of the setting keptListKey
  // appended to `kind` (our own names, which local code writes under the same prefix).
  void replace(core::IKVStore &store, const STRING &kind, const std::vector<STRING> &written,
               const STRING &keptListKey = STRING());

private:
  std::mutex mutex;
  std::unordered_map<STRING, std::vector<STRING>> lastWritten;
};

// An item per name of the ";" list in the setting keyListKey whose setting prefix + name is not empty.
void fillPayloadFromSettings(lobby::protocol::Payload &payload, const STRING &keyListKey, const STRING &prefix);
// The names of "temp.player.payload.keys", read anew on every call.
std::list<STRING> payloadKeyNames();
// The names of a ";" list held by a setting; empty parts skipped.
std::list<STRING> settingNames(const STRING &key);
// "YYYY-MM-DD HH:MM:SS" in UTC; empty when the clock cannot be read.
STRING utcNowText();
// Whole hours since a UTC text of that form, rounded down; -1 for an empty or unreadable text.
int hoursSinceUtcText(const STRING &text);

} // namespace multiplayer::detail
