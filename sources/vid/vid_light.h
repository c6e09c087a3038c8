// VID_LIGHT: the image of a light source, one colour per frame, drawn as an elliptical light.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vid/vid.h"
#include "vid/vid_world.h"

// One light as the renderer is asked to draw it.
struct LightRequest {
  VECTOR position;
  float radiusX = 0.0f;
  float radiusY = 0.0f;
  std::uint32_t colour = 0;
  bool withShadows = false;
};

class VID_LIGHT : public VID {
public:
  VID_LIGHT() = default;
  int getType() const override { return TYPE_LIGHT; }
  VID *clone() override;
  void Load(RESOURCE *resource) override;
  void Draw(SPRITE *sprite) override;
  void updateLayer() override { layer = 11; }

  // The light of a sprite with these facts; false when it draws none.
  bool lightFor(const SpriteFacts &sprite, const Gamma &screenGamma, int engineVersion, std::uint32_t gameTime,
                float rendererLightScale, LightRequest &out) const;

  std::int32_t lightDataSize = 0;
  // The ARGB colour of each frame; shared by the data ring.
  std::shared_ptr<std::vector<std::uint32_t>> lightData;
};
