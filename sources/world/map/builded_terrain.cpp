// BUILDED_TERRAIN construction: the hardware ground it is painted into, its tiles, creation record and shadow.
#include "world/map/builded_terrain.h"

#include <mutex>

#include "core/log.h"
#include "world/map/map.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

// Paints the new terrain into the map's ground image, making an empty ground first if there is
// none. Without a map, an image or a ground with exactly one direction, it stays a plain sprite
// and nothing is painted or recorded.
BUILDED_TERRAIN::BUILDED_TERRAIN(VID *image, const VECTOR &point, ANGLE dir, SPRITE *up)
    : SPRITE(image, point, dir, up) {
  MAP *map = MAP::instancePtr();
  if (!map)
    return;
  // Looked up anew on each call, because creating the empty ground can change the entry. The
  // default image counts as no ground.
  auto groundOf = [map]() -> VID * {
    VID *ground = map->vids[MAP::GroundVidEntry];
    if (map->vidCount <= MAP::GroundVidEntry || !ground || ground == MAP::defaultVid())
      return nullptr;
    return ground;
  };
  if (!groundOf()) {
    KLOG_DEBUG << "BUILDED_TERRAIN CreateEmptyHardwareGround!";
    map->CreateEmptyHardwareGround();
  }
  VID *ground = groundOf();
  if (!ground || ground->noDir != 1 || !vid)
    return;

  if (uplink && uplink->vid && uplink->vid->optionBit(ImageOption::SharesScale))
    GetExtData()->scale = uplink->GetScale();
  ground->hookB(this, vid->getFrameBox());

  SPRITE_COLLECTOR *collector = MAP::collector;
  if ((vid->param5 & (1 << 16)) && map->netSyncActive && collector && collector->recordCreations &&
      MAP::gameClock > 3000) {
    // The list of creations is shared through the collector, so it is added to only under its
    // mutex.
    std::lock_guard lock(collector->mutex);
    collector->addSyncCreationInfo({vid->nVid, position, direction.value});
  }

  if (!vid->optionBit(ImageOption::InCellLists)) {
    if (vid->optionBit(ImageOption::CastsShadows) && map->showBuiltTerrainShadows())
      flags |= F_SHADOW;
    else
      ChangeAnimation(15, false, true);
  }
}
