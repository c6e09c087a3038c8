// Locale: language folder, right-to-left flag, device codes, and refusal of unsafe language codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/locale.h"
#include "core/log.h"
#include "settings/registry.h"
#include "core/utils.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// The tests pass this as a temporary, so a delegate lives only until the end of the statement that
// calls initialize.
struct TestDelegate : core::EngineDelegate {
  STRING programName() const override { return "Korvane"; }
};

class LocaleFolder : public ::testing::Test {
protected:
  void SetUp() override {
    // Only Hebrew ships the marker file.
    folder_.write("i18n/he/rtl.ini", "");
    // The path is relative to the process's working folder. No marker goes in here, so the English
    // rows expect left-to-right.
    std::filesystem::create_directories("i18n/en");
  }
  test::TempDir folder_{true};
};

// One row of the table below. The name becomes the test's suffix, so it must be unique and made of
// letters, digits or underscores.
struct LocaleCase {
  const char *name;
  const char *setting; // null: not set
  const char *folder;
  bool rightToLeft;
};

class LocaleSelection : public LocaleFolder, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(LocaleSelection, FolderAndDirection) {
  const LocaleCase &c = GetParam();
  // The locale is handed no reference to this store, so the code must be in it before initialize
  // looks the setting up.
  core::Registry registry;
  // Null leaves the key out of the store, while an empty string stores an empty value; both rows
  // expect the device's language.
  if (c.setting)
    registry.setString("selected.language.code", c.setting);
  core::Locale locale;
  EXPECT_FALSE(locale.isReady());
  EXPECT_TRUE(locale.folder().isEmpty());
  ASSERT_TRUE(locale.initialize(TestDelegate()));
  EXPECT_TRUE(locale.isReady());
  EXPECT_EQ(locale.folder(), STRING(c.folder));
  EXPECT_EQ(locale.rightToLeft(), c.rightToLeft);
  // The selection never changes the device's codes.
  EXPECT_EQ(locale.language(), STRING("ru"));
  EXPECT_EQ(locale.country(), STRING("RU"));
}

// The expected folders show what happens to a region: es_MX is cut to es, while the three-letter
// fil_PH keeps its region. Persian expects right-to-left although the fixture makes no fa folder.
INSTANTIATE_TEST_SUITE_P(
    Settings, LocaleSelection,
    ::testing::Values(
        LocaleCase{"NotSet", nullptr, "i18n\\ru\\", false}, LocaleCase{"Empty", "", "i18n\\ru\\", false},
        LocaleCase{"English", "en", "i18n\\en\\", false}, LocaleCase{"PersianWithoutFile", "fa", "i18n\\fa\\", true},
        LocaleCase{"PersianWithRegion", "fa_IR", "i18n\\fa\\", true},
        LocaleCase{"HebrewByFile", "he", "i18n\\he\\", true}, LocaleCase{"RegionCut", "es_MX", "i18n\\es\\", false},
        LocaleCase{"ThreeLetters", "deu", "i18n\\deu\\", false},
        LocaleCase{"ThreeLettersWithRegion", "fil_PH", "i18n\\fil_PH\\", false},
        LocaleCase{"UpperCaseKept", "EN", "i18n\\EN\\", false},
        // The code becomes part of a path: anything else falls back to the device.
        LocaleCase{"ParentFolder", "..", "i18n\\ru\\", false},
        LocaleCase{"Traversal", "en\\..\\..\\x", "i18n\\ru\\", false},
        LocaleCase{"SlashRegion", "en/US", "i18n\\ru\\", false}, LocaleCase{"OneLetter", "e", "i18n\\ru\\", false},
        LocaleCase{"FourLetters", "engl", "i18n\\ru\\", false}, LocaleCase{"LongRegion", "en_USA", "i18n\\ru\\", false},
        LocaleCase{"DigitsInRegion", "en_12", "i18n\\ru\\", false}, LocaleCase{"Blank", "en ", "i18n\\ru\\", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LocaleFolder, WithoutSettingsStoreUsesDeviceLanguage) {
  // A store left over from another test could supply its own code and void this case, so its
  // absence is checked first.
  ASSERT_EQ(core::Registry::instancePtr(), nullptr);
  core::Locale locale;
  ASSERT_TRUE(locale.initialize(TestDelegate()));
  EXPECT_EQ(locale.folder(), STRING("i18n\\ru\\"));
  EXPECT_FALSE(locale.rightToLeft());
  EXPECT_EQ(core::Locale::instancePtr(), &locale);
}

TEST_F(LocaleFolder, RefusedCodeIsReported) {
  // The capture must exist before initialize runs, since the refusal is reported during that call.
  test::LogCapture sink(core::LOG_DEBUG);
  core::Registry registry;
  registry.setString("selected.language.code", "../etc");
  core::Locale locale;
  locale.initialize(TestDelegate());
  EXPECT_TRUE(sink.has("selected.language.code"));
}

TEST_F(LocaleFolder, LocalisedLookupUsesTheFolder) {
  // Each temporary stream closes at the end of its statement, so both files are complete before
  // the lookup. They share one name, so the flag alone decides between the copy under i18n and the
  // plain path.
  std::ofstream("i18n/en/strings.ini") << "[menu]\n";
  std::ofstream("strings.ini") << "[menu]\n";
  core::Registry registry;
  registry.setString("selected.language.code", "en");
  core::Locale locale;
  ASSERT_TRUE(locale.initialize(TestDelegate()));
  EXPECT_EQ(utils::localizedPath("strings.ini", true), STRING("i18n\\en\\strings.ini"));
  EXPECT_EQ(utils::localizedPath("strings.ini", false), STRING("strings.ini"));
}

} // namespace
