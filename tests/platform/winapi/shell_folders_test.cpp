// SHGetFolderPathA over the XDG base folders.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "winapi/shlobj.h"

namespace {

// Sets or clears one variable for the scope.
class Variable {
public:
  // Copies the old value before changing the variable, since the pointer from getenv may not
  // outlive the change. A null value clears the variable. The name is kept as a pointer and must
  // outlive the object; the tests pass literals.
  Variable(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name))
      old_ = old, had_ = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~Variable() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

private:
  const char *name_;
  std::string old_;
  // Tells a variable that was unset from one that was empty, so that each is put back as it was.
  bool had_ = false;
};

TEST(ShellFolders, LocalApplicationDataFollowsTheDataHome) {
  test::TempDir dir;
  const std::string data = (dir / "data").string();
  const std::string home = (dir / "home").string();
  const std::string dataSlashes = data + "//";
  // Null means unset. Trailing slashes are dropped, a relative data home gives way to .local/share
  // under HOME, and without an absolute HOME the call fails.
  struct Case {
    const char *xdg;
    const char *home;
    HRESULT result;
    std::string expected;
  } cases[] = {
      {data.c_str(), home.c_str(), S_OK, data},
      {dataSlashes.c_str(), nullptr, S_OK, data},
      {"relative/data", home.c_str(), S_OK, home + "/.local/share"},
      {nullptr, home.c_str(), S_OK, home + "/.local/share"},
      {"", "relative", E_FAIL, ""},
      {nullptr, nullptr, E_FAIL, ""},
  };
  for (const Case &c : cases) {
    // Both variables are restored at the end of each pass, so no case sees the settings of the one
    // before.
    Variable xdg("XDG_DATA_HOME", c.xdg);
    Variable homeVariable("HOME", c.home);
    char path[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path),
              c.result)
        << (c.xdg ? c.xdg : "(none)");
    if (c.result == S_OK) {
      EXPECT_EQ(std::string(path), c.expected);
      // The test makes neither folder itself, so missing parents such as .local must be created as
      // well.
      EXPECT_TRUE(std::filesystem::is_directory(c.expected)) << "made when asked";
    }
  }
}

TEST(ShellFolders, OtherFoldersLongPathsAndFilesFail) {
  test::TempDir dir;
  char path[MAX_PATH] = {};
  {
    Variable xdg("XDG_DATA_HOME", dir.path().c_str());
    // The data home is valid here, so the failure comes from the folder number.
    EXPECT_EQ(SHGetFolderPathA(nullptr, 0x0005, nullptr, SHGFP_TYPE_CURRENT, path), E_FAIL);
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, nullptr), E_FAIL);
  }
  {
    // 300 characters cannot fit in MAX_PATH, which is 260.
    const std::string longPath = dir.path().string() + "/" + std::string(300, 'a');
    Variable xdg("XDG_DATA_HOME", longPath.c_str());
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path),
              E_FAIL);
  }
  {
    // The data home names a plain file, so no folder can be made there.
    const std::string file = dir.write("file", "x").string();
    Variable xdg("XDG_DATA_HOME", file.c_str());
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path),
              E_FAIL);
    // Without the create flag the path is only named.
    const std::string missing = dir.path().string() + "/missing";
    // Sets the same variable a second time. Destructors run in reverse order, so the file's path
    // comes back first and then the original value.
    Variable other("XDG_DATA_HOME", missing.c_str());
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_EQ(std::string(path), missing);
    EXPECT_FALSE(std::filesystem::exists(missing));
  }
}

} // namespace
