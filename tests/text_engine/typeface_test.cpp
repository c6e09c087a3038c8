// Typeface registration: one read per font file, ids per face, failures, and colliding ids.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>

#include "text_engine/detail/text_engine_impl.h"
#include "support/temp_dir.h"
#include "text_fixture.h"

namespace {

using text_test::EngineTest;
namespace fs = std::filesystem;

// Registers and renders typefaces from font copies kept in a temporary folder, so that a test can
// delete, delay, cut short or rename a file without touching the installed fonts. The ids from
// typeface() go on into renderWith(), because a bad font, face or instance is refused only at
// rendering, and the captured log shows which step refused it. The collision test searches for two
// names with one hash, while the probe test works on a table it fills by hand. The last two tests
// create their own engine, since they check what holds before, during and after its life.
class TypefaceTest : public EngineTest {
protected:
  std::string copyFont(const char *from, const std::string &name) {
    const fs::path to = dir_ / name;
    fs::copy_file(from, to);
    return to.string();
  }

  // A null result means the engine refused to render, which the tests take as their failure
  // signal.
  std::shared_ptr<text_engine::GlyphString> renderWith(std::uint32_t id, const char *text) {
    text_engine::TextEngine::RenderOptions options;
    options.typeface = id;
    options.size = 24.0f;
    return engine_->render(text, options);
  }

  test::TempDir folder_;
  // Members are initialised in declaration order, so this has to stay below folder_, whose path it
  // reads.
  const fs::path dir_ = folder_.path();
};

TEST_F(TypefaceTest, FileIsReadOncePerNameAndEachFaceGetsItsOwnId) {
  const std::string file = copyFont(text_test::kSansFont, "sans.ttf");
  const std::uint32_t face0 = engine_->typeface(file.c_str(), 0, 0);
  ASSERT_NE(face0, 0u);
  // From here on the engine must not need the file any more.
  fs::remove(file);

  // Both calls give an id although the file is gone and the font has neither a face 1 nor an
  // instance 1: the numbers are not checked until something is rendered.
  const std::uint32_t face1 = engine_->typeface(file.c_str(), 1, 0);
  const std::uint32_t instance1 = engine_->typeface(file.c_str(), 0, 1);
  EXPECT_NE(face1, 0u);
  EXPECT_NE(instance1, 0u);
  EXPECT_NE(face1, face0);
  EXPECT_NE(instance1, face0);
  EXPECT_NE(instance1, face1);
  EXPECT_EQ(engine_->typeface(file.c_str(), 0, 0), face0);
  EXPECT_EQ(log_.count("Can't open font file", core::LOG_ERROR), 0);

  // Face 0 renders from memory; the font has no second face and no named instance.
  auto text = renderWith(face0, "Abc");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->glyphs.size(), 3u);
  EXPECT_EQ(log_.count("Font: " + file, core::LOG_DEBUG), 1);
  EXPECT_EQ(log_.count("Faces in font: 1", core::LOG_DEBUG), 1);
  EXPECT_EQ(log_.count("Charmap (0), encoding == ", core::LOG_DEBUG), 1);
  for (std::uint32_t id : {face1, instance1}) {
    // Clearing the log for each id makes the counts of 1 below belong to that id alone.
    log_.clear();
    EXPECT_FALSE(renderWith(id, "Abc"));
    EXPECT_EQ(log_.count("FTC_Manager_LookupFace error", core::LOG_ERROR), 1);
    EXPECT_EQ(log_.count("Failed to render string", core::LOG_ERROR), 1);
  }
}

TEST_F(TypefaceTest, MissingFileGivesZeroAndIsTriedAgainLater) {
  const std::string file = (dir_ / "later.ttf").string();
  EXPECT_EQ(engine_->typeface(file.c_str(), 0, 0), 0u);
  const std::string record = log_.find("Can't open font file: ");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // rest of the record, after the opening quote, is left open.
  EXPECT_EQ(record.rfind("Can't open font file: " + file + " in '", 0), 0u) << record;

  copyFont(text_test::kSansFont, "later.ttf");
  // The earlier failure must not be remembered under this name, or the file that has since
  // appeared would still give 0.
  const std::uint32_t id = engine_->typeface(file.c_str(), 0, 0);
  EXPECT_NE(id, 0u);
  EXPECT_TRUE(renderWith(id, "x"));
}

TEST_F(TypefaceTest, UnknownIdIsRefused) {
  EXPECT_FALSE(renderWith(12345, "Abc"));
  const std::string record = log_.find("No typeface found for id == ");
  EXPECT_EQ(record.rfind("No typeface found for id == 12345 in '", 0), 0u) << record;
  // Zero is what typeface() returns on failure, so a caller that passes it on unchecked ends up
  // here.
  EXPECT_FALSE(renderWith(0, "Abc"));
  EXPECT_EQ(log_.count("No typeface found for id == 0 in '", core::LOG_ERROR), 1);
}

// Files that are not fonts are accepted by name but fail with a clear error when used.
TEST_F(TypefaceTest, BrokenFontFilesFailAtRender) {
  struct Case {
    const char *name;
    std::string bytes;
  };
  // The bytes of "cut.ttf" are left empty here because the loop fills them with the first 2000
  // bytes of a real font.
  const Case cases[] = {{"empty.ttf", ""}, {"text.ttf", "this is not a font"}, {"cut.ttf", ""}};
  for (const Case &c : cases) {
    const fs::path path = dir_ / c.name;
    std::string bytes = c.bytes;
    if (std::string(c.name) == "cut.ttf") {
      std::ifstream in(text_test::kSansFont, std::ios::binary);
      // read() writes straight into the string's buffer, so the string needs its full size
      // beforehand.
      bytes.resize(2000);
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the engine opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    log_.clear();
    const std::uint32_t id = engine_->typeface(path.c_str(), 0, 0);
    ASSERT_NE(id, 0u) << c.name;
    EXPECT_FALSE(renderWith(id, "Abc")) << c.name;
    EXPECT_EQ(log_.count("Failed to render string", core::LOG_ERROR), 1) << c.name;
  }
}

// Two (file, face) pairs whose hashes meet must still give two ids, each answering for its own font.
TEST_F(TypefaceTest, CollidingIdsNeverShareAFont) {
  std::unordered_map<std::uint32_t, std::string> seen;
  std::string first, second;
  for (int i = 0; first.empty(); ++i) {
    // The keys have 32 bits, so evenly spread hashes meet after about 82,000 names on average; the
    // limit only keeps a failed search from running on.
    ASSERT_LT(i, 2000000) << "no collision found";
    const std::string name = (dir_ / ("f" + std::to_string(i) + ".ttf")).string();
    // When the hash is already there, emplace() keeps the old entry, so the iterator leads to the
    // earlier name with the same hash.
    const auto [it, inserted] = seen.emplace(text_engine::detail::typefaceHash(name.c_str(), 0, 0), name);
    if (!inserted) {
      first = it->second;
      second = name;
    }
  }
  // The fonts are copied only now because the hash is taken from the path alone, and the search
  // needs no files on disk.
  fs::copy_file(text_test::kSansFont, first);
  fs::copy_file(text_test::kMonoFont, second);

  const std::uint32_t sansId = engine_->typeface(first.c_str(), 0, 0);
  const std::uint32_t monoId = engine_->typeface(second.c_str(), 0, 0);
  ASSERT_NE(sansId, 0u);
  ASSERT_NE(monoId, 0u);
  EXPECT_NE(sansId, monoId);
  // Asking again finds each one's own record, whichever order.
  EXPECT_EQ(engine_->typeface(second.c_str(), 0, 0), monoId);
  EXPECT_EQ(engine_->typeface(first.c_str(), 0, 0), sansId);

  // The monospaced font gives "i" and "W" the same advance; the proportional one does not.
  auto sansText = renderWith(sansId, "iW");
  auto monoText = renderWith(monoId, "iW");
  ASSERT_TRUE(sansText);
  ASSERT_TRUE(monoText);
  EXPECT_NE(sansText->glyphs[0].advance, sansText->glyphs[1].advance);
  EXPECT_EQ(monoText->glyphs[0].advance, monoText->glyphs[1].advance);
}

// The probe over taken ids, on a table of registered faces.
TEST(TypefaceIds, ProbePastZeroAndOtherFaces) {
  text_engine::detail::TextEngineImpl impl;
  // The instance number is left at its default, which the rows that expect a match rely on being
  // 0.
  const auto add = [&impl](std::uint32_t id, const char *file, std::uint16_t face) {
    auto record = std::make_shared<text_engine::detail::Typeface>();
    record->file = file;
    record->faceNumber = face;
    impl.typefaces.emplace(id, record);
  };
  add(1, "a.ttf", 0);
  add(7, "b.ttf", 0);
  add(8, "b.ttf", 1);
  add(0xFFFFFFFF, "c.ttf", 0);

  struct Case {
    const char *name;
    std::uint32_t start;
    const char *file;
    std::uint16_t face;
    std::uint32_t id;
    bool registered;
  };
  // TakenTwice starts at 7, passes both faces of b.ttf at 7 and 8, and settles on the free 9.
  // WrapsPastZero steps from 0xFFFFFFFF to 0, which is never given out, then past a.ttf at 1 to
  // reach 2.
  const Case cases[] = {
      {"FreeId", 5, "d.ttf", 0, 5, false},
      {"OwnId", 7, "b.ttf", 0, 7, true},
      {"OtherFaceOfSameFile", 7, "b.ttf", 1, 8, true},
      {"TakenTwice", 7, "d.ttf", 0, 9, false},
      {"ZeroIsSkipped", 0, "a.ttf", 0, 1, true},
      {"ZeroAndTakenSkipped", 0, "d.ttf", 0, 2, false},
      {"WrapsPastZero", 0xFFFFFFFF, "d.ttf", 0, 2, false},
  };
  for (const Case &c : cases) {
    // Starting from the opposite of the expected value catches a probe that leaves the flag unset.
    bool registered = !c.registered;
    EXPECT_EQ(impl.findTypefaceId(c.start, c.file, c.face, 0, registered), c.id) << c.name;
    EXPECT_EQ(registered, c.registered) << c.name;
  }
  bool registered = true;
  // Id 1 belongs to instance 0 of a.ttf, so asking for instance 1 of the same face moves on to 2:
  // the instance is part of the identity.
  EXPECT_EQ(impl.findTypefaceId(1, "a.ttf", 0, 1, registered), 2u);
  EXPECT_FALSE(registered);
}

TEST(TextEngineComponent, IsRequiredSingletonWhileItLives) {
  // This holds only if no engine from an earlier test in the same process is still alive.
  EXPECT_EQ(text_engine::TextEngine::instancePtr(), nullptr);
  {
    text_engine::TextEngine engine;
    EXPECT_EQ(text_engine::TextEngine::instancePtr(), &engine);
    EXPECT_TRUE(engine.isRequired());
  }
  EXPECT_EQ(text_engine::TextEngine::instancePtr(), nullptr);
}

// A glyph string kept past the engine must not touch the engine's freed caches.
TEST(TextEngineComponent, GlyphStringMayOutliveTheEngine) {
  std::shared_ptr<text_engine::GlyphString> text;
  {
    text_engine::TextEngine engine;
    text_engine::TextEngine::RenderOptions options;
    options.typeface = engine.typeface(text_test::kSansFont);
    options.size = 16.0f;
    text = engine.render("kept", options);
    ASSERT_TRUE(text);
  }
  EXPECT_EQ(text->glyphs.size(), 4u);
  // Dropping the string here makes its cleanup run inside the test, after the engine's destructor
  // has finished.
  text.reset();
}

} // namespace
