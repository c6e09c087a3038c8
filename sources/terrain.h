// TERRAIN: plain ground sprites of image classes 0 and 1 (stand-in until the class's own operations exist).
#pragma once

#include <cstdint>

#include "core/log.h"
#include "core/pointer_storage.h"
#include "core/stream.h"
#include "core/type_id.h"
#include "sprite.h"

class TERRAIN : public SPRITE {
public:
  using SPRITE::SPRITE;
  // An old map's sprite record starts with the terrain's bytes (one up to version 7, two after), read and
  // dropped here; every other command is the sprite's.
  int Action(int cmd, int p1, int p2, int p3) override {
    if (cmd != 200)
      return SPRITE::Action(cmd, p1, p2, p3);
    SPRITE::Action(cmd, p1, p2, p3);
    core::PointerStorage *storage = core::PointerStorage::instancePtr();
    const core::PointerStorage::Entry *entry = storage ? storage->find(p1) : nullptr;
    if (!entry || entry->typeId != core::TypeId<BaseStream>::typeId()) {
      KLOG_ERROR << "Incorrect pointer index!!!";
      return 0;
    }
    std::uint8_t skipped[2];
    static_cast<BaseStream *>(entry->pointer)->readExact(skipped, p2 <= 7 ? 1u : 2u);
    return 0;
  }
};
