// VID_SOFTWARE and its kin: images kept as run-length rows of palette indexes or 16-bit colours and
// drawn into the renderer's software screen with its depth buffer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "graph/gamma.h"
#include "vid/vid.h"
#include "vid/vid_world.h"

class GRAPH;
class TEXTURE;

// Where a software blit writes: 32-bit pixels and 16-bit depths (pitches in elements) and the clip
// rectangle (left and top inclusive, right and bottom exclusive), which must lie inside both buffers.
struct SoftwareTarget {
  std::uint32_t *pixels = nullptr;
  int pitch = 0;
  std::uint16_t *depth = nullptr;
  int depthPitch = 0;
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// The renderer's software screen and clip window as a target; false when there is none to draw into.
bool softwareScreenTarget(GRAPH &graph, SoftwareTarget &target);

// The pixel data that the images of one data ring share.
struct SoftwareImageData {
  // The palette block (paletted images), then the frames.
  std::vector<std::uint8_t> frameData;
  // Byte offset of each frame in frameData; −1 for a frame that draws nothing (missing or broken).
  std::vector<std::int32_t> frameOffsets;
  // Stored size of each frame in bytes.
  std::vector<std::int32_t> frameSizes;
  // The palette as loaded, input of the army recolouring.
  std::vector<std::uint8_t> basePalette;
};

// Red and blue exchanged in a palette word, and in the two words of a colour offset.
constexpr std::uint32_t exchangeRedBlue(std::uint32_t v) {
  return (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
}
inline Gamma exchangeRedBlue(const Gamma &g) { return Gamma(exchangeRedBlue(g.negative), exchangeRedBlue(g.positive)); }

class VID_SOFTWARE : public VID {
public:
  static constexpr std::uint16_t DepthTested = 0x0001;
  static constexpr std::uint16_t AlphaPixels = 0x0002;
  static constexpr std::uint16_t PixelDepth = 0x0004;
  static constexpr std::uint16_t Paletted = 0x0008;
  static constexpr std::uint16_t FourBytePalette = 0x0010;
  static constexpr std::uint16_t TextureImage = 0x0020;
  static constexpr std::uint16_t Coded = 0x0100;
  static constexpr std::uint16_t ArmyPalettes = 0x0400;

  VID_SOFTWARE() = default;
  // Joins other's data ring and shares its data.
  explicit VID_SOFTWARE(VID_SOFTWARE *other);
  ~VID_SOFTWARE() override;

  virtual void freeData();
  virtual void hookE() {}
  virtual int paletteBytes() const { return 1024; }
  virtual bool hasTransparency() const { return true; }

  int getType() const override { return TYPE_SOFTWARE; }
  void rememberPositionInRes(RESOURCE *resource) override;
  VID *clone() override { return new VID_SOFTWARE(this); }
  bool hasFileName() const override { return !fileName.isEmpty(); }
  bool hasData() const override { return data != nullptr; }
  void ensureData() override;
  void CopyFrom(VID *other) override;
  void Draw(SPRITE *sprite) override;
  void DrawToVid(const SpriteInfo &info, const VID_TEXCOOR *record, TEXTURE *colour, TEXTURE *depth) override;
  void Load(RESOURCE *resource) override;
  void acquireData() override;
  void releaseData() override;
  void SetReColorForArmy(std::uint32_t colour) override;
  void SetGamma(const Gamma &value, unsigned army) override;
  int firstFrameRecordCount() const override;
  bool isLoaded() const override { return hasFileName(); }
  void updateLayer() override;
  void resampleImpl(int width, int height) override;

  // Draw with what the renderer gives passed in: the sprite's facts, the camera, the screen gamma, the
  // screen and the game clock (for the bob).
  void drawSprite(const SpriteFacts &sprite, const VECTOR2 &camera, const Gamma &screenGamma,
                  const SoftwareTarget &target, std::uint32_t gameTime);
  // DrawToVid into plain buffers: the target's rectangle [0, width) × [0, height) at world offset
  // (offsetX, offsetY).
  void drawToTarget(const VECTOR &position, int frame, int army, const Gamma &spriteGamma, float offsetX, float offsetY,
                    const SoftwareTarget &target);
  // The palette a sprite draws with (army slot, recolouring, colour offsets); scratch holds 256 entries
  // of the caller for a recoloured copy. Null without a palette block. No sprite: army palette `army`.
  const std::uint8_t *choosePalette(std::uint8_t *scratch, const SpriteFacts *sprite, int army,
                                    const Gamma &screenGamma);
  // Blits frame at (x, y) of the frame box's top left with base depth `depth`.
  void blitFrame(int frame, int x, int y, int depth, const SoftwareTarget &target, const std::uint8_t *palette,
                 std::uint32_t gameTime);

  bool paletted() const { return (imageFlags & Paletted) != 0; }
  // The frame's bytes, or null for a frame that draws nothing; frames past the end give the last one.
  const std::uint8_t *frameBytes(const SoftwareImageData &d, int frame, std::size_t &size) const;

  std::shared_ptr<SoftwareImageData> data;
  std::int32_t dataSize = 0;
  // Colour offsets last set for armies 0-3 and 4 (the whole image); shared by the data ring.
  std::shared_ptr<std::array<Gamma, 5>> gammaTable;
  std::uint8_t rememberGammas = 1;
  std::uint32_t recolorColor = 0;
  // Five recoloured palettes (armies 0-3 and master), or empty.
  std::vector<std::uint8_t> recolorPalettes;

protected:
  // Runs palette recolouring on a block of paletteBytes() bytes.
  void recolorBlock(std::uint8_t *palette, const Gamma &value) {
    recolorPalette(reinterpret_cast<std::uint32_t *>(palette), value);
  }
  // Another image of the ring that holds data, or null.
  VID_SOFTWARE *ringDataHolder();
  // Adds the three army palettes in front of the master palette, for every image of the ring.
  void expandPaletteBlock();
  // Builds the footprint from the frames' depth.
  void buildFootprint();
  // The on-top raise or the bob of the base depth (and the row it moves to).
  void adjustDepth(int &depth, int &y, std::uint32_t gameTime) const;
  // The blit's pixel work once the rows and the depth are known.
  void blitRows(const std::uint8_t *frame, std::size_t size, int x, int y, int depth, const SoftwareTarget &target,
                const std::uint8_t *palette);
  // The screen gamma the army palettes add; zero when the image keeps its colours.
  Gamma armyScreenGamma() const;
};

// Built-terrain images, whose palettes are RGB565 unless the image has alpha.
class VID_SOFTWARE16 : public VID_SOFTWARE {
public:
  VID_SOFTWARE16() = default;
  explicit VID_SOFTWARE16(VID_SOFTWARE16 *other) : VID_SOFTWARE(other) {}
  int getType() const override { return TYPE_SOFTWARE16; }
  int paletteBytes() const override { return (imageFlags & AlphaPixels) != 0 ? 1024 : 512; }
  VID *clone() override { return new VID_SOFTWARE16(this); }
  void recolorPalette(std::uint32_t palette[256], const Gamma &value) override;
};

// Depth-faded texture drawing: spans of depth values and 4-4-4-4 colour words.
class VID_HARDWARE_Z : public VID_SOFTWARE {
public:
  VID_HARDWARE_Z() = default;
  explicit VID_HARDWARE_Z(VID_HARDWARE_Z *other) : VID_SOFTWARE(other) {}
  int getType() const override { return TYPE_HARDWARE_Z; }
  VID *clone() override { return new VID_HARDWARE_Z(this); }
  void Draw(SPRITE *sprite) override;
  void updateLayer() override;

  // Fills rows of frameBox width × height 16-bit texels (pitch in texels) from the frame, fading by
  // the depth buffer under the box; (x, y) is the box's screen position, which may lie partly outside
  // the depth buffer (those texels stay clear). Returns false for a frame that draws nothing.
  bool fillDepthFaded(int frame, int x, int y, int depth, const std::uint16_t *depthBuffer, int depthPitch,
                      int depthWidth, int depthHeight, std::uint16_t *texels, int pitch);
};

// The fade of one texel: behind the depth buffer transparent, within 127 units fading in, else c.
std::uint16_t depthFadedTexel(int z, int b, std::uint16_t c, bool alphaImage);
