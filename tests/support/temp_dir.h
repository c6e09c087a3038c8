// Test helper: a fresh temporary folder, optionally the working folder while it exists.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test {

class TempDir {
public:
  explicit TempDir(bool enter = false) {
    static std::atomic<int> serial{0};
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A death test's child process (started anew for the "threadsafe" style) ends without running
    // destructors: its folder carries the parent's mark, and the parent removes it.
    const std::string owner = deathTestChild() ? std::to_string(::getppid()) + "_death_" : "";
    std::string name = "korvane_" + owner + std::to_string(::getpid()) + "_" + std::to_string(serial++);
    if (info)
      name += std::string("_") + info->name();
    for (char &c : name)
      if (c == '/')
        c = '_';
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    if (enter) {
      previous_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  ~TempDir() {
    std::error_code ec;
    if (!previous_.empty())
      std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
    if (deathTestChild())
      return;
    // What this process's death test children left.
    const std::string mark = "korvane_" + std::to_string(::getpid()) + "_death_";
    std::vector<std::filesystem::path> left;
    for (std::filesystem::directory_iterator it(path_.parent_path(), ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().rfind(mark, 0) == 0)
        left.push_back(it->path());
    for (const auto &folder : left)
      std::filesystem::remove_all(folder, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::filesystem::path &path() const { return path_; }
  std::filesystem::path operator/(const std::string &name) const { return path_ / name; }
  // Writes a file (folders made as needed) and returns its path.
  std::filesystem::path write(const std::string &name, const std::string &bytes) const {
    const auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

private:
  static bool deathTestChild() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }

  std::filesystem::path path_;
  std::filesystem::path previous_;
};

} // namespace test
