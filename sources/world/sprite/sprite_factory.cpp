// MAP::CreateSprite: the sprite class of an image, region substitution, multiplayer ownership, creation event.
#include <cmath>

#include "world/map/builded_terrain.h"
#include "world/unit/building.h"
#include "world/sprite/cannon.h"
#include "core/log.h"
#include "core/utils.h"
#include "world/gui/stext.h"
#include "world/sprite/linker.h"
#include "world/man/man.h"
#include "world/map/map.h"
#include "world/menu/menu_sprite.h"
#include "world/map/region.h"
#include "world/sprite/sprite_collector.h"
#include "world/map/terrain.h"
#include "world/unit/unit.h"
#include "vid/vid.h"

namespace {

// The layer regions live on.
constexpr int RegionLayer = 10;

// Turns an image into a live sprite of the class the image asks for. The main CreateSprite first
// lets a region swap or forbid the image, then checks multiplayer ownership for the resulting
// image, then builds the sprite and raises its creation event. The other overloads lead into it,
// except for the progress sprite, which is built directly. Callers must expect null, which means
// that the sprite was refused or its class is unknown.
template <class X>
SPRITE *make(VID *image, const VECTOR &position, ANGLE direction, SPRITE *uplink) {
  return new core::WeakController<X, SPRITE, VID *, VECTOR, ANGLE, SPRITE *>(image, position, direction, uplink);
}

bool regionCovers(REGION &region, const VECTOR &point) {
  if (region.regionFlags & REGION::F_EVERYWHERE)
    return true;
  // The position is the centre and the edges count as inside: a region at x 100 with width 40
  // covers 80 to 120. Height is left to the caller.
  const float hx = region.width * 0.5f;
  const float hy = region.height * 0.5f;
  return point.x >= region.position.x - hx && point.x <= region.position.x + hx && point.y >= region.position.y - hy &&
         point.y <= region.position.y + hy;
}

// The substitute of the first region over the point that lists the image; found is false when none lists it.
VID *substituteFor(SPRITE_COLLECTOR &collector, VID *image, const VECTOR &point, bool &found) {
  found = false;
  // The walk goes backwards from the last sprite on the layer, so among overlapping regions the
  // later one wins. The collector keeps the place in the walk, so nothing in the loop may start
  // another one on it.
  for (SPRITE *sprite = collector.GetLastOnLayer(RegionLayer); sprite; sprite = collector.GetPrevOnLayer(RegionLayer)) {
    // A region reaches less than 25 above its own height: at height 0 it serves a point at 24 but
    // not one at 25.
    if (!sprite->vid || sprite->vid->spriteClass != image_class::Region || !(sprite->position.z + 25.0f > point.z))
      continue;
    auto *region = dynamic_cast<REGION *>(sprite);
    if (!region || !regionCovers(*region, point))
      continue;
    for (const REGION::ImagePair &pair : region->pairs)
      if (pair.asked == image) {
        found = true;
        // The substitute may be null, which is why found is reported apart from it: the caller
        // then creates nothing.
        return pair.substitute;
      }
  }
  return image;
}

void setUpCannon(CANNON &cannon, VID &image, SPRITE *uplink) {
  cannon.cannonFlags |= 1u;
  if (image.speed2 != image.speed2Max) {
    const float difference = image.speed2Max - image.speed2;
    // Both ways spread the speed between speed2 and speed2Max. With limits 4 and 6, a raw random
    // number of half 2147483647 adds 1 and gives 5.
    const float part = image.stateBit(ImageState::Dynamic)
                           ? utils::randomFloat(difference)
                           : float(double(utils::random()) * double(difference) / 2147483647.0);
    // The random spread comes first, so a cannon with differing limits does not inherit speed from
    // a dying uplink.
    cannon.verticalSpeed = image.speed2 + part;
  } else if (uplink && uplink->IsDying() && image.param3 < 0.0f) {
    cannon.verticalSpeed = image.speed2;
    cannon.speed = cannon.GetSpeed() + uplink->speed;
  } else {
    cannon.verticalSpeed = image.speed2;
  }
  // The move starts after the speeds are set, and before the caller raises the creation event.
  cannon.StartMove();
}

} // namespace

bool MAP::isInterfaceFrameVid(const VID *image) {
  // All three conditions must hold, and the mask must be exactly 32; a Menu image that fails one
  // of them becomes a MenuItem.
  return image && image->optionBit(ImageOption::InterfaceFrame) && image->layerMask == 32 &&
         image->spriteClass == image_class::Menu;
}

SPRITE *MAP::CreateSprite(VID *image, const VECTOR &position, const ANGLE &direction, SPRITE *uplink, bool noNetCheck) {
  if (!image)
    return nullptr;
  if (image->stateBit(ImageState::Substituted) && collector) {
    bool found = false;
    VID *substitute = substituteFor(*collector, image, position, found);
    if (found && !substitute)
      return nullptr;
    image = substitute;
  }
  // Ownership is judged on the substitute, so this check must stay after the region lookup.
  if (netSyncActive && !noNetCheck && collector &&
      collector->ownedByOtherParticipant(image, position, participantIndexes))
    return nullptr;

  SPRITE *sprite = nullptr;
  const ANGLE d = direction;
  switch (image->spriteClass) {
  case image_class::PlainTerrain:
  case image_class::Terrain: sprite = make<TERRAIN>(image, position, d, uplink); break;
  case image_class::Unit: sprite = make<UNIT>(image, position, d, uplink); break;
  case image_class::Building: sprite = make<BUILDING>(image, position, d, uplink); break;
  case image_class::Cannon: {
    sprite = make<CANNON>(image, position, d, uplink);
    // The cast holds because the line above has just built a CANNON.
    setUpCannon(static_cast<CANNON &>(*sprite), *image, uplink);
    break;
  }
  case image_class::Primitive: sprite = make<PRIMITIVE>(image, position, d, uplink); break;
  case image_class::Man: sprite = make<MAN>(image, position, d, uplink); break;
  case image_class::BuiltTerrain: sprite = make<BUILDED_TERRAIN>(image, position, d, uplink); break;
  case image_class::Plain: sprite = make<SPRITE>(image, position, d, uplink); break;
  case image_class::Menu:
    sprite = isInterfaceFrameVid(image) ? make<UIFrame>(image, position, d, uplink)
                                        : make<MenuItem>(image, position, d, uplink);
    break;
  case image_class::Linker: sprite = make<LINKER>(image, position, d, uplink); break;
  case image_class::Text: sprite = make<STEXT>(image, position, d, uplink); break;
  case image_class::Region: sprite = make<REGION>(image, position, d, uplink); break;
  default: {
    KLOG_ERROR << "Can't create sprite class: " << image->spriteClass;
    return nullptr;
  }
  }
  // Sprites made while a map loads get no creation event.
  if (!loading)
    sprite->RaiseVidEvent(14, nullptr, 0);
  return sprite;
}

SPRITE *MAP::CreateSprite(VID *image, float x, float y, float z, const ANGLE &direction, SPRITE *uplink) {
  return CreateSprite(image, VECTOR{x, y, z}, direction, uplink, false);
}

SPRITE *MAP::CreateSprite(int number, const VECTOR &position, const ANGLE &direction, SPRITE *uplink) {
  // This number is reserved: it skips substitution, the ownership check and the creation event,
  // and ignores the given direction and uplink.
  if (number == ProgressSpriteNumber) {
    auto *progress = new ProgressSprite(defaultVid(), position, ANGLE(0), nullptr);
    progress->flags &= ~SPRITE::F_NOT_CLICKABLE;
    progress->progress = 0;
    ProgressSprite::current = progress;
    return progress;
  }
  return CreateSprite(getVid(number), position, direction, uplink, false);
}
