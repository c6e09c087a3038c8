// VID_FONT: the image of a TrueType or OpenType font file, which the text engine renders text with.
#pragma once

#include <cstdint>

#include "vid/vid.h"

class VID_FONT : public VID {
public:
  int getType() const override { return TYPE_FONT; }
  VID *clone() override;
  // Loaded once the text engine knows the typeface.
  bool hasData() const override { return typefaceId != 0; }
  // Registers the font file (the image's own name) with the text engine; the container is not used.
  void Load(RESOURCE *resource) override;
  // Its texts are interface sprites: they stand in the menu layer with the images they render into.
  void updateLayer() override { layer = 15; }

  // The text engine's typeface; 0 = none.
  std::uint32_t typefaceId = 0;
};
