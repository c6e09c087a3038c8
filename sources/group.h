// Group: a named list of sprites in the map's ring of groups.
#pragma once

#include <algorithm>
#include <vector>

#include "core/bytestring.h"

class SPRITE;

class Group {
public:
  // Joins the ring whose head is `head` (becoming the head when the ring is empty).
  Group(Group *&head, const STRING &groupName) : name(groupName), head_(head) {
    if (!head_) {
      head_ = this;
      return;
    }
    next_ = head_;
    previous_ = head_->previous_;
    previous_->next_ = this;
    head_->previous_ = this;
  }
  Group(const Group &) = delete;
  Group &operator=(const Group &) = delete;
  ~Group() {
    if (next_ == this) {
      head_ = nullptr;
    } else {
      previous_->next_ = next_;
      next_->previous_ = previous_;
      if (head_ == this)
        head_ = next_;
    }
    sprites.clear();
  }

  // True when the sprite was in the list; the caller gives back the list's reference.
  bool removeSprite(SPRITE *sprite) {
    auto found = std::find(sprites.begin(), sprites.end(), sprite);
    if (found == sprites.end())
      return false;
    sprites.erase(found);
    return true;
  }
  int count() const { return int(sprites.size()); }
  Group *next() const { return next_; }

  STRING name;
  std::vector<SPRITE *> sprites;

private:
  Group *&head_;
  Group *next_ = this;
  Group *previous_ = this;
};
