// The registry functions over one SQLite database per user (WAL, every change synced before return).
#include "winapi/winreg.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

// An opened key; predefined roots are not objects of this type.
struct HKEY__ {
  // The store's epoch when the handle was made. checkHandle refuses the handle once Store::close
  // has moved the epoch on.
  std::uint64_t epoch;
  int root;
  // Row id in reg_keys. The table never gives an id out twice, so a handle to a deleted key can't
  // come to mean a newer one.
  sqlite3_int64 id;
  // The path below the root in its stored spelling, empty for the root itself. joinPath builds
  // sub-key paths on it.
  std::string path;
  // The rights asked for at opening, kept unchanged; checkHandle compares them with what an
  // operation needs.
  REGSAM access;
};

namespace {

// Written to the database's user_version. A file with a higher number is refused, and 0 without
// tables means a database still to be filled.
constexpr int SCHEMA_VERSION = 1;
constexpr int BUSY_TIMEOUT_MS = 5000;
// createSchema gives each root a row with an empty path, but only in a new database. A root added
// here would have no row in databases that exist already.
constexpr int ROOTS[] = {0, 1, 2, 3, 5};
// Pauses between tries while another connection holds the database (as SQLite's own busy wait).
constexpr int BUSY_PAUSES_MS[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};

using Clock = std::chrono::steady_clock;

// Text for the calling thread's last failure. registryLastError hands out a pointer into this
// string, so it holds only until the thread's next registry call.
thread_local std::string lastError;
// Set when the calling thread's last failure was another connection holding the database.
thread_local bool busyFailure = false;
// The end of every wait of this thread's calls while a winapi::RegistryWaitLimit lives.
thread_local const Clock::time_point *waitLimit = nullptr;

// Returns the code so that a caller can record the text and leave in one statement. Plain outcomes
// such as ERROR_FILE_NOT_FOUND are returned without it and leave the text empty.
LSTATUS fail(LSTATUS code, std::string text) {
  lastError = std::move(text);
  return code;
}

// The root number of a predefined handle (its low bits), or -1.
int predefinedRoot(HKEY key) {
  // Handles are compared by value and not dereferenced, so this can be asked of a pointer that has
  // not been checked yet. Root 1, for example, is 0x80000001.
  for (int root : ROOTS)
    if (key == KORVANE_PREDEFINED_HKEY(0x80000000u + static_cast<unsigned>(root)))
      return root;
  return -1;
}

// Folds ASCII only, as SQLite's NOCASE collation does. The two must agree, or deleteTree would
// match other keys than the lookups in SQL do.
char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Both buffers must hold at least n characters; callers compare the sizes first.
bool equalNoCase(const char *a, const char *b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (foldCase(a[i]) != foldCase(b[i]))
      return false;
  return true;
}

// Joins a sub-key to a key path; a leading or doubled backslash is a bad path, a trailing one is dropped.
bool joinPath(const std::string &base, LPCSTR sub, std::string &out) {
  // With base "Software", the sub-key "Game\" gives "Software\Game". A null or empty sub-key, or a
  // lone "\", names the base itself, and below a root, whose path is empty, no separator is put in
  // front.
  std::string rest = sub ? sub : "";
  if (!rest.empty() && rest.back() == '\\')
    rest.pop_back();
  if (!rest.empty() && (rest.front() == '\\' || rest.find("\\\\") != std::string::npos))
    return false;
  if (rest.empty())
    out = base;
  else if (base.empty())
    out = rest;
  else
    out = base + "\\" + rest;
  return true;
}

// Tries XDG_CONFIG_HOME, then HOME, then the user's passwd entry. Relative values are passed over,
// since they would tie the database to the working directory. An empty result makes Store::open
// fail with ERROR_CANTOPEN.
std::string configHome() {
  const char *xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/')
    return xdg;
  const char *home = std::getenv("HOME");
  if (home && home[0] == '/')
    return std::string(home) + "/.config";
  struct passwd pw;
  struct passwd *found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return std::string(found->pw_dir) + "/.config";
  return {};
}

// Creates the folder and any missing parents (private to the user, as the config folder is).
bool makeDirectories(const std::string &path) {
  // The search starts at 1 so that the leading slash doesn't yield an empty part.
  // "/home/u/.config" is made as "/home", "/home/u" and then the whole path, where find returns
  // npos and the loop ends.
  for (std::size_t at = 1;; ++at) {
    at = path.find('/', at);
    std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
    if (at == std::string::npos)
      break;
  }
  // mkdir also reports EEXIST for something that is not a folder, so the final path is looked at
  // again. stat follows links, so a link to a folder will do.
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return false;
  if (!S_ISDIR(st.st_mode)) {
    // The caller puts strerror(errno) in its message, and a successful stat has set no errno.
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// "0755" for a mode's permission bits.
std::string octal(mode_t mode) {
  // The mask leaves at most four octal digits, so with the terminator five of the eight bytes are
  // used.
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Moves `from` to `to` unless `to` exists.
bool renameNoReplace(const std::string &from, const std::string &to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  // Only these two errors mean that the flag isn't supported. Any other, EEXIST among them, is the
  // real answer and is left in errno for the caller.
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  // A file system without the flag: look first, then rename.
  struct stat st;
  // lstat makes a dangling link count as taken, and EEXIST is set by hand so that callers see the
  // same error on either route.
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

// Owns one prepared statement. prepare overwrites the pointer without freeing what it held, so a
// statement in use must go through finalize first, as Store::close does before the database can be
// opened again.
class Statement {
public:
  Statement() = default;
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  int prepare(sqlite3 *db, const char *sql) {
    // The persistent flag tells SQLite that the statement will be kept and reused for long. On an
    // error the pointer is left null, which finalize accepts.
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  }
  void finalize() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
  sqlite3_stmt *get() const { return stmt_; }

private:
  sqlite3_stmt *stmt_ = nullptr;
};

// Binds, steps and always resets one prepared statement.
class Query {
public:
  // Borrows the statement, which must outlive the Query. Two live Query objects on one Statement
  // would disturb each other, because the first to end resets it for both.
  explicit Query(const Statement &s) : stmt_(s.get()) {}
  ~Query() {
    // A SELECT that isn't reset keeps its read transaction open, and with it an old view of the
    // database. Clearing the bindings drops the pointers into the caller's memory.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  // Parameters are numbered from 1, as ?1 in the SQL, while the result columns read below are
  // numbered from 0.
  Query &bind(int i, sqlite3_int64 v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Query &text(int i, const std::string &v) {
    // The length is passed along, so the text may contain NULs. SQLite makes no copy here, so the
    // characters must stay in place until the Query is done.
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    return *this;
  }
  Query &text(int i, const char *v) {
    sqlite3_bind_text(stmt_, i, v, -1, SQLITE_STATIC);
    return *this;
  }
  Query &blob(int i, const void *data, DWORD size) {
    static const char empty = 0;
    // A null pointer would bind SQL NULL, which the data column's NOT NULL refuses. An empty value
    // therefore points at a static byte with length 0 and is stored as an empty blob.
    sqlite3_bind_blob(stmt_, i, size ? data : &empty, static_cast<int>(size), SQLITE_STATIC);
    return *this;
  }
  int step() { return sqlite3_step(stmt_); }
  sqlite3_int64 integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string string(int col) const {
    // The text is fetched before its byte count because sqlite3_column_text may convert the value,
    // and the count has to be that of the converted text.
    const char *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, col));
    return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
  }
  // The pointer belongs to SQLite and lasts only until the next step or reset, so the bytes must
  // be copied while the Query lives. For an empty blob it is null and size is 0.
  const void *data(int col, DWORD &size) const {
    const void *p = sqlite3_column_blob(stmt_, col);
    size = static_cast<DWORD>(sqlite3_column_bytes(stmt_, col));
    return p;
  }

private:
  sqlite3_stmt *stmt_;
};

// Holds the single connection, its prepared statements, the open handles and the cached value
// list. The methods don't lock: callers hold mutex() throughout, which is also what guards the
// connection, since it is opened without SQLite's own mutex. A predefined root opens the database
// on first use; other handles need it to be open already.
class Store {
public:
  std::mutex &mutex() { return mutex_; }

  std::string databasePath() {
    // The path is remembered until close(), so a change of the environment takes effect only after
    // that. When no home folder was found nothing is remembered, and the next call looks again.
    if (path_.empty()) {
      std::string home = configHome();
      if (!home.empty())
        path_ = home + "/Korvane/registry.sqlite3";
    }
    return path_;
  }

  // Open handles stay allocated (marked stale by the epoch) until RegCloseKey frees them.
  void close() {
    // The statements go first, because sqlite3_close_v2 would otherwise keep the connection alive
    // until the last of them is finalized.
    for (Statement *s : statements())
      s->finalize();
    if (db_)
      sqlite3_close_v2(db_);
    db_ = nullptr;
    path_.clear();
    ++epoch_;
    // The next database may use the same ids and counters, so the cached list must not be taken
    // for one of its own.
    snapshotKey_ = -1;
  }

  // Does nothing when the database is open. Otherwise it prepares the folder, looks at an existing
  // file, connects, sets the journal mode, makes the tables and prepares the statements, in that
  // order. A failure after connecting closes everything again, so the next call starts from the
  // beginning.
  LSTATUS open() {
    if (db_)
      return ERROR_SUCCESS;
    std::string file = databasePath();
    if (file.empty())
      return fail(ERROR_CANTOPEN, "registry database: no home folder (set XDG_CONFIG_HOME or HOME)");
    std::string folder = file.substr(0, file.rfind('/'));
    if (!makeDirectories(folder))
      return fail(ERROR_CANTOPEN,
                  "registry database '" + file + "': cannot create folder '" + folder + "': " + std::strerror(errno));
    keepPrivate(folder, 0700, "folder");
    // What is at the path is looked at read-only first: a file that is not ours is never changed.
    LSTATUS status = checkExisting(file);
    if (status != ERROR_SUCCESS)
      return status;
    status = prepareFiles(file);
    if (status != ERROR_SUCCESS)
      return status;
    int rc =
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
      return openFailed(ERROR_CANTOPEN, "cannot open");
    // No busy handler: a call that finds the database busy waits in withStore, without the store's lock.
    sqlite3_extended_result_codes(db_, 1);
    {
      // The inner block finalizes this one-time statement before the schema work begins.
      Statement mode;
      if (mode.prepare(db_, "PRAGMA journal_mode=WAL") != SQLITE_OK)
        return openFailed(codeFor(sqlite3_errcode(db_), ERROR_CANTOPEN), "cannot open");
      Query q(mode);
      if (q.step() != SQLITE_ROW)
        return openFailed(codeFor(sqlite3_errcode(db_), ERROR_CANTOPEN), "cannot open");
      if (q.string(0) != "wal")
        return openFailed(ERROR_CANTOPEN, "cannot use write-ahead logging");
    }
    // In WAL mode this syncs the log at each commit, so a change that was reported as done
    // survives a power cut. The setting belongs to the connection, not the file, and is needed at
    // every open.
    if (sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK)
      return openFailed(ERROR_CANTOPEN, "cannot open");
    // The tables must be there before the statements below are prepared, as SQLite checks table
    // and column names while preparing. createSchema closes the database itself when it fails.
    status = createSchema();
    if (status != ERROR_SUCCESS)
      return status;
    struct {
      Statement *stmt;
      const char *sql;
    } const sql[] = {
        {&findKey_, "SELECT id, path FROM reg_keys WHERE root=?1 AND path=?2"},
        {&keyExists_, "SELECT 1 FROM reg_keys WHERE id=?1"},
        {&insertKey_, "INSERT OR IGNORE INTO reg_keys(root, path) VALUES(?1, ?2)"},
        {&rootKeys_, "SELECT id, path FROM reg_keys WHERE root=?1"},
        {&deleteKey_, "DELETE FROM reg_keys WHERE id=?1"},
        // One read answers both "is the key still there" and "what does the value hold".
        {&readValue_, "SELECT v.id IS NOT NULL, v.type, v.data FROM reg_keys k "
                      "LEFT JOIN reg_values v ON v.key=k.id AND v.name=?2 WHERE k.id=?1"},
        {&readRootValue_, "SELECT v.id IS NOT NULL, v.type, v.data FROM reg_keys k "
                          "LEFT JOIN reg_values v ON v.key=k.id AND v.name=?2 WHERE k.root=?1 AND k.path=''"},
        {&setValue_, "INSERT INTO reg_values(key, name, type, data) VALUES(?1, ?2, ?3, ?4) "
                     "ON CONFLICT(key, name) DO UPDATE SET type=excluded.type, data=excluded.data"},
        {&deleteValue_, "DELETE FROM reg_values WHERE key=?1 AND name=?2"},
        {&deleteValues_, "DELETE FROM reg_values WHERE key=?1"},
        {&listValues_, "SELECT id, name FROM reg_values WHERE key=?1 ORDER BY id"},
        {&valueById_, "SELECT name, type, data FROM reg_values WHERE id=?1"},
        {&dataVersion_, "PRAGMA data_version"},
        {&begin_, "BEGIN IMMEDIATE"},
        {&commit_, "COMMIT"},
        {&rollback_, "ROLLBACK"},
    };
    // Preparing also tests the layout: a missing table or column shows up here as ERROR_BADDB
    // rather than in some later call.
    for (const auto &s : sql) {
      const int rc = s.stmt->prepare(db_, s.sql);
      if (rc != SQLITE_OK)
        return openFailed(codeFor(rc, ERROR_BADDB), "unexpected layout");
    }
    return ERROR_SUCCESS;
  }

  // Resolves a handle to its key; `need` are the access rights the operation requires.
  LSTATUS resolve(HKEY handle, REGSAM need, HKEY__ &key) {
    int root = predefinedRoot(handle);
    if (root >= 0) {
      LSTATUS status = open();
      if (status != ERROR_SUCCESS)
        return status;
      Query q(findKey_);
      q.bind(1, root).text(2, std::string());
      int rc = q.step();
      if (rc != SQLITE_ROW)
        return failed(rc, ERROR_CANTREAD, "cannot read");
      // A predefined root is never opened by the caller with chosen rights, so it gets them all
      // and `need` is not looked at. DELETE is added for RegDeleteTreeA, which asks for it.
      key = HKEY__{epoch_, root, q.integer(0), std::string(), KEY_ALL_ACCESS | DELETE};
      return ERROR_SUCCESS;
    }
    LSTATUS status = checkHandle(handle, need);
    if (status != ERROR_SUCCESS)
      return status;
    Query q(keyExists_);
    q.bind(1, handle->id);
    int rc = q.step();
    // The handle is in order but its row is gone, deleted through another handle or by another
    // connection.
    if (rc == SQLITE_DONE)
      return keyDeleted(*handle);
    if (rc != SQLITE_ROW)
      return failed(rc, ERROR_CANTREAD, "cannot read");
    key = *handle;
    return ERROR_SUCCESS;
  }

  // An open handle of this registry with the access `need`; the key itself is not looked at.
  LSTATUS checkHandle(HKEY handle, REGSAM need) {
    // Membership in the set is tested by address, before anything is read through the pointer, so
    // a handle that was closed already is turned away without touching freed memory.
    if (!handle || !handles_.count(handle))
      return fail(ERROR_INVALID_HANDLE, "registry: not an open key handle");
    if (handle->epoch != epoch_ || !db_)
      return fail(ERROR_INVALID_HANDLE, "registry: key handle opened before the registry was closed");
    // All bits of `need` must be present. RegOpenKeyExA and RegCreateKeyExA pass 0, which any open
    // handle satisfies.
    if ((handle->access & need) != need)
      return fail(ERROR_ACCESS_DENIED, "registry: key '" + handle->path + "' was opened without the access needed");
    return ERROR_SUCCESS;
  }

  static LSTATUS keyDeleted(const HKEY__ &key) {
    return fail(ERROR_KEY_DELETED, "registry: key '" + key.path + "' was deleted");
  }

  // A value of the key `handle` names, with the checks of resolve, in one statement.
  LSTATUS readValue(HKEY handle, const char *name, LPDWORD type, LPBYTE data, LPDWORD size) {
    int root = predefinedRoot(handle);
    // The outer join tells three cases apart: no row means that the key is gone, a row with 0 in
    // the first column means that the key has no such value, and 1 means that the value follows.
    // Asking in one statement also leaves no gap between the two questions.
    const Statement *statement = &readValue_;
    if (root >= 0) {
      LSTATUS status = open();
      if (status != ERROR_SUCCESS)
        return status;
      statement = &readRootValue_;
    } else {
      LSTATUS status = checkHandle(handle, KEY_QUERY_VALUE);
      if (status != ERROR_SUCCESS)
        return status;
    }
    Query q(*statement);
    // The first parameter is a root number in one statement and a key id in the other.
    q.bind(1, root >= 0 ? sqlite3_int64(root) : handle->id).text(2, name ? name : "");
    int rc = q.step();
    if (rc == SQLITE_DONE && root < 0)
      return keyDeleted(*handle);
    if (rc != SQLITE_ROW)
      return failed(rc, ERROR_CANTREAD, "cannot read");
    if (!q.integer(0))
      return ERROR_FILE_NOT_FOUND;
    // Set before the data is copied, so a caller whose buffer is too small still learns the type
    // along with the size.
    if (type)
      *type = static_cast<DWORD>(q.integer(1));
    DWORD stored = 0;
    const void *bytes = q.data(2, stored);
    return copyOut(bytes, stored, data, size);
  }

  LSTATUS findKey(int root, const std::string &path, sqlite3_int64 &id, std::string &storedPath) {
    // The path column compares without ASCII case, so "software" finds "Software". storedPath
    // receives the spelling under which the key was created, and handles carry that one.
    Query q(findKey_);
    q.bind(1, root).text(2, path);
    int rc = q.step();
    if (rc == SQLITE_DONE)
      return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW)
      return failed(rc, ERROR_CANTREAD, "cannot read");
    id = q.integer(0);
    storedPath = q.string(1);
    return ERROR_SUCCESS;
  }

  // The caller gets a handle that is to be given back through RegCloseKey; until then handles_
  // keeps track of it, even across close().
  HKEY newHandle(int root, sqlite3_int64 id, std::string path, REGSAM access) {
    auto *h = new HKEY__{epoch_, root, id, std::move(path), access};
    handles_.insert(h);
    return h;
  }

  bool closeHandle(HKEY handle) {
    // Taking it out of the set comes first and proves that the pointer is ours to delete. Handles
    // left over from before a close() are freed here too.
    if (!handles_.erase(handle))
      return false;
    delete handle;
    return true;
  }

  // Creates every missing key along the path in one transaction.
  LSTATUS createPath(int root, const std::string &path) {
    // For "A\B\C" the rows "A", "A\B" and "A\B\C" are inserted in turn. Existing ones, in whatever
    // case, are skipped by INSERT OR IGNORE, and a failure on the way takes back those already
    // added.
    LSTATUS status = begin();
    if (status != ERROR_SUCCESS)
      return status;
    for (std::size_t at = 0;; ++at) {
      at = path.find('\\', at);
      // Declared before the Query so that it is destroyed after it: the statement refers to these
      // characters without a copy.
      std::string prefix = path.substr(0, at);
      Query q(insertKey_);
      q.bind(1, root).text(2, prefix);
      int rc = q.step();
      if (rc != SQLITE_DONE)
        return rollback(rc, "cannot write");
      if (at == std::string::npos)
        break;
    }
    return commit();
  }

  // Begins a transaction on a key that is still there (another handle may have deleted it).
  LSTATUS beginOnKey(sqlite3_int64 key) {
    // The key is checked after the write lock is taken, so no other connection can delete it
    // before the caller writes. reg_values has no foreign key, so without the check values could
    // be left behind under a deleted key. On success the transaction stays open and the caller
    // must end it with commit or rollback.
    LSTATUS status = begin();
    if (status != ERROR_SUCCESS)
      return status;
    Query exists(keyExists_);
    exists.bind(1, key);
    int rc = exists.step();
    if (rc == SQLITE_DONE) {
      // SQLITE_OK only ends the transaction and reports no error; the message is set afterwards.
      rollback(SQLITE_OK, "");
      return fail(ERROR_KEY_DELETED, "registry: the key was deleted");
    }
    if (rc != SQLITE_ROW)
      return rollback(rc, "cannot read");
    return ERROR_SUCCESS;
  }

  LSTATUS setValue(sqlite3_int64 key, const std::string &name, DWORD type, const BYTE *data, DWORD size) {
    LSTATUS status = beginOnKey(key);
    if (status != ERROR_SUCCESS)
      return status;
    // Setting an existing value updates its type and data in place. The row keeps its id, and so
    // its position in the enumeration, and the spelling its name was first given.
    Query q(setValue_);
    q.bind(1, key).text(2, name).bind(3, type).blob(4, data, size);
    int rc = q.step();
    if (rc != SQLITE_DONE)
      return rollback(rc, "cannot write");
    return commit();
  }

  // Applies all changes or none, in the given order, so the last one wins when a name occurs
  // twice. Removing a value that doesn't exist is no error here, unlike in deleteValue.
  LSTATUS apply(sqlite3_int64 key, const std::vector<winapi::RegistryChange> &changes) {
    LSTATUS status = beginOnKey(key);
    if (status != ERROR_SUCCESS)
      return status;
    for (const winapi::RegistryChange &change : changes) {
      int rc;
      if (change.remove) {
        Query q(deleteValue_);
        q.bind(1, key).text(2, change.name);
        rc = q.step();
      } else {
        Query q(setValue_);
        q.bind(1, key)
            .text(2, change.name)
            .bind(3, change.type)
            .blob(4, change.data.data(), static_cast<DWORD>(change.data.size()));
        rc = q.step();
      }
      if (rc != SQLITE_DONE)
        return rollback(rc, "cannot write");
    }
    return commit();
  }

  LSTATUS deleteValue(sqlite3_int64 key, const std::string &name) {
    // A single statement is a transaction of its own in SQLite, so neither begin nor commit is
    // needed.
    Query q(deleteValue_);
    q.bind(1, key).text(2, name);
    int rc = q.step();
    if (rc != SQLITE_DONE)
      return failed(rc, ERROR_CANTWRITE, "cannot write");
    // Counts up even when no row matched; that costs no more than reading the list again.
    ++generation_;
    return sqlite3_changes(db_) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  }

  LSTATUS enumValue(sqlite3_int64 key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD type, LPBYTE data,
                    LPDWORD size) {
    // The index counts within the cached list, so a run of calls with 0, 1, 2 and so on reads the
    // names once. Deleting a value in between moves the later ones down by one.
    LSTATUS status = snapshot(key);
    if (status != ERROR_SUCCESS)
      return status;
    if (index >= snapshot_.size())
      return ERROR_NO_MORE_ITEMS;
    const std::string &stored = snapshot_[index].second;
    // The buffer must hold the terminator too, but the length handed back leaves it out: the name
    // "Volume" needs room for 7 and reports 6, also with ERROR_MORE_DATA.
    if (stored.size() + 1 > *nameLength) {
      *nameLength = static_cast<DWORD>(stored.size());
      return ERROR_MORE_DATA;
    }
    std::memcpy(name, stored.c_str(), stored.size() + 1);
    *nameLength = static_cast<DWORD>(stored.size());
    // Listing names only is the common case: type and data are read when asked for.
    if (!type && !size)
      return ERROR_SUCCESS;
    Query q(valueById_);
    q.bind(1, snapshot_[index].first);
    int rc = q.step();
    if (rc == SQLITE_DONE)
      return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW)
      return failed(rc, ERROR_CANTREAD, "cannot read");
    if (type)
      *type = static_cast<DWORD>(q.integer(1));
    DWORD storedSize = 0;
    const void *bytes = q.data(2, storedSize);
    return copyOut(bytes, storedSize, data, size);
  }

  // Deletes the key `path` (or, with `keepTop`, only what lies inside it) and all below it.
  LSTATUS deleteTree(int root, const std::string &path, bool keepTop) {
    LSTATUS status = begin();
    if (status != ERROR_SUCCESS)
      return status;
    // Row ids to clear. The flag is true for a key whose values go but whose own row stays.
    std::vector<std::pair<sqlite3_int64, bool>> doomed;
    bool found = false;
    {
      // The rows are collected first and deleted after this block, so that the table isn't changed
      // while the SELECT still walks through it.
      Query q(rootKeys_);
      q.bind(1, root);
      int rc;
      while ((rc = q.step()) == SQLITE_ROW) {
        std::string p = q.string(1);
        // The comparison is made here for each key of the root. For the path "A\B", "a\b" is the
        // top and "A\B\C" lies below it, while "A\Bc" has no backslash at that place and is left
        // alone. An empty path is the root, with every other key below it.
        bool top = p.size() == path.size() && equalNoCase(p.data(), path.data(), p.size());
        bool below = path.empty() ? !p.empty()
                                  : p.size() > path.size() && p[path.size()] == '\\' &&
                                        equalNoCase(p.data(), path.data(), path.size());
        if (top)
          found = true;
        if (top || below)
          doomed.emplace_back(q.integer(0), top && (keepTop || path.empty()));
      }
      if (rc != SQLITE_DONE)
        return rollback(rc, "cannot read");
    }
    // Nothing has been written yet; the rollback only gives the write lock back.
    if (!found) {
      rollback(SQLITE_OK, "");
      return ERROR_FILE_NOT_FOUND;
    }
    for (const auto &[id, keep] : doomed) {
      // The values must be deleted explicitly, since the schema has no cascade from a key to its
      // values.
      Query values(deleteValues_);
      values.bind(1, id);
      int rc = values.step();
      if (rc != SQLITE_DONE)
        return rollback(rc, "cannot write");
      if (keep)
        continue;
      Query key(deleteKey_);
      key.bind(1, id);
      rc = key.step();
      if (rc != SQLITE_DONE)
        return rollback(rc, "cannot write");
    }
    return commit();
  }

  std::uint64_t epoch() const { return epoch_; }

  // withStore reads this once at the start of a call, so a wait that is already running keeps its
  // old end.
  void setBusyTimeout(int milliseconds) { busyTimeoutMs_ = milliseconds; }
  int busyTimeout() const { return busyTimeoutMs_; }

  // Hands the notices over and leaves the list empty, so each is delivered once. They are not
  // dropped by close().
  std::vector<winapi::RegistryNotice> takeNotices() { return std::exchange(notices_, {}); }

private:
  void notice(bool error, std::string text) { notices_.push_back({error, std::move(text)}); }

  // Brings a file or folder of the store to `mode` when it has another, with a warning.
  void keepPrivate(const std::string &path, mode_t mode, const char *what) {
    // Nothing here stops the database from being opened: a path that can't be looked at is passed
    // over, and a mode that can't be changed only leaves a notice.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || (st.st_mode & 07777) == mode)
      return;
    // chmod follows links, so it would change the target rather than the entry in this folder.
    if (S_ISLNK(st.st_mode))
      return;
    if (chmod(path.c_str(), mode) == 0)
      notice(false, std::string("registry database ") + what + " '" + path + "' had mode " + octal(st.st_mode) +
                        "; it is now " + octal(mode));
    else
      notice(false, std::string("registry database ") + what + " '" + path + "' has mode " + octal(st.st_mode) +
                        " and cannot be changed to " + octal(mode) + ": " + std::strerror(errno));
  }

  // The database file exists before SQLite opens it, so that it and the -wal and -shm files SQLite
  // makes beside it (with the database's mode) are the user's alone.
  LSTATUS prepareFiles(const std::string &file) {
    // O_EXCL tells a new file from an existing one in a single step, and a new file has its
    // private mode from the start. SQLite takes the empty file for a new database.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return ERROR_SUCCESS;
    }
    // EEXIST is the usual case from the second start on.
    if (errno != EEXIST)
      return fail(ERROR_CANTOPEN, "registry database '" + file + "': cannot create: " + std::strerror(errno));
    keepPrivate(file, 0600, "file");
    // Its companions follow the database (the read-only look may just have made them); one warning
    // is enough.
    for (const char *suffix : {"-wal", "-shm"}) {
      struct stat st;
      if (lstat((file + suffix).c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) != 0600)
        chmod((file + suffix).c_str(), 0600);
    }
    return ERROR_SUCCESS;
  }

  // Decides what checkExisting does: USABLE is opened, UNREADABLE and FOREIGN are moved aside, and
  // NEWER and FAILED leave the file where it is and fail the call.
  enum class Finding { USABLE, UNREADABLE, FOREIGN, NEWER, FAILED };

  // Looks at the database through a read-only connection; `reason` tells what was found.
  static Finding inspect(sqlite3 *db, std::string &reason, int &failedCode) {
    // Only damage, or a file that is no database, allows the file to be moved. Other errors, such
    // as a busy database or a failed read, say nothing about its contents and become FAILED. The
    // low byte is the primary code: 779, an extended form of SQLITE_CORRUPT, gives 11.
    auto failedWith = [&](int rc) {
      failedCode = rc;
      reason = sqlite3_errmsg(db);
      const int primary = rc & 0xFF;
      return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? Finding::UNREADABLE : Finding::FAILED;
    };
    {
      // Returns the single row "ok" for a sound database; the argument 1 stops the check at the
      // first problem found.
      Statement check;
      int rc = check.prepare(db, "PRAGMA quick_check(1)");
      if (rc != SQLITE_OK)
        return failedWith(rc);
      Query q(check);
      rc = q.step();
      if (rc != SQLITE_ROW)
        return failedWith(rc);
      const std::string result = q.string(0);
      if (result != "ok") {
        reason = "damaged: " + result;
        return Finding::UNREADABLE;
      }
    }
    Statement s;
    // Both numbers come from one statement and therefore from the same state of the database, even
    // if another connection is just creating the tables.
    int rc = s.prepare(db, "SELECT (SELECT user_version FROM pragma_user_version), "
                           "(SELECT count(*) FROM sqlite_schema)");
    if (rc != SQLITE_OK)
      return failedWith(rc);
    Query q(s);
    rc = q.step();
    if (rc != SQLITE_ROW)
      return failedWith(rc);
    const sqlite3_int64 version = q.integer(0);
    const sqlite3_int64 tables = q.integer(1);
    // A database without content, as left when the file was created but its tables were not.
    if (version == 0 && tables == 0)
      return Finding::USABLE;
    if (version > SCHEMA_VERSION) {
      reason = "was written by a newer version";
      return Finding::NEWER;
    }
    // The tables made here always come with a version above 0, so tables without one belong to
    // something else.
    if (version <= 0) {
      reason = "holds tables of another program";
      return Finding::FOREIGN;
    }
    // The statements are only prepared, never run: that is enough to show that the tables and
    // columns exist.
    for (const char *sql :
         {"SELECT id, root, path FROM reg_keys", "SELECT id, key, name, type, data FROM reg_values"}) {
      Statement layout;
      rc = layout.prepare(db, sql);
      // Preparing has to read the schema and can find the database locked. This must not pass for
      // a wrong layout, or a good file would be moved aside.
      if ((rc & 0xFF) == SQLITE_BUSY)
        return failedWith(rc);
      if (rc != SQLITE_OK) {
        reason = "unexpected layout";
        return Finding::FOREIGN;
      }
    }
    return Finding::USABLE;
  }

  // A file at the path that SQLite cannot read, or another program's database, is moved aside with
  // its -wal and -shm files so that a new database can start; a newer version's is refused.
  LSTATUS checkExisting(const std::string &file) {
    struct stat st;
    if (lstat(file.c_str(), &st) != 0) {
      if (errno == ENOENT)
        return ERROR_SUCCESS;
      return fail(ERROR_CANTOPEN, "registry database '" + file + "': cannot open: " + std::strerror(errno));
    }
    // lstat doesn't follow links, so a symbolic link is refused here as well.
    if (!S_ISREG(st.st_mode))
      return fail(ERROR_CANTOPEN, "registry database '" + file + "': cannot open: not a regular file");
    // An empty file holds nothing to inspect; createSchema fills it later.
    if (st.st_size == 0)
      return ERROR_SUCCESS;
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    std::string reason;
    int failedCode = rc;
    Finding finding = Finding::FAILED;
    if (rc == SQLITE_OK) {
      sqlite3_extended_result_codes(db, 1);
      finding = inspect(db, reason, failedCode);
    } else {
      // When there wasn't even memory for a connection, db is null and only the general text for
      // the code is available.
      reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    }
    // The connection must be gone before the file is renamed. sqlite3_open_v2 may return one even
    // when it fails, so it is closed in that case too.
    sqlite3_close_v2(db);
    switch (finding) {
    case Finding::USABLE: return ERROR_SUCCESS;
    case Finding::NEWER: return fail(ERROR_BADDB, "registry database '" + file + "': " + reason);
    case Finding::FAILED:
      // codeFor also marks a busy database, which makes withStore try the whole opening again.
      return fail(codeFor(failedCode, ERROR_CANTOPEN), "registry database '" + file + "': cannot open: " + reason);
    case Finding::UNREADABLE:
    case Finding::FOREIGN: break;
    }
    return moveAside(file, reason);
  }

  // The new name is the old one with ".damaged-" and the local time. If that is taken, ".1" to
  // ".99" are added in turn, after which the call gives up.
  LSTATUS moveAside(const std::string &file, const std::string &reason) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const char *const companions[] = {"-wal", "-shm"};
    for (int n = 0; n < 100; ++n) {
      std::string aside = file + ".damaged-" + stamp;
      if (n > 0) {
        aside += '.';
        aside += std::to_string(n);
      }
      struct stat st;
      // The name must be free for all three files, since SQLite finds the companions only by the
      // name of their database.
      if (lstat(aside.c_str(), &st) == 0 || lstat((aside + "-wal").c_str(), &st) == 0 ||
          lstat((aside + "-shm").c_str(), &st) == 0)
        continue;
      // The companions go first: a -wal left beside a new database would be replayed into it.
      for (const char *suffix : companions) {
        if (lstat((file + suffix).c_str(), &st) == 0 && !renameNoReplace(file + suffix, aside + suffix))
          return fail(ERROR_CANTOPEN, "registry database '" + file + "' (" + reason + "): cannot move '" + file +
                                          suffix + "' aside: " + std::strerror(errno));
      }
      if (!renameNoReplace(file, aside)) {
        if (errno == EEXIST)
          continue;
        return fail(ERROR_CANTOPEN,
                    "registry database '" + file + "' (" + reason + "): cannot move it aside: " + std::strerror(errno));
      }
      // Marked as an error although the call succeeds, because the user's earlier settings are no
      // longer in use.
      notice(true, "registry database '" + file + "' cannot be used (" + reason + "); it is kept as '" + aside +
                       "' and a new database is started at '" + file + "'");
      return ERROR_SUCCESS;
    }
    return fail(ERROR_CANTOPEN, "registry database '" + file + "' (" + reason + "): no free name to move it aside");
  }

  // Must name each Statement member that open prepares. One left out would survive close() and
  // hold the old connection open.
  std::vector<Statement *> statements() {
    return {&findKey_,       &keyExists_, &insertKey_,   &rootKeys_,     &deleteKey_,  &readValue_,
            &readRootValue_, &setValue_,  &deleteValue_, &deleteValues_, &listValues_, &valueById_,
            &dataVersion_,   &begin_,     &commit_,      &rollback_};
  }

  static LSTATUS copyOut(const void *bytes, DWORD stored, LPBYTE data, LPDWORD size) {
    // Without size nothing is asked for; without data only the length is returned. With 8 bytes
    // stored and room for 4, size becomes 8, the buffer is left untouched and the result is
    // ERROR_MORE_DATA.
    if (!size)
      return ERROR_SUCCESS;
    if (data) {
      if (stored > *size) {
        *size = stored;
        return ERROR_MORE_DATA;
      }
      // The source pointer is null for an empty value, and memcpy must not be given a null pointer
      // even for 0 bytes.
      if (stored)
        std::memcpy(data, bytes, stored);
    }
    *size = stored;
    return ERROR_SUCCESS;
  }

  // Every failure of SQLite passes here; one of another connection holding the database is marked
  // for withStore to try again.
  static LSTATUS codeFor(int rc, LSTATUS fallback) {
    // Extended codes carry their primary code in the low byte: 517, a form of SQLITE_BUSY, gives
    // 5.
    if ((rc & 0xFF) == SQLITE_BUSY)
      busyFailure = true;
    switch (rc & 0xFF) {
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ERROR_BADDB;
    case SQLITE_READONLY:
    case SQLITE_PERM: return ERROR_ACCESS_DENIED;
    case SQLITE_IOERR: return ERROR_REGISTRY_IO_FAILED;
    default: return fallback;
    }
  }

  std::string describe(const char *what) const {
    // Must run before close(), which clears path_ and db_, and before any further SQLite call,
    // which may replace the message.
    std::string text = "registry database '" + path_ + "': " + what;
    if (db_) {
      text += ": ";
      text += sqlite3_errmsg(db_);
    }
    return text;
  }

  LSTATUS failed(int rc, LSTATUS fallback, const char *what) { return fail(codeFor(rc, fallback), describe(what)); }

  LSTATUS openFailed(LSTATUS code, const char *what) {
    // The text is built first, as close() discards both the path and the connection it comes from.
    LSTATUS status = fail(code, describe(what));
    close();
    return status;
  }

  // The version of the tables and how many there are; false when they cannot be read.
  bool readSchema(int &version, int &tables) {
    Statement s;
    if (s.prepare(db_, "SELECT (SELECT user_version FROM pragma_user_version), "
                       "(SELECT count(*) FROM sqlite_schema)") != SQLITE_OK)
      return false;
    Query q(s);
    if (q.step() != SQLITE_ROW)
      return false;
    version = static_cast<int>(q.integer(0));
    tables = static_cast<int>(q.integer(1));
    return true;
  }

  LSTATUS createSchema() {
    // A database that has its tables is only read: opening it needs no write lock, so a start goes
    // on while another connection writes.
    int version = -1;
    int tables = -1;
    // Read without a lock at first; only a database that looks new goes on to take the write lock.
    bool read = readSchema(version, tables);
    bool writing = false;
    if (read && version == 0 && tables == 0) {
      // A new database: its tables are made under the write lock, unless another connection made
      // them meanwhile.
      if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return openFailed(codeFor(sqlite3_errcode(db_), ERROR_CANTOPEN), "cannot open");
      writing = true;
      // This second reading, made under the lock, is the one that counts. If another connection
      // has created the tables by now, version is no longer 0, nothing is created and the commit
      // below ends an empty transaction.
      read = readSchema(version, tables);
    }
    const char *problem = nullptr;
    LSTATUS code = ERROR_BADDB;
    if (!read) {
      problem = "cannot read";
      code = codeFor(sqlite3_errcode(db_), ERROR_BADDB);
    } else if (version == 0 && tables != 0) {
      problem = "holds tables of another program";
    } else if (version > SCHEMA_VERSION) {
      problem = "was written by a newer version";
    } else if (version == 0) {
      // AUTOINCREMENT keeps ids from being reused, which handles and the cached value list rely
      // on. NOCASE in the unique constraints allows one key or value per name whatever its case.
      std::string sql = "CREATE TABLE reg_keys(id INTEGER PRIMARY KEY AUTOINCREMENT, root INTEGER NOT NULL, "
                        "path TEXT NOT NULL COLLATE NOCASE, UNIQUE(root, path));"
                        "CREATE TABLE reg_values(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL, "
                        "name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB NOT NULL, "
                        "UNIQUE(key, name));";
      for (int root : ROOTS)
        sql += "INSERT INTO reg_keys(root, path) VALUES(" + std::to_string(root) + ", '');";
      // The version is part of the same transaction, so other connections see the tables and the
      // version together or neither.
      sql += "PRAGMA user_version=" + std::to_string(SCHEMA_VERSION) + ";";
      if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        problem = "cannot create its tables";
        code = codeFor(sqlite3_errcode(db_), ERROR_CANTWRITE);
      }
    }
    if (problem) {
      // Taken before the ROLLBACK, which would replace SQLite's message.
      std::string text = describe(problem);
      if (writing)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      close();
      return fail(code, text);
    }
    if (writing && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      LSTATUS status = fail(codeFor(sqlite3_errcode(db_), ERROR_CANTWRITE), describe("cannot create its tables"));
      // A COMMIT that fails can leave the transaction open, so it is ended explicitly before
      // closing.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      close();
      return status;
    }
    return ERROR_SUCCESS;
  }

  // BEGIN IMMEDIATE asks for the write lock at once. A database held by another writer is noticed
  // here, before anything has changed, so the call can simply be repeated.
  LSTATUS begin() {
    Query q(begin_);
    int rc = q.step();
    if (rc != SQLITE_DONE)
      return failed(rc, ERROR_CANTWRITE, "cannot write");
    return ERROR_SUCCESS;
  }

  LSTATUS commit() {
    // Counted before the outcome is known: a commit that fails merely causes the value list to be
    // read again.
    ++generation_;
    Query q(commit_);
    int rc = q.step();
    if (rc != SQLITE_DONE)
      return rollback(rc, "cannot write");
    return ERROR_SUCCESS;
  }

  LSTATUS rollback(int rc, const char *what) {
    // The status and its text are taken first, since the ROLLBACK below would replace SQLite's
    // message.
    LSTATUS status = rc == SQLITE_OK ? ERROR_SUCCESS : failed(rc, ERROR_CANTWRITE, what);
    // After some errors, a full disk for one, SQLite may already have rolled back by itself.
    // Autocommit is on again then, and another ROLLBACK would only fail.
    if (!sqlite3_get_autocommit(db_)) {
      Query q(rollback_);
      q.step();
    }
    return status;
  }

  // The values (id, name) of one key in creation order, kept while nothing has changed.
  LSTATUS snapshot(sqlite3_int64 key) {
    sqlite3_int64 version = 0;
    {
      Query q(dataVersion_);
      int rc = q.step();
      if (rc != SQLITE_ROW)
        return failed(rc, ERROR_CANTREAD, "cannot read");
      version = q.integer(0);
    }
    if (snapshotKey_ == key && snapshotGeneration_ == generation_ && snapshotVersion_ == version)
      return ERROR_SUCCESS;
    snapshot_.clear();
    // Marks the cache as invalid while it is being filled, so that a read that breaks off isn't
    // taken for a complete list.
    snapshotKey_ = -1;
    Query q(listValues_);
    q.bind(1, key);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
      snapshot_.emplace_back(q.integer(0), q.string(1));
    if (rc != SQLITE_DONE)
      return failed(rc, ERROR_CANTREAD, "cannot read");
    snapshotKey_ = key;
    snapshotGeneration_ = generation_;
    snapshotVersion_ = version;
    return ERROR_SUCCESS;
  }

  std::mutex mutex_;
  std::vector<winapi::RegistryNotice> notices_;
  sqlite3 *db_ = nullptr;
  int busyTimeoutMs_ = BUSY_TIMEOUT_MS;
  std::string path_;
  // Starts at 1 and goes up with each close(); handles carry the value from their opening.
  std::uint64_t epoch_ = 1;
  // Counts this connection's own changes to the database, for the check in snapshot.
  std::uint64_t generation_ = 0;
  // Every handle given out and not yet closed, including those from before a close().
  std::unordered_set<HKEY__ *> handles_;
  std::vector<std::pair<sqlite3_int64, std::string>> snapshot_;
  // The key whose values snapshot_ holds; -1 for none, as row ids start at 1.
  sqlite3_int64 snapshotKey_ = -1;
  std::uint64_t snapshotGeneration_ = 0;
  sqlite3_int64 snapshotVersion_ = 0;
  Statement findKey_, keyExists_, insertKey_, rootKeys_, deleteKey_, readValue_, readRootValue_, setValue_,
      deleteValue_, deleteValues_, listValues_, valueById_, dataVersion_, begin_, commit_, rollback_;
};

// Never destroyed: a settings worker may still write while the process exits. Every change is
// committed when its call returns, so nothing waits for a close.
Store &store() {
  static Store *instance = new Store;
  return *instance;
}

// A null name and an empty one mean the same value, the key's unnamed one.
std::string valueName(LPCSTR name) { return name ? std::string(name) : std::string(); }

// Runs `op(store)` under the store's lock. While another connection holds the database, `op` is
// tried again after a pause until the busy wait is over (or the thread's wait limit); the lock is
// let go during each pause, so the calls of other threads (a frame's read) never wait for this one's
// wait. A try that finds the database busy has changed nothing.
template <class Op>
LSTATUS withStore(Op op) {
  Store &s = store();
  std::unique_lock<std::mutex> lock(s.mutex());
  // Fixed once for all tries. A timeout of 0 gives a single try.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(s.busyTimeout());
  if (waitLimit && *waitLimit < deadline)
    deadline = *waitLimit;
  for (std::size_t attempt = 0;; ++attempt) {
    // Cleared for each try, so the text that remains belongs to the last one.
    lastError.clear();
    busyFailure = false;
    const LSTATUS status = op(s);
    if (!busyFailure)
      return status;
    busyFailure = false;
    const Clock::time_point now = Clock::now();
    if (now >= deadline)
      return status;
    constexpr std::size_t pauses = sizeof BUSY_PAUSES_MS / sizeof BUSY_PAUSES_MS[0];
    // The first pause is 1 ms, the fourth 10 ms, and from the twelfth on each is 100 ms. The last
    // is cut to the time left, so one more try is made right at the deadline.
    const Clock::duration pause = std::min<Clock::duration>(
        std::chrono::milliseconds(BUSY_PAUSES_MS[std::min(attempt, pauses - 1)]), deadline - now);
    lock.unlock();
    std::this_thread::sleep_for(pause);
    lock.lock();
  }
}

// Runs `op(store, key)` on the key `handle` names, opened with `need`, as withStore does.
template <class Op>
LSTATUS withKey(HKEY handle, REGSAM need, Op op) {
  return withStore([&](Store &s) -> LSTATUS {
    // Resolved anew in every try: the lock was free during the pause, so another thread may have
    // closed the handle or the whole registry.
    HKEY__ key{};
    LSTATUS status = s.resolve(handle, need, key);
    if (status != ERROR_SUCCESS)
      return status;
    return op(s, key);
  });
}

// As withKey, and `op(store, base, path)` gets the full path of `subKey` below the key.
template <class Op>
LSTATUS withSubKey(HKEY handle, REGSAM need, LPCSTR subKey, Op op) {
  return withKey(handle, need, [&](Store &s, const HKEY__ &base) -> LSTATUS {
    std::string path;
    if (!joinPath(base.path, subKey, path))
      return ERROR_BAD_PATHNAME;
    return op(s, base, path);
  });
}

} // namespace

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  (void)ulOptions;
  // Cleared here as well because the parameter checks return before withStore does it; otherwise
  // an older message would seem to belong to this failure.
  lastError.clear();
  if (!phkResult)
    return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  // No rights are needed on the parent handle. The new handle simply records samDesired, which is
  // tested when it is used.
  return withSubKey(hKey, 0, lpSubKey, [&](Store &s, const HKEY__ &base, const std::string &path) {
    sqlite3_int64 id = 0;
    std::string stored;
    LSTATUS status = s.findKey(base.root, path, id, stored);
    if (status != ERROR_SUCCESS)
      return status;
    *phkResult = s.newHandle(base.root, id, stored, samDesired);
    return LSTATUS(ERROR_SUCCESS);
  });
}

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                        const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition) {
  (void)lpClass;
  (void)lpSecurityAttributes;
  lastError.clear();
  if (!phkResult || !lpSubKey || Reserved != 0)
    return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  // Everything in the store outlives the process, so a key that is meant to vanish is refused
  // rather than silently kept.
  if (dwOptions & REG_OPTION_VOLATILE)
    return fail(ERROR_NOT_SUPPORTED, "registry: volatile keys are not kept");
  return withSubKey(hKey, 0, lpSubKey, [&](Store &s, const HKEY__ &base, const std::string &path) {
    sqlite3_int64 id = 0;
    std::string stored;
    LSTATUS status = s.findKey(base.root, path, id, stored);
    DWORD disposition = REG_OPENED_EXISTING_KEY;
    // The right to create is demanded only if the key is missing; an existing one opens without
    // it.
    if (status == ERROR_FILE_NOT_FOUND) {
      if (!(base.access & KEY_CREATE_SUB_KEY))
        return fail(ERROR_ACCESS_DENIED,
                    "registry: key '" + base.path + "' was opened without the right to create keys");
      status = s.createPath(base.root, path);
      if (status != ERROR_SUCCESS)
        return status;
      // Looked up again to get the new row's id, which createPath doesn't return.
      status = s.findKey(base.root, path, id, stored);
      disposition = REG_CREATED_NEW_KEY;
    }
    if (status != ERROR_SUCCESS)
      return status;
    *phkResult = s.newHandle(base.root, id, stored, samDesired);
    if (lpdwDisposition)
      *lpdwDisposition = disposition;
    return LSTATUS(ERROR_SUCCESS);
  });
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
  lastError.clear();
  if (lpReserved || (lpData && !lpcbData))
    return ERROR_INVALID_PARAMETER;
  // Goes to readValue directly rather than through withKey, which would add a second statement to
  // look for the key.
  return withStore([&](Store &s) { return s.readValue(hKey, lpValueName, lpType, lpData, lpcbData); });
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE *lpData, DWORD cbData) {
  lastError.clear();
  // A null pointer with size 0 is allowed and stores an empty value.
  if (Reserved != 0 || (!lpData && cbData))
    return ERROR_INVALID_PARAMETER;
  return withKey(hKey, KEY_SET_VALUE, [&](Store &s, const HKEY__ &key) {
    return s.setValue(key.id, valueName(lpValueName), dwType, lpData, cbData);
  });
}

namespace winapi {

LSTATUS registryApply(HKEY hKey, const std::vector<RegistryChange> &changes) {
  lastError.clear();
  // All sizes are checked before the transaction starts, since apply narrows them to DWORD and a
  // larger one would be cut short.
  for (const RegistryChange &change : changes)
    if (change.data.size() > std::numeric_limits<DWORD>::max())
      return ERROR_INVALID_PARAMETER;
  return withKey(hKey, KEY_SET_VALUE, [&](Store &s, const HKEY__ &key) { return s.apply(key.id, changes); });
}

} // namespace winapi

LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  lastError.clear();
  return withKey(hKey, KEY_SET_VALUE,
                 [&](Store &s, const HKEY__ &key) { return s.deleteValue(key.id, valueName(lpValueName)); });
}

LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  lastError.clear();
  // The name buffer and its length are required in every call; type and data are optional, but
  // data can't come without its size.
  if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData))
    return ERROR_INVALID_PARAMETER;
  return withKey(hKey, KEY_QUERY_VALUE, [&](Store &s, const HKEY__ &key) {
    return s.enumValue(key.id, dwIndex, lpValueName, lpcchValueName, lpType, lpData, lpcbData);
  });
}

LSTATUS RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
  lastError.clear();
  const REGSAM need = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE;
  return withSubKey(hKey, need, lpSubKey, [&](Store &s, const HKEY__ &base, const std::string &path) {
    // Without a sub-key the handle's own key is emptied but stays, so the handle remains usable.
    // With one, the named key is deleted too.
    bool keepTop = !lpSubKey || !lpSubKey[0];
    return s.deleteTree(base.root, path, keepTop);
  });
}

LSTATUS RegCloseKey(HKEY hKey) {
  lastError.clear();
  // Predefined roots are never allocated, so there is nothing to free and closing one always
  // succeeds.
  if (predefinedRoot(hKey) >= 0)
    return ERROR_SUCCESS;
  // Takes the lock directly instead of using withStore: the database isn't touched, so it can't be
  // busy, and a handle can be closed even after registryClose.
  Store &s = store();
  std::lock_guard<std::mutex> lock(s.mutex());
  return s.closeHandle(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace winapi {

std::string registryDatabasePath() {
  Store &s = store();
  std::lock_guard<std::mutex> lock(s.mutex());
  // Works out the path without opening or creating anything; it is empty when no home folder is
  // known.
  return s.databasePath();
}

const char *registryLastError() { return lastError.c_str(); }

std::vector<RegistryNotice> registryTakeNotices() {
  Store &s = store();
  std::lock_guard<std::mutex> lock(s.mutex());
  return s.takeNotices();
}

// Puts one common deadline on all registry calls this thread makes while the object lives.
// waitLimit points into the object, so it must be destroyed on the thread that made it, and nested
// ones in reverse order.
RegistryWaitLimit::RegistryWaitLimit()
    : deadline_(Clock::now() + std::chrono::milliseconds(registryBusyTimeout())), previous_(waitLimit) {
  // A nested limit can only shorten the wait: if the outer one ends in 200 ms and the timeout is
  // 5000 ms, the outer one stays in force.
  if (!previous_ || deadline_ < *previous_)
    waitLimit = &deadline_;
}

RegistryWaitLimit::~RegistryWaitLimit() { waitLimit = previous_; }

int registryBusyTimeout() {
  Store &s = store();
  std::lock_guard<std::mutex> lock(s.mutex());
  return s.busyTimeout();
}

void registrySetBusyTimeout(int milliseconds) {
  Store &s = store();
  std::lock_guard<std::mutex> lock(s.mutex());
  s.setBusyTimeout(milliseconds);
}

void registryClose() {
  Store &s = store();
  std::lock_guard<std::mutex> lock(s.mutex());
  // Not final: the next call on a predefined root opens the database again, possibly at another
  // path if the environment has changed.
  s.close();
}

} // namespace winapi
