// Keyboard and gamepad focus over menu sprites: candidate lists ordered in bands around the focused sprite.
#include <algorithm>
#include <cmath>
#include <map>

#include "core/log.h"
#include "core/saturated.h"
#include "input/action_states.h"
#include "world/map/map.h"
#include "world/menu/menu.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"

namespace {

using Type = input::ActionStates::Type;

struct Rect {
  int x1 = 0;
  int y1 = 0;
  int x2 = 0;
  int y2 = 0;
  // Edges are inclusive: rectangles that only touch, such as one ending at x 100 and one starting
  // there, do meet.
  bool meets(const Rect &o) const { return x1 <= o.x2 && o.x1 <= x2 && o.y1 <= y2 && y1 <= o.y2; }
};

VECTOR2 camera() {
  const MAP *map = MAP::instancePtr();
  return map ? VECTOR2{map->cameraX, map->cameraY} : VECTOR2{};
}

// The camera is taken off and z is subtracted from y, so a sprite with a larger z stands higher on
// the screen.
VECTOR2 screenPoint(const SPRITE *s) {
  const VECTOR2 c = camera();
  return {s->position.x - c.x, s->position.y - s->position.z - c.y};
}

// The drawn screen rectangle without the view scale, truncated toward zero.
Rect spriteRect(SPRITE *s) {
  const VID &vid = *s->vid;
  const VECTOR vs = vid.getScale();
  const VECTOR own = s->GetScale();
  // Half size times the vid's scale and the sprite's own scale. A centre at x 10.5 with half width
  // 20 gives edges -9 and 30.
  const float hw = vid.halfSize[0] * vs.x * own.x;
  const float hh = vid.halfSize[1] * vs.y * own.y;
  const VECTOR2 p = screenPoint(s);
  // Casting a float beyond the int range is undefined in C++, so the conversion goes through
  // saturatedInt.
  return {core::saturatedInt(p.x - hw), core::saturatedInt(p.y - hh), core::saturatedInt(p.x + hw),
          core::saturatedInt(p.y + hh)};
}

// Checks vid as well, so code behind this test may read s->vid without a check.
bool hoverable(SPRITE *s) { return s && s->vid && s->IsClickable(); }

// Approximates the straight distance without a square root: (3, 4) gives 0.961 * 4 + 0.398 * 3 =
// 5.038 instead of 5. The result has no sign; buildList adds one.
float octagonal(float dx, float dy) {
  const float ax = std::fabs(dx);
  const float ay = std::fabs(dy);
  return 0.961f * std::max(ax, ay) + 0.398f * std::min(ax, ay);
}

bool horizontal(int d) { return d == MenuHoverNavigator::Right || d == MenuHoverNavigator::Left; }
bool vertical(int d) { return d == MenuHoverNavigator::Down || d == MenuHoverNavigator::Up; }

// Recognises a pair in either order by its combined bits, which requires each direction to have a
// bit of its own.
bool opposite(int a, int b) {
  return (a | b) == (MenuHoverNavigator::Right | MenuHoverNavigator::Left) ||
         (a | b) == (MenuHoverNavigator::Down | MenuHoverNavigator::Up);
}

} // namespace

// With no last direction, the next navigateHover call builds a new list.
void MenuHoverNavigator::reset() {
  lastDirection = None;
  candidates.clear();
}

// Takes one sprite out of the list but keeps the order and the direction, so navigation goes on
// without a rebuild.
void MenuHoverNavigator::forget(SPRITE *sprite) { std::erase(candidates, sprite); }

// A sprite can be focused only if it is the topmost hoverable one at its own anchor point. The
// highest z wins, and on equal z the one earlier in the list. A sprite whose shape does not
// contain its anchor is reachable only if it passes isPointInSprite there, so it fails.
bool MenuHoverNavigator::isReachable(SPRITE *s, const core::List<SPRITE *> &sprites) const {
  const VECTOR2 anchor{s->position.x, s->position.y - s->position.z};
  SPRITE *best = nullptr;
  for (int i = 0; i < sprites.size(); ++i) {
    SPRITE *other = sprites[i];
    if (!hoverable(other) || !isPointInSprite(other, anchor))
      continue;
    if (!best || other->position.z > best->position.z)
      best = other;
  }
  if (best && best != s)
    KLOG_DEBUG << "Not reachable - " << s->vid->name << " - covered by: " << best->vid->name;
  return best == s;
}

// Appends the candidates in order of a signed distance from the focused sprite. The first pass
// takes sprites that lie mainly along the direction; later passes sweep a band over the screen for
// the rest. It does not clear the list, so callers reset first.
void MenuHoverNavigator::buildList(int d, SPRITE *current, const core::List<SPRITE *> &sprites) {
  const Rect S{screenRect[0], screenRect[1], screenRect[2], screenRect[3]};
  // Sorted by key. An equal key keeps the sprite that came first, and the focused sprite is
  // entered first, at 0.
  std::map<float, SPRITE *> ordered;
  // Used when nothing is focused: distances then count from just outside the screen's top left
  // corner, and the first pass takes all eligible sprites.
  VECTOR2 origin{-1.0f, -1.0f};
  Rect band;
  bool firstPass = false;
  if (current && current->vid) {
    origin = screenPoint(current);
    ordered.emplace(0.0f, current);
    band = spriteRect(current);
    firstPass = true;
  } else {
    current = nullptr;
  }
  std::vector<SPRITE *> remaining;
  for (int i = 0; i < sprites.size(); ++i)
    remaining.push_back(sprites[i]);
  float keyOffset = 0.0f;
  // A band that cannot move (zero height or width) would never reach the rest: passes that take
  // nothing end the build once the band has had the chance to sweep the whole screen.
  const int extent = horizontal(d) ? band.y2 - band.y1 : vertical(d) ? band.x2 - band.x1 : 0;
  const int span = horizontal(d) ? S.y2 - S.y1 : S.x2 - S.x1;
  // With a span of 720 and a band 100 high the limit is 7 + 2 = 9 idle passes in a row, enough to
  // sweep the screen and wrap round.
  const int idleLimit = extent > 0 ? span / extent + 2 : 1;
  int idlePasses = 0;
  while (!remaining.empty() && idlePasses <= idleLimit) {
    // The band is stretched across the screen along the direction: a full-width row for left and
    // right, a full-height column for up and down.
    Rect B = band;
    if (horizontal(d))
      B = {0, band.y1, S.x2, band.y2};
    else if (vertical(d))
      B = {band.x1, 0, band.x2, S.y2};
    bool took = false;
    std::vector<SPRITE *> next;
    for (SPRITE *s : remaining) {
      // Sprites skipped here are not put into next, so they are out for the whole build; the
      // focused one is already in the list.
      if (!hoverable(s) || (s->vid->options & OverlayOption) || MENU::isFrameSprite(s) || s == current)
        continue;
      const Rect r = spriteRect(s);
      // Sprites off the screen or covered by others are dropped for good as well.
      if (!r.meets(S) || !isReachable(s, sprites))
        continue;
      const VECTOR2 p = screenPoint(s);
      const float dx = p.x - origin.x;
      const float dy = p.y - origin.y;
      bool take = false;
      // Takes what lies within 45 degrees of the axis, on both sides of the origin. For Right, an
      // offset of (100, 60) is taken and (50, 60) waits for a later band.
      if (firstPass)
        take = horizontal(d) ? std::fabs(dy) <= std::fabs(dx) : vertical(d) ? std::fabs(dx) <= std::fabs(dy) : true;
      else
        take = !current || r.meets(B);
      if (!take) {
        next.push_back(s);
        continue;
      }
      float dist = octagonal(dx, dy);
      // Sprites behind the origin get negative keys, so one list serves both ways. With focus at x
      // 300, sprites at 200 and 400 in the same row get about -96.1 and 96.1.
      if ((horizontal(d) && p.x < origin.x) || (vertical(d) && p.y < origin.y))
        dist = -dist;
      ordered.emplace(dist + keyOffset, s);
      took = true;
    }
    remaining.swap(next);
    idlePasses = took ? 0 : idlePasses + 1;
    firstPass = false;
    switch (d) {
    case Right: {
      const int h = band.y2 - band.y1;
      // Right goes on to the row below: 100 to 150 becomes 150 to 200. Once the band starts below
      // the screen it returns to the top.
      const int top = band.y1 > S.y2 ? S.y1 : band.y2;
      band.y1 = top;
      band.y2 = top + h;
      break;
    }
    case Left: {
      const int h = band.y2 - band.y1;
      // Left goes on to the row above and, once the band is wholly above the screen, starts again
      // from the bottom.
      const int bottom = band.y2 < S.y1 ? S.y2 : band.y1;
      band.y2 = bottom;
      band.y1 = bottom - h;
      break;
    }
    case Down: {
      const int w = band.x2 - band.x1;
      // Down goes on to the column to the right, returning to the left edge as soon as the band
      // passes the right one.
      const int left = band.x2 > S.x2 ? S.x1 : band.x2;
      band.x1 = left;
      band.x2 = left + w;
      break;
    }
    case Up: {
      const int w = band.x2 - band.x1;
      // Up goes on to the column to the left, with the mirrored wrap.
      const int right = band.x1 < S.x1 ? S.x2 : band.x1;
      band.x2 = right;
      band.x1 = right - w;
      break;
    }
    default: continue;
    }
    // Moves the keys of each later pass up by one screen width: distance 100 in the second pass on
    // a 1280 wide screen becomes 1380.
    keyOffset += float(S.x2 - S.x1);
  }
  if (current)
    KLOG_DEBUG << "Created list from hover: " << current->vid->name << ", x == " << origin.x << ", y == " << origin.y;
  for (const auto &[key, s] : ordered) {
    candidates.push_back(s);
    const VECTOR2 p = screenPoint(s);
    KLOG_DEBUG << "Item: " << s->vid->name << ", x == " << p.x << ", y == " << p.y;
  }
}

// Steps to the neighbour of current in the list, wrapping at both ends: in A, B, C, Right from C
// gives A and Left from A gives C. Returns null for an empty list.
SPRITE *MenuHoverNavigator::changeHover(int d, SPRITE *current) {
  if (candidates.empty())
    return nullptr;
  // Returns before lastDirection is stored, so with a single candidate the list is rebuilt on the
  // next key.
  if (candidates.size() == 1)
    return candidates.front();
  lastDirection = d;
  const auto at = std::find(candidates.begin(), candidates.end(), current);
  SPRITE *answer = nullptr;
  if (d == Right || d == Down) {
    // A current sprite that is not in the list starts from the front here, and from the back for
    // Left and Up. The end test comes first, so at + 1 is formed only from a valid position.
    answer = (at == candidates.end() || at + 1 == candidates.end()) ? candidates.front() : *(at + 1);
  } else if (d == Left || d == Up) {
    answer = (at == candidates.begin() || at == candidates.end()) ? candidates.back() : *(at - 1);
  }
  if (answer != current) {
    if (current && current->vid) {
      const VECTOR2 p = screenPoint(current);
      KLOG_DEBUG << "Changed hover from: " << current->vid->name << ", x == " << p.x << ", y == " << p.y;
    } else {
      KLOG_DEBUG << "Changed hover from null";
    }
    if (answer && answer->vid) {
      const VECTOR2 p = screenPoint(answer);
      KLOG_DEBUG << "Changed hover to: " << answer->vid->name << ", x == " << p.x << ", y == " << p.y;
    }
  }
  return answer;
}

// Turns the active navigation keys into a new focus. With no key active it returns the hovered
// sprite, or else the candidate, and leaves the navigator alone.
SPRITE *MENU::navigateHover(input::ActionStates &states, SPRITE *candidate) {
  const bool up = states.isActive(Type::NavigateUp);
  const bool down = states.isActive(Type::NavigateDown);
  const bool left = states.isActive(Type::NavigateLeft);
  const bool right = states.isActive(Type::NavigateRight);
  if (!up && !down && !left && !right)
    return hoveredSprite ? hoveredSprite : candidate;
  SPRITE *current = hoveredSprite ? hoveredSprite : candidate;
  // Stays in force when there is no sprite to start from, whichever key is active.
  int d = MenuHoverNavigator::Left;
  if (current) {
    // With several keys active, up goes before down, down before left and left before right.
    if (up)
      d = MenuHoverNavigator::Up;
    else if (down)
      d = MenuHoverNavigator::Down;
    else if (left)
      d = MenuHoverNavigator::Left;
    else
      d = MenuHoverNavigator::Right;
  }
  const int last = navigator.lastDirection;
  // Repeating or reversing a direction walks the existing list, and a turn builds a new one.
  // Right, Right, Left use one list; Down after them starts another around the sprite then
  // focused.
  if (d != last && (last == MenuHoverNavigator::None || !opposite(d, last))) {
    navigator.reset();
    navigator.buildList(d, current, *this);
  }
  SPRITE *answer = navigator.changeHover(d, current);
  navigationHover = true;
  return answer;
}
