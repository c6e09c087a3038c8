// VID_SURFACE: the frame-set image: run-length coded frames uploaded into one texture each on first use.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "opengles/as_format.h"
#include "vid/sprite_info.h"
#include "vid/surface_frames.h"
#include "vid/surface_upload.h"
#include "vid/vid.h"

class TEXTURE;
struct SpriteFacts;

namespace core {
class ThreadPool;
}

// The frames of one data set; shared by the images of a data ring. Frame textures are deleted with
// the table (each once: aliases and atlas frames may share one).
struct CadrTable {
  explicit CadrTable(int count) : frames(std::size_t(count > 0 ? count : 0)) {}
  ~CadrTable();
  CadrTable(const CadrTable &) = delete;
  CadrTable &operator=(const CadrTable &) = delete;
  std::vector<CADR_DATA> frames;
};

// The pool whose workers compose ground tiles and draw mesh frames into the back buffer; the
// application sets it once at start (null: everything runs on the calling thread).
void setSurfaceThreadPool(core::ThreadPool *pool);
core::ThreadPool *surfaceThreadPool();

class VID_SURFACE : public VID {
public:
  // surfaceFlags bits.
  static constexpr std::uint32_t translucentPalette = 0x01;
  static constexpr std::uint32_t translucentKnown = 0x02;
  static constexpr std::uint32_t allUploaded = 0x04;
  static constexpr std::uint32_t compactPending = 0x08;
  static constexpr std::uint32_t atlasFrames = 0x10;
  // Depth of a sprite at height 0; one unit per unit of height above.
  static constexpr int DepthBase = 1124;
  // Added to the depth of images drawn over everything (options bit 15).
  static constexpr int DepthOnTop = 16383;
  // Side of the per-worker depth scratch of tile composition.
  static constexpr int BackTexSize = 512;
  // Floats of the mesh triangle scratch (4369 triangles of 15 floats).
  static constexpr int MeshScratchFloats = 65535;

  VID_SURFACE();
  ~VID_SURFACE() override;

  int getType() const override { return TYPE_SURFACE; }
  VID *clone() override;
  bool hasFileName() const override { return !fileName.isEmpty(); }
  bool hasData() const override { return data != nullptr || (surfaceFlags & allUploaded) != 0; }
  void ensureData() override;
  void tactUpkeep() override;
  void copyDrawState(VID *other) override;
  void CopyFrom(VID *other) override;
  void preparePoints() override;
  VECTOR2 getFrameBox() const override { return getFrameBox(VECTOR2{1.0f, 1.0f}, false); }
  VECTOR2 getFrameBox(const VECTOR2 &factor, bool length) const;
  void Draw(SPRITE *sprite) override;
  // The frame once more as the sprite's shadow, stretched away from the light point (x, y).
  void hookC(SPRITE *sprite, const VECTOR2 &light) override;
  void DrawToVid(const SpriteInfo &info, const VID_TEXCOOR *tile, TEXTURE *colour, TEXTURE *depth) override;
  void Load(RESOURCE *resource) override;
  void acquireData() override;
  void releaseData() override;
  void reload(RESOURCE *resource) override;
  bool isLoaded() const override { return true; }
  void releaseGpuData() override;
  // colour: 0xAARRGGBB.
  void SetReColorForArmy(std::uint32_t colour) override;
  void updateLayer() override;
  bool releaseIfUnused(std::uint32_t time) override;

  virtual void releaseAll();
  virtual bool hasTranslucentPalette();
  // The frame drawn as the sprite's flat picture when the image has one, else null.
  const CADR_DATA *getDrawFrame(const SpriteFacts &sprite);

  // The frame to draw for a sprite; null (logged) for an index at or past noCadr, null for an empty frame.
  CADR_DATA *PrepareForDraw(const SpriteFacts &sprite);
  // The sprite's frame, or the image's shared animation clock with options2 bit 17.
  int CurrentCadr(const SpriteFacts &sprite);
  // The frame at index, or null outside the table.
  CADR_DATA *frame(int index) const;
  int frameCount() const { return cadr ? int(cadr->frames.size()) : 0; }

  // Makes the frame's texture (P8 and A4R4G4B4 frames as RGBA) and uploads its pixels.
  void SetTextureToDevice(CADR_DATA &frame, unsigned long flags, bool keep);
  // Converts the frame's stored pixels into its texture and uploads them.
  void CopyDataToTexture(CADR_DATA &frame, bool keep);
  // Texture on demand with the filters the draw asks for; false when the frame still has none.
  bool textureOnDemand(CADR_DATA &frame, bool nearest, bool keep);

  // Back-buffer drawing of a ground sprite ("BackHardDraw").
  void hard_draw(const SpriteInfo &info, const VID_TEXCOOR *tile);

  std::int32_t meshType = -1;
  AS_FORMAT format = AS_FORMAT(0);
  std::int32_t fxType = 0;
  std::int32_t dataSize = 0;
  // The whole image file, later its compacted copy; shared by the ring's members.
  std::shared_ptr<std::uint8_t[]> data;
  // 256 entries of blue, green, red, alpha inside data.
  const std::uint8_t *palette = nullptr;
  // The image's own recoloured palette (1024 bytes), used instead of palette.
  std::unique_ptr<std::uint8_t[]> armyPalette;
  std::shared_ptr<CadrTable> cadr;
  // Depth of the last flat frame composed into a tile.
  std::atomic<std::int32_t> flatDepth{0};
  std::uint8_t cpuFramePercent = 100;
  std::uint32_t surfaceFlags = translucentPalette;

protected:
  // The blend mode of fxType; other values are logged (from `where`) and drawn with mode 0.
  int blendModeFor(const char *where) const;
  // Fills the calling thread's palette table from the army palette or the palette (the image's colour
  // offset applied to the latter); false without either.
  bool fillPaletteTable(std::uint32_t *table, const Gamma *offset);

private:
  void drawFlat(SPRITE *sprite, const SpriteFacts &facts, CADR_DATA &frame, int depth, std::uint16_t *buffer, int pitch,
                const Gamma &colour);
  void drawMesh(int frameIndex, const VECTOR &origin, std::uint16_t *buffer, int pitch, std::uint8_t direction,
                const VECTOR2 &point, const VECTOR &scale, const Gamma &colour);
  void drawFlatBack(const SpriteInfo &info, const VID_TEXCOOR &tile, CADR_DATA &frame, int depth, std::uint16_t *buffer,
                    int pitch, const Gamma &colour, bool writeDepth);
  // The whole mesh of a frame into the back buffer, on a pool worker.
  void drawMeshTask(int frameIndex, const VECTOR &origin, std::uint16_t *buffer, int pitch, std::uint8_t direction,
                    const VECTOR &scale, const VECTOR2 &tilePoint, int width, int height, const Gamma &colour,
                    bool softwareDepth);
  // Appends the frame's triangles, projected, to `out`: x, y, depth, u, v per vertex.
  void projectMesh(const CADR_DATA &frame, const VECTOR &origin, std::uint8_t direction, const VECTOR2 &point,
                   const VECTOR &scale, const VECTOR &viewScale, std::vector<float> &out) const;
  // Checks each frame once after load: a bad one is left empty with one error record.
  void checkFrames();
  // The ring's first other member that has data, or null.
  VID_SURFACE *ringDataHolder() const;
  // Bytes of one stored pixel.
  int pixelStride() const;
};
