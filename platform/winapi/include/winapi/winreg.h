// The registry functions of Win32, kept in one SQLite database per user.
//
// The database is "$XDG_CONFIG_HOME/Korvane/registry.sqlite3" ("~/.config" when the variable is
// unset, empty or relative). Every call that changes something is one transaction, committed
// and synced before the call returns. Key paths and value names compare without regard to ASCII
// letter case and keep the case they were created with, as on Windows; each root is its own tree.
// The folder is 0700 and the files 0600. A file at the path that SQLite cannot read, or another
// program's database, is looked at read-only, moved aside unchanged as
// "registry.sqlite3.damaged-<time>" (with its -wal and -shm files) and a new database is started.
// Opening a database that has its tables only reads it. A call that finds the database held by
// another connection tries again until the busy wait is over, and the calls of other threads go on
// meanwhile.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "winapi/windef.h"

struct HKEY__;
using HKEY = HKEY__ *;
using PHKEY = HKEY *;
using REGSAM = DWORD;

// The predefined roots (sign-extended, as 64-bit Windows defines them).
#define KORVANE_PREDEFINED_HKEY(v) \
  (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<std::intptr_t>(static_cast<std::int32_t>(v)))))
#define HKEY_CLASSES_ROOT KORVANE_PREDEFINED_HKEY(0x80000000u)
#define HKEY_CURRENT_USER KORVANE_PREDEFINED_HKEY(0x80000001u)
#define HKEY_LOCAL_MACHINE KORVANE_PREDEFINED_HKEY(0x80000002u)
#define HKEY_USERS KORVANE_PREDEFINED_HKEY(0x80000003u)
#define HKEY_CURRENT_CONFIG KORVANE_PREDEFINED_HKEY(0x80000005u)

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Key options and dispositions.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Access rights.
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM WRITE_DAC = 0x00040000;
constexpr REGSAM WRITE_OWNER = 0x00080000;
constexpr REGSAM SYNCHRONIZE = 0x00100000;
constexpr REGSAM STANDARD_RIGHTS_READ = READ_CONTROL;
constexpr REGSAM STANDARD_RIGHTS_WRITE = READ_CONTROL;
constexpr REGSAM STANDARD_RIGHTS_ALL = 0x001F0000;
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ =
    (STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE;
constexpr REGSAM KEY_WRITE = (STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE;
constexpr REGSAM KEY_EXECUTE = KEY_READ & ~SYNCHRONIZE;
constexpr REGSAM KEY_ALL_ACCESS = (STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |
                                   KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | KEY_CREATE_LINK) &
                                  ~SYNCHRONIZE;

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                        const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition);
// A value larger than *lpcbData gives ERROR_MORE_DATA, the needed size in *lpcbData and an
// untouched buffer. Data comes back exactly as it was stored (no terminator is added).
LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);
LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE *lpData, DWORD cbData);
LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
// Values are listed in the order they were first created. A name that does not fit gives
// ERROR_MORE_DATA with its length in *lpcchValueName and an untouched name buffer.
LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LSTATUS RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey);
LSTATUS RegCloseKey(HKEY hKey);

namespace winapi {

// The database file this process uses (resolved from the environment on first use).
std::string registryDatabasePath();
// Why the calling thread's last registry call failed on the store itself ("" when it did not).
const char *registryLastError();
// What the store did on its own while opening the database: a file it could not use moved aside
// (an error), a file or folder mode corrected (a warning). Each is handed out once.
struct RegistryNotice {
  bool error;
  std::string text;
};
std::vector<RegistryNotice> registryTakeNotices();
// One change of a value for registryApply: a deletion, or a value of `type` with `data`.
struct RegistryChange {
  std::string name;
  bool remove = false;
  DWORD type = REG_SZ;
  std::string data;
};
// Carries out the changes on the values of `hKey` (opened with KEY_SET_VALUE), in order, as one
// transaction committed and synced before it returns: a crash keeps all of them or none. Deleting
// a value that is not there is no failure.
LSTATUS registryApply(HKEY hKey, const std::vector<RegistryChange> &changes);
// How long a call waits for another connection's transaction before it fails (5000 ms unless
// set); tests shorten it.
void registrySetBusyTimeout(int milliseconds);
int registryBusyTimeout();
// While it lives, the registry calls of the thread that made it wait for other connections, all
// together, no longer than one busy wait from its making: for a way out that must end soon.
class RegistryWaitLimit {
public:
  RegistryWaitLimit();
  ~RegistryWaitLimit();
  RegistryWaitLimit(const RegistryWaitLimit &) = delete;
  RegistryWaitLimit &operator=(const RegistryWaitLimit &) = delete;
  std::chrono::steady_clock::time_point deadline() const { return deadline_; }

private:
  std::chrono::steady_clock::time_point deadline_;
  const std::chrono::steady_clock::time_point *previous_;
};
// Closes the database; the next call opens it again from the current environment. Handles
// opened before are then only good for RegCloseKey.
void registryClose();

} // namespace winapi
