// Case-blind resolution of Windows-style names against the host file system.
#include "winapi/path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace winapi {
namespace {

// Only A to Z are folded, without the locale; bytes of UTF-8 sequences pass through unchanged.
char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool exists(const std::string &path) {
  struct stat info {};
  // lstat doesn't follow a link, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

// The entry of folder that equals name apart from ASCII case; empty when there is none.
std::string findNoCase(const std::string &folder, std::string_view name) {
  std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(folder.empty() ? "." : folder.c_str()), closedir);
  if (!dir) {
    return {};
  }
  std::string best;
  while (const dirent *entry = readdir(dir.get())) {
    const std::string_view candidate(entry->d_name);
    // Several entries can differ only in case. The smallest in byte order wins, so the answer
    // doesn't depend on the order of readdir: for "data", "DATA" is taken before "Data".
    if (equalsNoCase(candidate, name) && (best.empty() || candidate < best)) {
      best = candidate;
    }
  }
  return best;
}

} // namespace

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldAscii(a[i]) != foldAscii(b[i])) {
      return false;
    }
  }
  return true;
}

// A path that exists as written is returned at once. Otherwise it is rebuilt from left to right,
// each folder already found serving the search for the next part: with "Data/Maps" on disk,
// "data\maps\New.txt" becomes "Data/Maps/New.txt".
std::string hostPath(std::string_view windowsPath) {
  std::string path(windowsPath);
  for (char &c : path) {
    if (c == '\\') {
      c = '/';
    }
  }
  if (path.empty() || exists(path)) {
    return path;
  }
  std::string result;
  std::size_t start = 0;
  if (path[0] == '/') {
    result = "/";
    start = 1;
  }
  bool searching = true;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    const std::string_view component(path.data() + start, end - start);
    const std::string folder = result;
    if (component.empty()) {
      // Repeated or trailing separators are kept.
    } else if (!searching || component == "." || component == ".." || exists(folder + std::string(component))) {
      result += component;
    } else {
      const std::string found = findNoCase(folder, component);
      if (found.empty()) {
        // Nothing can exist below a missing component, so the rest is copied as written, which
        // suits a file about to be created.
        searching = false;
        result += component;
      } else {
        result += found;
      }
    }
    if (end < path.size()) {
      result += '/';
    }
    start = end + 1;
  }
  return result;
}

} // namespace winapi
