#include "multiplayer/net_sprite_collector.h"

#include <string_view>

#include "core/log.h"
#include "multiplayer/game_fields.h"
#include "multiplayer/session.h"

namespace multiplayer {

namespace {

std::string_view collectorTextView(const STRING &text) { return {text.c_str(), text.length()}; }

bool collectorKeyRefused(const STRING &key) {
  if (game_fields::sharedKeyAllowed(collectorTextView(key)))
    return false;
  KLOG_WARNING << "Multiplayer: shared value refused: " << key;
  return true;
}

} // namespace

NetSpriteCollector::NetSpriteCollector() {
  NetSpriteCollector *none = nullptr;
  current.compare_exchange_strong(none, this);
}

NetSpriteCollector::~NetSpriteCollector() {
  NetSpriteCollector *self = this;
  current.compare_exchange_strong(self, nullptr);
}

std::int32_t NetSpriteCollector::getSpriteOwner(SPRITE *sprite) const {
  auto found = sprites.find(sprite);
  return found == sprites.end() ? -1 : found->second.owner;
}

void NetSpriteCollector::changeOwnership(SPRITE *sprite, std::uint32_t previousHandle, std::uint8_t previousOwner,
                                         std::uint8_t newOwner) {
  Session *session = Session::instancePtr();
  if (!sprite || previousOwner == newOwner || !session || newOwner != session->localIndex())
    return;
  ownershipChanges.push_back(OwnershipChange{0, previousHandle, previousOwner});
}

bool NetSpriteCollector::queueSharedInt(const STRING &key, std::int32_t value) {
  if (collectorKeyRefused(key))
    return false;
  std::lock_guard lock(sharedValuesMutex);
  sharedInts.emplace(key, value);
  return true;
}

bool NetSpriteCollector::queueSharedString(const STRING &key, const STRING &value) {
  if (collectorKeyRefused(key))
    return false;
  if (!game_fields::sharedTextAllowed(collectorTextView(value))) {
    KLOG_WARNING << "Multiplayer: shared value refused: " << key;
    return false;
  }
  std::lock_guard lock(sharedValuesMutex);
  sharedStrings.emplace(key, value);
  return true;
}

} // namespace multiplayer
