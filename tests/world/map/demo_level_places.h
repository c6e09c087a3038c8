// The demo level's places beside a hero, as the level's script defines them: the eight points round it where an
// enemy can stand, each with a way in from outside. Shared by the level's world tests and the sweep.
#pragma once

#include <cmath>
#include <vector>

#include "vid/vid.h"
#include "world/sprite/sprite.h"

namespace demo_places {

// The places beside the hero: the eight points round it, the two walkers' boxes (48 x 56) 6 units apart.
constexpr float BesideX = 54.0f, BesideY = 62.0f;
// Next to a hero: the two walkers' boxes at most this far apart on each axis.
constexpr float NextToGap = 10.0f;
// Where a walker's place may be inside the hedge: its box less 3 units on each side on the hedge's cells (on the
// right and at the bottom a unit less: a box whose edge is on the first hedge cell's edge is on that cell).
constexpr float WalkLeft = 32.0f + 24.0f - 3.0f, WalkTop = 184.0f + 28.0f - 3.0f;
constexpr float WalkRight = 2048.0f - WalkLeft - 1.0f, WalkBottom = 1536.0f - 32.0f - 28.0f + 3.0f - 1.0f;
// A place, and its way in, has room for a walker this much further on each side (an enemy keeps to its lane that
// near).
constexpr float PlaceSlack = 4.0f;

inline bool nextTo(const SPRITE *hero, const SPRITE *e) {
  return std::fabs(e->position.x - hero->position.x) <= hero->vid->halfSize[0] + e->vid->halfSize[0] + NextToGap &&
         std::fabs(e->position.y - hero->position.y) <= hero->vid->halfSize[1] + e->vid->halfSize[1] + NextToGap;
}

// A walker fits at p, and PlaceSlack either way of it: no house, tree, hedge or hero (each hero's own test, which
// passes the enemies).
inline bool fitsWide(const std::vector<SPRITE *> &heroes, const VECTOR &p) {
  for (SPRITE *h : heroes)
    for (const float dx : {-PlaceSlack, PlaceSlack})
      for (const float dy : {-PlaceSlack, PlaceSlack})
        if (h->FindPlacementBlocker(VECTOR{p.x + dx, p.y + dy, 0.0f}) != nullptr)
          return false;
  return true;
}

// Whether the place on the side (ux, uy) of `hero` is there to stand on: an enemy fits there and along its way in,
// every third of a place from it out to three places from the hero. A side place's way lies inside the field all
// along; a corner place's (on the slant) may end at the hedge a third of a place out or more.
inline bool placeIsThere(SPRITE *hero, const std::vector<SPRITE *> &heroes, int ux, int uy) {
  const VECTOR p{hero->position.x + float(ux) * BesideX, hero->position.y + float(uy) * BesideY, 0.0f};
  const auto inField = [](const VECTOR &w) {
    return w.x >= WalkLeft + PlaceSlack && w.x <= WalkRight - PlaceSlack && w.y >= WalkTop + PlaceSlack &&
           w.y <= WalkBottom - PlaceSlack;
  };
  if (!inField(p) || !fitsWide(heroes, p))
    return false;
  for (int i = 1; i <= 6; ++i) {
    const VECTOR w{p.x + float(ux * i) * BesideX / 3.0f, p.y + float(uy * i) * BesideY / 3.0f, 0.0f};
    if (!inField(w))
      return ux != 0 && uy != 0 && i >= 2;
    if (!fitsWide(heroes, w))
      return false;
  }
  return true;
}

// The places beside `hero` that are there to stand on.
inline std::vector<VECTOR> placesBeside(SPRITE *hero, const std::vector<SPRITE *> &heroes) {
  std::vector<VECTOR> places;
  for (const int ux : {-1, 0, 1})
    for (const int uy : {-1, 0, 1})
      if ((ux != 0 || uy != 0) && placeIsThere(hero, heroes, ux, uy))
        places.push_back(VECTOR{hero->position.x + float(ux) * BesideX, hero->position.y + float(uy) * BesideY, 0.0f});
  return places;
}

} // namespace demo_places
