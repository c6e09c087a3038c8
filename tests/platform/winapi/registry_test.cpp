// Tests of the registry functions over the per-user SQLite database.
#include "winapi/winreg.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/config_home.h"
#include "support/killed_writer.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own config folder; the database is closed around it.
class RegistryTest : public ::testing::Test {
protected:
  // Closing first makes the next registry call open the database under this test's home_, not one
  // left open by an earlier test in the same process.
  void SetUp() override { winapi::registryClose(); }
  // home_ is a member and so is destroyed after TearDown, which means the database is closed while
  // its folder still exists.
  void TearDown() override { winapi::registryClose(); }

  // Built from home_ and not from the environment, so it names the open database only while
  // XDG_CONFIG_HOME points at home_. Tests that redirect the variable build their own path.
  std::string dbPath() const { return home_.path() + "/Korvane/registry.sqlite3"; }

  // Returns a handle that the caller closes. A failed call is recorded without stopping the test,
  // and the result is then whatever the call left in key, which starts as null.
  static HKEY create(HKEY root, const char *path, DWORD *disposition = nullptr) {
    HKEY key = nullptr;
    // The class parameter is a non-const char pointer in the Windows API, hence the const_cast on
    // the literal.
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, const_cast<char *>(""), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &key, disposition),
              ERROR_SUCCESS);
    return key;
  }
  static void setText(HKEY key, const char *name, const std::string &text) {
    // The terminating NUL is stored as part of the value, so "ab" takes 3 bytes. The assertion
    // leaves this helper only; the calling test runs on.
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
  }
  // expect is the status the query must give. For anything but success the result is an empty
  // string and neither type nor data is looked at, so tests also use this to check that a value is
  // absent.
  static std::string getText(HKEY key, const char *name, LSTATUS expect = ERROR_SUCCESS) {
    char buffer[512] = {};
    // Leaves room for 511 bytes of data. The longest text the crash test reads back is 399
    // characters plus its NUL, 400 bytes.
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size), expect);
    if (expect != ERROR_SUCCESS)
      return {};
    EXPECT_EQ(type, REG_SZ);
    // Takes off the NUL that setText stored: 3 bytes become "ab". The test for zero keeps the
    // unsigned size from wrapping round on an empty value.
    return std::string(buffer, size ? size - 1 : 0);
  }
  static std::vector<std::string> names(HKEY key) {
    std::vector<std::string> out;
    // Asks for index 0, 1, 2 and so on until the store reports the end, so the result has the
    // store's own order.
    for (DWORD i = 0;; ++i) {
      char name[512];
      // Goes in as the room in name and comes back as the length of the name, so it has to be set
      // again for each index.
      DWORD length = 511;
      LSTATUS rc = RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS)
        break;
      EXPECT_EQ(rc, ERROR_SUCCESS);
      out.emplace_back(name, length);
    }
    return out;
  }

  // Must outlive the open database, which SetUp and TearDown see to by closing around it.
  test::ConfigHome home_;
};

TEST_F(RegistryTest, DatabaseLivesUnderTheConfigFolder) {
  // A base folder that is empty or relative counts as not set, and the path falls back to .config
  // under HOME.
  struct Row {
    const char *xdg;
    const char *home;
    std::string expect;
  } rows[] = {
      {"/x/cfg", "/h", "/x/cfg/Korvane/registry.sqlite3"},
      {"", "/h", "/h/.config/Korvane/registry.sqlite3"},
      {"relative/cfg", "/h", "/h/.config/Korvane/registry.sqlite3"},
  };
  // Copied into a string because the pointer from getenv may no longer be valid once setenv
  // changes the variable.
  std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
  for (const Row &row : rows) {
    setenv("XDG_CONFIG_HOME", row.xdg, 1);
    setenv("HOME", row.home, 1);
    // Closed after the variables change, so the path asked for next cannot come from a database
    // opened under the previous row.
    winapi::registryClose();
    EXPECT_EQ(winapi::registryDatabasePath(), row.expect) << row.xdg;
  }
  // The environment belongs to the whole process, so both variables are put back before the last
  // close and later calls find the fixture's folder again.
  setenv("HOME", savedHome.c_str(), 1);
  setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
  winapi::registryClose();
}

TEST_F(RegistryTest, MissingKeyCreatedWithParentsAndOpenedWithoutRegardToCase) {
  // Starts as a non-null value so that the null check below proves the failed open cleared it.
  HKEY key = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Quillfen\\Korvane", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);

  DWORD disposition = 0;
  HKEY created = create(HKEY_CURRENT_USER, "SOFTWARE\\Quillfen\\Korvane", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_EQ(RegCloseKey(created), ERROR_SUCCESS);
  // Other letter case and one trailing backslash still name the same key, so the disposition has
  // to change from created to opened.
  HKEY again = create(HKEY_CURRENT_USER, "software\\QUILLFEN\\korvane\\", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);

  // This parent was not created by a call of its own; opening it shows that creating the full path
  // made the steps in between. The child is then opened relative to the parent's handle.
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quillfen", 0, KEY_READ, &parent), ERROR_SUCCESS);
  HKEY child = nullptr;
  EXPECT_EQ(RegOpenKeyExA(parent, "Korvane", 0, KEY_READ, &child), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);

  // An empty step at the start or in the middle of a path is refused, unlike the single trailing
  // backslash accepted above.
  for (const char *bad : {"\\Leading", "Double\\\\Slash"})
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, bad, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BAD_PATHNAME)
        << bad;
  // A number that was not handed out as a handle must give a status and not a crash.
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x1234)), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ValuesKeepTypeAndBytesAsWritten) {
  HKEY key = create(HKEY_CURRENT_USER, "SOFTWARE\\Quillfen\\Korvane");
  const BYTE dword[] = {0xFF, 0xFF, 0xFF, 0xFF};
  const BYTE binary[] = {0x01, 0x02};
  const BYTE text[] = {'a', 'b', 0};
  const BYTE unterminated[] = {'x', 'y'};
  // The rows cover the edges: text without a NUL must stay at 2 bytes, a null pointer with size 0
  // is a valid empty value, and the empty name is the key's unnamed value.
  struct Row {
    const char *name;
    DWORD type;
    const BYTE *data;
    DWORD size;
  } rows[] = {
      {"text", REG_SZ, text, 3},        {"dword", REG_DWORD, dword, 4},    {"binary", REG_BINARY, binary, 2},
      {"raw", REG_SZ, unterminated, 2}, {"empty", REG_BINARY, nullptr, 0}, {"", REG_SZ, text, 3},
  };
  for (const Row &row : rows)
    ASSERT_EQ(RegSetValueExA(key, row.name, 0, row.type, row.data, row.size), ERROR_SUCCESS) << row.name;
  for (const Row &row : rows) {
    BYTE buffer[16];
    // The fill makes a stray write visible: after a 2-byte value, buffer[2] must still be 0xCC.
    std::memset(buffer, 0xCC, sizeof buffer);
    // The call is told of 8 bytes while the buffer has 16, so a write past the stated size lands
    // in memory the test owns.
    DWORD size = 8;
    DWORD type = 99;
    ASSERT_EQ(RegQueryValueExA(key, row.name, nullptr, &type, buffer, &size), ERROR_SUCCESS) << row.name;
    EXPECT_EQ(type, row.type) << row.name;
    ASSERT_EQ(size, row.size) << row.name;
    // The empty row has a null data pointer, which must not be passed to memcmp even with a length
    // of 0.
    if (row.size) {
      EXPECT_EQ(std::memcmp(buffer, row.data, row.size), 0) << row.name;
    }
    EXPECT_EQ(buffer[row.size], 0xCC) << row.name << ": wrote past the value";
  }

  // Too small a buffer: the size needed, and nothing written.
  BYTE small[2] = {0x55, 0x55};
  DWORD size = 2;
  EXPECT_EQ(RegQueryValueExA(key, "dword", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(small[0], 0x55);
  // Without a data buffer the query only reports the size, and succeeds even though 0 went in:
  // "ab" and its NUL make 3.
  size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "text", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(RegQueryValueExA(key, "absent", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);

  // Value names ignore letter case; a rewrite replaces type and data.
  EXPECT_EQ(getText(key, "TEXT"), "ab");
  // The value was a REG_DWORD until now. getText also checks for REG_SZ, so the read below fails
  // if the old type is kept.
  setText(key, "Dword", "now text");
  EXPECT_EQ(getText(key, "dword"), "now text");
  RegCloseKey(key);
}

TEST_F(RegistryTest, RootsAreSeparateTrees) {
  HKEY user = create(HKEY_CURRENT_USER, "SOFTWARE\\Quillfen\\Korvane");
  HKEY machine = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillfen\\Korvane");
  setText(user, "who", "user");
  setText(machine, "who", "machine");
  EXPECT_EQ(getText(user, "who"), "user");
  EXPECT_EQ(getText(machine, "who"), "machine");
  HKEY other = nullptr;
  // The path exists under two other roots by now, so not finding it here shows that a lookup does
  // not fall through to them.
  EXPECT_EQ(RegOpenKeyExA(HKEY_USERS, "SOFTWARE\\Quillfen\\Korvane", 0, KEY_READ, &other), ERROR_FILE_NOT_FOUND);
  RegCloseKey(user);
  RegCloseKey(machine);
}

TEST_F(RegistryTest, EnumerationListsValuesInCreationOrder) {
  HKEY key = create(HKEY_CURRENT_USER, "SOFTWARE\\E");
  EXPECT_TRUE(names(key).empty());
  setText(key, "b", "1");
  setText(key, "a", "2");
  setText(key, "", "default");
  setText(key, "c", "3");
  setText(key, "B", "rewritten keeps its place");
  // Writing through "B" adds no entry: the value keeps its first place and its first spelling "b".
  // The unnamed value is listed as an empty string in its turn.
  EXPECT_EQ(names(key), (std::vector<std::string>{"b", "a", "", "c"}));

  // Type and data come along when asked for.
  char name[8];
  // Index 3 is the fourth value, "c". The length goes in as 8 and comes back as 1, without the
  // NUL, while the data size below counts it: "3" is 2 bytes.
  DWORD length = sizeof name;
  DWORD type = 0;
  BYTE data[32];
  DWORD size = sizeof data;
  ASSERT_EQ(RegEnumValueA(key, 3, name, &length, nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(name, length), "c");
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 2u);

  // A name longer than the buffer: its length, and an untouched buffer.
  std::string longName(40, 'n');
  setText(key, longName.c_str(), "x");
  std::memset(name, 0x11, sizeof name);
  // The earlier call left the length at 1, so the full room of 8 has to be stated again.
  length = sizeof name;
  EXPECT_EQ(RegEnumValueA(key, 4, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  // The reported length leaves out the NUL: 40, not 41.
  EXPECT_EQ(length, 40u);
  EXPECT_EQ(name[0], 0x11);

  // Deleting while listing: the list follows the store.
  ASSERT_EQ(RegDeleteValueA(key, "A"), ERROR_SUCCESS);
  // "A" already removed the value stored as "a", so a second delete finds nothing.
  EXPECT_EQ(RegDeleteValueA(key, "a"), ERROR_FILE_NOT_FOUND);
  // The values after the deleted one move up by one index and keep their order.
  EXPECT_EQ(names(key), (std::vector<std::string>{"b", "", "c", longName}));
  RegCloseKey(key);
}

TEST_F(RegistryTest, DeleteTreeRemovesSubKeyWithEverythingBelow) {
  HKEY key = create(HKEY_CURRENT_USER, "SOFTWARE\\Quillfen\\Korvane");
  HKEY unnamed = create(key, "Unnamed");
  HKEY deeper = create(unnamed, "deeper");
  // Stands beside the key and begins with the same text, so it must come through the delete below
  // untouched.
  HKEY sibling = create(HKEY_CURRENT_USER, "SOFTWARE\\Quillfen\\KorvaneOther");
  setText(key, "kept", "1");
  setText(unnamed, "moved", "2");
  setText(deeper, "gone", "3");
  setText(sibling, "kept", "4");

  // The sub-key is matched without regard to case, and the key below it goes too.
  EXPECT_EQ(RegDeleteTreeA(key, "unnamed"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeA(key, "Unnamed"), ERROR_FILE_NOT_FOUND);
  HKEY probe = nullptr;
  EXPECT_EQ(RegOpenKeyExA(key, "Unnamed\\deeper", 0, KEY_READ, &probe), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(getText(key, "kept"), "1");
  EXPECT_EQ(getText(sibling, "kept"), "4");

  // Handles to deleted keys fail until closed; a new key of the same name is a new key.
  EXPECT_EQ(RegQueryValueExA(unnamed, "moved", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  // Created while handles to the old keys are still open. Those handles must go on failing, and
  // the new key must not take over the old value "moved".
  HKEY recreated = create(key, "Unnamed");
  EXPECT_EQ(RegQueryValueExA(deeper, "gone", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(getText(recreated, "moved", ERROR_FILE_NOT_FOUND), "");
  // Handles to deleted keys still have to be closed, and closing them succeeds.
  for (HKEY h : {unnamed, deeper, recreated, sibling})
    EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);

  // Without a sub-key: the values and sub-keys go, the key stays.
  RegCloseKey(create(key, "child"));
  EXPECT_EQ(RegDeleteTreeA(key, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(names(key).empty());
  EXPECT_EQ(RegOpenKeyExA(key, "child", 0, KEY_READ, &probe), ERROR_FILE_NOT_FOUND);
  setText(key, "still", "usable");
  RegCloseKey(key);
}

TEST_F(RegistryTest, AccessRightsOfTheHandleAreChecked) {
  create(HKEY_CURRENT_USER, "SOFTWARE\\R");
  HKEY readOnly = nullptr;
  // Rights belong to the handle, not to the key: the same key was just created with full access,
  // yet this handle may not set or delete.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\R", 0, KEY_QUERY_VALUE, &readOnly), ERROR_SUCCESS);
  const BYTE one[] = {'1', 0};
  EXPECT_EQ(RegSetValueExA(readOnly, "v", 0, REG_SZ, one, 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(readOnly, "v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeA(readOnly, nullptr), ERROR_ACCESS_DENIED);
  HKEY writeOnly = nullptr;
  // The reverse case: this handle may write but not read. What it writes is read back through the
  // other handle, as both name one key.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\R", 0, KEY_SET_VALUE, &writeOnly), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(writeOnly, "v", 0, REG_SZ, one, 2), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(writeOnly, "v", nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(getText(readOnly, "v"), "1");
  RegCloseKey(readOnly);
  RegCloseKey(writeOnly);
}

TEST_F(RegistryTest, ValuesSurviveReopeningAndStaleHandlesAreRefused) {
  HKEY key = create(HKEY_CURRENT_USER, "SOFTWARE\\P");
  setText(key, "kept", "across runs");
  winapi::registryClose();
  // Closing the database makes the handle unusable but not unknown: queries fail, yet the
  // RegCloseKey below still succeeds, unlike for a made-up handle.
  EXPECT_EQ(RegQueryValueExA(key, "kept", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  ASSERT_TRUE(fs::exists(dbPath()));
  HKEY reopened = nullptr;
  // The connection was closed above, so this value has to come from the file.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\P", 0, KEY_READ, &reopened), ERROR_SUCCESS);
  EXPECT_EQ(getText(reopened, "kept"), "across runs");
  RegCloseKey(reopened);
}

// Another connection writing as the database is opened: reading needs no write lock, writing waits
// for it (up to the busy wait) and fails with the database's reason when it is held past that.
TEST_F(RegistryTest, AnExistingDatabaseOpensAndReadsWhileAnotherConnectionWrites) {
  // The key must exist and the database be closed before the lock is taken, so that the reopening
  // itself happens under the lock.
  HKEY key = create(HKEY_CURRENT_USER, "SOFTWARE\\P");
  setText(key, "kept", "across runs");
  RegCloseKey(key);
  winapi::registryClose();
  sqlite3 *other = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath().c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without changing anything, and holds it
  // until the ROLLBACK below.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // A short wait lets the refused write return quickly. The setting is made while the database is
  // closed and applies to the next opening, so the test sets a long wait again at its end.
  winapi::registrySetBusyTimeout(20);
  HKEY reopened = nullptr;
  // Asking for write access must not need the write lock; only an actual write does.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\P", 0, KEY_ALL_ACCESS, &reopened), ERROR_SUCCESS);
  EXPECT_EQ(getText(reopened, "kept"), "across runs");
  EXPECT_EQ(names(reopened), std::vector<std::string>{"kept"});
  const std::string text = "not now";
  // Called directly because setText asserts success and this write has to fail.
  EXPECT_EQ(RegSetValueExA(reopened, "later", 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1)),
            ERROR_CANTWRITE);
  EXPECT_NE(std::string(winapi::registryLastError()).find("database is locked"), std::string::npos)
      << winapi::registryLastError();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // The same handle writes once the lock is gone, so a refused write does not spoil the
  // connection.
  setText(reopened, "later", "now");
  EXPECT_EQ(getText(reopened, "later"), "now");
  RegCloseKey(reopened);
  winapi::registrySetBusyTimeout(5000);
}

TEST_F(RegistryTest, UnreachableFolderIsAClearError) {
  // The config folder is a plain file: nothing can be created under it.
  std::string blocker = home_.path() + "/file";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the path is used.
  std::ofstream(blocker) << "x";
  setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
  winapi::registryClose();
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_CANTOPEN);
  // The message has to name the path that could not be used, not just give a reason.
  EXPECT_NE(std::string(winapi::registryLastError()).find(blocker), std::string::npos) << winapi::registryLastError();
}

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string and no error.
std::string readBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs SQL on a database of its own connection (journal as the SQL sets it).
void runSql(const std::string &file, const std::string &sql) {
  sqlite3 *db = nullptr;
  // A failed assertion here leaves only this helper; the caller carries on.
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // Closing the last connection to a WAL database normally folds the log into the file and removes
  // -wal and -shm, so tests that need those files write them afterwards.
  sqlite3_close(db);
}

// Files in `folder` whose names start with `prefix`.
std::vector<std::string> filesStartingWith(const std::string &folder, const std::string &prefix) {
  std::vector<std::string> out;
  for (const auto &entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    // With a start position of 0, rfind can match only at the beginning of the name.
    if (name.rfind(prefix, 0) == 0)
      out.push_back(name);
  }
  // Directory order is unspecified. Sorted, a bare name comes before the same name with "-shm" or
  // "-wal", which lets the caller take front() as the database itself.
  std::sort(out.begin(), out.end());
  return out;
}

// What start-up finds at the database path: a file SQLite cannot read or another program's database
// is moved aside unchanged (with its -wal and -shm) and a new database starts; one error names both.
TEST_F(RegistryTest, UnusableDatabaseIsMovedAsideUnchangedAndANewOneStarts) {
  struct Row {
    const char *name;
    // Writes the file at the path.
    void (*make)(const std::string &file);
    // True when make also leaves -wal and -shm files, which must then move together with the
    // database.
    bool withCompanions;
  } rows[] = {
      {"Garbage", [](const std::string &file) { std::ofstream(file, std::ios::binary) << std::string(4096, 'G'); },
       false},
      {"CutInHalf",
       [](const std::string &file) {
         // The page size must be set before the first table exists. With 200 values of 300 bytes,
         // about 60,000 bytes of data fill many 1024-byte pages, so cutting the file loses whole
         // pages.
         std::string sql = "PRAGMA page_size=1024; PRAGMA user_version=1;"
                           "CREATE TABLE reg_keys(id INTEGER PRIMARY KEY, root INTEGER, path TEXT);"
                           "CREATE TABLE reg_values(id INTEGER PRIMARY KEY, key INTEGER, name TEXT, type INTEGER,"
                           " data BLOB);";
         for (int i = 0; i < 200; ++i)
           sql += "INSERT INTO reg_values(key, name, type, data) VALUES(1, 'v" + std::to_string(i) +
                  "', 1, zeroblob(300));";
         runSql(file, sql);
         // The header at the start of the file survives the cut, so the damage does not show in
         // the first bytes.
         fs::resize_file(file, fs::file_size(file) / 2);
       },
       false},
      {"ForeignRollbackJournal",
       [](const std::string &file) { runSql(file, "CREATE TABLE t(x); INSERT INTO t VALUES(1)"); }, false},
      {"ForeignWithOurVersion",
       [](const std::string &file) { runSql(file, "PRAGMA user_version=1; CREATE TABLE reg_keys(x)"); }, false},
      {"ForeignWithWal",
       [](const std::string &file) {
         // SQLite clears up its own log files on close, so the companions are written by hand
         // below.
         runSql(file, "PRAGMA journal_mode=WAL; CREATE TABLE t(x)");
         // Left as a crashed writer leaves them.
         std::ofstream(file + "-wal", std::ios::binary) << std::string(32, 'W');
         std::ofstream(file + "-shm", std::ios::binary) << std::string(32, 'S');
       },
       true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string config = home_.path() + "/" + row.name;
    const std::string folder = config + "/Korvane";
    fs::create_directories(folder);
    // An open folder mode would add a warning of its own, and the check below allows exactly one
    // notice.
    fs::permissions(folder, fs::perms::owner_all);
    const std::string file = folder + "/registry.sqlite3";
    row.make(file);
    // Taken before the registry first touches the file, since the test is about its bytes staying
    // as they were.
    const std::string before = readBytes(file);
    const std::string walBefore = row.withCompanions ? readBytes(file + "-wal") : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    winapi::registryClose();
    // Taking the notices also empties the list, so those from earlier rows are not counted here.
    winapi::registryTakeNotices();

    // The first use opens the database, and it is here that the unusable file is moved and a new
    // one made.
    HKEY key = create(HKEY_CURRENT_USER, "SOFTWARE\\X");
    ASSERT_NE(key, nullptr) << winapi::registryLastError();
    setText(key, "fresh", "start");
    EXPECT_EQ(getText(key, "fresh"), "start");
    RegCloseKey(key);

    // The test does not know what follows "damaged-", so it finds the file by prefix.
    const std::vector<std::string> aside = filesStartingWith(folder, "registry.sqlite3.damaged-");
    ASSERT_FALSE(aside.empty());
    const std::string kept = folder + "/" + aside.front();
    EXPECT_EQ(readBytes(kept), before) << "the file moved aside is the file as it was";
    if (row.withCompanions) {
      // SQLite finds a log by the database's name plus its suffix, so both companions must carry
      // the same new name as the file they belong to.
      EXPECT_EQ(aside, (std::vector<std::string>{aside.front(), aside.front() + "-shm", aside.front() + "-wal"}));
      EXPECT_EQ(readBytes(kept + "-wal"), walBefore);
    } else {
      EXPECT_EQ(aside.size(), 1u);
    }
    const auto notices = winapi::registryTakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].error);
    EXPECT_NE(notices[0].text.find("'" + kept + "'"), std::string::npos) << notices[0].text;
    EXPECT_NE(notices[0].text.find("'" + file + "'"), std::string::npos) << notices[0].text;

    // The new database is ours and kept across runs.
    winapi::registryClose();
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\X", 0, KEY_READ, &again), ERROR_SUCCESS);
    EXPECT_EQ(getText(again, "fresh"), "start");
    RegCloseKey(again);
    // Opening the new database a second time must raise nothing, or each start would move the file
    // aside again.
    EXPECT_TRUE(winapi::registryTakeNotices().empty());
  }
}

TEST_F(RegistryTest, NewerVersionsDatabaseIsRefusedAndLeftAlone) {
  const std::string folder = home_.path() + "/Korvane";
  fs::create_directories(folder);
  runSql(dbPath(), "PRAGMA user_version=9; CREATE TABLE reg_keys(x)");
  const std::string before = readBytes(dbPath());
  HKEY key = nullptr;
  // Unlike a damaged or foreign file, this one is refused with an error, and no new database takes
  // its place.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE", 0, KEY_READ, &key), ERROR_BADDB);
  EXPECT_NE(std::string(winapi::registryLastError()).find("newer version"), std::string::npos);
  EXPECT_EQ(readBytes(dbPath()), before);
  // The prefix would also match a copy moved aside or a -wal, -shm or journal file, so a single
  // name shows that nothing was left beside the database.
  EXPECT_EQ(filesStartingWith(folder, "registry.sqlite3"), std::vector<std::string>{"registry.sqlite3"});
}

TEST_F(RegistryTest, FolderAndFilesAreTheUsersAlone) {
  struct Row {
    const char *name;
    mode_t folderMode;
    mode_t fileMode; // 0: no database yet
    // One warning for a folder that is too open and one for such a file: 0755 with 0644 gives 2,
    // 0755 with no file gives 1, and 0700 with 0600 gives 0.
    std::size_t warnings;
  } rows[] = {{"New", 0755, 0, 1}, {"OpenModes", 0755, 0644, 2}, {"Private", 0700, 0600, 0}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string config = home_.path() + "/" + row.name;
    const std::string folder = config + "/Korvane";
    const std::string file = folder + "/registry.sqlite3";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The registry makes the database itself, then is closed, so the looser modes are in place
    // when it next opens the file.
    if (row.fileMode) {
      winapi::registryClose();
      RegCloseKey(create(HKEY_CURRENT_USER, "SOFTWARE\\M"));
      winapi::registryClose();
      ASSERT_EQ(chmod(file.c_str(), row.fileMode), 0);
    } else {
      fs::create_directories(folder);
    }
    // chmod is not subject to the umask, so the folder gets exactly the mode of the row.
    ASSERT_EQ(chmod(folder.c_str(), row.folderMode), 0);
    winapi::registryClose();
    // Drops the notices raised while preparing the row, so that the count below covers one
    // opening.
    winapi::registryTakeNotices();

    HKEY key = create(HKEY_CURRENT_USER, "SOFTWARE\\M");
    setText(key, "a", "b");
    // The -wal and -shm files exist while the database is open.
    struct stat st;
    for (const std::string &path : {file, file + "-wal", file + "-shm"}) {
      ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
      // The mask keeps the permission and special bits and leaves out the file type, which stat
      // reports in the same field.
      EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
    }
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    RegCloseKey(key);
    const auto notices = winapi::registryTakeNotices();
    EXPECT_EQ(notices.size(), row.warnings);
    // Modes that were too open have been tightened by now, so they are reported as warnings and
    // not as errors.
    for (const auto &notice : notices)
      EXPECT_FALSE(notice.error) << notice.text;
  }
}

// The child half of the crash test: writes numbered values and reports each one that returned,
// until it is killed. It runs before main when the test starts this program as its child.
[[noreturn]] void writeUntilKilled(int out) {
  HKEY key = nullptr;
  // The exit codes tell the steps apart: 3 for opening the key, 4 for writing a value and 5 for
  // reporting it, while 2 marks a failed exec. _exit skips the exit handlers inherited from the
  // test program.
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Crash", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    _exit(3);
  for (unsigned i = 0;; ++i) {
    std::string name = "value." + std::to_string(i);
    // Follows from the index alone, so the parent can work out the expected text without being
    // sent it: value 27 is 127 times the letter b.
    std::string text(100 + i % 300, static_cast<char>('a' + i % 26));
    if (RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1)) != ERROR_SUCCESS)
      _exit(4);
    // Reported only after the registry call returned, so a number in the pipe stands for a write
    // that must survive the kill.
    if (write(out, &i, sizeof i) != sizeof i)
      _exit(5);
  }
}

// The text of value `index` of generation `generation` in the applying child.
std::string appliedText(unsigned generation, int index) {
  // Generation 3, index 5 gives "g3." and 9 times x. The prefix differs between generations, so a
  // value left over from another one cannot pass for the right one.
  return "g" + std::to_string(generation) + "." + std::string(1 + (generation + index) % 200, 'x');
}

// Shared by the child that writes and the test that checks, which must agree on the number of
// values.
constexpr int APPLIED_VALUES = 40;

// The child half of the all-or-none test: each generation rewrites every value and moves one
// extra value to a new name, in one registryApply, and reports each one that returned.
[[noreturn]] void applyUntilKilled(int out) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Applied", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    _exit(3);
  // Starts at 1 so that the generation before it has a valid number. The first round deletes
  // "extra.0", which does not exist; deleting an absent value is no failure.
  for (unsigned generation = 1;; ++generation) {
    std::vector<winapi::RegistryChange> changes;
    for (int i = 0; i < APPLIED_VALUES; ++i) {
      const std::string text = appliedText(generation, i);
      // One byte beyond the size takes in the NUL that c_str() guarantees, as setText does.
      changes.push_back({"value." + std::to_string(i), false, REG_SZ, std::string(text.c_str(), text.size() + 1)});
    }
    // The old name goes and the new one comes in the same apply, so a whole apply leaves exactly
    // one "extra." value, and its name tells the generation.
    changes.push_back({"extra." + std::to_string(generation - 1), true, REG_NONE, std::string()});
    changes.push_back({"extra." + std::to_string(generation), false, REG_DWORD,
                       std::string(reinterpret_cast<const char *>(&generation), sizeof generation)});
    if (winapi::registryApply(key, changes) != ERROR_SUCCESS)
      _exit(4);
    if (write(out, &generation, sizeof generation) != sizeof generation)
      _exit(5);
  }
}

// Exists for its initialiser, which runs before main. With one of the variables set, the process
// turns into a writer and does not come back, so no tests run in it; otherwise it is just false.
const bool crashChild = [] {
  if (const char *fd = getenv("KORVANE_REG_CHILD_FD"))
    writeUntilKilled(atoi(fd));
  if (const char *fd = getenv("KORVANE_REG_APPLY_CHILD_FD"))
    applyUntilKilled(atoi(fd));
  return false;
}();

TEST_F(RegistryTest, ApplyCarriesOutChangesInOrderAndOnlyWithWriteAccess) {
  HKEY key = create(HKEY_CURRENT_USER, "SOFTWARE\\Applied");
  setText(key, "kept", "old");
  setText(key, "gone", "old");
  // The order decides the outcome: "twice" must end with the later text, and "brief" is set and
  // then deleted. The lengths are given because a literal would otherwise end at its first NUL,
  // losing the stored terminator.
  const std::vector<winapi::RegistryChange> changes = {
      {"kept", false, REG_SZ, std::string("new\0", 4)},
      {"gone", true, REG_NONE, std::string()},
      {"never", true, REG_NONE, std::string()}, // not there: no failure
      {"twice", false, REG_SZ, std::string("first\0", 6)},
      {"twice", false, REG_SZ, std::string("second\0", 7)},
      {"brief", false, REG_SZ, std::string("x\0", 2)},
      {"brief", true, REG_NONE, std::string()},
  };
  HKEY readOnly = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Applied", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
  // The list is refused as a whole: "kept" still has its old text afterwards.
  EXPECT_EQ(winapi::registryApply(readOnly, changes), ERROR_ACCESS_DENIED);
  EXPECT_EQ(getText(key, "kept"), "old");
  RegCloseKey(readOnly);

  ASSERT_EQ(winapi::registryApply(key, changes), ERROR_SUCCESS);
  EXPECT_EQ(getText(key, "kept"), "new");
  // Called for the status it checks; the returned text is empty and not needed.
  getText(key, "gone", ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(getText(key, "twice"), "second");
  getText(key, "brief", ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(names(key), (std::vector<std::string>{"kept", "twice"}));
  RegCloseKey(key);
}

// A process killed while it applies changes leaves all of one apply and none of the next.
TEST_F(RegistryTest, KilledApplierLeavesEveryApplyWholeOrAbsent) {
  // Several counts make the kill fall at different points of the child's work.
  for (int count : {3, 17, 41}) {
    SCOPED_TRACE("killed after " + std::to_string(count));
    // Without this, the "extra." value of the previous round would stay, as a new child starts by
    // deleting "extra.0", and the count of one below would fail. In the first round the key may be
    // absent, so the status is not checked.
    RegDeleteTreeA(HKEY_CURRENT_USER, "SOFTWARE\\Applied");
    // An SQLite connection must not be carried across a fork, so the parent has none open here.
    winapi::registryClose();
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      // Descriptors from pipe() stay open across exec, so the new program can use the same number,
      // passed to it in the environment.
      std::string fd = std::to_string(pipeFds[1]);
      setenv("KORVANE_REG_APPLY_CHILD_FD", fd.c_str(), 1);
      // Starts this same test program afresh; crashChild sees the variable and becomes the writer.
      // The _exit below is reached only if exec fails.
      execl("/proc/self/exe", "registry-apply-child", static_cast<char *>(nullptr));
      _exit(2);
    }
    // The parent's copy of the write end has to go, or the pipe would not reach its end when the
    // child dies.
    close(pipeFds[1]);
    unsigned last = 0;
    ASSERT_NO_FATAL_FAILURE(test::killAfterAcknowledged(child, pipeFds[0], count, last));

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Applied", 0, KEY_READ, &key), ERROR_SUCCESS);
    std::vector<std::string> extras;
    for (const std::string &name : names(key))
      if (name.rfind("extra.", 0) == 0)
        extras.push_back(name);
    // None or two would mean that the delete and the write of one apply were separated.
    ASSERT_EQ(extras.size(), 1u);
    const unsigned generation = static_cast<unsigned>(std::stoul(extras[0].substr(6)));
    // The child can be killed after an apply is stored but before it is reported, so the store may
    // be ahead of the last report but not behind it.
    EXPECT_GE(generation, last);
    // All values must belong to the generation that the extra value names; one from another
    // generation would show a split apply.
    for (int i = 0; i < APPLIED_VALUES; ++i)
      EXPECT_EQ(getText(key, ("value." + std::to_string(i)).c_str()), appliedText(generation, i)) << i;
    RegCloseKey(key);
  }
}

TEST_F(RegistryTest, KilledWriterLosesNoReturnedWrite) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    std::string fd = std::to_string(pipeFds[1]);
    setenv("KORVANE_REG_CHILD_FD", fd.c_str(), 1);
    execl("/proc/self/exe", "registry-crash-child", static_cast<char *>(nullptr));
    _exit(2);
  }
  close(pipeFds[1]);
  // Kill it at a moment of its choosing: after a few hundred returned writes.
  unsigned last = 0;
  ASSERT_NO_FATAL_FAILURE(test::killAfterAcknowledged(child, pipeFds[0], 300, last));

  // The database opens cleanly, and every write that returned is there.
  sqlite3 *db = nullptr;
  // Looks at the file through SQLite directly, before the registry opens it, so the check does not
  // depend on the registry's own start-up handling.
  ASSERT_EQ(sqlite3_open(dbPath().c_str(), &db), SQLITE_OK);
  sqlite3_stmt *check = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
  // The check gives a single row with "ok" when it finds nothing wrong, and rows describing the
  // problems otherwise.
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)), "ok");
  // sqlite3_close refuses to close a connection that still has an unfinished statement.
  sqlite3_finalize(check);
  sqlite3_close(db);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Crash", 0, KEY_READ, &key), ERROR_SUCCESS);
  // Includes last, as that write was reported too. Later values may or may not be there and are
  // not checked.
  for (unsigned i = 0; i <= last; ++i) {
    std::string name = "value." + std::to_string(i);
    EXPECT_EQ(getText(key, name.c_str()), std::string(100 + i % 300, static_cast<char>('a' + i % 26))) << name;
  }
  RegCloseKey(key);
}

} // namespace
