// TERRAIN commands: the full heal and the stored bytes of old maps.
#include "world/map/terrain.h"

#include <cstdint>

#include "core/log.h"
#include "script/pointer_storage.h"
#include "core/stream.h"
#include "core/type_id.h"
#include "vid/vid.h"

int TERRAIN::Action(int cmd, int p1, int p2, int p3) {
  switch (cmd & 0xFF) {
  case ACT_RESTORE:
    SetHealth(GetMaxHealth());
    if (HasOwnLink())
      link->Action(ACT_RESTORE, 0, 0, 0);
    return 0;
  case ACT_CLASS_QUERY_200: { // the map record's data
    SPRITE::Action(cmd, p1, p2, p3);
    core::PointerStorage *storage = core::PointerStorage::instancePtr();
    const core::PointerStorage::Entry *entry = storage ? storage->find(p1) : nullptr;
    if (!entry || entry->typeId != core::TypeId<BaseStream>::typeId()) {
      KLOG_ERROR << "Incorrect pointer index!!!";
      return 0;
    }
    // Maps up to version 7 kept one byte here, later ones two; nothing of them is used any more.
    std::uint8_t unused[2];
    const std::uint32_t count = p2 <= 7 ? 1u : 2u;
    if (static_cast<BaseStream *>(entry->pointer)->readExact(unused, count) != 0)
      KLOG_ERROR << "Truncated terrain state: nVid = " << vidNumber();
    return 0;
  }
  default: return SPRITE::Action(cmd, p1, p2, p3);
  }
}
