// Windows-style names on the host: separators, case-blind components, and _fsopen sharing.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "winapi/crt.h"
#include "winapi/path.h"

namespace {

namespace fs = std::filesystem;

class PathTest : public testing::Test {
protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "korvane-path-XXXXXX";
    root_ = mkdtemp(pattern.data());
    fs::create_directories(root_ + "/vid/sub");
    fs::create_directories(root_ + "/Data");
    touch("vid/hero.png", "hero");
    touch("vid/sub/Frame.TGA", "frame");
    touch("Data/exact.txt", "lower");
    touch("Data/EXACT.txt", "upper");
    touch("Data/Mixed.Txt", "mixed");
  }
  void TearDown() override { fs::remove_all(root_); }
  void touch(const std::string &name, const std::string &text) const { std::ofstream(root_ + "/" + name) << text; }
  std::string root_;
};

TEST_F(PathTest, ResolvesComponentsWithoutCase) {
  struct Case {
    const char *given;
    const char *resolved;
  } cases[] = {
      {"Vid\\Hero.PNG", "vid/hero.png"},
      {"VID/SUB\\frame.tga", "vid/sub/Frame.TGA"},
      {"data\\exact.txt", "Data/exact.txt"},
      {"Data\\EXACT.txt", "Data/EXACT.txt"},
      {"DATA\\Exact.TXT", "Data/EXACT.txt"}, // several matches: the first in byte order
      {"data\\mixed.txt", "Data/Mixed.Txt"},
      {"Vid\\New.png", "vid/New.png"}, // not there yet: the given spelling
      {"Missing\\Deeper\\x.bin", "Missing/Deeper/x.bin"},
      {"vid\\.\\HERO.png", "vid/./hero.png"},
      {"vid\\sub\\..\\Hero.png", "vid/sub/../hero.png"},
      {"vid\\\\hero.png", "vid//hero.png"},
      {"VID\\", "vid/"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(winapi::hostPath(root_ + "\\" + c.given), root_ + "/" + c.resolved) << c.given;
  }
}

TEST_F(PathTest, RelativeNamesResolveFromTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  EXPECT_EQ(winapi::hostPath("Vid\\Hero.PNG"), "vid/hero.png");
  EXPECT_EQ(winapi::hostPath("..\\" + fs::path(root_).filename().string() + "\\VID"),
            "../" + fs::path(root_).filename().string() + "/vid");
  EXPECT_EQ(winapi::hostPath(""), "");
  fs::current_path(before);
}

TEST_F(PathTest, EqualsNoCaseFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(winapi::equalsNoCase("Hero.PNG", "hero.png"));
  EXPECT_FALSE(winapi::equalsNoCase("hero.png", "hero.pn"));
  EXPECT_FALSE(winapi::equalsNoCase("[", "{"));
  EXPECT_FALSE(winapi::equalsNoCase("\xC9", "\xE9"));
}

TEST_F(PathTest, FsopenOpensDataNamesAndRefusesFolders) {
  std::FILE *file = winapi::fsopen((root_ + "\\Vid\\Hero.PNG").c_str(), "rb", winapi::SH_DENYWR);
  ASSERT_NE(file, nullptr);
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, file), 4u);
  EXPECT_STREQ(text, "hero");
  std::fclose(file);

  errno = 0;
  EXPECT_EQ(winapi::fsopen((root_ + "\\VID").c_str(), "rb", winapi::SH_DENYWR), nullptr);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(winapi::fsopen((root_ + "\\vid\\hero.png").c_str(), "q", winapi::SH_DENYWR), nullptr);
  EXPECT_EQ(winapi::fsopen("", "rb", winapi::SH_DENYWR), nullptr);
}

TEST_F(PathTest, FsopenShareModes) {
  const std::string name = root_ + "\\vid\\hero.png";
  struct Case {
    const char *heldMode;
    int heldShare;
    const char *mode;
    int share;
    bool opens;
  } cases[] = {
      {"rb", winapi::SH_DENYWR, "rb", winapi::SH_DENYWR, true},
      {"rb", winapi::SH_DENYWR, "r+b", winapi::SH_DENYWR, false},
      {"wb", winapi::SH_DENYWR, "rb", winapi::SH_DENYWR, false},
      {"ab", winapi::SH_DENYWR, "rb", winapi::SH_DENYWR, false},
      {"rb", winapi::SH_DENYRW, "rb", winapi::SH_DENYWR, false},
      {"wb", winapi::SH_DENYWR, "rb", winapi::SH_DENYNO, true},
  };
  for (const Case &c : cases) {
    touch("vid/hero.png", "hero");
    std::FILE *held = winapi::fsopen(name.c_str(), c.heldMode, c.heldShare);
    ASSERT_NE(held, nullptr) << c.heldMode;
    std::FILE *second = winapi::fsopen(name.c_str(), c.mode, c.share);
    EXPECT_EQ(second != nullptr, c.opens) << c.heldMode << " then " << c.mode;
    if (second != nullptr) {
      std::fclose(second);
    } else {
      EXPECT_EQ(errno, EWOULDBLOCK);
    }
    std::fclose(held);
  }
}

TEST(WindowsRand, MatchesTheWindowsGenerator) {
  winapi::srand(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169};
  for (int value : expected) {
    EXPECT_EQ(winapi::rand(), value);
  }
  winapi::srand(12345);
  for (int i = 0; i < 1000; ++i) {
    const int v = winapi::rand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, winapi::WIN_RAND_MAX);
  }
}

} // namespace
