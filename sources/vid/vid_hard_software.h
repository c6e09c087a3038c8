// VID_HARD_SOFTWARE: a PNG image whose frames live in atlas textures of a VID_HARDWARE twin; also the
// letter-image fonts (16 x 16 letter cells) and text rendered into an image by its creator.
#pragma once

#include <vector>

#include "vid/vid_base_software.h"

class VID_HARDWARE;

class VID_HARD_SOFTWARE : public VID_BASE_SOFTWARE {
public:
  // pixelsProvided: the creator fills the pixels (AllocateImage), no file is read.
  explicit VID_HARD_SOFTWARE(bool pixelsProvided = false, bool lettersFont = true);
  explicit VID_HARD_SOFTWARE(VID_HARD_SOFTWARE *other);
  ~VID_HARD_SOFTWARE() override;

  int getType() const override { return TYPE_HARD_SOFTWARE; }
  VID *clone() override { return new VID_HARD_SOFTWARE(this); }
  float frameValue(int frame, float a, float b) override;
  void Load(RESOURCE *resource) override;
  void updateLayer() override { layer = 15; }
  VECTOR2 getSize2D() const override;

  // Re-lays the records as the 256 letter cells of atlas 0 and reads the letter widths.
  void createLettersAtlas(std::vector<VID_TEXCOOR> &records);

  VID_HARDWARE *hardwareTwin() const;

  bool pixelsProvided;
  bool lettersFont;
};
