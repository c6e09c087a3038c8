// The settings back end over the Windows registry: memory answers, a worker loads and writes.
#include "win/core/registry_p_win.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/configuration.h"
#include "core/log.h"
#include "core/performance.h"
#include "winapi/winreg.h"

namespace core {

namespace {

constexpr unsigned int BATCH_SIZE = 50;
constexpr auto BATCH_PAUSE = std::chrono::milliseconds(20);
constexpr std::uint32_t FLUSH_WARNING_MS = 10;
// After a transaction the database refused, before the next try.
constexpr auto RETRY_PAUSE = std::chrono::milliseconds(250);
// Room for a name or a value read back, terminating zero included.
constexpr DWORD READ_ROOM = RegistryPrivate::MAX_TEXT + 1;

struct RootPrefix {
  const char *prefix;
  HKEY root;
};

// Splits a configured path into its root and the sub-key below it.
void parseRegistryPath(const STRING &path, HKEY &root, STRING &subKey) {
  const RootPrefix prefixes[] = {
      {"HKEY_USERS\\", HKEY_USERS},
      {"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER},
      {"HKEY_CLASSES_ROOT\\", HKEY_CLASSES_ROOT},
      {"HKEY_CURRENT_CONFIG\\", HKEY_CURRENT_CONFIG},
      {"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE},
  };
  for (const RootPrefix &p : prefixes) {
    std::size_t n = std::strlen(p.prefix);
    if (path.length() >= n && std::memcmp(path.c_str(), p.prefix, n) == 0) {
      root = p.root;
      subKey = STRING(path.c_str() + n);
      return;
    }
  }
  root = HKEY_CURRENT_USER;
  subKey = path;
}

// Opens the key a configured path names.
LSTATUS openKey(const STRING &keyPath, REGSAM access, HKEY &key) {
  HKEY root = nullptr;
  STRING subKey;
  parseRegistryPath(keyPath, root, subKey);
  return RegOpenKeyExA(root, subKey.c_str(), 0, access, &key);
}

// Opens the key a configured path names for writing, made first when it is not there yet.
LSTATUS createKey(const STRING &keyPath, HKEY &key) {
  HKEY root = nullptr;
  STRING subKey;
  parseRegistryPath(keyPath, root, subKey);
  DWORD disposition = 0;
  char noClass[] = "";
  return RegCreateKeyExA(root, subKey.c_str(), 0, noClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                         &disposition);
}

// Records what the registry did on its own while opening its database.
void recordStoreNotices() {
  for (const winapi::RegistryNotice &notice : winapi::registryTakeNotices()) {
    if (notice.error)
      KLOG_ERROR << "REG: " << notice.text;
    else
      KLOG_WARNING << "REG: " << notice.text;
  }
}

void reportNotStored(std::size_t count, LSTATUS rc, const std::string &reason) {
  if (count == 1) {
    KLOG_ERROR << "REG: a setting was not stored, error " << rc << ": " << reason;
  } else {
    KLOG_ERROR << "REG: " << count << " settings were not stored, error " << rc << ": " << reason;
  }
}

std::int32_t littleEndian32(const unsigned char *bytes) {
  std::uint32_t v = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
                    std::uint32_t(bytes[3]) << 24;
  return static_cast<std::int32_t>(v);
}

} // namespace

bool RegistryPrivate::StringLess::operator()(const STRING &a, const STRING &b) const {
  return std::strcmp(a.c_str(), b.c_str()) < 0;
}

RegistryPrivate::RegistryPrivate(Registry *owner) : BaseRegistryPrivate(owner) {}

RegistryPrivate::~RegistryPrivate() {
  if (thread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      unloaded.clear();
      running = false;
    }
    work.notify_all();
    RunTimeLogger waitLogger("REG: wait for worker exit");
    thread.join();
  }
  // Writes made while no worker ran, or kept after a refused transaction, are stored as well.
  std::unique_lock<std::mutex> lock(mutex);
  storeFinal(lock);
}

STRING RegistryPrivate::configuredPath(const EngineDelegate *delegate) {
  STRING fallback = STRING("SOFTWARE\\Quillfen\\") + (delegate ? delegate->programName() : STRING());
  if (Configuration *config = AutoSingleton<Configuration>::instancePtr())
    return config->getString("common", "RegPath", fallback);
  return fallback;
}

void RegistryPrivate::initialize(const EngineDelegate *delegate) {
  if (thread.joinable()) {
    KLOG_ERROR << "REG: the settings back end is already started";
    return;
  }
  path = configuredPath(delegate);
  std::unique_lock<std::mutex> lock(mutex);
  thread = std::thread(&RegistryPrivate::worker, this);
  enumerated.wait(lock, [this] { return listed; });
}

bool RegistryPrivate::readValue(const STRING &keyPath, const STRING &name, STRING &text) const {
  HKEY key = nullptr;
  LSTATUS rc = openKey(keyPath, KEY_QUERY_VALUE, key);
  if (rc != ERROR_SUCCESS) {
    if (rc != ERROR_FILE_NOT_FOUND) {
      KLOG_ERROR << "REG: cannot open the registry key, error " << rc << ": " << winapi::registryLastError();
    }
    return false;
  }
  unsigned char buffer[READ_ROOM + 1] = {};
  DWORD type = 0;
  DWORD size = READ_ROOM;
  rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, buffer, &size);
  RegCloseKey(key);
  if (rc == ERROR_MORE_DATA) {
    KLOG_ERROR << "REG: a stored value is longer than " << MAX_TEXT << " bytes and cannot be read";
    return false;
  }
  if (rc != ERROR_SUCCESS) {
    if (rc != ERROR_FILE_NOT_FOUND) {
      KLOG_ERROR << "REG: cannot read a registry value, error " << rc << ": " << winapi::registryLastError();
    }
    return false;
  }
  if (type == REG_DWORD || type == REG_BINARY) {
    // Fewer than four bytes hold no integer; they read as no value.
    if (size < 4)
      return false;
    text = STRING(std::to_string(littleEndian32(buffer)).c_str());
    return true;
  }
  if (type != REG_SZ)
    return false;
  const char *chars = reinterpret_cast<const char *>(buffer);
  text = STRING(chars, static_cast<unsigned int>(strnlen(chars, size)));
  return true;
}

bool RegistryPrivate::writeValue(const STRING &name, const STRING &value) const {
  HKEY key = nullptr;
  LSTATUS rc = createKey(path, key);
  std::string reason = winapi::registryLastError();
  if (rc == ERROR_SUCCESS) {
    rc =
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()), value.length() + 1);
    // Taken before RegCloseKey, which clears it.
    reason = winapi::registryLastError();
    RegCloseKey(key);
  }
  recordStoreNotices();
  if (rc != ERROR_SUCCESS) {
    KLOG_ERROR << "REG: a setting was not stored, error " << rc << ": " << reason;
    return false;
  }
  return true;
}

bool RegistryPrivate::deleteValue(const STRING &name) const {
  HKEY key = nullptr;
  LSTATUS rc = openKey(path, KEY_ALL_ACCESS, key);
  std::string reason = winapi::registryLastError();
  if (rc == ERROR_SUCCESS) {
    rc = RegDeleteValueA(key, name.c_str());
    reason = winapi::registryLastError();
    RegCloseKey(key);
  }
  // Nothing stored under the name is what a deletion wants.
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
    KLOG_ERROR << "REG: a setting was not deleted, error " << rc << ": " << reason;
    return false;
  }
  return true;
}

bool RegistryPrivate::readNames() {
  std::vector<STRING> names;
  HKEY key = nullptr;
  LSTATUS rc = openKey(path, KEY_READ, key);
  std::string reason = winapi::registryLastError();
  recordStoreNotices();
  // No key yet is a first run: nothing is stored.
  bool whole = rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
  bool enumerationFailed = false;
  if (rc == ERROR_SUCCESS) {
    for (DWORD index = 0;; ++index) {
      char name[READ_ROOM + 1] = {};
      DWORD length = READ_ROOM;
      rc = RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_MORE_DATA) {
        KLOG_WARNING << "REG: a stored name is longer than " << MAX_TEXT << " bytes and is skipped";
        continue;
      }
      if (rc != ERROR_SUCCESS)
        break;
      if (length > 0 && name[0] != 0)
        names.emplace_back(name, length);
    }
    reason = winapi::registryLastError();
    RegCloseKey(key);
    enumerationFailed = rc != ERROR_NO_MORE_ITEMS;
    whole = !enumerationFailed;
  }
  std::lock_guard<std::mutex> lock(mutex);
  const bool firstFailure = !whole && namesError == ERROR_SUCCESS;
  if (!whole) {
    namesError = rc;
    namesErrorText = reason;
  }
  if (firstFailure) {
    // Told once; the worker tries again until the names can be read.
    if (enumerationFailed) {
      KLOG_ERROR << "Failed to enumerate registry keys.";
    } else {
      KLOG_ERROR << "REG: cannot open the registry key, error " << rc << ": " << reason;
    }
    KLOG_WARNING << "REG: the stored settings cannot be read yet: until they can, settings read their "
                    "defaults and writes are kept in memory, so that no stored value is written over";
  }
  const bool wasUnknown = !namesKnown;
  takeNames(names, whole);
  if (wasUnknown && namesKnown && namesError != ERROR_SUCCESS) {
    KLOG_WARNING << "REG: the stored settings can be read now (" << names.size() << " names)";
  }
  return namesKnown;
}

void RegistryPrivate::takeNames(const std::vector<STRING> &names, bool whole) {
  if (namesKnown)
    return;
  std::size_t kept = 0;
  for (const STRING &name : names) {
    if (values.count(name) || pending.count(name)) {
      // Loaded already, or written knowing it was stored.
      if (!blindWrites.erase(name))
        continue;
      // Written before its stored value could be read: the stored value stays.
      values.erase(name);
      pending.erase(name);
      ++kept;
    }
    unloaded.insert(name);
  }
  if (kept > 0) {
    KLOG_WARNING << "REG: " << kept
                 << " settings written before the stored settings could be read keep their stored values";
  }
  if (whole) {
    namesKnown = true;
    blindWrites.clear();
  }
}

void RegistryPrivate::loadBatch() {
  for (unsigned int i = 0; i < BATCH_SIZE && !unloaded.empty(); ++i) {
    STRING name = *unloaded.begin();
    unloaded.erase(unloaded.begin());
    STRING text;
    if (readValue(path, name, text))
      values[name] = text;
  }
}

bool RegistryPrivate::storeAll(const std::unordered_map<STRING, PendingOperation> &operations, bool report) const {
  std::vector<winapi::RegistryChange> changes;
  changes.reserve(operations.size());
  for (const auto &[name, operation] : operations) {
    winapi::RegistryChange change;
    change.name.assign(name.c_str(), name.length());
    change.remove = operation.remove;
    // The registry keeps a text's terminating zero.
    if (!operation.remove)
      change.data.assign(operation.value.c_str(), operation.value.length() + 1);
    changes.push_back(std::move(change));
  }
  HKEY key = nullptr;
  LSTATUS rc = createKey(path, key);
  std::string reason = winapi::registryLastError();
  if (rc == ERROR_SUCCESS) {
    rc = winapi::registryApply(key, changes);
    // Taken before RegCloseKey, which clears it.
    reason = winapi::registryLastError();
    RegCloseKey(key);
  }
  recordStoreNotices();
  if (rc != ERROR_SUCCESS) {
    // Told once per run of failures; the writes are still kept.
    if (report)
      reportNotStored(changes.size(), rc, reason);
    return false;
  }
  return true;
}

bool RegistryPrivate::flushPending(std::unique_lock<std::mutex> *lock, Flush mode) {
  if (pending.empty())
    return true;
  // Nothing is stored over values that could not be read yet.
  if (!namesKnown)
    return false;
  // A slow store is told once, not at every try of a run of refused transactions.
  std::optional<RunTimeLogger> flushLogger;
  if (failedStores == 0)
    flushLogger.emplace("REG: pendig writes", FLUSH_WARNING_MS);
  // What is pending now is stored together; later writes gather for the next transaction.
  std::unordered_map<STRING, PendingOperation> operations;
  operations.swap(pending);
  for (const auto &entry : operations)
    if (unloaded.erase(entry.first)) {
      KLOG_DEBUG << "REG: Force erase initial value (pendig write)";
    }
  // A run of refused transactions is told once, and again at the end.
  const bool final = mode == Flush::FINAL;
  const bool report = failedStores == 0 || !running || final;
  if (lock) {
    writing = true;
    inFlight = &operations;
    lock->unlock();
  }
  const bool stored = storeAll(operations, report);
  if (lock) {
    lock->lock();
    writing = false;
    inFlight = nullptr;
  }
  if (!stored) {
    // Kept until the database takes them (it may be busy for a while, or full); a newer
    // operation of a name, made meanwhile, wins.
    for (auto &[name, operation] : operations)
      pending.try_emplace(name, std::move(operation));
    if (failedStores++ == 0 && !final) {
      KLOG_WARNING << "REG: " << pending.size()
                   << " settings are kept in memory and stored when the database takes them";
    }
  } else if (failedStores > 0) {
    KLOG_WARNING << "REG: the settings kept after " << failedStores << " refused transactions are stored";
    failedStores = 0;
  }
  written.notify_all();
  return stored;
}

void RegistryPrivate::storeFinal(std::unique_lock<std::mutex> &lock) {
  if (pending.empty())
    return;
  if (!namesKnown) {
    // A last look at the stored names; without them nothing may be stored.
    lock.unlock();
    readNames();
    lock.lock();
    if (!namesKnown) {
      reportNotStored(pending.size(), namesError, namesErrorText);
    }
  }
  if (!flushPending(&lock, Flush::FINAL)) {
    KLOG_ERROR << "REG: " << pending.size() << " settings are lost: the database did not take them before the exit";
  }
}

void RegistryPrivate::waitForWriteInFlight(std::unique_lock<std::mutex> &lock) {
  written.wait(lock, [this] { return !writing; });
}

bool RegistryPrivate::storable() const {
  // In direct mode the writing thread stores, in order, what waits.
  return !pending.empty() && openBatches == 0 && !directWrites && !storingNow && namesKnown;
}

bool RegistryPrivate::storeDue() const {
  // After a refused transaction the load goes on, and the next try comes after it and a pause.
  return storable() && (failedStores == 0 || (unloaded.empty() && std::chrono::steady_clock::now() >= retryAt));
}

bool RegistryPrivate::loadsNow() const {
  // Writes the database may take now come first; writes it refused, or a batch holds, wait.
  return !unloaded.empty() && !(storable() && failedStores == 0);
}

void RegistryPrivate::worker() {
  running = true;
  std::optional<RunTimeLogger> loadLogger;
  loadLogger.emplace("REG: Finish load initial values");
  std::unique_lock<std::mutex> lock(mutex);
  while (running) {
    if (!namesKnown) {
      lock.unlock();
      readNames();
      lock.lock();
      if (!listed) {
        listed = true;
        enumerated.notify_all();
      }
      if (!namesKnown) {
        work.wait_for(lock, RETRY_PAUSE, [this] { return !running; });
        continue;
      }
    }
    if (loadsNow())
      loadBatch();
    if (loadLogger && unloaded.empty())
      loadLogger.reset();
    if (!running)
      break;
    // What is left at the exit is stored by the destructor.
    if (storeDue()) {
      if (!flushPending(&lock))
        retryAt = std::chrono::steady_clock::now() + RETRY_PAUSE;
      continue;
    }
    auto due = [this] { return !running || storeDue(); };
    if (loadsNow())
      work.wait_for(lock, BATCH_PAUSE, due);
    else if (storable())
      work.wait_until(lock, retryAt, due);
    else
      work.wait(lock, due);
  }
  lock.unlock();
  loadLogger.reset();
}

void RegistryPrivate::setString(const STRING &name, const STRING &value) {
  // What the registry cannot give back is refused now rather than lost at the next start.
  if (name.isEmpty() || name.length() > MAX_TEXT || value.length() > MAX_TEXT) {
    KLOG_ERROR << "REG: setting not stored: its stored name or value is empty or longer than " << MAX_TEXT
               << " bytes (name " << name.length() << ", value " << value.length() << ")";
    return;
  }
  std::unique_lock<std::mutex> lock(mutex);
  if (unloaded.erase(name)) {
    KLOG_DEBUG << "REG: Force erase initial value (setString)";
  } else if (!namesKnown && !values.count(name)) {
    blindWrites.insert(name);
  }
  auto found = values.find(name);
  if (found != values.end() && found->second == value)
    return;
  values[name] = value;
  storeOrQueue(lock, name, PendingOperation{false, value});
}

void RegistryPrivate::storeOrQueue(std::unique_lock<std::mutex> &lock, const STRING &name,
                                   const PendingOperation &operation) {
  if (!directWrites || !namesKnown) {
    pending[name] = operation;
  } else if (openBatches > 0) {
    // Stored with the rest of the batch when it or the direct writes end.
    pending[name] = operation;
    return;
  } else if (!pending.empty()) {
    // Writes kept after a refused transaction go first, so that a name's writes keep their order.
    pending[name] = operation;
    if (flushPending(nullptr))
      return;
  } else if (operation.remove ? deleteValue(name) : writeValue(name, operation.value)) {
    return;
  } else {
    // Kept, for the worker to store once the database takes it.
    pending[name] = operation;
  }
  lock.unlock();
  work.notify_all();
}

STRING RegistryPrivate::getString(const STRING &name, const STRING &defaultValue) {
  std::lock_guard<std::mutex> lock(mutex);
  if (unloaded.erase(name)) {
    STRING text;
    if (!readValue(path, name, text))
      return defaultValue;
    values[name] = text;
    return text;
  }
  auto found = values.find(name);
  return found != values.end() ? found->second : defaultValue;
}

void RegistryPrivate::keys(std::list<STRING> &names) {
  std::lock_guard<std::mutex> lock(mutex);
  for (const STRING &name : unloaded)
    names.push_back(name);
  for (const auto &entry : values)
    names.push_back(entry.first);
}

void RegistryPrivate::remove(const STRING &name) {
  std::unique_lock<std::mutex> lock(mutex);
  if (unloaded.erase(name)) {
    KLOG_DEBUG << "REG: Force erase initial value (remove)";
  } else if (!values.erase(name)) {
    return;
  }
  storeOrQueue(lock, name, PendingOperation{true, STRING()});
}

bool RegistryPrivate::contains(const STRING &name) {
  std::lock_guard<std::mutex> lock(mutex);
  return unloaded.count(name) || values.count(name);
}

void RegistryPrivate::migrate(int version) {
  (void)version;
  std::list<STRING> names;
  keys(names);
  STRING unnamedPath = path + STRING("\\Unnamed");
  for (const STRING &name : names) {
    STRING text;
    if (readValue(unnamedPath, name, text))
      setString(name, text);
  }
  if (names.empty())
    return;
  // The moved values reach the registry before their old copies go.
  {
    std::unique_lock<std::mutex> lock(mutex);
    waitForWriteInFlight(lock);
    if (!flushPending(nullptr)) {
      KLOG_ERROR << "REG: old settings are kept: the moved values were not all stored";
      return;
    }
  }
  HKEY key = nullptr;
  LSTATUS rc = openKey(path, KEY_ALL_ACCESS, key);
  if (rc == ERROR_SUCCESS) {
    rc = RegDeleteTreeA(key, "Unnamed");
    RegCloseKey(key);
  }
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
    KLOG_ERROR << "REG: cannot delete the old settings key, error " << rc << ": " << winapi::registryLastError();
  }
}

void RegistryPrivate::beginBatch() {
  std::lock_guard<std::mutex> lock(mutex);
  ++openBatches;
}

void RegistryPrivate::endBatch() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (openBatches == 0) {
      KLOG_ERROR << "REG: a settings batch ended that had not begun";
      return;
    }
    --openBatches;
    // A direct batch (a clear, a restore) is stored before its end returns.
    if (directWrites && openBatches == 0)
      flushPending(nullptr);
  }
  work.notify_all();
}

void RegistryPrivate::beginDirectWrites() {
  std::unique_lock<std::mutex> lock(mutex);
  // A write the worker has in hand lands first, so writes of one name keep their order.
  waitForWriteInFlight(lock);
  directWrites = true;
  flushPending(nullptr);
}

void RegistryPrivate::storeNow() {
  // One busy wait in all, the worker's try under way included: the process ends after this.
  winapi::RegistryWaitLimit limit;
  std::unique_lock<std::mutex> lock(mutex);
  storingNow = true;
  if (!written.wait_until(lock, limit.deadline(), [this] { return !writing; })) {
    // The worker's transaction still waits: nothing may be stored before it, in order.
    std::unordered_set<STRING> names;
    if (inFlight)
      for (const auto &entry : *inFlight)
        names.insert(entry.first);
    for (const auto &entry : pending)
      names.insert(entry.first);
    KLOG_ERROR << "REG: " << names.size() << " settings are lost: the database did not take them before the exit";
  } else {
    storeFinal(lock);
  }
  storingNow = false;
  lock.unlock();
  work.notify_all();
}

void RegistryPrivate::endDirectWrites() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // What the direct writes gathered in a batch is stored now, together.
    flushPending(nullptr);
    directWrites = false;
  }
  // What the database refused is the worker's again.
  work.notify_all();
}

std::unique_ptr<BaseRegistryPrivate> createRegistryPrivate(Registry *owner) {
  return std::make_unique<RegistryPrivate>(owner);
}

} // namespace core
