// The settings store: routing by prefix, typed access, persisted values under enciphered names.
#include "settings/registry.h"

#include <string>
#include <unordered_set>
#include <vector>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/salsa.h>
#include <cryptopp/sha.h>

#include "core/crypto/crypt_engine.h"
#include "core/game_thread.h"
#include "core/log.h"

namespace core {

namespace {

// Names are enciphered deterministically so that they can be looked up; the vector is not secret.
const unsigned char NAME_IV[8] = {0x51, 0x75, 0x69, 0x6C, 0x6C, 0x4E, 0x61, 0x6D};

STRING decimal(int value) { return STRING(std::to_string(value)); }

} // namespace

void BaseRegistryPrivate::removeAll() {
  std::list<STRING> names;
  keys(names);
  for (const STRING &name : names)
    remove(name);
}

Registry::Registry() : Registry(createRegistryPrivate) {}

Registry::Registry(const BackEndFactory &makeBackEnd) : backEnd(makeBackEnd(this)), cache(this) {
  setSettingsStore(this);
}

Registry::~Registry() {
  clearSettingsStore(this);
  // Operations still queued by a batch or a lock that no frame replayed are stored, not dropped.
  std::lock_guard<std::mutex> guard(batchMutex);
  endBatchesOf(nullptr);
  replayQueue();
}

const STRING &Registry::nameTag() {
  static const STRING tag("KEY//");
  return tag;
}

const STRING &Registry::fakeDefault() {
  static const STRING text("0192893284_FAKE_DEFAULT");
  return text;
}

bool Registry::isMemoryKey(const STRING &key) { return key.startsWith("temp.") || key.startsWith("scrambled."); }

bool Registry::initialize(const EngineDelegate &delegate) {
  backEnd->initialize(&delegate);
  return true;
}

void Registry::afterTact() {
  if (isNeedClearCache.load()) {
    KLOG_DEBUG << "REG: Registry clear cache...";
    clearCache();
    isNeedClearCache.store(false);
    LockedReads &reads = lockedReads();
    std::unordered_map<STRING, STRING> recorded;
    {
      std::lock_guard<std::mutex> guard(reads.mutex);
      recorded.swap(reads.values);
    }
    // The value itself stays out of the log: it is what the store enciphers.
    for (const auto &[key, dirty] : recorded) {
      if (getString(key, STRING()) != dirty) {
        KLOG_WARNING << "REG: invalid value read when registry was blocked. Key == " << key;
      }
    }
  }
  memoryStore.applyPending();
  // A batch never stays open past the end of its thread's frame. A batch of another thread
  // stays open until its own end, so that it is stored whole.
  std::lock_guard<std::mutex> guard(batchMutex);
  const std::thread::id self = std::this_thread::get_id();
  endBatchesOf(&self);
  replayQueue();
}

void DumpMutex::lock() {
  mutex.lock();
  holder.store(std::this_thread::get_id());
}

bool DumpMutex::try_lock() {
  if (!mutex.try_lock())
    return false;
  holder.store(std::this_thread::get_id());
  return true;
}

void DumpMutex::unlock() {
  holder.store(std::thread::id());
  mutex.unlock();
}

bool DumpMutex::heldByThisThread() const { return holder.load() == std::this_thread::get_id(); }

void Registry::lock() {
  KLOG_DEBUG << "REG: registry locked";
  if (dumpMutex.heldByThisThread()) {
    KLOG_ERROR << "REG: lock refused: this thread already holds the dump lock";
    return;
  }
  dumpMutex.lock();
  lockHolder.store(std::this_thread::get_id());
  locked.store(true);
}

void Registry::unlock() {
  if (lockHolder.load() != std::this_thread::get_id()) {
    KLOG_ERROR << "REG: unlock refused: this thread did not lock the store";
    return;
  }
  locked.store(false);
  lockHolder.store(std::thread::id());
  dumpMutex.unlock();
  KLOG_DEBUG << "REG: registry unlocked";
}

void Registry::flushPermanent() {
  std::lock_guard<std::mutex> guard(batchMutex);
  replayQueue();
}

void Registry::replayQueue() {
  if (locked.load())
    return;
  if (!hasPending.load())
    return;
  // A dump never takes part of a replay: the replay holds the dump lock. The thread that holds it
  // already (the map's scripted tact) has no dump beside it; a dump or restore under way on
  // another thread leaves the queue for a later frame.
  std::unique_lock<DumpMutex> dumpGuard;
  if (!dumpMutex.heldByThisThread()) {
    dumpGuard = std::unique_lock<DumpMutex>(dumpMutex, std::try_to_lock);
    if (!dumpGuard.owns_lock())
      return;
  }
  // The writes of a batch still open stay queued until it ends: no path stores part of it.
  std::unordered_set<std::uint64_t> open;
  for (const auto &entry : openBatches)
    open.insert(entry.second.id);
  std::lock_guard<std::mutex> guard(pendingMutex);
  std::size_t due = 0;
  for (const auto &entry : pending)
    due += !open.count(entry.second.batch);
  if (due == 0)
    return;
  KLOG_DEBUG << "REG: Flush pending (permanent) registry operations: " << due;
  // Whoever replays the queue, it reaches storage as one transaction: a kill keeps all of it or
  // none.
  BaseRegistryPrivate::BatchScope batch(*backEnd);
  // The replay writes through: this thread skips the queue while `flushing` is set.
  struct Flushing {
    Registry &store;
    explicit Flushing(Registry &store) : store(store) {
      store.flushingThread.store(std::this_thread::get_id());
      store.flushing.store(true);
    }
    ~Flushing() {
      store.flushing.store(false);
      store.flushingThread.store(std::thread::id());
    }
  } flushingScope(*this);
  for (auto it = pending.begin(); it != pending.end();) {
    if (open.count(it->second.batch)) {
      ++it;
      continue;
    }
    const STRING key = it->first;
    const PendingValue operation = it->second.operation;
    if (operation.kind == PendingValue::INT_WRITE)
      setInt(key, operation.intValue);
    else if (operation.kind == PendingValue::TEXT_WRITE)
      setString(key, operation.text);
    else
      remove(key);
    it = pending.erase(it);
  }
  hasPending.store(!pending.empty());
}

void Registry::storeNow() {
  {
    std::lock_guard<std::mutex> guard(batchMutex);
    replayQueue();
  }
  std::size_t held = 0;
  if (hasPending.load()) {
    std::lock_guard<std::mutex> guard(pendingMutex);
    held = pending.size();
  }
  backEnd->storeNow();
  // The process ends after this: a batch still open never ends, and a dump under way keeps the
  // queue.
  if (held > 0) {
    KLOG_ERROR << "REG: " << held
               << " settings are lost: a settings batch still open or a dump under way held them at the exit";
  }
}

std::uint64_t Registry::batchOfThisThread() {
  if (!batchOpen.load())
    return 0;
  std::lock_guard<std::mutex> guard(batchMutex);
  auto own = openBatches.find(std::this_thread::get_id());
  return own != openBatches.end() ? own->second.id : 0;
}

void Registry::beginBatch() {
  std::lock_guard<std::mutex> guard(batchMutex);
  OpenBatch &own = openBatches[std::this_thread::get_id()];
  // The back end's batch follows this store's under the same lock: no order of begins and ends
  // on several threads can leave it open with no batch here, or ended under an open one.
  if (own.depth == 0 && openBatches.size() == 1)
    backEnd->beginBatch();
  if (own.depth++ == 0)
    own.id = ++lastBatchId;
  batchOpen.store(true);
}

void Registry::endBatch() {
  std::unique_lock<std::mutex> guard(batchMutex);
  auto own = openBatches.find(std::this_thread::get_id());
  if (own == openBatches.end()) {
    guard.unlock();
    // Ended by its frame's end already, or never begun: what is queued is still stored.
    KLOG_WARNING << "REG: a settings batch ended that had not begun on this thread";
    guard.lock();
    replayQueue();
    return;
  }
  if (--own->second.depth > 0)
    return;
  const std::thread::id self = own->first;
  endBatchesOf(&self);
}

void Registry::endBatchesOf(const std::thread::id *thread) {
  if (openBatches.empty())
    return;
  if (thread) {
    if (!openBatches.erase(*thread) || !openBatches.empty())
      return;
  } else {
    openBatches.clear();
  }
  batchOpen.store(false);
  // The back end ends its batch only after the replay, which then joins what reached it meanwhile.
  struct EndBackEndBatch {
    BaseRegistryPrivate &backEnd;
    ~EndBackEndBatch() { backEnd.endBatch(); }
  } endBackEndBatch{*backEnd};
  replayQueue();
}

void Registry::clear() {
  BaseRegistryPrivate::DirectWritesScope direct(*backEnd);
  {
    BaseRegistryPrivate::BatchScope batch(*backEnd);
    removePersisted();
  }
  clearCache();
}

void Registry::removePersisted() {
  if (hasPending.load()) {
    // A batch still open on another thread lands after this, whole: its queued writes stay.
    std::lock_guard<std::mutex> batches(batchMutex);
    std::unordered_set<std::uint64_t> kept;
    for (const auto &[thread, batch] : openBatches)
      if (thread != std::this_thread::get_id())
        kept.insert(batch.id);
    std::lock_guard<std::mutex> guard(pendingMutex);
    for (auto it = pending.begin(); it != pending.end();)
      it = kept.count(it->second.batch) ? std::next(it) : pending.erase(it);
    hasPending.store(!pending.empty());
  }
  std::list<STRING> names;
  backEnd->keys(names);
  for (const STRING &name : names) {
    const STRING key = decodeName(name);
    if (key != name && !localKeys.count(key))
      backEnd->remove(name);
  }
}

int Registry::getMigrationVersion() { return getInt("migration.version", 1); }

void Registry::firstRun() {
  backEnd->migrate(getMigrationVersion());
  setInt("migration.version", 1);
  if (getInt("FirstRun", 0) == 1) {
    setInt("first.run", 0);
    remove("FirstRun");
  }
  if (getInt("first.run", 1) != 0)
    setInt("disable.lazymigration", 1);
  if (getInt("disable.lazymigration", 0) == 1)
    lazyMigration = false;
}

bool Registry::skipsPendingSearch() const {
  return !hasPending.load() || (flushing.load() && flushingThread.load() == std::this_thread::get_id());
}

bool Registry::findPending(const STRING &key, PendingValue &found) {
  if (skipsPendingSearch())
    return false;
  std::lock_guard<std::mutex> guard(pendingMutex);
  auto it = pending.find(key);
  if (it == pending.end())
    return false;
  found = it->second.operation;
  return true;
}

bool Registry::replacePending(const STRING &key, const PendingValue &value) {
  if (skipsPendingSearch())
    return false;
  std::lock_guard<std::mutex> guard(pendingMutex);
  auto it = pending.find(key);
  if (it == pending.end())
    return false;
  // Not queued now: the writing thread has no batch open.
  it->second = Queued{value, 0};
  return true;
}

void Registry::dropPending(const STRING &key) {
  if (skipsPendingSearch())
    return;
  std::lock_guard<std::mutex> guard(pendingMutex);
  pending.erase(key);
}

void Registry::recordLockedRead(const STRING &key, const STRING &value) {
  LockedReads &reads = lockedReads();
  std::lock_guard<std::mutex> guard(reads.mutex);
  reads.values[key] = value;
}

bool Registry::queuePermanent(const STRING &key, const PendingValue &value) {
  if (!locked.load() && !batchOpen.load())
    return false;
  // The replay holds `pendingMutex` and must write through, also when a lock began meanwhile.
  if (flushing.load() && flushingThread.load() == std::this_thread::get_id())
    return false;
  const std::uint64_t batch = batchOfThisThread();
  std::lock_guard<std::mutex> guard(pendingMutex);
  hasPending.store(true);
  pending.insert_or_assign(key, Queued{value, batch});
  return true;
}

STRING Registry::getString(const STRING &key, const STRING &defaultValue) {
  if (isMemoryKey(key))
    return memoryStore.getString(key, defaultValue);
  PendingValue queued;
  if (findPending(key, queued)) {
    if (queued.kind == PendingValue::REMOVAL)
      return defaultValue;
    if (queued.kind == PendingValue::TEXT_WRITE)
      return queued.text;
  }
  STRING value = readPersisted(key, defaultValue);
  if (locked.load()) {
    KLOG_WARNING << "REG: Read string from registry when locked (" << key << ")";
    recordLockedRead(key, value);
  }
  return value;
}

int Registry::getInt(const STRING &key, int defaultValue) {
  if (isMemoryKey(key))
    return memoryStore.getInt(key, defaultValue);
  PendingValue queued;
  if (findPending(key, queued)) {
    if (queued.kind == PendingValue::REMOVAL)
      return defaultValue;
    if (queued.kind == PendingValue::INT_WRITE)
      return queued.intValue;
  }
  STRING text = readPersisted(key, decimal(defaultValue));
  if (locked.load()) {
    KLOG_WARNING << "REG: Read int from registry when locked (" << key << ")";
    recordLockedRead(key, text);
  }
  return text.toInt();
}

void Registry::setString(const STRING &key, const STRING &value) {
  if (watching.load())
    noteChange(key, value);
  if (isMemoryKey(key)) {
    memoryStore.setString(key, value);
    return;
  }
  // Queued only while a lock, a batch or earlier queued writes are there: a large value is not
  // copied for nothing.
  if (locked.load() || batchOpen.load() || hasPending.load()) {
    const PendingValue operation(value);
    if (queuePermanent(key, operation) || replacePending(key, operation))
      return;
  }
  writePersisted(key, value);
}

void Registry::setInt(const STRING &key, int value) {
  if (watching.load())
    noteChange(key, value);
  if (isMemoryKey(key)) {
    memoryStore.setInt(key, value);
    return;
  }
  const PendingValue operation(value);
  if (queuePermanent(key, operation) || replacePending(key, operation))
    return;
  writePersisted(key, decimal(value));
}

void Registry::remove(const STRING &key) {
  if (isMemoryKey(key)) {
    memoryStore.remove(key);
    return;
  }
  if (queuePermanent(key, PendingValue()))
    return;
  dropPending(key);
  backEnd->remove(encodeName(key));
}

std::shared_ptr<std::list<std::pair<STRING, int>>> Registry::keysByPrefix(const STRING &prefix) {
  if (isMemoryKey(prefix))
    return memoryStore.keysByPrefix(prefix);
  return cache.keysByPrefix(prefix);
}

bool Registry::contains(const STRING &key) {
  if (isMemoryKey(key))
    return memoryStore.contains(key);
  PendingValue queued;
  if (findPending(key, queued))
    return queued.kind != PendingValue::REMOVAL;
  if (backEnd->contains(encodeName(key)))
    return true;
  return lazyMigration && backEnd->contains(crypto::CryptEngine::instance()->legacyName(key));
}

void Registry::removeMatching(const STRING &pattern) {
  if (isMemoryKey(pattern)) {
    memoryStore.removeMatching(pattern);
    return;
  }
  std::list<STRING> names;
  backEnd->keys(names);
  std::vector<STRING> matching;
  for (const STRING &name : names) {
    const STRING key = decodeName(name);
    if (key == name)
      continue;
    if (key.wildcardMatch(pattern))
      matching.push_back(key);
  }
  // Writes still queued by a lock or a batch are keys as well.
  if (!skipsPendingSearch()) {
    std::lock_guard<std::mutex> guard(pendingMutex);
    for (const auto &[key, queued] : pending)
      if (queued.operation.kind != PendingValue::REMOVAL && key.wildcardMatch(pattern))
        matching.push_back(key);
  }
  for (const STRING &key : matching)
    remove(key);
}

void Registry::initNameCipher(CryptoPP::SymmetricCipher &cipher) const {
  crypto::CryptEngine *engine = crypto::CryptEngine::instance();
  CryptoPP::SHA256 hash;
  const STRING user = engine->userName();
  if (!user.isEmpty())
    hash.Update(reinterpret_cast<const CryptoPP::byte *>(user.c_str()), user.length());
  engine->feedKeyMaterial(hash);
  CryptoPP::byte key[CryptoPP::SHA256::DIGESTSIZE];
  hash.Final(key);
  cipher.SetKeyWithIV(key, sizeof(key), NAME_IV, sizeof(NAME_IV));
}

STRING Registry::encodeName(const STRING &key) const {
  CryptoPP::Salsa20::Encryption cipher;
  initNameCipher(cipher);
  std::string enciphered(key.length(), '\0');
  cipher.ProcessData(reinterpret_cast<CryptoPP::byte *>(enciphered.data()),
                     reinterpret_cast<const CryptoPP::byte *>(key.c_str()), key.length());
  STRING name = nameTag();
  CryptoPP::StringSource(enciphered, true, new CryptoPP::Base64Encoder(new crypto::AsStringSink(name), false));
  return name;
}

STRING Registry::decodeName(const STRING &storedName) const {
  if (!storedName.startsWith(std::string_view(nameTag().c_str(), nameTag().length())))
    return storedName;
  std::string bytes;
  CryptoPP::StringSource(reinterpret_cast<const CryptoPP::byte *>(storedName.c_str() + nameTag().length()),
                         storedName.length() - nameTag().length(), true,
                         new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
  CryptoPP::Salsa20::Decryption cipher;
  initNameCipher(cipher);
  cipher.ProcessData(reinterpret_cast<CryptoPP::byte *>(bytes.data()),
                     reinterpret_cast<const CryptoPP::byte *>(bytes.data()), bytes.size());
  return STRING(bytes);
}

void Registry::writeEnciphered(const STRING &storedName, const STRING &value) {
  STRING enciphered;
  if (crypto::encipherValue(value, enciphered))
    backEnd->setString(storedName, enciphered);
}

STRING Registry::readEnciphered(const STRING &storedName, const STRING &defaultValue) {
  if (!backEnd->contains(storedName))
    return defaultValue;
  const STRING raw = backEnd->getString(storedName, defaultValue);
  if (raw == defaultValue)
    return defaultValue;
  STRING plain;
  if (!crypto::decipherValue(raw, plain, crypto::CryptEngine::instance()->valueKey()))
    return defaultValue;
  return plain;
}

void Registry::writePersisted(const STRING &key, const STRING &value) {
  if (key.isEmpty())
    return;
  writeEnciphered(encodeName(key), value);
}

STRING Registry::readPersisted(const STRING &key, const STRING &defaultValue) {
  const STRING name = encodeName(key);
  if (!lazyMigration)
    return readEnciphered(name, defaultValue);
  STRING value = readEnciphered(name, fakeDefault());
  if (value != fakeDefault())
    return value;
  const STRING old = crypto::CryptEngine::instance()->legacyName(key);
  value = readEnciphered(old, defaultValue);
  if (value != defaultValue)
    writeEnciphered(name, value);
  backEnd->remove(old);
  return value;
}

void Registry::clearCache() { memoryStore.removeByPrefix(Cacheable::cachePrefix()); }

} // namespace core
