// VID_HARDWARE: the sprite image whose pictures live in GPU textures, drawn as pieces of texture.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "graph/vid_texcoor.h"
#include "core/list.h"
#include "images/rectangle_coverage.h"
#include "vid/sprite_info.h"
#include "vid/vid.h"

class TEXTURE;

// The stored data of one texture (after decoding) must fit this read buffer.
constexpr std::size_t HardwareReadBufferSize = 131080;
// The shared lock buffer bounds a 16-bit texture: width x height x 2 bytes at most.
constexpr std::size_t HardwareTextureBytesLimit = 262144;

static_assert(sizeof(VID_TEXCOOR) == 36);

// Process-wide settings of the prerendered ground, section [graph] of the configuration.
struct GroundSettings {
  int texSize = 0; // 0 until read
  bool drawAll = false;
  bool hardDraw = false;
  int predictionTiles = 0;
  int predictionBaseSprites = 10;
  int predictionOverlaySprites = 10;
  int predictionPercent = 10;
  bool limitBackup = false;
  int minBackup = 50;
  int maxBackup = 50;
};
GroundSettings &groundSettings();

// Per tile of the prerendered ground.
struct GroundTile {
  // Sprites registered before the tile was first shown, and those registered later.
  core::List<SpriteInfo> baseSprites;
  core::List<SpriteInfo> backupSprites;
  bool shown = false;
  bool baseComplete = false;
  std::int32_t baseDrawn = 0;
  std::int32_t backupDrawn = 0;
  bool gammaCopyValid = false;
};

class VID_HARDWARE : public VID {
public:
  // imageFlags bits this image reads.
  static constexpr std::uint16_t FourBitColour = 0x0003; // both: A4R4G4B4 (or DXT3 with Dxt)
  static constexpr std::uint16_t AlphaImage = 0x0002;
  static constexpr std::uint16_t DepthPictures = 0x0004;
  static constexpr std::uint16_t Paletted = 0x0008;
  static constexpr std::uint16_t MemoryRecords = 0x0010;
  static constexpr std::uint16_t Coded = 0x0100;
  static constexpr std::uint16_t Dxt = 0x0800;

  VID_HARDWARE();
  // The prerendered ground of a map of width x height pixels (the first argument is not used).
  VID_HARDWARE(int unused, int width, int height);
  ~VID_HARDWARE() override;

  // Reads the ground settings once per process.
  static void readBackgroundSettings();
  // Lays the ground out again for a new map of width x height pixels; tile textures stay.
  void PrepareExistingHardwareGround(int width, int height);
  // Forgets every registered sprite and clears the tiles' pixels.
  void clearHardwareGround();
  // Registers a ground sprite of the given pixel size in every tile it touches.
  void hookB(SPRITE *sprite, const VECTOR2 &size) override;
  // hookB with the sprite as the world describes it.
  void registerGroundSprite(const SpriteFacts &facts, const VECTOR2 &size);
  // Number of ground tiles.
  int tileCount() const { return textureCount / 2; }

  int getType() const override { return TYPE_HARDWARE; }
  void rememberPositionInRes(RESOURCE *resource) override;
  VID *clone() override;
  bool hasFileName() const override { return !fileName.isEmpty(); }
  bool hasData() const override { return textures != nullptr; }
  void ensureData() override;
  float frameValue(int frame, float a, float b) override;
  void Load(RESOURCE *resource) override;
  void acquireData() override;
  void releaseData() override;
  void reload(RESOURCE *resource) override;
  void updateLayer() override;

  // Sets every resident tile back to undrawn; with all the resident list is emptied too.
  void resetResidentTiles(bool all);

  // The piece at index, or null outside the records.
  const VID_TEXCOOR *piece(int index) const;
  // The texture at index, or null outside the table.
  TEXTURE *texture(int index) const;

  VID_TEXCOOR *texCoor = nullptr;
  std::int32_t texCoorCount = 0;
  std::int32_t textureCount = 0;
  std::int32_t textureCapacity = 0;
  TEXTURE **textures = nullptr;
  TEXTURE **tileBackTextures = nullptr;
  GroundTile *tiles = nullptr;
  RectangleCoverage *coverages = nullptr;
  std::int32_t groundSpriteCount = 0;
  std::vector<int> residentTiles;
  std::int32_t residentCount = 0;
  std::vector<int> visibleResidentTiles;
  std::int32_t visibleResidentCount = 0;
  std::vector<int> visibleTiles;
  std::set<int> predictedTiles;
  std::set<int> pendingUploads;

private:
  bool aloneInRing() const { return dataNext == this; }
  // Another ring member that holds data, or null.
  VID_HARDWARE *ringDataHolder() const;
  void readRecords(RESOURCE *resource);
  // Empties the frames whose piece chain leaves the records or the textures, or loops.
  void checkChains();
  void deleteTextures(int count);
  // The tile grid, records and per-tile arrays for a ground of width x height pixels.
  void layOutGround(int width, int height);
  int groundTiles = 0;
};
