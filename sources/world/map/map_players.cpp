// Players and groups, multiplayer participants and their positions, ground tests, hero weapons and the int table.
#include <algorithm>
#include <cmath>

#include "equipment/script_access.h"
#include "equipment/storage.h"
#include "world/sprite/sprite_list.h"
#include "world/man/man.h"
#include "world/map/map.h"
#include "multiplayer/session.h"
#include "world/player/player.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"

namespace {

// Answers questions about the local hero and the other participants, and keeps the records behind
// the answers. The local hero is the hero of players[0], and the hero functions here reach it
// through localHero(). For the others, a slot in participantIndexes gives a participant index, and
// that index finds a weak holder in participantSprites. updateParticipantPositions() copies what
// those holders lead to into participantPositions, so isNearParticipant() is as fresh as the last
// update, while isNearPlayer() looks the sprites up itself.
constexpr float farAway = -999999.0f;

// The octagonal distance estimate the participant tests use.
float octagonalDistance(float dx, float dy) {
  // Avoids a square root at the price of a small error: for dx 300 and dy 400 it gives 0.961 * 400
  // + 0.398 * 300 = 503.8, where the true distance is 500.
  const float ax = std::fabs(dx), ay = std::fabs(dy);
  return 0.961f * std::max(ax, ay) + 0.398f * std::min(ax, ay);
}

} // namespace

SPRITE *MAP::localHero() const { return players[0] ? players[0]->hero : nullptr; }

bool MAP::heroViewPosition(VECTOR2 &at) const {
  const SPRITE *hero = localHero();
  if (!hero)
    return false;
  // Height lifts a sprite up the screen, so z is taken from y: y 500, z 40 and cameraY 100 give a
  // view y of 360.
  at = {hero->position.x - cameraX, hero->position.y - hero->position.z - cameraY};
  return true;
}

void MAP::forgetSprite(SPRITE *sprite) {
  for (PLAYER *player : players)
    if (player)
      player->forgetSprite(sprite);
  if (!sprite)
    return;
  // A group left without members goes; the walk reads each next link before that.
  for (Group *group = groups.next; group != &groups;) {
    Group *following = group->next;
    if (group->removeRelease(sprite) && group->size() == 0)
      delete group;
    group = following;
  }
}

bool MAP::setPlayerHero(std::uint8_t number, SPRITE *hero) {
  // The mask keeps the index within 0 to 7, so number 9 means player 1.
  PLAYER *player = players[number & 7];
  return player ? player->setHero(hero) : false;
}

void MAP::setParticipantSprite(std::uint8_t index, SPRITE *sprite) {
  if (sprite)
    participantSprites[index] = sprite->getWeakHolder();
  else
    participantSprites.erase(index);
}

SPRITE *MAP::getParticipantSprite(std::uint8_t slot) {
  if (slot >= participantIndexes.size())
    return nullptr;
  // Slots and participant indexes differ: the slot is only a place in participantIndexes, while
  // setParticipantSprite() stores under the index found there.
  auto found = participantSprites.find(participantIndexes[slot]);
  if (found == participantSprites.end() || !found->second)
    return nullptr;
  return found->second->sprite;
}

void MAP::updateParticipantPositions() {
  if (!netSyncActive)
    return;
  const std::uint8_t count = std::uint8_t(participantIndexes.size());
  // Only slots added by the resize get farAway, which fails the distance test near any ordinary
  // map point. A slot whose sprite is gone keeps its last position.
  participantPositions.resize(count, VECTOR{farAway, farAway, farAway});
  SPRITE *hero = localHero();
  int localSlot = -1;
  if (hero)
    if (const auto *session = multiplayer::Session::instancePtr())
      for (std::uint8_t i = 0; i < count; ++i)
        if (participantIndexes[i] == session->localIndex()) {
          localSlot = i;
          break;
        }
  for (std::uint8_t i = 0; i < count; ++i) {
    SPRITE *sprite = i == localSlot ? hero : getParticipantSprite(i);
    if (sprite)
      participantPositions[i] = sprite->position;
  }
}

bool MAP::isNearPlayer(int x, int y, int radius) {
  const float px = float(x), py = float(y), limit = float(radius);
  if (SPRITE *hero = localHero())
    if (octagonalDistance(hero->position.x - px, hero->position.y - py) < limit)
      return true;
  if (netSyncActive) {
    const std::uint8_t count = std::uint8_t(participantIndexes.size());
    for (std::uint8_t i = 0; i < count; ++i)
      if (SPRITE *sprite = getParticipantSprite(i))
        if (octagonalDistance(sprite->position.x - px, sprite->position.y - py) < limit)
          return true;
  }
  return false;
}

bool MAP::isNearParticipant(int x, int y, int) {
  for (const VECTOR &p : participantPositions)
    if (octagonalDistance(p.x - float(x), p.y - float(y)) < 2000.0f)
      return true;
  return false;
}

void MAP::selectHeroWeapon(int weapon) {
  if (auto *man = dynamic_cast<MAN *>(localHero()))
    man->selectWeaponSlot(weapon);
}

void MAP::switchHeroWeapon(int step) {
  SPRITE *hero = localHero();
  if (!hero)
    return;
  auto *man = dynamic_cast<MAN *>(hero);
  // False also for a hero that is not a MAN, so the walks below then end without a choice.
  auto taken = [&](int weapon) { return man && man->selectWeaponSlot(weapon); };
  const VID *link = hero->vid ? hero->vid->linkVid : nullptr;
  // Weapon slots are the linked image's number less 10: image 13 means slot 3.
  int current = (link ? link->nVid : 0) - 10;
  if (step > 0) {
    const int highest =
        engineVersion_ > 12 ? equipment::getItemFieldByName(equipment::EQUIPMENT_COUNT, 9, STRING(), 0) : 10;
    // Each round goes on to the next slot that accepts, so with slots 3 and 5 usable, step 2 from
    // slot 1 selects 3 and then 5. Reaching highest ends the walk.
    for (int i = 0; i < step; ++i) {
      while (current < highest) {
        ++current;
        if (taken(current))
          break;
      }
    }
  } else if (step < 0) {
    while (current > 0) {
      --current;
      if (taken(current))
        break;
    }
  }
}

std::pair<const std::int32_t, std::int32_t> &MAP::emplaceIntPair(int key, int value) {
  // An existing key keeps its old value, and the returned pair is then the stored one; value
  // counts only for a new key.
  return *intPairs.emplace(key, value).first;
}
