// Integer handles for the text files level scripts open, and the player's own folder.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/id_pool.h"

class FSTREAM;

namespace core {

class FileStorage : public AutoSingleton<FileStorage> {
public:
  FileStorage() = default;
  ~FileStorage() override;
  FileStorage(const FileStorage &) = delete;
  FileStorage &operator=(const FileStorage &) = delete;

  // Opens the file with the C mode; a positive handle, 0 when it did not open. Freed handles are
  // given out again before new ones.
  int open(const STRING &name, const char *mode);
  // The open file of the handle, or null.
  FSTREAM *get(int handle);
  // Closes the file and frees its handle; unknown handles do nothing.
  void close(int handle);

  int nextHandle() const { return handles_.next(); }

  // The player's own folder: "$XDG_DATA_HOME/Korvane/" ("~/.local/share" when unset), '/' ended.
  static STRING playerFolder();

private:
  std::map<int, std::shared_ptr<FSTREAM>> files_;
  std::mutex mutex_;
  // Handle 0 never names a file: it is the failure answer.
  IdPool<int> handles_{1, 1};
};

} // namespace core
