// Font images: the typeface of their file, chosen by the parameter block's face and instance numbers, and the
// names they refuse.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/log.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "text_engine/text_fixture.h"
#include "text_engine/text_engine.h"
#include "vid/vid_font.h"

namespace {

// Loads font images from a real font file and checks which typeface they end up with. The fixture
// starts a text engine and copies the font into a folder of a temporary directory; a test then
// fills in a VID_FONT, calls Load and compares its typefaceId with the id the engine gives for the
// same name, face and instance. Refused names must leave the id at 0 and an error in the log. The
// layer test at the end needs neither engine nor file.
class FontImages : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(engine.initialize(delegate));
    ASSERT_TRUE(std::filesystem::exists(text_test::kSansFont))
        << "fonts-dejavu-core is installed by scripts/install-deps";
    std::filesystem::create_directories(dir / "fonts");
    std::filesystem::copy_file(text_test::kSansFont, dir / "fonts" / "sans.ttf");
  }
  test::TempDir dir{true};
  test::LogCapture log{core::LOG_DEBUG};
  text_test::Delegate delegate;
  // Declared after the delegate it is initialised with, so it is destroyed first and the delegate
  // outlives it.
  text_engine::TextEngine engine;
};

TEST_F(FontImages, LoadRegistersTheTypeface) {
  VID_FONT f;
  f.fileName = "fonts\\sans.ttf";
  f.size = VECTOR{24.0f, 30.0f, 0.0f};
  EXPECT_FALSE(f.hasData());
  EXPECT_EQ(f.getType(), VID::TYPE_FONT);
  f.Load(nullptr);
  EXPECT_NE(f.typefaceId, 0u);
  EXPECT_TRUE(f.hasData());
  EXPECT_EQ(f.typefaceId, engine.typeface("fonts\\sans.ttf", 0, 0)) << "face 0, instance 0";
  EXPECT_EQ(f.getFrameBox().x, 24.0f);
  EXPECT_EQ(f.getFrameBox().y, 30.0f);

  VID *copy = f.clone();
  EXPECT_EQ(static_cast<VID_FONT *>(copy)->typefaceId, f.typefaceId);
  EXPECT_EQ(copy->getType(), VID::TYPE_FONT);
  delete copy;
}

TEST_F(FontImages, TheParameterBlockChoosesFaceAndInstance) {
  // The second typeface parameter is the face, the first the named instance; whole parts only.
  VID_FONT f;
  f.fileName = "fonts\\sans.ttf";
  f.param2 = 1.75f;
  f.param3 = 2.5f;
  f.Load(nullptr);
  // Fractions are cut, not rounded: param3 2.5 gives face 2, and param2 1.75 gives instance 1
  // where rounding would give 2.
  EXPECT_EQ(f.typefaceId, engine.typeface("fonts\\sans.ttf", 2, 1));
  EXPECT_NE(f.typefaceId, engine.typeface("fonts\\sans.ttf", 0, 0));
}

TEST_F(FontImages, RefusedNamesLeaveNoTypeface) {
  const struct {
    const char *name;
    const char *file;
    const char *error;
  } cases[] = {
      {"missing file", "fonts\\none.ttf", "Can't open font file: fonts\\none.ttf"},
      {"outside the data folder", "..\\sans.ttf", "Can't open font file: ..\\sans.ttf (the name reaches outside"},
      {"absolute", text_test::kSansFont, "Can't open font file: /usr/share"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each row, so an error left by the previous name cannot satisfy the check below.
    log.clear();
    VID_FONT f;
    f.fileName = c.file;
    f.Load(nullptr);
    EXPECT_EQ(f.typefaceId, 0u);
    EXPECT_FALSE(f.hasData());
    EXPECT_TRUE(log.hasPrefix(c.error, core::LOG_ERROR)) << log.text();
  }
}

TEST(FontImageLayer, TextsOfAFontStandInTheMenuLayer) {
  VID_FONT font;
  font.updateLayer();
  EXPECT_EQ(font.layer, 15) << "the layer the menu layer draws";
}

} // namespace
