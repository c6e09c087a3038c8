// Sprite lists that count references, the guarded single sprite pointer, and the map's named groups.
#pragma once

#include <cstdint>

#include "core/list.h"

class SPRITE;
class RESOURCE;

template <int Indexed>
class BaseSpriteList;

// A plain sprite list whose every entry holds one reference of its sprite.
template <>
class BaseSpriteList<0> : public core::List<SPRITE *> {
public:
  // +1 reference and append; a null sprite is ignored.
  void add(SPRITE *sprite);
  // False (and nothing changes) when the sprite is listed already; a null sprite gives true.
  bool addUnique(SPRITE *sprite);
  // Keeps the list in descending height: goes before the first entry whose z is not above height.
  void insertByHeight(SPRITE *sprite, float height);
  // The first occurrence leaves with later entries shifted down; the sprite is released.
  void removeShift(SPRITE *sprite);
  // The first occurrence leaves, the last entry moving in; released when found.
  bool removeRelease(SPRITE *sprite);
  // Releases every entry from the last to the first and empties the storage.
  void clear();
  // Drops duplicate entries, then releases every sprite and destroys those still referenced.
  void removeDuplicates();
};

// An indexed sprite list; its owners take the references, clear drops them.
template <>
class BaseSpriteList<1> : public core::IndexedList<SPRITE *> {
public:
  // From the last entry to the first, each entry is released and removed.
  void clear();
  // Removes the sprite (the last entry moving in) and releases it; false when absent.
  bool removeRelease(SPRITE *sprite);
};

// One sprite pointer that stands for one reference while set; its owner clears it before it goes.
class PTR_SPRITE {
public:
  PTR_SPRITE() = default;
  PTR_SPRITE(const PTR_SPRITE &) = delete;
  PTR_SPRITE &operator=(const PTR_SPRITE &) = delete;
  ~PTR_SPRITE();

  // Holds the sprite (one reference), releasing the previous one.
  void set(SPRITE *sprite);
  // Releases the held sprite and becomes null.
  void clear();
  // Clears when the pointer holds the sprite that goes away.
  void forget(SPRITE *gone) {
    if (gone && gone == sprite_)
      clear();
  }
  SPRITE *get() const { return sprite_; }
  SPRITE *operator->() const { return sprite_; }
  explicit operator bool() const { return sprite_ != nullptr; }

private:
  SPRITE *sprite_ = nullptr;
};

// A named set of sprites of the map file, with the centre of its members; all groups of a map form
// a ring through a head that has no members.
class Group : public BaseSpriteList<0> {
public:
  Group() = default;
  Group(const Group &) = delete;
  Group &operator=(const Group &) = delete;
  // Leaves the ring; the members are not released.
  ~Group() override;

  // Reads the groups of the map's 'GROU' section (the container stands on it) into the ring after
  // head. False once the closing end mark is read, and also on a cut section (with an error record).
  static bool load(Group *head, RESOURCE *resource);
  // Links a new group right after this one.
  void linkAfter(Group *group);
  // Adds a member with a reference and moves the centre towards it.
  void addMember(SPRITE *sprite);

  float centreX = 0.0f;
  float centreY = 0.0f;
  std::int32_t fieldA = 0;
  std::int32_t fieldB = 0;
  Group *next = this;
};
