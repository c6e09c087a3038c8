// Answers of a value read for every kind of key handle, missing key and missing value.
#include "winapi/winreg.h"

#include <gtest/gtest.h>

#include <string>

#include "support/config_home.h"

namespace {

class RegistryReadTest : public ::testing::Test {
protected:
  void SetUp() override { winapi::registryClose(); }
  void TearDown() override { winapi::registryClose(); }

  static HKEY create(HKEY root, const char *path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, access, nullptr, &key, nullptr), ERROR_SUCCESS);
    return key;
  }
  static void setText(HKEY key, const char *name, const std::string &text) {
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
  }

  test::ConfigHome home_;
};

struct ReadCase {
  const char *name;
  // Read through a predefined root rather than an opened key.
  bool atRoot;
  const char *valueName;
  LSTATUS status;
  const char *text;
};

class ReadAnswers : public RegistryReadTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadAnswers, StatusTypeAndData) {
  const ReadCase &c = GetParam();
  setText(HKEY_CURRENT_USER, "AtRoot", "root text");
  setText(HKEY_CURRENT_USER, nullptr, "root default");
  HKEY key = create(HKEY_CURRENT_USER, "SOFTWARE\\Quillfen\\Reads");
  setText(key, "Stored", "stored text");
  setText(key, nullptr, "key default");
  setText(key, "Empty", "");

  char buffer[64] = {};
  DWORD size = sizeof buffer;
  DWORD type = 0xFFFF;
  EXPECT_EQ(RegQueryValueExA(c.atRoot ? HKEY_CURRENT_USER : key, c.valueName, nullptr, &type,
                             reinterpret_cast<BYTE *>(buffer), &size),
            c.status);
  if (c.status == ERROR_SUCCESS) {
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(size, std::string(c.text).size() + 1);
    EXPECT_STREQ(buffer, c.text);
  } else {
    EXPECT_EQ(type, DWORD(0xFFFF)) << "a failed read leaves the type alone";
  }
  RegCloseKey(key);
}

INSTANTIATE_TEST_SUITE_P(Values, ReadAnswers,
                         ::testing::Values(ReadCase{"Stored", false, "Stored", ERROR_SUCCESS, "stored text"},
                                           ReadCase{"NameIgnoresCase", false, "sTORED", ERROR_SUCCESS, "stored text"},
                                           ReadCase{"DefaultValue", false, nullptr, ERROR_SUCCESS, "key default"},
                                           ReadCase{"EmptyNameIsTheDefault", false, "", ERROR_SUCCESS, "key default"},
                                           ReadCase{"EmptyText", false, "Empty", ERROR_SUCCESS, ""},
                                           ReadCase{"Missing", false, "Absent", ERROR_FILE_NOT_FOUND, nullptr},
                                           ReadCase{"OfTheRootNotTheKey", false, "AtRoot", ERROR_FILE_NOT_FOUND,
                                                    nullptr},
                                           ReadCase{"AtRoot", true, "AtRoot", ERROR_SUCCESS, "root text"},
                                           ReadCase{"RootDefault", true, nullptr, ERROR_SUCCESS, "root default"},
                                           ReadCase{"MissingAtRoot", true, "Stored", ERROR_FILE_NOT_FOUND, nullptr}),
                         [](const auto &info) { return std::string(info.param.name); });

// The size alone, a buffer too small, and no size at all.
TEST_F(RegistryReadTest, SizeAnswers) {
  HKEY key = create(HKEY_CURRENT_USER, "SOFTWARE\\Quillfen\\Reads");
  setText(key, "Stored", "stored text");
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Stored", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, DWORD(12));
  char small[4] = {};
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(key, "Stored", nullptr, nullptr, reinterpret_cast<BYTE *>(small), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, DWORD(12));
  EXPECT_EQ(RegQueryValueExA(key, "Stored", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(key, "Absent", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

// A handle that cannot be read from: its key went, it lacks the right, or the registry was closed.
TEST_F(RegistryReadTest, HandleAnswers) {
  HKEY key = create(HKEY_CURRENT_USER, "SOFTWARE\\Quillfen\\Reads\\Doomed");
  setText(key, "Stored", "stored text");
  HKEY writeOnly = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Quillfen\\Reads", 0, KEY_SET_VALUE, &writeOnly), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(writeOnly, "Stored", nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);

  ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "SOFTWARE\\Quillfen\\Reads\\Doomed"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(key, "Stored", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryValueExA(key, "Absent", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);

  HKEY survivor = create(HKEY_CURRENT_USER, "SOFTWARE\\Quillfen\\Survivor");
  winapi::registryClose();
  EXPECT_EQ(RegQueryValueExA(survivor, "Stored", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExA(nullptr, "Stored", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
  RegCloseKey(survivor);
  RegCloseKey(writeOnly);
  RegCloseKey(key);
}

} // namespace
