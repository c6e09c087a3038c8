// The map as the sprite images see it: the image table, the sprites of an image and the footprint grid.
#include "world/map/map.h"

#include "world/map/constant.h"
#include "graph/light_owner.h"
#include "opengles/texture.h"
#include "sound/engine.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

VID *MAP::imageAt(int number) const {
  if (number < 0 || number >= VidTableSize || !vids[number])
    return nullptr;
  return vids[number]->current ? vids[number]->current : vids[number];
}

void MAP::forEachSprite(VID *image, int army, const std::function<void(SPRITE *)> &visit) {
  if (!collector || !image)
    return;
  // Sprites of a kind live on the kind's collector layer.
  if (army < 0 && image->layer != 16)
    return;
  int index = 0;
  for (SPRITE *sprite = collector->GetLastSprite(index); sprite; sprite = collector->GetPrevSprite(index))
    if (sprite->vid == image && (army < 0 || sprite->army() == army))
      visit(sprite);
}

SpriteFacts MAP::describe(const SPRITE *sprite) const {
  SpriteFacts facts;
  facts.image = sprite->vid;
  facts.position = sprite->position;
  facts.frame = sprite->frame;
  facts.animation = sprite->animation;
  facts.firstFrame = sprite->firstFrame;
  facts.lastFrame = sprite->lastFrame;
  facts.army = sprite->army();
  facts.health = sprite->health;
  facts.direction = sprite->direction.value;
  facts.speed = sprite->speed;
  facts.verticalSpeed = sprite->verticalSpeed;
  facts.pointer = pointerSprite && pointerSprite.get() == sprite;
  facts.flags = sprite->flags;
  facts.vectorSpeed = sprite->vectorSpeed;
  facts.drawDirectionIndex = sprite->GetDrawDirectionIndex();
  const SPRITE *root = sprite;
  while (root->uplink)
    root = root->uplink;
  facts.rootPosition = root->position;
  // The sprite's own colour offset, else its army's (the key-track part is the sprite's to add).
  facts.ownGamma = sprite->GetStoredGamma();
  facts.gamma = !facts.ownGamma.isZero() || !sprite->vid ? facts.ownGamma : sprite->vid->armyGamma[facts.army & 7];
  if (const SpriteExtData *ext = sprite->extData) {
    facts.hasExtension = true;
    facts.scale = ext->scale;
    facts.lastPosition = ext->lastPosition;
    facts.delayLevel = ext->delayLevel;
    facts.footprintFrame = ext->gridFrame;
  }
  return facts;
}

void MAP::setSpriteHealth(SPRITE *sprite, float health) { sprite->health = health; }

bool MAP::recordFootprintFrame(const SPRITE *sprite, int frame) {
  if (!sprite->extData)
    return false;
  sprite->extData->gridFrame = static_cast<std::int16_t>(frame);
  return true;
}

HeightGrid MAP::footprintGrid() {
  if (maxHeightGrid.empty())
    return {};
  return {maxHeightGrid.data(), gridColumns, gridRows, width, height};
}

float MAP::healthFactor() const { return constants ? constants->healthFactor : 1.0f; }

bool MAP::isValidSoundEffect(int id) const {
  const sound::Engine *engine = sound::Engine::instancePtr();
  return engine && engine->isValidSfx(id);
}

namespace {

// What the renderer keeps of a light sprite's light, held in the sprite's owned-object slot so that it
// goes with the sprite.
class SpriteLight final : public SPRITE::OwnedObject, public LightOwner {
public:
  explicit SpriteLight(const SPRITE &sprite) : sprite_(sprite) {}
  ~SpriteLight() override { delete lightTexture; }
  std::uint32_t lightFlags() const override { return sprite_.flags; }
  VECTOR lightReferencePoint() const override { return sprite_.position; }

private:
  const SPRITE &sprite_;
};

} // namespace

LightOwner *MAP::lightOwner(SPRITE *sprite) {
  if (!sprite)
    return nullptr;
  if (!sprite->ownedObject)
    sprite->ownedObject = new SpriteLight(*sprite);
  // The slot may hold another drawing object (a text sprite's); such a sprite keeps no light.
  return dynamic_cast<SpriteLight *>(sprite->ownedObject);
}
