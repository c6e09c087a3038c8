// SHGetFolderPathA over the XDG base folders.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "winapi/shlobj.h"

namespace {

// Makes every missing folder of an absolute path; true when it ends up a folder.
bool makeFolders(const std::string &path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
    if (slash == std::string::npos)
      break;
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

HRESULT SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR path) {
  if (!path || (csidl & 0xFF) != CSIDL_LOCAL_APPDATA)
    return E_FAIL;
  std::string folder;
  // Relative values are to be ignored, as the base directory rules say.
  if (const char *data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
    folder = data;
  } else if (const char *home = std::getenv("HOME"); home && home[0] == '/') {
    folder = std::string(home) + "/.local/share";
  } else {
    return E_FAIL;
  }
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  if (folder.size() >= static_cast<std::size_t>(MAX_PATH))
    return E_FAIL;
  if (csidl & CSIDL_FLAG_CREATE) {
    if (!makeFolders(folder))
      return E_FAIL;
  }
  std::memcpy(path, folder.c_str(), folder.size() + 1);
  return S_OK;
}
