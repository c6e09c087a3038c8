// VID_BASE_SOFTWARE: a PNG image that moves its pixels into a hardware twin and draws through it.
#pragma once

#include <vector>

#include "graph/vid_texcoor.h"
#include "vid/vid_software_png.h"

class VID_BASE_SOFTWARE : public VID_SOFTWARE_PNG {
public:
  // Atlas textures hold frames of at most this size on a side.
  static constexpr int AtlasSide = 2048;

  VID_BASE_SOFTWARE() = default;
  // Joins other's data ring and shares its pixels and its twin.
  explicit VID_BASE_SOFTWARE(VID_BASE_SOFTWARE *other);
  ~VID_BASE_SOFTWARE() override;

  int getType() const override { return TYPE_BASE_SOFTWARE; }
  VID *clone() override { return new VID_BASE_SOFTWARE(this); }
  bool hasData() const override { return twin != nullptr && twin->hasData(); }
  void ensureData() override;
  void acquireData() override;
  void releaseData() override;
  // The twin's textures go with the pixels; the next draw reads the file again and rebuilds them.
  void releaseGpuData() override;
  void Draw(SPRITE *sprite) override;

  // Lays count frames of w x h out left to right in rows inside a texture, appending one record
  // each; gives the size of the texture part used and the number placed.
  static int packFramesInGrid(int count, int w, int h, int textureWidth, int textureHeight,
                              std::vector<VID_TEXCOOR> &records, int &usedWidth, int &usedHeight);

  // Owned together by the images of the data ring that point at it.
  VID *twin = nullptr;

protected:
  // Another image of the ring whose twin has data, or null.
  VID_BASE_SOFTWARE *ringTwinHolder() const;
  // Whether another image of the ring points at this image's twin.
  bool twinSharedInRing() const;
  // Copies what the twin draws with from this image: scale, state bits 3 and 4, weapon.
  void passDrawStateToTwin();
  // Forgets the twin, or releases and deletes it when no other image of the ring points at it.
  void dropTwin();
  // The frame does not fit an atlas: error record, and the image keeps nothing.
  bool refuseOversizedFrames(const char *className);
  // Draws every frame once by plain copy into RGBA atlas textures of at most AtlasSide on a side and
  // uploads them; records get each frame's place and atlas number, in frame order. The caller owns
  // the atlases.
  std::vector<TEXTURE *> drawFramesIntoAtlases(std::vector<VID_TEXCOOR> &records);
};
