// The desktop score back end: configuration login, the save folder and the save-file tasks.
#include "win/score_system/score_system_private.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/byte_stream.h"
#include "core/configuration.h"
#include "core/crypto/crypt_engine.h"
#include "core/fstream.h"
#include "core/log.h"
#include "settings/registry.h"
#include "core/utils.h"
#include "score_system/score_keys.h"
#include "score_system/score_system.h"
#include "winapi/shlobj.h"

namespace detail {

namespace {

constexpr std::uint32_t copyPiece = 4096;
constexpr std::uint32_t streamBlock = 65536;

STRING number(long long value) { return STRING(std::to_string(value)); }

// SHA-256 gives 32 bytes, written as 64 digits, which is the length isStoreId asks for.
STRING hexDigest(const STRING &text) {
  return core::crypto::toHexString(
      core::crypto::sha256Digest(reinterpret_cast<const unsigned char *>(text.c_str()), text.length()));
}

// A single write may take only part of the data, so the loop goes on from where it stopped. A call
// interrupted by a signal is repeated; on an error errno is left for the caller to log.
bool writeAll(int fd, const std::string &bytes) {
  const char *data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// A rename lives in the folder, not in the file, so the folder has to be synced for the new name
// to survive a power cut. "/a/b.dat" gives "/a", "/b.dat" gives "/", and a bare name gives ".". A
// folder that can't be opened is passed over.
void syncFolderOf(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  ::fsync(fd);
  ::close(fd);
}

} // namespace

ScoreSystemPrivate::ScoreSystemPrivate(ScoreSystem *owner, const STRING &programName)
    : BaseScoreSystemPrivate(owner), programName_(programName) {}

ScoreSystemPrivate::~ScoreSystemPrivate() = default;

// The id becomes one part of the save path. With only digits and capital A to F let through, it
// can't hold a slash or a dot that would lead to another folder; lower-case digits are refused
// too.
bool ScoreSystemPrivate::isStoreId(const STRING &id) {
  if (id.length() != 64)
    return false;
  for (unsigned i = 0; i < id.length(); ++i) {
    const char c = id.c_str()[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
      return false;
  }
  return true;
}

// Slot 0 has no number in its name: 0 gives "autosave.dat" and 3 gives "autosave3.dat".
STRING ScoreSystemPrivate::slotFileName(std::int32_t slot) {
  if (slot == 0)
    return STRING("autosave.dat");
  return STRING("autosave") + number(slot) + STRING(".dat");
}

// Returns a copy taken under the mutex, because pool tasks ask for the name while setSaveSlot may
// be changing it.
STRING ScoreSystemPrivate::currentSlotFile() const {
  std::lock_guard guard(mutex_);
  return currentSlotFile_;
}

void ScoreSystemPrivate::init() {
  // The folder is chosen here rather than at construction: only now has the settings store loaded
  // the id that keeps it the same from run to run.
  char folder[MAX_PATH] = {};
  // The result is an HRESULT, where negative values mean failure. On failure saveFolder_ is not
  // set here.
  if (SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder) >= 0) {
    const STRING base = STRING(folder) + STRING("/Quillfen/") + programName_ + STRING("/");
    core::Registry *store = core::Registry::instancePtr();
    STRING id = store ? store->getString(score_keys::storeId, STRING()) : STRING();
    if (!isStoreId(id)) {
      // A loaded save can carry any value here; only a digest may name a folder.
      if (!id.isEmpty())
        KLOG_WARNING << "ScoreSystem: local store id is not 64 hexadecimal digits, a new one is made";
      // The new id is the digest of the current date and time. It is put in the settings at once,
      // so that the next start finds the same folder.
      id = hexDigest(utils::currentDateString(STRING("%Y-%m-%d")) + STRING(" ") + utils::currentTimeString(false));
      if (store)
        store->setString(score_keys::storeId, id);
    }
    const STRING path = base + id;
    // A failure here is only logged and the path is kept; later writes then fail in replaceFile
    // and are reported there.
    if (!utils::createDirectories(path))
      KLOG_WARNING << "ScoreSystem: can't create the save folder " << path;
    std::lock_guard guard(mutex_);
    saveFolder_ = path + STRING("/");
  }
  // The index file lies in the save folder, so this has to come after saveFolder_ is set.
  loadSaveSlotIndex();
}

void ScoreSystemPrivate::deinit() { KLOG_WARNING << "ScoreSystemPrivate WIN Not implemented: deinit()"; }

void ScoreSystemPrivate::login() {
  // A login asked for while one is under way is ignored. Each way out below goes through
  // loginFinished, which clears the flag; a new early return must do so too.
  if (loginInProgress_)
    return;
  loginInProgress_ = true;
  owner()->loginStarted();
  core::Configuration *config = core::Configuration::instancePtr();
  // A missing configuration also gives an empty name, so past the next check config is known not
  // to be null.
  const STRING name = config ? config->getString("user", "login", STRING()) : STRING();
  if (name.isEmpty()) {
    KLOG_ERROR << "No login set for web backend!";
    loginFinished(1);
    return;
  }
  // Only present, never kept or sent: this login proves nothing.
  if (config->getString("user", "password", STRING()).isEmpty()) {
    KLOG_ERROR << "No password set for web backend!";
    loginFinished(1);
    return;
  }
  completeLogin();
}

void ScoreSystemPrivate::completeLogin() {
  // The player id depends on the login name alone, so the same name gives the same id on each run.
  playerId_ = hexDigest(core::Configuration::instance().getString("user", "login", STRING()));
  loginFinished(0);
}

// The code is 0 for success and 1 for a missing name or password. It only reaches the log: the
// stored login setting goes back to 0 either way.
void ScoreSystemPrivate::loginFinished(int code) {
  loginInProgress_ = false;
  KLOG_DEBUG << "ScoreSystem: loginFinished(" << code << ")";
  if (core::Registry *store = core::Registry::instancePtr())
    store->setInt(score_keys::login, 0);
}

void ScoreSystemPrivate::saveScores(const STRING &id, std::int32_t score) {
  KLOG_WARNING << "ScoreSystemPrivate WIN Not implemented: saveScores('" << id << "', " << score << ")";
}

void ScoreSystemPrivate::updateAchievement(const STRING &id, std::uint8_t value) {
  // The value is turned into an int because a stream would print an 8-bit number as a character.
  KLOG_WARNING << "ScoreSystemPrivate WIN Not implemented: updateAchievement('" << id << "', " << int(value) << ")";
}

void ScoreSystemPrivate::showLeaderboard(const STRING &id) {
  KLOG_WARNING << "ScoreSystemPrivate WIN Not implemented: showLeaderboard('" << id << "')";
}

void ScoreSystemPrivate::showAchievements() {
  KLOG_WARNING << "ScoreSystemPrivate WIN Not implemented: showAchievements()";
}

void ScoreSystemPrivate::showDefaultUI() { KLOG_WARNING << "ScoreSystemPrivate WIN Not implemented: showDefaultUI()"; }

void ScoreSystemPrivate::resetAchievements() {
  KLOG_WARNING << "ScoreSystemPrivate WIN Not implemented: resetAchievements()";
}

void ScoreSystemPrivate::setVariable(const STRING &name, std::int32_t value) {
  KLOG_WARNING << "ScoreSystemPrivate WIN Not implemented: setVariable('" << name << "', " << value << ")";
}

void ScoreSystemPrivate::commitPermanetVariables() {
  KLOG_WARNING << "ScoreSystemPrivate WIN Not implemented: commitPermanetVariables";
}

// Only raises the flag; it does not wait for tasks already on the pool.
bool ScoreSystemPrivate::shutdown() {
  shutDown_.store(true);
  return true;
}

STRING ScoreSystemPrivate::getDeviceId() { return STRING("device0:") + number(owner()->getTotalTime()); }

// Shares ownership of the bytes with the caller, and with the writing task when there is one, so
// nothing is copied.
void ScoreSystemPrivate::setLastWritten(std::shared_ptr<std::string> contents) {
  std::lock_guard guard(mutex_);
  lastWrittenContents_ = std::move(contents);
}

// --- Slots and "metadata.dat" ---

void ScoreSystemPrivate::loadSaveSlotIndex() {
  std::string bytes;
  std::uint32_t size = 0;
  const bool read = readWhole(saveFolder_ + metadataFileName(), bytes, size);
  // Fewer than the index's 4 bytes cannot name a slot.
  if (!read || bytes.size() < 4) {
    KLOG_DEBUG << "ScoreSystem: Failed to load save slot index from metadata!";
    return;
  }
  const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
  // The lowest byte comes first, as saveMetadata writes it: 02 01 00 00 reads as 258. Bytes after
  // the fourth are ignored.
  const std::int32_t index = static_cast<std::int32_t>(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                                                       std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24);
  // Only the index is restored; currentSlotFile_ gets its value in setSaveSlot.
  saveSlotIndex_.store(index);
  KLOG_DEBUG << "ScoreSystem: Load save slot index from metadata: " << index;
}

void ScoreSystemPrivate::setSaveSlot(std::int32_t slot) {
  // The index is stored before saveMetadata runs, since that reads it back from here.
  saveSlotIndex_.store(slot);
  {
    std::lock_guard guard(mutex_);
    currentSlotFile_ = saveFolder_ + slotFileName(slot);
  }
  saveMetadata();
}

void ScoreSystemPrivate::saveMetadata() {
  const std::uint32_t index = static_cast<std::uint32_t>(saveSlotIndex_.load());
  auto contents = std::make_shared<std::string>();
  // Taking the bytes by shifts keeps the file the same whatever the machine's byte order; 258 is
  // written as 02 01 00 00.
  for (int shift = 0; shift < 32; shift += 8)
    contents->push_back(static_cast<char>(index >> shift));
  setLastWritten(contents);
  const STRING path = saveFolder_ + metadataFileName();
  if (!replaceFile(path.c_str(), *contents)) {
    KLOG_ERROR << "ScoreSystem: Failed to save metadata file! file = " << path
               << ",  saveData size = " << contents->size();
    return;
  }
  KLOG_DEBUG << "ScoreSystem: Save metadata file success! file = " << path << ",  saveData size = " << contents->size();
}

void ScoreSystemPrivate::loadLocalSaveSlotMetaData(std::int32_t slot) {
  const STRING path = saveFolder_ + slotFileName(slot);
  std::uint32_t size = 0;
  {
    // The file is opened only to learn its size and is closed at the end of this block, before the
    // pool task opens it again.
    FSTREAM file(path, "rb");
    size = file.isOpen() ? file.size() : 0;
  }
  if (size < 1) {
    KLOG_DEBUG << "ScoreSystem: slot file: " << path << ", is empty!";
    return;
  }
  KLOG_DEBUG << "ScoreSystem: loadLocalSaveSlotMetaData slotFileName: " << path << ", file size = " << size;
  // The path is captured by value because the local one is gone when the task runs. The task also
  // uses this object, which must outlive it.
  owner()->runOnPool(
      [this, path, size, slot] { onLocalLoadSaveSlotMetaDataAsync(path, static_cast<int>(size), slot); });
}

void ScoreSystemPrivate::onLocalLoadSaveSlotMetaDataAsync(const STRING &path, int size, std::int32_t slot) {
  if (size == 0 || path.isEmpty()) {
    KLOG_INFO << "ScoreSystem: onLocalLoadSaveSlotMetaDataAsync failed! Save file absent.";
    return;
  }
  std::string bytes;
  std::uint32_t measured = 0;
  // The file may have changed since its size was taken: one that has grown is accepted, one that
  // has shrunk is refused.
  if (!readWhole(path, bytes, measured) || bytes.size() < static_cast<std::uint32_t>(size)) {
    KLOG_ERROR << "ScoreSystem: onLocalLoadSaveSlotMetaDataAsync failed! With requested file: " << path
               << ", read size = " << size;
    return;
  }
  auto stream = std::make_shared<ByteStream>(static_cast<std::uint32_t>(bytes.size()), streamBlock);
  stream->write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  stream->seek(0);
  STRING id;
  // saveSnapshot puts the snapshot id ahead of the dump. Reading it off leaves the stream at the
  // dump, which is where the owner takes over.
  id.readLine(stream.get());
  owner()->loadSaveSlotMetaData(slot, stream);
}

// --- Save files ---

bool ScoreSystemPrivate::readWhole(const STRING &path, std::string &bytes, std::uint32_t &size) {
  bytes.clear();
  FSTREAM file(path, "rb");
  size = file.isOpen() ? file.size() : 0;
  if (size < 1)
    return false;
  file.seek(0);
  bytes.resize(size);
  const std::uint32_t got = file.read(bytes.data(), size);
  bytes.resize(got);
  return got == size;
}

// Checks the dump behind the id line with the settings store. Without a store there is nothing to
// check against and the file is accepted.
bool ScoreSystemPrivate::dumpIsSound(const std::string &file) const {
  core::Registry *store = core::Registry::instancePtr();
  if (!store)
    return true;
  auto stream = std::make_shared<ByteStream>(static_cast<std::uint32_t>(file.size()), streamBlock);
  stream->write(file.data(), static_cast<std::uint32_t>(file.size()));
  stream->seek(0);
  STRING id;
  id.readLine(stream.get());
  owner()->setDumpOwner();
  // A file that ends right after its id holds no dump and is refused before checkDump sees it.
  return stream->tell() < stream->size() && store->checkDump(stream);
}

bool ScoreSystemPrivate::fetchSnapshot() {
  {
    std::lock_guard guard(mutex_);
    // The earlier snapshot is dropped first, so that loadSnapshot can't hand out an old one if
    // this fetch fails.
    lastReadSaveFile_.reset();
  }
  owner()->runOnPool([this] { onLocalFileReadAsync(); });
  // True means only that the read was queued; the outcome comes through fetchCompleted.
  return true;
}

void ScoreSystemPrivate::onLocalFileReadAsync() {
  owner()->allowLobbyConnect();
  const STRING path = currentSlotFile();
  std::string bytes;
  std::uint32_t size = 0;
  const bool whole = readWhole(path, bytes, size);
  // An absent or empty file ends the fetch here; the ".bak" copy is tried only for a file that is
  // there but damaged.
  if (size < 1) {
    KLOG_ERROR << "ScoreSystem: Local FileReadAsync failed! Save file absent.";
    // fetchCompleted gets 0 on failure as well as on success, so the cleared snapshot id is what
    // marks the failure.
    owner()->setSnapshotId(STRING());
    owner()->fetchCompleted(0);
    return;
  }
  KLOG_DEBUG << "ScoreSystem: Local FileReadAsync begin... file size = " << size;
  bool sound = whole && dumpIsSound(bytes);
  if (!sound) {
    // A write cut short by a crash or a full disk: the save before it is still there.
    std::string previous;
    std::uint32_t previousSize = 0;
    // The copy kept by replaceFile has to pass the same two checks: read whole, and a sound dump.
    if (readWhole(path + STRING(".bak"), previous, previousSize) && dumpIsSound(previous)) {
      KLOG_WARNING << "ScoreSystem: save file " << path << " is damaged, its previous save is read";
      bytes.swap(previous);
      size = previousSize;
      sound = true;
    }
  }
  if (!sound) {
    KLOG_ERROR << "ScoreSystem: Local FileReadAsyncComplete failed! With requested file read size = " << size;
    owner()->setSnapshotId(STRING());
    owner()->fetchCompleted(0);
    return;
  }
  KLOG_INFO << "ScoreSystem: Local FileReadAsync success!";
  // Both ways to this point had a complete read, so size equals the length of bytes, also after
  // the swap.
  auto stream = std::make_unique<ByteStream>(size, streamBlock);
  stream->write(bytes.data(), size);
  stream->seek(0);
  STRING id;
  id.readLine(stream.get());
  {
    std::lock_guard guard(mutex_);
    // The stream is stored before fetchCompleted is called, so that a load started from there
    // finds it. It already stands behind the id, at the dump.
    lastReadSaveFile_ = std::move(stream);
  }
  KLOG_DEBUG << "ScoreSystem: Local FileReadAsyncComplete success! SnapshotId = " << id
             << ",  requested file read size = " << size;
  owner()->setSnapshotId(id);
  owner()->fetchCompleted(0);
}

bool ScoreSystemPrivate::loadSnapshot() {
  owner()->runOnPool([this] { loadSnapshotAsync(); });
  return true;
}

int ScoreSystemPrivate::loadSnapshotAsync() {
  std::shared_ptr<BaseStream> stream;
  {
    std::lock_guard guard(mutex_);
    // The stream is moved out, so one fetch serves one load: a second load without a new fetch
    // passes null to onDumpLoaded.
    stream = std::move(lastReadSaveFile_);
  }
  owner()->onDumpLoaded(stream);
  return 0;
}

void ScoreSystemPrivate::saveSnapshot(const std::shared_ptr<BaseStream> &dump, const STRING &snapshotId) {
  if (!dump) {
    owner()->snapshotSaved(false);
    return;
  }
  dump->seek(0);
  // The file is the snapshot id, a zero byte, then the dump. The dump is copied here, before the
  // task is queued, so the writer never touches the caller's stream.
  auto contents = std::make_shared<std::string>(snapshotId.c_str(), snapshotId.length());
  contents->push_back('\0');
  const std::uint32_t total = dump->size();
  contents->reserve(contents->size() + total);
  char piece[copyPiece];
  std::uint32_t copied = 0;
  while (copied < total) {
    // The last piece is shorter: 10000 bytes are copied as 4096, 4096 and 1808.
    const std::uint32_t wanted = total - copied < copyPiece ? total - copied : copyPiece;
    const std::uint32_t got = dump->read(piece, wanted);
    if (got == 0) {
      // A stream that ends before its size would hold this worker for ever.
      KLOG_ERROR << "ScoreSystem: dump ended after " << copied << " of " << total << " bytes";
      owner()->snapshotSaved(false);
      return;
    }
    contents->append(piece, got);
    copied += got;
  }
  setLastWritten(contents);
  KLOG_DEBUG << "ScoreSystem: Local FileWriteAsync begin...";
  if (core::Registry *store = core::Registry::instancePtr())
    store->setString(score_keys::cloudSnapshot, snapshotId);
  owner()->setSnapshotId(snapshotId);
  std::uint64_t sequence = 0;
  {
    std::lock_guard guard(mutex_);
    // Numbers are given in the order the saves are asked for, because the pool may run their tasks
    // in another order.
    sequence = ++saveSequence_;
  }
  owner()->runOnPool([this, contents, sequence] { writeSaveFileAsync(contents, sequence); });
}

void ScoreSystemPrivate::writeSaveFileAsync(const std::shared_ptr<std::string> &contents, std::uint64_t sequence) {
  if (!contents || contents->empty())
    return;
  // Held through both the comparison and the write, so that two tasks can't pass the check
  // together. currentSlotFile takes mutex_ inside it, so code holding mutex_ must not wait for
  // writeMutex_.
  std::lock_guard guard(writeMutex_);
  // If save 5 has had its turn before save 4, 4 is below 5 and is skipped, so older contents never
  // replace newer ones. The skipped save is still reported as done.
  if (sequence < writtenSequence_) {
    KLOG_DEBUG << "ScoreSystem: save " << sequence << " overtaken by a later one, not written";
    onLocalFileWriteAsync(true);
    return;
  }
  writtenSequence_ = sequence;
  onLocalFileWriteAsync(replaceFile(currentSlotFile().c_str(), *contents));
}

void ScoreSystemPrivate::onLocalFileWriteAsync(bool ok) {
  if (ok)
    KLOG_DEBUG << "ScoreSystem: Local FileWriteAsync success!";
  else
    KLOG_ERROR << "ScoreSystem: Local FileWriteAsync failed!";
  // writeSaveFileAsync still holds writeMutex_ when the owner is told, so a slow handler delays
  // the next save.
  owner()->snapshotSaved(ok);
}

// The new contents are written and synced under a temporary name, and only then renamed over the
// old file. Until the rename, a failure leaves the old file as it was.
bool ScoreSystemPrivate::replaceFile(const std::string &path, const std::string &bytes) {
  // Saves started in quick succession write on their own workers; they share "<name>.tmp".
  static std::mutex replacing;
  std::lock_guard guard(replacing);
  const std::string temporary = path + ".tmp";
  // Truncating clears what an interrupted save may have left under this name; the file is readable
  // and writable by its owner only.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    KLOG_WARNING << "ScoreSystem: can't create " << temporary.c_str() << ": " << std::strerror(errno);
    return false;
  }
  bool ok = writeAll(fd, bytes);
  // errno is copied at once, since the close and unlink below may change it before it is logged.
  int error = ok ? 0 : errno;
  // The data and the size that reading it back needs; the name is synced with the folder below.
  if (ok && ::fdatasync(fd) != 0) {
    ok = false;
    error = errno;
  }
  // A close can report a write error that came late, so it counts as a failed save; an earlier
  // error keeps its own reason.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    KLOG_WARNING << "ScoreSystem: can't write " << temporary.c_str() << ": " << std::strerror(error);
    ::unlink(temporary.c_str());
    return false;
  }
  // The old file stays reachable as "<name>.bak"; a hard link leaves no moment without the file.
  const std::string backup = path + ".bak";
  struct stat info {};
  // A first save has no old file and so makes no backup. Otherwise the earlier ".bak" is removed
  // first, because link refuses a name that exists. A backup that can't be made is only logged and
  // the save goes on.
  if (::stat(path.c_str(), &info) == 0) {
    ::unlink(backup.c_str());
    if (::link(path.c_str(), backup.c_str()) != 0)
      KLOG_WARNING << "ScoreSystem: can't keep " << backup.c_str() << ": " << std::strerror(errno);
  }
  // The rename swaps the name in one step, so a reader opens either the old file or the new one,
  // never a part. The old contents live on through the ".bak" link.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    KLOG_WARNING << "ScoreSystem: can't replace " << path.c_str() << ": " << std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  syncFolderOf(path);
  return true;
}

} // namespace detail
