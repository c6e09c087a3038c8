// The tests' temporary folders: none is left behind, also by a death test's child, which is started
// anew, makes folders of its own and ends without running destructors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The test folders of the temporary folder made for a test of this name, by any process.
int foldersOf(const std::string &test) {
  int found = 0;
  for (const auto &entry : fs::directory_iterator(fs::temp_directory_path())) {
    const std::string name = entry.path().filename().string();
    found += name.rfind("korvane_", 0) == 0 && name.size() > test.size() &&
             name.compare(name.size() - test.size(), test.size(), test) == 0;
  }
  return found;
}

TEST(TempDirTest, ADeathTestsChildLeavesNoFolder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  {
    test::TempDir folder;
    // The child runs this test from its start: it makes a folder like the one above and ends at once.
    EXPECT_EXIT(std::_Exit(fs::exists(folder.path()) ? 0 : 1), ::testing::ExitedWithCode(0), "");
  }
  EXPECT_EQ(foldersOf("_ADeathTestsChildLeavesNoFolder"), 0) << "left in " << fs::temp_directory_path();
}

} // namespace
