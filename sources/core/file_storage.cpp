// The handle table of script-opened files and the location of the player's folder.
#include "core/file_storage.h"

#include <cstdlib>
#include <string>

#include "core/fstream.h"

namespace core {

FileStorage::~FileStorage() = default;

int FileStorage::open(const STRING &name, const char *mode) {
  auto file = std::make_shared<FSTREAM>(name, mode);
  if (!file->isOpen())
    return 0;
  const int handle = handles_.acquire();
  const std::lock_guard<std::mutex> lock(mutex_);
  files_[handle] = std::move(file);
  return handle;
}

FSTREAM *FileStorage::get(int handle) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = files_.find(handle);
  return found == files_.end() ? nullptr : found->second.get();
}

void FileStorage::close(int handle) {
  std::shared_ptr<FSTREAM> file;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = files_.find(handle);
    if (found == files_.end())
      return;
    file = std::move(found->second);
    files_.erase(found);
  }
  handles_.release(handle);
  file->close();
}

STRING FileStorage::playerFolder() {
  // Built in one expression: gcc 12 at -O3 reports a bogus overlap in assigning a literal to it.
  const char *data = std::getenv("XDG_DATA_HOME");
  const char *home = std::getenv("HOME");
  std::string base = data && *data == '/' ? std::string(data)
                     : home && *home      ? std::string(home) + "/.local/share"
                                          : std::string(".");
  if (base.back() != '/')
    base += '/';
  return STRING((base + "Korvane/").c_str());
}

} // namespace core
