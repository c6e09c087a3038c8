// Text sprites on screen: letters one frame each, TrueType text rendered once into an image, and pictures
// named in the text.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/utils.h"
#include "graph/graph.h"
#include "world/gui/stext.h"
#include "world/map/map.h"
#include "world/menu/menu.h"
#include "text_engine/text_engine.h"
#include "vid/vid.h"
#include "vid/vid_font.h"
#include "vid/vid_hard_software.h"

namespace {

// Draws a text sprite in one of three ways: a picture named at the start of the text, TrueType
// text rendered into an image, or single letters. Draw sets the clip, refreshes a live variable
// and then chooses. The first two ways keep their result in `image` between frames and share
// placeImage, while drawLetters measures and draws anew each time. All of them move the sprite's
// position and frame freely, because DrawState puts both back when Draw ends.
constexpr std::uint32_t ClippedDrawing = imageBit(ImageOption2::ClippedDrawing);
constexpr std::uint32_t EmptyImage = imageBit(ImageOption2::EmptyFont);
constexpr char FontTag[] = "<Font=";
constexpr char FileOpen[] = "<file>";
constexpr char FileClose[] = "</file>";

// One letter cell: a letter atlas's twin holds the cell, any other image its frame.
VECTOR2 cellSize(VID *font) {
  // The font must not be null. The cell is known only once the data is loaded, which is why Draw
  // and switchFont call ensureData before anything is measured.
  if (auto *soft = dynamic_cast<VID_BASE_SOFTWARE *>(font); soft && soft->twin && soft->hasData())
    return soft->twin->getFrameBox();
  return font->getFrameBox();
}

// Callers divide by x and y, so a zero there is replaced by 1.
VECTOR viewScale() {
  const GRAPH *graph = MAP::graph;
  VECTOR s = graph ? graph->scale : VECTOR{1.0f, 1.0f, 1.0f};
  if (s.x == 0.0f)
    s.x = 1.0f;
  if (s.y == 0.0f)
    s.y = 1.0f;
  return s;
}

bool isFontTag(const char *p) { return std::strncmp(p, FontTag, sizeof FontTag - 1) == 0; }

// What the sprite's draw changes and puts back: the clip, the pen position, the letter and the clipped flag.
struct DrawState {
  DrawState(SPRITE &s, VID *f) : sprite(s), font(f), position(s.position), frame(s.frame) {
    if (GRAPH *graph = MAP::graph)
      std::copy(std::begin(graph->clipRect), std::end(graph->clipRect), clip);
  }
  // Runs on every way out of Draw, early returns included. It knows only the font Draw started
  // with, not one chosen by a tag in the text.
  ~DrawState() {
    sprite.position = position;
    sprite.frame = frame;
    if (font)
      font->options2 &= ~ClippedDrawing;
    if (GRAPH *graph = MAP::graph)
      std::copy(std::begin(clip), std::end(clip), graph->clipRect);
  }
  SPRITE &sprite;
  VID *font;
  VECTOR position;
  std::int32_t frame;
  float clip[4] = {};
};

} // namespace

// "<Font=12>" asks for number 12 and "<Font=0x12>" for 18. A negative or too large number, or a
// missing map, gives the default font. Without a closing '>' the index returned is the text's
// length, which ends the caller's loop.
unsigned STEXT::switchFont(unsigned i, VID *&font) const {
  const char *const text = displayedText.c_str();
  const char *const digits = text + i + sizeof FontTag - 1;
  const int base = digits[0] != 0 && digits[1] == 'x' ? 16 : 10;
  const long number = std::strtol(digits, nullptr, base);
  MAP *const map = MAP::instancePtr();
  font = map && number >= 0 && number <= INT_MAX ? map->getVid(int(number)) : MAP::defaultVid();
  font->lastUse = utils::timeFromStartup();
  font->ensureData();
  const char *const end = std::strchr(digits, '>');
  return end ? unsigned(end + 1 - text) : displayedText.length();
}

void STEXT::Draw() {
  VID *const font = vid;
  DrawState state(*this, font);
  if (GRAPH *graph = MAP::graph) {
    applyClip(*graph);
  }
  if (font && HasRect())
    font->options2 |= ClippedDrawing;
  const bool defaultFont = font == MAP::defaultVid();
  if (font && !defaultFont && fontKind == FONT_LETTER_ATLAS) {
    font->lastUse = utils::timeFromStartup();
    font->ensureData();
  }
  if (!font || defaultFont || (fontKind != FONT_LETTER_ATLAS && font->noDir <= 126))
    return;

  // Resolved before the test for an empty text, since the value may have just appeared or gone. An
  // unchanged value keeps the image, but showText also reveals everything, so a live variable is
  // not typed out letter by letter.
  if ((flagWord & SOURCE_MASK) == SOURCE_LIVE_VARIABLE)
    showText(resolveSource());

  if (displayedText.isEmpty())
    return;
  // The tag must open the text. It is tested before the font kind, so a picture can be shown with
  // any font that gets this far.
  if (displayedText.startsWith(FileOpen)) {
    drawImage();
  } else if (fontKind == FONT_TRUETYPE) {
    renderTrueTextToTexture();
    placeImage();
  } else {
    drawLetters();
  }
}

void STEXT::drawLetters() {
  VID *font = vid;
  const VECTOR view = viewScale();
  const VECTOR own = GetScale();
  const char *const text = displayedText.c_str();
  // The position can be set to any number by a command, so it is limited to the text here.
  // Measuring and drawing both stop at this end.
  const unsigned end = unsigned(std::clamp(typingPosition, 0, int(displayedText.length())));

  float sx = 1.0f;
  float sy = 1.0f;
  auto scaleFor = [&](VID *f) {
    const VECTOR s = f->getScale();
    sx = own.x * s.x / view.x;
    sy = own.y * s.y / view.y;
  };
  if (fontKind == FONT_LETTER_ATLAS)
    scaleFor(font);
  float w = sx * cellSize(font).x;
  float h = sy * cellSize(font).y;

  float x = position.x;
  float y = position.y;
  // y becomes the middle of the first line. With 3 lines of height 20 at y = 100, centring starts
  // at 80, bottom alignment at 50 so that the last line ends at 100, and top alignment at 110.
  if (flagWord & CENTER_Y)
    y -= float(lineCount - 1) * h * 0.5f;
  else if (flagWord & ALIGN_BOTTOM)
    y -= float(lineCount - 1) * h + h * 0.5f;
  else
    y += h * 0.5f;

  float width = 0.0f;
  // Left-aligned text needs no width. Otherwise the block is as wide as the first line whose byte
  // count equals longestLine. While no such line has been fully revealed, the line measured last
  // counts, so aligned text shifts as it is typed.
  if (flagWord & (CENTER_X | ALIGN_RIGHT)) {
    VID *measured = font;
    float msx = sx;
    float mw = w;
    float line = 0.0f;
    unsigned lineStart = 0;
    bool found = false;
    for (unsigned i = 0; i < end && text[i] != 0;) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == '\n') {
        if (int(i - lineStart) == longestLine) {
          width = line;
          found = true;
          break;
        }
        line = 0.0f;
        lineStart = ++i;
      } else if (c == '\r') {
        ++i;
      } else if (c == '\t') {
        line += 8.0f * mw;
        ++i;
      } else if (c == '<' && isFontTag(text + i)) {
        // Font switches here change only the measuring copies, so that drawing starts again with
        // the sprite's own font.
        i = switchFont(i, measured);
        msx = own.x * measured->getScale().x / view.x;
        mw = msx * cellSize(measured).x;
      } else {
        // The advances must match those of the drawing loop below, or the aligned text would be
        // off its place.
        line += c >= 32 ? measured->frameValue(c, mw, msx) : mw;
        ++i;
      }
    }
    if (!found)
      width = line;
  }

  scaleFor(font);
  w = sx * cellSize(font).x;
  h = sy * cellSize(font).y;
  // x becomes the middle of the first cell. With width 100, w = 10 and x = 200, centring gives
  // 155, so the block spans 150 to 250; right alignment gives 105 and ends at 200; left alignment
  // gives 205.
  if (flagWord & CENTER_X)
    x -= (width - w) * 0.5f;
  else if (flagWord & ALIGN_RIGHT)
    x -= width - w * 0.5f;
  else
    x += w * 0.5f;
  // Kept one cell to the left, so that each new line adds the cell width of the font then in use.
  // All lines share this start: the block is aligned, not each line.
  const float lineStart = x - w;

  for (unsigned i = 0; i < end && text[i] != 0;) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      y += h;
      x = lineStart + w;
    } else if (c == '\r') {
      x = lineStart + w;
    } else if (c == '\t') {
      x += 8.0f * w;
    } else if (c == '<' && isFontTag(text + i)) {
      i = switchFont(i, font);
      scaleFor(font);
      w = sx * cellSize(font).x;
      h = sy * cellSize(font).y;
      // switchFont already returned the index after the tag; the increment below would skip a
      // character.
      continue;
    } else if (c >= 32) {
      // The character code is the frame number. The font draws from the sprite itself, so frame
      // and position must be set first.
      frame = c;
      position.x = x;
      position.y = y;
      font->Draw(this);
      x += font->frameValue(c, w, sx);
    } else {
      x += w;
    }
    ++i;
  }
}

void STEXT::rasterise(const text_engine::GlyphString &glyphs, std::uint8_t *pixels, int width, int height) {
  for (const text_engine::GlyphInfo &glyph : glyphs.glyphs) {
    if (!glyph.bitmap)
      continue;
    const FT_Bitmap &bitmap = *glyph.bitmap;
    const int left = (glyph.line ? glyph.line->x : 0) + glyph.x;
    const int top = (glyph.line ? glyph.line->y : 0) + glyph.y;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      // A negative pitch means the bitmap is stored bottom row first: with 3 rows and pitch -8,
      // the top row starts at byte 16.
      const unsigned char *source = bitmap.pitch >= 0
                                        ? bitmap.buffer + std::size_t(row) * unsigned(bitmap.pitch)
                                        : bitmap.buffer + std::size_t(bitmap.rows - 1 - row) * unsigned(-bitmap.pitch);
      for (unsigned column = 0; column < bitmap.width; ++column) {
        const std::uint8_t a = source[column];
        const int x = left + int(column);
        const int y = top + int(row);
        // Tested before any address is formed, so a glyph reaching over the edge loses only its
        // outer pixels.
        if (x < 0 || y < 0 || x >= width || y >= height) {
          if (a != 0)
            KLOG_DEBUG << "Oversize: x == " << x << ", y == " << y << ", textWidth == " << width
                       << ", textHeight == " << height << ", left == " << left;
          continue;
        }
        // Glyph boxes may overlap; skipping empty pixels keeps what a neighbouring glyph has
        // already written there.
        if (a == 0)
          continue;
        // White, the coverage as alpha, in the image's byte order (R, G, B, A).
        std::uint8_t *p = pixels + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
        p[0] = 0xFF;
        p[1] = 0xFF;
        p[2] = 0xFF;
        p[3] = a;
      }
    }
  }
}

void STEXT::renderTrueTextToTexture() {
  const VECTOR own = GetScale();
  // After a render the sprite's scale is 1, or reductionFactor for a shrunk text. Any other value
  // must have been set since then.
  if (own.x != 1.0f && renderScale != 0.0f && own.x != reductionFactor) {
    // Rescaled from outside: render again at the new size.
    renderScale = 0.0f;
    deleteImage();
  }
  // The image shows a fixed number of characters, so each typing step needs a new one.
  if (typingPosition != renderedLength) {
    deleteImage();
    renderedLength = typingPosition;
  }
  if (typingPosition <= 0 || image || renderRefused_)
    return;
  VID *const font = vid;
  if (!font) {
    KLOG_ERROR << "Can't render text! VID is null";
    return;
  }
  text_engine::TextEngine *const engine = text_engine::TextEngine::instancePtr();
  if (!engine)
    return;
  // A font whose file could not be registered said so once when it loaded; no record every frame.
  const auto *typeface = dynamic_cast<VID_FONT *>(font);
  if (!typeface || typeface->typefaceId == 0)
    return;
  const float base = font->getScale().x * cellSize(font).x;
  // The scale moves into the font size, so that enlarged text is rendered sharp instead of
  // stretched. Scale 2 with a base of 16 renders at size 32, and the sprite's scale becomes 1.
  if (renderScale == 0.0f) {
    renderScale = own.x;
    SetScale(VECTOR{1.0f, 1.0f, 1.0f});
  }
  text_engine::TextEngine::RenderOptions options;
  options.typeface = typeface->typefaceId;
  options.size = renderScale * base;
  options.lineSpacing = lineInterval();
  options.alignment = (flagWord & CENTER_X)      ? text_engine::TextEngine::ALIGN_CENTER
                      : (flagWord & ALIGN_RIGHT) ? text_engine::TextEngine::ALIGN_RIGHT
                                                 : text_engine::TextEngine::ALIGN_LEFT;
  const unsigned length = displayedText.length();
  const STRING text(displayedText.c_str(), std::min(unsigned(typingPosition), length));
  // Whatever stops below leaves no image until the text, its position, scale or font change.
  renderRefused_ = true;
  std::shared_ptr<text_engine::GlyphString> glyphs = engine->render(text, options);
  // A text 4096 wide gives factor 2: it is rendered again at half the size and the sprite's scale
  // becomes 2, which keeps its size on screen. If the second render is still too large, there is
  // no image.
  if (glyphs && (glyphs->width > MaxImageSide || glyphs->height > MaxImageSide)) {
    const float factor = float(std::max(glyphs->width, glyphs->height)) / float(MaxImageSide);
    options.size /= factor;
    reductionFactor = factor;
    glyphs = engine->render(text, options);
    if (!glyphs || glyphs->width > MaxImageSide || glyphs->height > MaxImageSide)
      return;
    SetScale(VECTOR{factor, factor, factor});
  }
  if (!glyphs || glyphs->width <= 0 || glyphs->height <= 0)
    return;

  auto *rendered = new VID_HARD_SOFTWARE(true, false);
  rendered->name = STRING("TrueType font - ") + font->name;
  rendered->scale = VECTOR{1.0f, 1.0f, 1.0f};
  rendered->gamma = font->gamma;
  std::uint8_t *const pixels = rendered->AllocateImage(glyphs->width, glyphs->height);
  if (!pixels) {
    delete rendered;
    return;
  }
  rasterise(*glyphs, pixels, glyphs->width, glyphs->height);
  rendered->size = VECTOR{float(glyphs->width), float(glyphs->height), 0.0f};
  rendered->halfSize[0] = float(glyphs->width) * 0.5f;
  rendered->halfSize[1] = float(glyphs->height) * 0.5f;
  // Load comes after the pixels and sizes are filled in, and `image` is set last, so every earlier
  // return leaves it null.
  rendered->Load(nullptr);
  image = rendered;
  renderRefused_ = false;
}

void STEXT::drawImage() {
  STRING name;
  const char *const text = displayedText.c_str();
  if (const char *open = std::strstr(text, FileOpen)) {
    const char *const start = open + sizeof FileOpen - 1;
    const char *const close = std::strstr(start, FileClose);
    name = close ? STRING(start, unsigned(close - start)) : STRING(start);
  }
  // The picture is kept until the name changes or the image is dropped. It is stored whatever Load
  // achieved, so a file that fails is not read again each frame.
  if (!image || pictureName != name) {
    deleteImage();
    // The picture reads its file by name and refuses names outside the data folder itself.
    auto *picture = new VID_HARD_SOFTWARE(false, true);
    pictureName = name;
    picture->name = name;
    picture->fileName = name;
    picture->Load(nullptr);
    MAP *const map = MAP::instancePtr();
    const MENU *const menu = map ? map->getMenu() : nullptr;
    // A design width of 1280 over a text width of 640 doubles the picture. Without a menu, or with
    // a text width of 0, it keeps scale 1.
    const float s =
        menu && menu->textTranslateWidth != 0 ? float(menu->designWidth) / float(menu->textTranslateWidth) : 1.0f;
    picture->scale = VECTOR{s, s, 1.0f};
    if (vid)
      picture->gamma = vid->gamma;
    image = picture;
  }
  placeImage();
}

void STEXT::placeImage() {
  if (!image)
    return;
  VID *const font = vid;
  if (font && font != MAP::defaultVid()) {
    // Copied at each draw rather than once, so the cached image follows later changes to the
    // font's layer and options.
    image->layer = font->layer;
    image->SetEmptyWithLinks((font->options2 & EmptyImage) != 0);
    image->options = font->options;
  }
  const VECTOR view = viewScale();
  const VECTOR own = GetScale();
  // The position is the image's centre, so the other alignments shift it by half the size on
  // screen. A width of 200 at scale 1 and view scale 2 shifts 50: right for left alignment, left
  // for right alignment. The sprite's scale is included, so a shrunk text counts at its full size.
  if (!(flagWord & CENTER_X)) {
    const float half = image->size.x * 0.5f * image->scale.x * own.x / view.x;
    position.x += (flagWord & ALIGN_RIGHT) ? -half : half;
  }
  if (!(flagWord & CENTER_Y)) {
    const float half = image->size.y * 0.5f * image->scale.y * own.y / view.y;
    position.y += (flagWord & ALIGN_BOTTOM) ? -half : half;
  }
  // The rendered text and single pictures have one frame.
  frame = 0;
  if (HasRect())
    image->options2 |= ClippedDrawing;
  image->Draw(this);
  // Cleared here because DrawState clears this flag only on the font.
  image->options2 &= ~ClippedDrawing;
}
