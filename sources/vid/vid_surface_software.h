// VID_SURFACE_SOFTWARE: a PNG sequence drawn once into RGBA atlases that a frame-set twin draws from.
#pragma once

#include "vid/vid_base_software.h"

class VID_SURFACE;

class VID_SURFACE_SOFTWARE : public VID_BASE_SOFTWARE {
public:
  VID_SURFACE_SOFTWARE();
  // Joins other's data ring and shares its twin.
  explicit VID_SURFACE_SOFTWARE(VID_SURFACE_SOFTWARE *other);
  ~VID_SURFACE_SOFTWARE() override;

  int getType() const override { return TYPE_SURFACE_SOFTWARE; }
  VID *clone() override { return new VID_SURFACE_SOFTWARE(this); }
  void DrawToVid(const SpriteInfo &info, const VID_TEXCOOR *record, TEXTURE *colour, TEXTURE *depth) override;
  void Load(RESOURCE *resource) override;
  void reload(RESOURCE *resource) override;
  void updateLayer() override;
  bool hasTransparency() const override { return true; }

  VID_SURFACE *surfaceTwin() const;
};
