// Integer handles for the text files level scripts open.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class BaseStream;

namespace core {

class FileStorage {
public:
  FileStorage() = default;
  FileStorage(const FileStorage &) = delete;
  FileStorage &operator=(const FileStorage &) = delete;

  int nextHandle() const { return counter_; }

private:
  std::map<int, std::shared_ptr<BaseStream>> files_;
  std::mutex mutex_;
  std::vector<int> freeHandles_;
  int counter_ = 1;
};

} // namespace core
