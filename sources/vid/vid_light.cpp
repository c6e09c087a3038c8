// VID_LIGHT: loading of the frame colours and the light of a sprite.
#include "vid/vid_light.h"

#include <cstdlib>
#include <cstring>

#include "core/angle.h"
#include "core/log.h"
#include "core/saturated.h"
#include "core/resource.h"
#include "graph/graph.h"
#include "graph/render_world.h"
#include "vid/vid_software.h"

// Loads a table of one 32-bit colour per frame and turns the entry for a sprite's frame into a
// light source. Load fills the table, and clone hands the same table to the copy instead of
// duplicating it. Draw collects the sprite facts, screen gamma and game time, then passes them to
// lightFor, which decides whether there is a light at all and works out its place, radii and
// colour.
VID *VID_LIGHT::clone() {
  auto *copy = new VID_LIGHT();
  copy->joinDataRing(this);
  copy->lightData = lightData;
  copy->lightDataSize = lightDataSize;
  return copy;
}

void VID_LIGHT::Load(RESOURCE *resource) {
  if (stateBit(ImageState::Broken) || !resource)
    return;
  if (resource->findNextChunk(RESOURCE::tag("DATA")) != 0)
    KLOG_ERROR << "[VID] Can't load DATA section for " << nVid;
  frameBox[0] = core::saturatedInt(size.x);
  frameBox[1] = core::saturatedInt(size.y);
  void *buffer = nullptr;
  const int bytes = resource->isOpen() ? resource->SubLoad(&buffer, nullptr) : 0;
  // A trailing partial word is dropped: 10 bytes give 2 colours. A negative result counts as zero,
  // so the table then exists but is empty.
  auto colours = std::make_shared<std::vector<std::uint32_t>>(std::size_t(std::max(bytes, 0)) / 4);
  if (buffer && !colours->empty())
    std::memcpy(colours->data(), buffer, colours->size() * 4);
  std::free(buffer);
  lightData = std::move(colours);
  lightDataSize = std::int32_t(lightData->size() * 4);
  if (bytes <= 0)
    KLOG_ERROR << "[VID] Can't load cadr section for " << nVid;
}

bool VID_LIGHT::lightFor(const SpriteFacts &sprite, const Gamma &screenGamma, int engineVersion, std::uint32_t gameTime,
                         float rendererLightScale, LightRequest &out) const {
  const int frame = std::max(sprite.frame, 0);
  // lightDataSize counts bytes, so 12 admits frames 0 to 2. The product is widened to 64 bits so
  // that a huge frame number cannot wrap below the limit.
  if (!lightData || std::int64_t(frame) * 4 >= lightDataSize || std::size_t(frame) >= lightData->size() ||
      stateBit(ImageState::Empty))
    return false;
  const std::uint32_t stored = (*lightData)[std::size_t(frame)];
  // Black, with alpha zero or full, means no light. The stored colour is tested, before gamma
  // could brighten it.
  if (stored == 0 || stored == 0xFF000000u)
    return false;
  Gamma g = sprite.gamma + gamma;
  if (!optionBit(ImageOption::NoScreenGamma))
    g = g + (engineVersion >= 20 ? exchangeRedBlue(screenGamma) : screenGamma);
  out.colour = Gamma::apply(g, Color(stored)).argb;
  out.position = sprite.position;
  out.withShadows = optionBit(ImageOption::CastsShadows);
  // Before version 20 the full size is the radius, and scales, keys and bobbing are not applied.
  if (engineVersion < 20) {
    out.radiusX = size.x;
    out.radiusY = size.y;
    return true;
  }
  out.radiusX = size.x * 0.5f * scale.x * sprite.scale.x;
  out.radiusY = size.y * 0.5f * scale.y * sprite.scale.y;
  if (weapon && stateBit(ImageState::ScaleKeys)) {
    VECTOR k;
    InterpolateCadrPoint(*weapon, k, weapon->scaleKeys, sprite.delayLevel);
    out.radiusX *= k.x;
    out.radiusY *= k.y;
  }
  if (weapon && stateBit(ImageState::OffsetKeys)) {
    VECTOR k;
    InterpolateCadrPoint(*weapon, k, weapon->offsetKeys, sprite.delayLevel);
    out.position.x += k.x;
    out.position.y += k.y;
    out.position.z += k.z;
  }
  // The angle byte advances once per 8 units of game time, so one swing takes 2048 units.
  if (optionBit(ImageOption::Bobs))
    out.position.z += ANGLE(static_cast<unsigned char>((gameTime >> 3) & 255)).sin() * bobAmplitude;
  out.radiusX *= rendererLightScale;
  out.radiusY *= rendererLightScale;
  return true;
}

void VID_LIGHT::Draw(SPRITE *sprite) {
  GRAPH *graph = GRAPH::current();
  VidWorld *world = VidWorld::current();
  if (!sprite || !graph || !world || isHiddenInPass())
    return;
  RenderWorld *renderWorld = GRAPH::world();
  LightRequest light;
  if (!lightFor(world->describe(sprite), graph->GetCurrentGamma(), world->engineVersion(),
                renderWorld ? renderWorld->gameTime() : 0, graph->lightScale, light))
    return;
  graph->DrawLightSource(light.position, light.radiusX, light.radiusY, light.colour, world->lightOwner(sprite),
                         light.withShadows);
}
