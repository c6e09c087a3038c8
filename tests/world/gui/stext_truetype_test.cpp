// Text sprites that render images: TrueType text (DejaVu) read back from its texture, oversize texts, line
// spacing, and pictures named in the text, on the headless GL context.
#include <algorithm>
#include <filesystem>
#include <memory>

#include "opengles/gl_test.h"
#include "opengles/texture.h"
#include "picturewriter/picture_writer.h"
#include "text_engine/text_fixture.h"
#include "text_engine/text_engine.h"
#include "vid/vid_font.h"
#include "vid/vid_hard_software.h"
#include "vid/vid_hardware.h"
#include "world/gui/stext_fixture.h"

namespace world_test {
namespace {

using test_support::Rgba;

// Each test gets its own engine, with the sans font copied below the test folder and entered under
// TrueTypeFont at a cell of 32 pixels. Sizes expected further down build on that 32: a sprite
// scale of 2, for instance, means 64 pixels.
class TextImages : public TextFixture {
protected:
  void SetUp() override {
    gltest::prepareRenderer();
    // A fatal assertion inside prepareRenderer leaves only that function, so the failure has to be
    // asked for here. Without the early return, set-up would go on to use a renderer that is not
    // ready.
    if (HasFatalFailure())
      return;
    // The read-back in texels compares exact values, and smoothing between neighbouring texels
    // would change them.
    opengles::renderState().useNearestFilters();
    ASSERT_TRUE(engine.initialize(delegate));
    ASSERT_TRUE(std::filesystem::exists(text_test::kSansFont))
        << "fonts-dejavu-core is installed by scripts/install-deps";
    std::filesystem::create_directories(folder / "fonts");
    std::filesystem::create_directories(folder / "pics");
    // Without options copy_file fails if the target already exists, so the test folder has to be
    // fresh for each test.
    std::filesystem::copy_file(text_test::kSansFont, folder / "fonts" / "sans.ttf");
    trueType(TrueTypeFont, 32.0f);
    // Records made during set-up go away here, so a test that searches or counts the log sees only
    // what it caused itself.
    log.clear();
  }
  // The render state and the sprite batch are reached through global accessors and outlive the
  // fixture, so the filters and any sprites still queued must not carry over into the next test.
  void TearDown() override {
    opengles::renderState().restoreFilters();
    opengles::spriteBatch().clear();
  }

  // A TrueType font image whose cell width is the pixel size.
  VID_FONT &trueType(int number, float cell) {
    auto *f = new VID_FONT();
    f->nVid = number;
    f->name = "sans";
    f->fileName = "fonts\\sans.ttf";
    f->spriteClass = image_class::Text;
    f->layerMask = 32;
    // The value matters: with 126 the same font draws nothing, which
    // TrueTypeFontsWithFewDirectionsDrawNothing relies on.
    f->noDir = 127;
    f->size = VECTOR{cell, cell, 0.0f};
    f->Load(nullptr);
    return *enterVid(map, f);
  }

  // Renders through the engine directly, without a sprite, to give the reference sizes that sprite
  // images are compared with. The typeface is looked up on each call, so the result follows a font
  // entered later under the same number.
  std::shared_ptr<text_engine::GlyphString> render(const char *text, float size, float spacing = 1.0f) {
    text_engine::TextEngine::RenderOptions options;
    options.typeface = static_cast<VID_FONT *>(map.vids[TrueTypeFont])->typefaceId;
    options.size = size;
    options.lineSpacing = spacing;
    return engine.render(text, options);
  }

  // Gives null both for a sprite without an image, since dynamic_cast passes null through, and for
  // an image of another class. Tests therefore assert the twin before reading its frame box or
  // texture.
  static VID_HARDWARE *twin(const STEXT &t) {
    auto *image = dynamic_cast<VID_HARD_SOFTWARE *>(t.image);
    return image ? image->hardwareTwin() : nullptr;
  }

  // The texture drawn one screen pixel a texel at the top-left corner, read back.
  static std::vector<Rgba> texels(TEXTURE &texture) {
    gltest::HeadlessGl::shared().clear(0, 0, 0, 0);
    // The pixels are read straight after the draw and nothing here flushes the sprite batch, so
    // the quad must not wait in it.
    texture.drawImmediately = true;
    const FLOAT_RECT rect{0, 0, float(texture.width), float(texture.height)};
    const FLOAT_RECT source{0, 0, float(texture.width), float(texture.height)};
    // With blending on, partly covered texels would be mixed with the cleared background and their
    // alpha would not come back as stored.
    opengles::renderState().disableBlend();
    texture.Draw(0, 0, &rect, &source, 0);
    std::vector<Rgba> out;
    // Pixels are collected row by row, width times height of them, so two results are equal only
    // if their counts and all their texels agree.
    for (int y = 0; y < texture.height; ++y)
      for (int x = 0; x < texture.width; ++x)
        out.push_back(gltest::HeadlessGl::shared().pixel(x, y));
    return out;
  }

  text_test::Delegate delegate;
  text_engine::TextEngine engine;
};

TEST_F(TextImages, FontImagesKnowTheirTypeface) {
  auto &font = *static_cast<VID_FONT *>(map.vids[TrueTypeFont]);
  // Zero stands for a font the engine does not know, as used in
  // AFailedRenderIsNotRepeatedEveryFrame.
  EXPECT_NE(font.typefaceId, 0u);
  EXPECT_TRUE(font.hasData());
  EXPECT_EQ(font.getFrameBox().x, 32.0f) << "the cell of a font is its size";
}

TEST_F(TextImages, RenderedPixelsAreWhiteWithCoverageAsAlpha) {
  auto glyphs = render("Ag", 24.0f);
  ASSERT_TRUE(glyphs);
  const int w = glyphs->width;
  const int h = glyphs->height;
  // Four bytes a pixel, all zero at the start. The check for clear pixels below depends on this,
  // because rasterise is expected to leave pixels without coverage alone.
  std::vector<std::uint8_t> pixels(std::size_t(w * h * 4), 0);
  STEXT::rasterise(*glyphs, pixels.data(), w, h);
  int inked = 0;
  int partial = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    if (pixels[i + 3] == 0) {
      EXPECT_EQ(pixels[i], 0) << "untouched pixels stay clear";
      continue;
    }
    ++inked;
    // The comparison adds one for each pixel that is neither empty nor fully covered.
    partial += pixels[i + 3] < 255;
    // Colour stays full white even where coverage is partial, so it is not multiplied by alpha.
    ASSERT_EQ(pixels[i], 0xFF);
    ASSERT_EQ(pixels[i + 1], 0xFF);
    ASSERT_EQ(pixels[i + 2], 0xFF);
  }
  EXPECT_GT(inked, 50);
  EXPECT_GT(partial, 0) << "edges carry their coverage";

  // Pixels that would fall outside are left out with a debug record.
  std::vector<std::uint8_t> small(std::size_t(4 * 4 * 4), 0);
  // The glyphs are larger than this 4 by 4 buffer, so rasterise must drop what lies outside
  // instead of writing past its 64 bytes.
  STEXT::rasterise(*glyphs, small.data(), 4, 4);
  EXPECT_TRUE(log.hasPrefix("Oversize: x == ", core::LOG_DEBUG));
}

TEST_F(TextImages, TheTypingPositionLimitsTheRenderedText) {
  STEXT *partial = text(TrueTypeFont, "hello");
  partial->Action(ACT_SET_TYPING_POSITION, 3, 0, 0);
  partial->Draw();
  STEXT *whole = text(TrueTypeFont, "hel");
  whole->Draw();
  ASSERT_NE(twin(*partial), nullptr) << log.text();
  ASSERT_NE(twin(*whole), nullptr);
  EXPECT_EQ(partial->renderedLength, 3);
  // Equal frame boxes show that the image is sized for the three visible letters and not for the
  // whole word.
  EXPECT_EQ(twin(*partial)->frameBox[0], twin(*whole)->frameBox[0]);
  EXPECT_EQ(twin(*partial)->frameBox[1], twin(*whole)->frameBox[1]);
  TEXTURE *a = twin(*partial)->texture(0);
  TEXTURE *b = twin(*whole)->texture(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const std::vector<Rgba> shown = texels(*a);
  EXPECT_EQ(shown, texels(*b)) << "the first three letters, read back";
  // Guards the comparison above, which two blank textures would also pass.
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const Rgba &p) { return p.a != 0; }));
  auto full = render("hello", 32.0f);
  EXPECT_LT(twin(*partial)->frameBox[0], full->width);

  // Revealing more renders again; the same position keeps the image.
  VID *kept = partial->image;
  partial->Draw();
  // The pointer is compared because a new rendering would put another image in its place.
  EXPECT_EQ(partial->image, kept);
  partial->Action(ACT_SET_TYPING_POSITION, 5, 0, 0);
  partial->Draw();
  ASSERT_NE(twin(*partial), nullptr);
  // Position 5 is the full length of "hello", so the width now matches the engine's rendering of
  // the whole word.
  EXPECT_EQ(twin(*partial)->frameBox[0], full->width);
  EXPECT_EQ(partial->image->name, STRING("TrueType font - sans"));
}

TEST_F(TextImages, AtlasLettersUpToTheTypingPositionReadBack) {
  // Letter c's cell of the sheet is red c: the screen says which letters were drawn where.
  ASSERT_TRUE(picturewriter::save((folder / "fonts" / "letters.png").string(), picturewriter::letterSheet(8, 8)));
  auto *atlas = new VID_HARD_SOFTWARE(false, true);
  atlas->nVid = 20;
  atlas->name = "letters";
  atlas->fileName = "fonts\\letters.png";
  atlas->spriteClass = image_class::Text;
  atlas->layerMask = 32;
  atlas->reload(nullptr);
  // The twin's texture is used two lines further on, so the data has to be present before that.
  atlas->ensureData();
  ASSERT_TRUE(atlas->hasData()) << log.text();
  atlas->hardwareTwin()->texture(0)->drawImmediately = true;
  enterVid(map, atlas);
  const float viewport[4] = {0, 0, 960, 540};
  std::copy(viewport, viewport + 4, renderer.viewport);
  // The clip window covers the same 960 by 540 area as the viewport, so the letters starting at
  // 100, 100 lie inside it. It is global and is emptied again at the end of the test.
  opengles::softwareClipWindow() = {0, 0, 960, 540};
  // Black background: a red value of 0 then means that no letter was drawn there.
  gltest::HeadlessGl::shared().clear(0, 0, 0, 1);
  STEXT *t = text(20, "hello", 0, 100.0f, 100.0f);
  ASSERT_EQ(t->fontKind, STEXT::FONT_LETTER_ATLAS);
  t->Action(ACT_SET_TYPING_POSITION, 3, 0, 0);
  t->Draw();
  opengles::spriteBatch().flushAll();
  auto seen = [] {
    std::string letters;
    for (int i = 0; i < 5; ++i) {
      // Cells are 8 pixels wide and are sampled in their middle. The third letter, i = 2, is read
      // at x = 100 + 16 + 4 = 120 and y = 104.
      const Rgba p = gltest::HeadlessGl::shared().pixel(100 + 8 * i + 4, 100 + 4);
      // The red value is the character code itself, so 104 reads back as h.
      letters += p.r == 0 ? '.' : char(p.r);
    }
    return letters;
  };
  EXPECT_EQ(seen(), "hel..");
  // Without a second clear the first three letters would still be on screen and could hide a draw
  // that leaves them out.
  gltest::HeadlessGl::shared().clear(0, 0, 0, 1);
  t->Action(ACT_SET_TYPING_POSITION, 5, 0, 0);
  t->Draw();
  opengles::spriteBatch().flushAll();
  EXPECT_EQ(seen(), "hello");
  opengles::softwareClipWindow() = {};
}

TEST_F(TextImages, OversizeTextsRenderSmallerAndDrawEnlarged) {
  const char *line = "WWWWWWWWWWWWWWWWWWWW";
  // Text width grows about in proportion to the pixel size, so one rendering at 64 is enough to
  // work out the size for a wanted width. A probe 1024 pixels wide, for example, gives a cell of
  // 64 * 4096 / 1024 = 256.
  auto probe = render(line, 64.0f);
  ASSERT_TRUE(probe);
  // A cell that makes the text 4096 pixels wide.
  const float cell = 64.0f * 4096.0f / float(probe->width);
  // Enters a second font under the same number, so the text made below uses the large cell instead
  // of the 32 from set-up.
  trueType(TrueTypeFont, cell);
  auto wide = render(line, cell);
  STEXT *t = text(TrueTypeFont, line);
  t->Draw();
  ASSERT_NE(twin(*t), nullptr) << log.text();
  // The longer side is measured against a limit of 2048 pixels: a text 4096 wide gives a factor of
  // 2, so it is rendered at half size and drawn at twice the scale.
  const float factor = float(std::max(wide->width, wide->height)) / 2048.0f;
  EXPECT_NEAR(factor, 2.0f, 0.01f);
  EXPECT_FLOAT_EQ(t->reductionFactor, factor);
  EXPECT_FLOAT_EQ(t->GetScale().x, factor) << "drawn enlarged";
  EXPECT_LE(twin(*t)->frameBox[0], 2048);
  // Hinting rounds each glyph at the smaller size: within 2 %.
  EXPECT_NEAR(float(twin(*t)->frameBox[0]), float(wide->width) / factor, 41.0f) << "rendered at half the size";
  // The enlarged scale is the text's own: the next draw keeps the image.
  VID *kept = t->image;
  // The first draw changed the sprite's scale to the factor. If the next draw took that for a
  // change from outside, it would render again every frame.
  t->Draw();
  EXPECT_EQ(t->image, kept);
}

TEST_F(TextImages, ASpriteScaleBecomesThePixelSize) {
  STEXT *t = text(TrueTypeFont, "Ag");
  t->SetScale(VECTOR{2.0f, 2.0f, 2.0f});
  t->Draw();
  ASSERT_NE(twin(*t), nullptr);
  EXPECT_FLOAT_EQ(t->renderScale, 2.0f);
  EXPECT_FLOAT_EQ(t->GetScale().x, 1.0f) << "the scale went into the pixel size";
  // The cell of 32 times the scale of 2 gives 64 pixels.
  EXPECT_EQ(twin(*t)->frameBox[1], render("Ag", 64.0f)->height);
  // Rescaled from outside: rendered again at the new size.
  t->SetScale(VECTOR{0.5f, 0.5f, 0.5f});
  t->Draw();
  // The new scale replaces the old one instead of multiplying it: 0.5 and not 0.5 * 2, hence 32 *
  // 0.5 = 16 pixels below.
  EXPECT_FLOAT_EQ(t->renderScale, 0.5f);
  EXPECT_EQ(twin(*t)->frameBox[1], render("Ag", 16.0f)->height);
}

TEST_F(TextImages, LineIntervalSpacesTrueTypeLines) {
  auto *plain = dynamic_cast<STEXT *>(item(TrueTypeFont, 100, 100));
  // The number at the end of the parameter is a percentage: 150 becomes the line spacing 1.5 used
  // for the reference below.
  auto *spaced = dynamic_cast<STEXT *>(item(TrueTypeFont, 100, 100, 0, "line_interval_150"));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(spaced, nullptr);
  setText(*plain, "A\nB");
  setText(*spaced, "A\nB");
  plain->Draw();
  spaced->Draw();
  ASSERT_NE(twin(*plain), nullptr);
  ASSERT_NE(twin(*spaced), nullptr);
  EXPECT_EQ(twin(*plain)->frameBox[1], render("A\nB", 32.0f, 1.0f)->height);
  EXPECT_EQ(twin(*spaced)->frameBox[1], render("A\nB", 32.0f, 1.5f)->height);
  // Makes sure the spacing has an effect at all, since the two comparisons above would also hold
  // if the engine ignored it.
  EXPECT_GT(twin(*spaced)->frameBox[1], twin(*plain)->frameBox[1]);
}

TEST_F(TextImages, AFailedRenderIsNotRepeatedEveryFrame) {
  // An empty rendering: only blanks make no glyphs.
  STEXT *t = text(TrueTypeFont, "   ");
  for (int frame = 0; frame < 3; ++frame)
    t->Draw();
  EXPECT_EQ(t->image, nullptr);
  // Counted after three draws, so whatever the first attempt recorded is included and only a
  // further attempt that leaves a record could raise the number.
  const int records = int(log.lines().size());
  t->Draw();
  EXPECT_EQ(int(log.lines().size()), records) << "nothing tried again";
  // Changing the text ends the failed state, so the failure belongs to the text and not to the
  // sprite.
  setText(*t, "Ag");
  t->Draw();
  EXPECT_NE(t->image, nullptr) << "a new text renders";

  // A font the text engine does not know draws nothing and says nothing every frame.
  static_cast<VID_FONT *>(map.vids[TrueTypeFont])->typefaceId = 0;
  STEXT *unknown = text(TrueTypeFont, "Ag");
  log.clear();
  unknown->Draw();
  unknown->Draw();
  EXPECT_EQ(unknown->image, nullptr);
  EXPECT_FALSE(log.has("", core::LOG_ERROR)) << log.text();
}

TEST_F(TextImages, TrueTypeFontsWithFewDirectionsDrawNothing) {
  map.vids[TrueTypeFont]->noDir = 126;
  STEXT *t = text(TrueTypeFont, "Ag");
  t->Draw();
  EXPECT_EQ(t->image, nullptr);
}

TEST_F(TextImages, FileTagsDrawPicturesWhateverTheFont) {
  ASSERT_TRUE(picturewriter::save((folder / "pics" / "a.png").string(),
                                  picturewriter::png(6, 4, 4, picturewriter::positions(6, 4, 1))));
  ASSERT_TRUE(picturewriter::save((folder / "pics" / "b.png").string(),
                                  picturewriter::png(3, 5, 4, picturewriter::positions(3, 5, 2))));
  // A file tag takes precedence over the font, so the atlas fonts and the TrueType font all have
  // to end up with the same picture.
  for (int font : {int(AtlasFont), int(OtherFont), int(TrueTypeFont)}) {
    SCOPED_TRACE(font);
    // The words after the closing tag are dropped. The picture name must come out without them and
    // no letters may be drawn.
    STEXT *t = text(font, "<file>pics\\a.png</file> ignored");
    t->Draw();
    ASSERT_NE(t->image, nullptr);
    EXPECT_EQ(t->pictureName, STRING("pics\\a.png"));
    ASSERT_NE(twin(*t), nullptr);
    EXPECT_TRUE(t->image->hasData()) << log.text();
    // The two pictures differ in width, 6 against 3, which tells them apart here and after the
    // change.
    EXPECT_EQ(twin(*t)->frameBox[0], 6);
    if (font != TrueTypeFont) {
      EXPECT_TRUE(recorder(font).letters.empty()) << "no letters";
    }
    // Another name replaces the picture.
    setText(*t, "<file>pics\\b.png");
    // The new tag has no closing part, and the name then runs to the end of the text.
    t->Draw();
    EXPECT_EQ(t->pictureName, STRING("pics\\b.png"));
    ASSERT_NE(twin(*t), nullptr);
    EXPECT_EQ(twin(*t)->frameBox[0], 3);
  }
}

TEST_F(TextImages, PicturesOutsideTheDataFolderAreRefused) {
  STEXT *t = text(AtlasFont, "<file>..\\pics\\a.png</file>");
  t->Draw();
  // A picture that cannot be loaded still leaves an image object on the sprite. Only hasData tells
  // that it is empty, so a check for null is not enough.
  ASSERT_NE(t->image, nullptr);
  EXPECT_FALSE(t->image->hasData());
  EXPECT_TRUE(log.hasPrefix("Can't load image: ..\\pics\\a.png", core::LOG_ERROR)) << log.text();
}

TEST_F(TextImages, TrueTypeTextAfterAPictureIsRenderedAgain) {
  ASSERT_TRUE(picturewriter::save((folder / "pics" / "a.png").string(),
                                  picturewriter::png(6, 4, 4, picturewriter::positions(6, 4, 1))));
  STEXT *t = text(TrueTypeFont, "<file>pics\\a.png</file>");
  t->Draw();
  setText(*t, "Ag");
  t->Draw();
  ASSERT_NE(twin(*t), nullptr);
  // The name shows that the picture's image was replaced by a rendered one and not kept because
  // the sprite already had an image.
  EXPECT_EQ(t->image->name, STRING("TrueType font - sans"));
  VID *kept = t->image;
  t->Draw();
  EXPECT_EQ(t->image, kept) << "the rendered text stays";
}

} // namespace
} // namespace world_test
