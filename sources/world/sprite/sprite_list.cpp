// Reference-counting sprite lists, PTR_SPRITE and the map's groups.
#include "world/sprite/sprite_list.h"

#include "core/log.h"
#include "core/resource.h"
#include "world/map/map.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"

namespace {

// Ties holding a sprite to its reference count: adding takes a reference, removing gives it back.
// An entry leaves its holder before Release is called, because the release may destroy the sprite
// and lead back into the same list or pointer. PTR_SPRITE follows the same order for a single
// sprite. Groups form a closed ring through next, and load adds the groups it reads to that ring.
int vidNumberOf(const SPRITE *sprite) { return sprite ? sprite->vidNumber() : -1; }

} // namespace

void BaseSpriteList<0>::add(SPRITE *sprite) {
  if (!sprite)
    return;
  sprite->AddRef();
  append(sprite);
}

// False means a duplicate; null gives true although nothing is added.
bool BaseSpriteList<0>::addUnique(SPRITE *sprite) {
  if (!sprite)
    return true;
  if (indexOf(sprite) >= 0)
    return false;
  add(sprite);
  return true;
}

void BaseSpriteList<0>::insertByHeight(SPRITE *sprite, float height) {
  if (!sprite)
    return;
  sprite->AddRef();
  int position = 0;
  // Keeps the heights falling from the front. A new entry goes before those of equal height: 5 put
  // into 9, 5, 5 lands at position 1.
  while (position < size() && (*this)[position] && (*this)[position]->GetZ() > height)
    ++position;
  insertAt(position, sprite);
}

void BaseSpriteList<0>::removeShift(SPRITE *sprite) {
  const int position = indexOf(sprite);
  if (position < 0)
    return;
  removeShiftAt(position);
  if (sprite)
    sprite->Release();
}

bool BaseSpriteList<0>::removeRelease(SPRITE *sprite) {
  if (!removeSwap(sprite))
    return false;
  if (sprite)
    sprite->Release();
  return true;
}

void BaseSpriteList<0>::clear() {
  // A release may destroy a sprite whose destructor edits this list: re-read the count each step.
  for (int i = size() - 1; i >= 0; i = std::min(i, size()) - 1) {
    SPRITE *sprite = (*this)[i];
    if (!sprite)
      continue;
    removeSwapAt(i);
    sprite->Release();
  }
  // Drops the null entries that the loop passed over; the qualified name keeps the call from
  // coming back here.
  core::List<SPRITE *>::clear();
}

void BaseSpriteList<0>::removeDuplicates() {
  for (int i = 0; i < size(); ++i) {
    SPRITE *sprite = (*this)[i];
    if (!sprite)
      continue;
    // Repeats go first, each with its own reference, while the entry at i still holds the sprite.
    // The second loop then meets a sprite once and does not touch it after deleting it.
    for (int k = size() - 1; k > i; --k) {
      if ((*this)[k] == sprite) {
        removeSwapAt(k);
        sprite->Release();
      }
    }
  }
  for (int i = size() - 1; i >= 0; i = std::min(i, size()) - 1) {
    SPRITE *sprite = (*this)[i];
    removeSwapAt(i);
    if (sprite && sprite->Release() > 0)
      delete sprite;
  }
  core::List<SPRITE *>::clear();
}

void BaseSpriteList<1>::clear() {
  for (int i = size() - 1; i >= 0; i = std::min(i, size()) - 1) {
    SPRITE *sprite = (*this)[i];
    if (!sprite)
      continue;
    removeAt(i);
    sprite->Release();
  }
  core::IndexedList<SPRITE *>::clear();
}

bool BaseSpriteList<1>::removeRelease(SPRITE *sprite) {
  const int position = indexOf(sprite);
  if (position < 0 || (*this)[position] != sprite)
    return false;
  removeAt(position);
  sprite->Release();
  return true;
}

PTR_SPRITE::~PTR_SPRITE() {
  // The destructor only reports a sprite still held and gives no reference back, so the owner must
  // call clear first.
  if (sprite_)
    KLOG_ERROR << "PTR_SPRITE with this sprite not clear. nVid == " << vidNumberOf(sprite_);
}

void PTR_SPRITE::set(SPRITE *sprite) {
  if (sprite == sprite_)
    return;
  // The new sprite is counted before the old one is released, in case the old one was all that
  // kept it alive.
  if (sprite)
    sprite->AddRef();
  SPRITE *old = sprite_;
  sprite_ = sprite;
  if (old)
    old->Release();
}

void PTR_SPRITE::clear() {
  SPRITE *old = sprite_;
  sprite_ = nullptr;
  if (old)
    old->Release();
}

Group::~Group() {
  // The ring has no back link, so the group before this one is found by going all the way round. A
  // group alone in its ring is its own predecessor.
  Group *before = this;
  while (before->next != this)
    before = before->next;
  before->next = next;
  next = this;
  core::List<SPRITE *>::clear();
}

void Group::linkAfter(Group *group) {
  group->next = next;
  next = group;
}

void Group::addMember(SPRITE *sprite) {
  if (!sprite)
    return;
  if (size() == 0) {
    centreX = sprite->GetX();
    centreY = sprite->GetY();
  } else {
    // The centre is a running midpoint that depends on order: members at 0, 10 and 20 give 0, then
    // 5, then 12.5.
    centreX = (centreX + sprite->GetX()) * 0.5f;
    centreY = (centreY + sprite->GetY()) * 0.5f;
  }
  add(sprite);
}

bool Group::load(Group *head, RESOURCE *resource) {
  MAP *map = MAP::instancePtr();
  if (!head || !resource || !map || !resource->isOpen())
    return false;
  // The section's data are raw ids; reads stay inside the section.
  const std::uint32_t end = resource->chunkPos + 8 + resource->chunkSize;
  resource->seek(resource->chunkPos + 8);
  auto read = [&](SPRITE *&sprite, bool &ended) {
    return resource->tell() + 4 <= end && map->readSpriteRef(*resource, sprite, ended);
  };
  for (;;) {
    SPRITE *sprite = nullptr;
    bool ended = false;
    if (!read(sprite, ended)) {
      KLOG_ERROR << "Group::load: the 'GROU' section ends without its end mark";
      return false;
    }
    // An end mark where a group would begin closes the section, while one after members closes
    // just that group: a, b, end, c, end, end makes two groups.
    if (ended)
      return false;
    auto *group = new Group();
    // Each group goes in right after the head, so the ring holds them in reverse order of reading.
    head->linkAfter(group);
    group->addMember(sprite);
    for (;;) {
      SPRITE *member = nullptr;
      if (!read(member, ended)) {
        KLOG_ERROR << "Group::load: the 'GROU' section ends inside a group";
        return false;
      }
      if (ended)
        break;
      group->addMember(member);
    }
  }
}
