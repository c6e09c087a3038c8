// VID_HARDWARE: the sprite image whose pictures live in GPU textures, drawn as pieces of texture.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "graph/vid_texcoor.h"
#include "core/list.h"
#include "images/rectangle_coverage.h"
#include "opengles/opengles.h"
#include "vid/sprite_info.h"
#include "vid/vid.h"

class TEXTURE;
class GRAPH;
namespace core {
class ThreadPool;
}

// The stored data of one texture (after decoding) must fit this read buffer.
constexpr std::size_t HardwareReadBufferSize = 131080;
// The shared lock buffer bounds a 16-bit texture: width x height x 2 bytes at most.
constexpr std::size_t HardwareTextureBytesLimit = 262144;

static_assert(sizeof(VID_TEXCOOR) == 36);

// A screen coordinate truncated toward zero, kept within ±2^24 (NaN as 0) so that file values of any
// size neither overflow the conversion nor the sums of the placement.
inline int screenInt(float v) {
  constexpr float Limit = 16777216.0f;
  if (!(v > -Limit))
    return v != v ? 0 : -int(Limit);
  return v < Limit ? int(v) : int(Limit);
}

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

// What the tile work reads of the map and the renderer in one draw: the camera, the sprite clip
// rectangle (left and top inclusive), the screen colour offset and how many frames it has not changed.
struct GroundFrame {
  float cameraX = 0.0f;
  float cameraY = 0.0f;
  int clipLeft = 0;
  int clipTop = 0;
  int clipRight = 1024;
  int clipBottom = 1024;
  Gamma screenGamma;
  int gammaStableFrames = 0;
  int engineVersion = 10;
  // The renderer draws with GL (else on its software screen) and keeps its depth buffer in software.
  bool rendererReady = false;
  bool softwareDepth = true;
  // The map tact (a new one resets the prediction) and the tick clock.
  std::uint32_t tact = 0;
  std::uint32_t tickClock = 0;
};

// Process-wide state of the preparation of tiles ahead of the view's movement.
struct GroundPrediction {
  std::uint32_t tact = 0;
  bool started = false;
  int prepared = 0;
  int previousX = 0;
  int previousY = 0;
  bool movingLeft = false;
  bool movingRight = true;
  bool movingUp = false;
  bool movingDown = true;
};
GroundPrediction &groundPrediction();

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
  int tileCount() const { return groundTiles; }
  // What one tile's rendering leaves for the game-loop thread once every tile is done.
  struct TileWork {
    std::vector<int> uploads;
    bool depthPass = false; // sprites were drawn: the renderer's software depth pass must run
  };
  // Draws the tile of colour texture k's pending sprites into its textures (a bounded share for a tile
  // prepared ahead) and refreshes its colour-offset copy. Touches only that tile, so tiles may render
  // on several threads at once.
  TileWork renderTile(int k, bool predicted);
  // The game-loop part after the tiles rendered: the depth pass and the uploads to queue.
  void finishTiles(const std::vector<TileWork> &work);
  // Which tiles the ground sprite's view shows or prepares ahead; gives them textures, recycling those
  // of tiles that left the view.
  void updateGroundTiles(const SpriteFacts &ground);
  // Renders the pending sprites of the tiles updateGroundTiles chose, on the pool where it may.
  void renderVisibleTiles();
  // Marks the queued tiles shown and uploads their pixels (or their colour-offset copies).
  void uploadPendingTiles();
  // Draws the sprite as described (the sprite itself is handed to the quad drawing).
  void drawSprite(const SpriteFacts &facts, SPRITE *sprite);
  // The pool tile rendering uses; null: the application's (or inline without one).
  core::ThreadPool *tilePool = nullptr;

  // Set by the draw before the tile work.
  GroundFrame groundFrame;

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
  void Draw(SPRITE *sprite) override;
  bool isLoaded() const override { return true; }
  void releaseGpuData() override;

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
  // What every piece of one repetition of a draw shares.
  struct PieceDraw {
    SPRITE *sprite;
    const SpriteFacts *facts;
    GRAPH *graph;
    int version;
    opengles::ClipWindow clip;
    float sx, sy, zb, kx, ky;
    bool hardDraw;
  };
  void drawPiece(const PieceDraw &draw, const VID_TEXCOOR &record);
  void drawDepthPiece(const PieceDraw &draw, const VID_TEXCOOR &record);
  // The interpolated scale key (1, 1 without keys) and offset key (zero without keys).
  VECTOR2 keyScale(const SpriteFacts &facts) const;
  VECTOR keyOffset(const SpriteFacts &facts) const;
  // Whether another member of the data ring points at the same table.
  bool sharedInRing(const void *pointer) const;
  // Another ring member that holds data, or null.
  VID_HARDWARE *ringDataHolder() const;
  // found: the 'DATA' section is current; without it the image is left with no pieces.
  void readRecords(RESOURCE *resource, bool found);
  // Empties the frames whose piece chain leaves the records or the textures, or loops.
  void checkChains();
  void deleteTextures(int count);
  // The tile grid, records and per-tile arrays for a ground of width x height pixels.
  void layOutGround(int width, int height);
  int groundTiles = 0;
};
