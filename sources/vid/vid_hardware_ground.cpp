// The prerendered ground: its settings, tile grid, preparation for a new map, clearing and the
// registration of ground sprites in the tiles they touch.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/configuration.h"
#include "core/log.h"
#include "core/saturated.h"
#include "opengles/texture.h"
#include "vid/vid_hardware.h"
#include "vid/vid_world.h"

// Lays the prerendered ground out as a grid of square tiles and records, tile by tile, the sprites
// that overlap it. One shared settings object, filled once from the configuration, gives the tile
// size, so the settings must be read before a grid is laid out. Laying out builds a record, a
// sprite store and a coverage store for each tile; registration then tests a sprite against the
// tile records and appends a copy of its facts to a base or backup list. Clearing empties those
// lists but keeps the textures, and the visibility test decides later whether a backup sprite
// needs drawing yet.
GroundSettings &groundSettings() {
  static GroundSettings settings;
  return settings;
}

namespace {

constexpr int DefaultTexSize = 128;
constexpr std::uint16_t EmptyDepth = 0x0400;

// A flag read as a number: on only for exactly 1.
bool readFlag(core::Configuration &config, const char *key, bool current) {
  return config.getInt("graph", key, current ? 1 : 0) == 1;
}

} // namespace

void VID_HARDWARE::readBackgroundSettings() {
  GroundSettings &s = groundSettings();
  // The tile size doubles as the "already read" mark: it ends up positive below, so later calls
  // return here and the first values stay in force.
  if (s.texSize != 0)
    return;
  core::Configuration &config = core::Configuration::instance();
  int texSize = config.getInt("graph", "BackTexSize", DefaultTexSize);
  if (texSize <= 0) {
    // The grid divides by the tile size.
    KLOG_ERROR << "BackTexSize must be positive, not " << texSize << "; using " << DefaultTexSize;
    texSize = DefaultTexSize;
  }
  s.texSize = texSize;
  KLOG_INFO << "Backgound texture tile size (TEX_SIZE) = " << s.texSize;
  s.drawAll = readFlag(config, "BackTexDrawAll", s.drawAll);
  KLOG_INFO << "Backgound texture default draw all flag  = " << int(s.drawAll);
  s.hardDraw = readFlag(config, "BackHardDraw", s.hardDraw);
  KLOG_INFO << "Backgound texture will be draw with GPU instead of CPU  = " << int(s.hardDraw);
  s.predictionTiles = config.getInt("graph", "BackTexPredictionDrawTiles", s.predictionTiles);
  KLOG_INFO << "Backgound texture tiles prediction draw per tact  = " << s.predictionTiles;
  s.predictionBaseSprites = config.getInt("graph", "PredictionDrawBaseSpritesPerTact", s.predictionBaseSprites);
  KLOG_INFO << "Backgound texture tiles prediction base sprites draw per tact  = " << s.predictionBaseSprites;
  s.predictionOverlaySprites =
      config.getInt("graph", "PredictionDrawOverlaySpritesPerTact", s.predictionOverlaySprites);
  KLOG_INFO << "Backgound texture tiles prediction overlay sprites draw per tact  = " << s.predictionOverlaySprites;
  s.predictionPercent = config.getInt("graph", "PredictionDrawMinSpritesPercentsPerTact", s.predictionPercent);
  KLOG_INFO << "Backgound texture tiles prediction minimum sprites percents draw per tact  = " << s.predictionPercent;
  s.limitBackup = readFlag(config, "LimitBackupSprites", s.limitBackup);
  KLOG_DEBUG << "Limit number of restored debris flag  = " << int(s.limitBackup);
  // The value already in the settings is a floor: the configuration can raise the minimum but not
  // lower it.
  s.minBackup = std::max(config.getInt("graph", "BackTexDrawAllMinBackupSprites", s.minBackup), s.minBackup);
  KLOG_DEBUG << "Backgound texture minimum number of restored debris = " << s.minBackup;
  // Kept at or above the minimum, so a backup list just trimmed to the minimum is not over the
  // limit again at once.
  s.maxBackup = std::max(config.getInt("graph", "BackTexDrawAllMaxBackupSprites", s.minBackup), s.minBackup);
  KLOG_DEBUG << "Backgound texture maximum number of restored debris = " << s.maxBackup;
}

VID_HARDWARE::VID_HARDWARE(int, int width, int height) {
  // Comes first because both the size below and the grid division use the tile size.
  readBackgroundSettings();
  const GroundSettings &s = groundSettings();
  name = "Self Created Hardware Prerendered Ground ";
  nVid = 4095;
  frameBox[0] = width;
  frameBox[1] = height;
  size = VECTOR{float(s.texSize), float(s.texSize), 1.0f};
  noDir = 1;
  layer = 0;
  imageFlags = 0x0001 | DepthPictures | 0x0020;
  state |= imageBit(ImageState::PrerenderedGround);
  if (!s.hardDraw)
    state |= imageBit(ImageState::SkipLinks);
  layOutGround(width, height);
  textureCapacity = textureCount;
  // Slots start as null, which means the tile has no texture yet. There are two slots per tile
  // here, but one colour-offset copy per tile in the next array.
  textures = new TEXTURE *[std::size_t(textureCount)]();
  tileBackTextures = new TEXTURE *[std::size_t(textureCount / 2)]();
}

void VID_HARDWARE::layOutGround(int width, int height) {
  const int tex = groundSettings().texSize;
  const int w = std::max(width, 0), h = std::max(height, 0);
  // Rounds up so that a partial tile covers the remainder: with 128-pixel tiles, a width of 300
  // gives (300 + 127) / 128 = 3 columns, the last one 300 - 256 = 44 pixels wide.
  const int columns = (w + tex - 1) / tex, rows = (h + tex - 1) / tex;
  groundTiles = columns * rows;
  textureCount = 2 * groundTiles;

  delete[] texCoor;
  // Leaves at least one zeroed record beyond the tiles. A 300 by 256 ground has 3 * 2 = 6 tiles
  // and (2 + 1) * (2 + 1) + 1 = 10 records, and an empty ground still has 2.
  texCoorCount = (w / tex + 1) * (h / tex + 1) + 1;
  texCoor = new VID_TEXCOOR[std::size_t(texCoorCount)]();
  for (int k = 0; k < groundTiles; ++k) {
    const int c = k % columns, r = k / columns;
    int *v = texCoor[k].values;
    // Tile k owns slot 2k for colour and 2k + 1 for depth; the rendering code relies on this when
    // it halves a slot number to find the tile.
    v[VID_TEXCOOR::Texture] = 2 * k;
    v[VID_TEXCOOR::Width] = std::min(tex, w - c * tex);
    v[VID_TEXCOOR::Height] = std::min(tex, h - r * tex);
    v[VID_TEXCOOR::Dx] = c * tex;
    v[VID_TEXCOOR::Dy] = r * tex;
    // The records form a chain in grid order, and the last one links to 0, which ends the walk
    // over the tiles.
    v[VID_TEXCOOR::Next] = k + 1 < groundTiles ? k + 1 : 0;
  }
  delete[] tiles;
  delete[] coverages;
  // Fresh tiles hold no sprites, so anything registered before a new layout has to be registered
  // again.
  tiles = new GroundTile[std::size_t(groundTiles)];
  coverages = new RectangleCoverage[std::size_t(groundTiles)];
}

void VID_HARDWARE::PrepareExistingHardwareGround(int width, int height) {
  if (groundSettings().drawAll)
    return;
  KLOG_INFO << "PrepareExistingHardwareGround " << width << "x" << height;
  readBackgroundSettings();
  const int tex = groundSettings().texSize;
  size.z = 1.0f;
  frameBox[0] = width;
  frameBox[1] = height;
  groundSpriteCount = 0;
  size.x = size.y = float(tex);
  layOutGround(width, height);
  // The arrays only grow. A smaller map keeps the larger arrays, and the texture pointers already
  // held move over uncopied, so the old arrays are freed without deleting the textures.
  if (textureCapacity < textureCount) {
    auto **grown = new TEXTURE *[std::size_t(textureCount)]();
    auto **grownBack = new TEXTURE *[std::size_t(textureCount / 2)]();
    if (textures)
      std::copy_n(textures, textureCapacity, grown);
    if (tileBackTextures)
      std::copy_n(tileBackTextures, textureCapacity / 2, grownBack);
    delete[] textures;
    delete[] tileBackTextures;
    textures = grown;
    tileBackTextures = grownBack;
    textureCapacity = textureCount;
  }
}

void VID_HARDWARE::clearHardwareGround() {
  if (!textures)
    return;
  KLOG_INFO << "clearHardwareGround  spritesNumber = " << groundSpriteCount;
  groundSpriteCount = 0;
  const bool cpu = !groundSettings().hardDraw;
  for (int t = 0; t < groundTiles; ++t) {
    GroundTile &tile = tiles[t];
    // The lists and their progress counters are reset together, since the counters are indices
    // into the lists.
    tile.baseSprites.clear();
    tile.backupSprites.clear();
    tile.baseDrawn = tile.backupDrawn = 0;
    tile.shown = tile.baseComplete = tile.gammaCopyValid = false;
    if (cpu) {
      // A tile that has not been given a texture has a null slot and is skipped.
      if (TEXTURE *colour = texture(2 * t)) {
        if (unsigned char *pixels = colour->LockPixels(nullptr, nullptr))
          std::memset(pixels, 0, colour->byteSize());
      }
    }
    // Depth pictures exist only while the renderer keeps its depth buffer in software.
    if (TEXTURE *depth = texture(2 * t + 1)) {
      auto *z = reinterpret_cast<std::uint16_t *>(depth->LockPixels(nullptr, nullptr));
      if (z)
        std::fill_n(z, depth->byteSize() / 2, EmptyDepth);
    }
  }
  resetResidentTiles(false);
}

void VID_HARDWARE::hookB(SPRITE *sprite, const VECTOR2 &spriteSize) {
  VidWorld *world = VidWorld::current();
  // Without a world or a sprite there are no facts to register, so only the count goes up. The
  // other path counts inside registerGroundSprite, so each call counts once.
  if (!world || !sprite) {
    ++groundSpriteCount;
    return;
  }
  registerGroundSprite(world->describe(sprite), spriteSize);
}

void VID_HARDWARE::registerGroundSprite(const SpriteFacts &facts, const VECTOR2 &spriteSize) {
  // Counted before the checks, so sprites rejected below are included in the number.
  ++groundSpriteCount;
  if ((imageFlags & 0x0005) != 0x0005 || noDir != 1 || !facts.image ||
      facts.image->optionBit(ImageOption::InterfaceFrame) || !tiles)
    return;
  // Positions and sizes come from files: converted saturating, compared in 64 bits.
  const std::int64_t hw = core::saturatedInt(spriteSize.x * 0.5f), hh = core::saturatedInt(spriteSize.y * 0.5f);
  const std::int64_t px = core::saturatedInt(facts.position.x);
  // Height above the ground moves a sprite up the screen, so z is taken off y.
  const std::int64_t py = core::saturatedInt(facts.position.y - facts.position.z);
  for (int k = 0; k < groundTiles; ++k) {
    const VID_TEXCOOR &r = texCoor[k];
    const std::int64_t tw = r.width() / 2, th = r.height() / 2;
    // Compares the distance between centres with the sum of half sizes. A sprite 40 wide at x =
    // 120 is 56 from the centre of a tile spanning 0 to 128, and 72 from the next one's; both are
    // under 20 + 64 = 84, so both tiles get it.
    const std::int64_t ex = std::abs(std::int64_t(r.x()) + r.srcX() - px + tw);
    const std::int64_t ey = std::abs(std::int64_t(r.y()) + r.srcY() - py + th);
    if (ex >= hw + tw || ey >= hh + th)
      continue;
    // A sprite that is not wholly inside the tile is stored with alwaysDraw set, so the later
    // visibility test cannot hold it back in one tile while its neighbour shows the other part.
    const bool inside = ex + hw < tw && ey + hh < th;
    GroundTile &tile = tiles[k];
    // A tile whose base is done draws only backup sprites from then on.
    if (!tile.shown && !tile.baseComplete && facts.image->layer != 2)
      tile.baseSprites.append(SpriteInfo(facts, !inside));
    else
      tile.backupSprites.append(SpriteInfo(facts, !inside));
  }
}

SpriteInfo::SpriteInfo(const SpriteFacts &facts, bool always) {
  vid = facts.image;
  position = facts.position;
  frame = std::int16_t(facts.frame);
  direction = facts.direction;
  army = facts.army;
  alwaysDraw = always;
  drawn = false;
  const VECTOR scale = facts.hasExtension ? facts.scale : VECTOR{1.0f, 1.0f, 1.0f};
  // Only a zero scale together with a zero colour offset leaves ext empty. A sprite without an
  // extension has scale 1 here and so does get one.
  if (scale.x == 0.0f && scale.y == 0.0f && scale.z == 0.0f && facts.ownGamma.isZero())
    return;
  ext = std::make_shared<DR2ExtensionData>();
  ext->scale = scale;
  ext->gamma = facts.ownGamma;
}

SpriteInfo::SpriteInfo(SPRITE *sprite, bool always) {
  VidWorld *world = VidWorld::current();
  if (world && sprite)
    *this = SpriteInfo(world->describe(sprite), always);
  else
    alwaysDraw = always;
}

bool SpriteInfo::isVisible(float cameraX, float cameraY, int clipLeft, int clipTop, int clipRight,
                           int clipBottom) const {
  if (alwaysDraw)
    return true;
  if (!vid)
    return false;
  std::int64_t w = vid->frameBox[0], h = vid->frameBox[1];
  if (ext) {
    w = core::saturatedInt(float(w) * ext->scale.x);
    h = core::saturatedInt(float(h) * ext->scale.y);
  }
  // The position is the sprite's centre: at x = 100 with the camera at 60 and a width of 40, the
  // left edge is 100 - 60 - 20 = 20. The sum is made in 64 bits because saturated values could
  // overflow an int.
  const std::int64_t left = std::int64_t(core::saturatedInt(position.x)) - core::saturatedInt(cameraX) - w / 2;
  // The bounds are uneven: a sprite ending exactly at clipLeft still counts as visible, one
  // starting at clipRight does not.
  if (left + w < clipLeft || left >= clipRight)
    return false;
  const std::int64_t top = std::int64_t(core::saturatedInt(position.y - position.z)) -
                           core::saturatedInt(cameraY) - h / 2;
  return top + h >= clipTop && top < clipBottom;
}
