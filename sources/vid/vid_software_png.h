// VID_SOFTWARE_PNG: software images whose frames are RGBA pictures read from PNG or TGA files (one
// file, or a numbered sequence with one file a frame), or filled by their creator.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bytestring.h"
#include "vid/vid_software.h"

struct VID_TEXCOOR;

class VID_SOFTWARE_PNG : public VID_SOFTWARE {
public:
  // Pictures not drawn for this long are released.
  static constexpr std::uint32_t ReleaseAfterMs = 5000;

  VID_SOFTWARE_PNG() = default;
  // Joins other's data ring and shares its pixels; scaled copies are not shared.
  explicit VID_SOFTWARE_PNG(VID_SOFTWARE_PNG *other);
  ~VID_SOFTWARE_PNG() override;

  int getType() const override { return TYPE_SOFTWARE_PNG; }
  void reloadFromResource() override;
  VID *clone() override { return new VID_SOFTWARE_PNG(this); }
  void Draw(SPRITE *sprite) override;
  void DrawToVid(const SpriteInfo &info, const VID_TEXCOOR *record, TEXTURE *colour, TEXTURE *depth) override;
  // Reads the picture files; the container is not used.
  void Load(RESOURCE *resource) override;
  // Loading waits for the first draw.
  void reload(RESOURCE *resource) override;
  void readFrameHeader(BaseStream &stream) override;
  bool releaseIfUnused(std::uint32_t time) override;
  void freeData() override;
  // True without pixels, else whether some pixel is not opaque.
  bool hasTransparency() const override;

  // Replaces the pixels by one frame of width x height RGBA pixels for the caller to fill; null for
  // a size that cannot be a picture.
  std::uint8_t *AllocateImage(int width, int height);
  void loadSingle();
  // Loads frames from `first` on into a new pixel block.
  void loadNextInSequence(int first);
  // Makes (or keeps) the frame's scaled copy of width x height pixels.
  void scaleFrame(int frame, int width, int height);
  // releaseIfUnused with the tick clock passed in.
  bool releaseIfUnused(std::uint32_t time, std::uint32_t now);
  // Draw with the sprite's facts, the camera and the screen passed in.
  void drawPixels(const SpriteFacts &sprite, const VECTOR2 &camera, const SoftwareTarget &target);
  // The frame a sprite frame number draws: past the end the last one, below 0 the first.
  int drawnFrame(int frame) const;
  // The RGBA pixels of a frame of frameBox size, or null for a frame that has none.
  const std::uint8_t *framePixels(const SoftwareImageData &d, int frame) const;
  void freeScaledFrames() { scaledFrames.clear(); }

  std::uint8_t hasAlpha = 1;
  std::uint8_t plainCopy = 0;
  // Per frame: its scaled copy (empty for none) and the copy's size.
  struct ScaledFrame {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
  };
  std::vector<ScaledFrame> scaledFrames;
  STRING localizedFileName;

protected:
  // Reads the picture files into a new pixel block and takes the frame box as the image's size.
  void loadPixels();
  // Resolves the name for the current language once; false (and the image broken) for a name that
  // reaches outside the data folder.
  bool resolveFileName();
  // Blits w x h RGBA pixels with their top left at (left, top) into the target's clip rectangle.
  void blitPixels(const std::uint8_t *pixels, int w, int h, int left, int top, int depth,
                  const SoftwareTarget &target) const;
};
