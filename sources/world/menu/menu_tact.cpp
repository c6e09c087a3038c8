// The menu's frame step: what the pointer or the focus is on, clicks with their codes, the sprites' hover and
// press animations, slider input, and whether a point belongs to the menu.
#include <cmath>

#include "settings/registry.h"
#include "core/log.h"
#include "graph/graph.h"
#include "world/gui/slider.h"
#include "input/action_states.h"
#include "input/game_input.h"
#include "world/map/map.h"
#include "world/menu/menu.h"
#include "world/menu/menu_sprite.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

namespace {

using Type = input::ActionStates::Type;

// Menu animations: bit 0 is a variant every change keeps.
constexpr int HoverAnimation = 2;
// Animation 5 is the pressed look too: callers mask bit 0 off before they compare with this.
constexpr int PressedAnimation = 4;

// The sound flag has to be up before ChangeAnimation runs, as the change is what it belongs to.
void setAnimation(SPRITE *sprite, int animation, bool withSound) {
  if (withSound)
    sprite->flags2 |= SPRITE::F2_SOUND_PENDING;
  sprite->ChangeAnimation(animation, false, true);
}

void hideMarker() {
  if (GRAPH *graph = MAP::graph)
    graph->markerPoint = {-1.0f, -1.0f};
}

// What the pointer or the focus is on now, when it changed this frame.
void reportHover(const SPRITE *previous, const SPRITE *now) {
  if (previous == now)
    return;
  if (now && now->vid)
    KLOG_DEBUG << "Menu hover: " << now->vid->name;
  else
    KLOG_DEBUG << "Menu hover: none";
}

bool noCandidate(SPRITE *sprite) {
  return !sprite || MENU::isFrameSprite(sprite) || (sprite->vid && (sprite->vid->options & OverlayOption));
}

} // namespace

bool MENU::isPointOnSprite(SPRITE *s, const VECTOR2 &p, const VECTOR2 &margin) {
  if (!s || !s->vid)
    return false;
  const VID &vid = *s->vid;
  const VECTOR vs = vid.getScale();
  const VECTOR own = s->GetScale();
  const GRAPH *graph = MAP::graph;
  const VECTOR view = graph ? graph->scale : VECTOR{1.0f, 1.0f, 1.0f};
  // Half the drawn width: a half size of 20 at own scale 2 and view scale 2, with margin 3, gives
  // 23. The absolute value keeps the box valid under a negative scale.
  const float hw = std::fabs(vid.halfSize[0] * vs.x * own.x / view.x + margin.x);
  const float hh = std::fabs(vid.halfSize[1] * vs.y * own.y / view.y + margin.y);
  const float lift = vid.size.z * vs.z * own.z;
  const float top = s->position.y - s->position.z;
  // The box is raised by the sprite's z and by its scaled height. The left and right edges count
  // as inside, the top and bottom edges do not.
  return s->position.x - hw <= p.x && p.x <= s->position.x + hw && top - hh - lift < p.y && p.y < top + hh - lift;
}

bool MenuHoverNavigator::isPointInSprite(SPRITE *sprite, const VECTOR2 &point) {
  return MENU::isPointOnSprite(sprite, point, VECTOR2{});
}

bool MENU::isPointOverMenu(const VECTOR2 &point) {
  // Answers are kept for the exact point until a Tact that runs to its end clears them, so
  // repeated questions skip the walk over the list.
  for (const auto &[cached, over] : pointerCache_)
    if (cached.x == point.x && cached.y == point.y)
      return over;
  SPRITE *best = nullptr;
  for (int i = 0; i < size(); ++i) {
    SPRITE *s = (*this)[i];
    if (!s || !s->vid || !s->IsClickable() || !isPointOnSprite(s, point, VECTOR2{}))
      continue;
    // The greatest z wins, and among equals the sprite listed first, because the comparison is
    // strict.
    if (!best || s->position.z > best->position.z)
      best = s;
  }
  // The filter comes after the search: a frame or overlay sprite on top makes the answer false
  // even when a button lies beneath it.
  const bool over = !noCandidate(best);
  pointerCache_.emplace_back(point, over);
  return over;
}

void MENU::sliderInput(input::GameInput &input) {
  // A slider's script may change the table: walk a copy in name order.
  const auto walk = sliders;
  for (const auto &[name, slider] : walk)
    if (slider)
      slider->handleInput(input, hoveredSprite, clickedSprite);
}

// One frame runs in fixed order: last frame's click ends, sliders step, press points are noted,
// then hover is settled, then clicks, then animations. A frame without pointer movement, release,
// select or navigation takes a short path that mostly returns early. previousHover_ and
// previousClick_ keep the old sprites so that changes can be animated. The result is true only
// when a sprite was clicked in this frame.
bool MENU::Tact(input::GameInput &input) {
  core::Registry *store = core::Registry::instancePtr();
  if (!store)
    return false;

  // Last frame's click ends.
  clickCode = 0;
  previousClick_ = clickedSprite;
  clickedSprite = nullptr;
  // Keeping bit 0 alone returns the sprite to its resting look: 4 becomes 0 and 5 becomes 1.
  if (SPRITE *previous = previousClick_)
    setAnimation(previous, previous->GetAnimation() & 1, false);
  destroyDeferred();

  // The old click has already been ended above; sliders, hover and new clicks wait while this
  // value is 1.
  if (store->getInt("scrambled.ShowWait", 0) == 1)
    return false;

  {
    const auto walk = sliders;
    for (const auto &[name, slider] : walk)
      if (slider)
        slider->tact();
  }

  input::ActionStates &states = input.actionStates();
  auto active = [&states](int type) { return states.isActive(type); };
  const VECTOR2 pointer = input.pointerWorld();
  // Only the first frame of a press stores the point. While the button is held it stays, so the
  // release can be compared with where the press began.
  if ((active(Type::PointerDown) || active(Type::Click)) && !primaryPress)
    primaryPress = pointer;
  if ((active(Type::PointerAltDown) || active(Type::AltClick)) && !secondaryPress)
    secondaryPress = pointer;

  MAP *const map = MAP::instancePtr();
  auto toScreen = [map](const VECTOR2 &p) { return map ? map->pointToScreen(p) : p; };
  const bool select = active(Type::Select);
  const VECTOR2 screenPoint = toScreen(pointer);
  const bool released = active(Type::PointerUp) || active(Type::PointerAltUp);
  // A release counts as movement even when the pointer stands still, because only the search below
  // fills candidate, and a pointer click needs it.
  const bool moved = screenPoint.x != lastPointerPoint.x || screenPoint.y != lastPointerPoint.y || released;
  const bool navigation = active(Type::NavigateUp) || active(Type::NavigateDown) || active(Type::NavigateLeft) ||
                          active(Type::NavigateRight);
  previousHover_ = hoveredSprite;
  SPRITE *candidate = nullptr;

  bool buttons = true;
  if (!navigation && !moved && !select) {
    if (SPRITE *bound = findSpriteForActiveAction(states)) {
      // A bound action hovers and clicks its sprite in one frame. The button block below then
      // finds no release and no select, and leaves this click as it is.
      hoveredSprite = bound;
      clickedSprite = bound;
      clickCode = ClickBoundAction;
    } else if (hoveredSprite && (!hoveredSprite->IsClickable() || hoveredSprite->IsOutsideRect())) {
      // A sprite can stop being clickable or slide out of its rectangle under a still pointer, so
      // the hover has to end without any movement.
      hoveredSprite = nullptr;
      reportHover(previousHover_, hoveredSprite);
      hideMarker();
      navigator.reset();
      return false;
    } else {
      // The sprite clicked last frame goes back to its hover look while it stays hovered.
      SPRITE *previous = previousClick_;
      if (previous && previous == hoveredSprite) {
        // After a click by bound action the sprite keeps the resting look set at the top of this
        // method.
        if (previousClickCode == ClickBoundAction)
          return false;
        if ((previous->GetAnimation() & ~1) != PressedAnimation)
          setAnimation(previous, (previous->GetAnimation() & 1) | HoverAnimation, false);
      }
      sliderInput(input);
      return false;
    }
  } else {
    if (select || navigation)
      navigationHover = true;
    const VECTOR2 again = toScreen(pointer);
    // Navigation and select also come here with a still pointer. The search is then skipped, so
    // candidate stays empty and navigationHover stays set.
    if (!(again.x == lastPointerPoint.x && again.y == lastPointerPoint.y && !released)) {
      SPRITE *best = nullptr;
      for (int i = 0; i < size(); ++i) {
        SPRITE *s = (*this)[i];
        if (!s || !s->vid || !s->IsClickable() || !isPointOnSprite(s, pointer, VECTOR2{}) || s->IsOutsideRect())
          continue;
        if (!best || s->position.z > best->position.z)
          best = s;
      }
      lastPointerPoint = again;
      navigationHover = false;
      candidate = noCandidate(best) ? nullptr : best;
    }
    hoveredSprite = navigateHover(states, candidate);
    // A moving pointer takes the hover back from the keyboard.
    if (hoveredSprite != candidate && !navigationHover)
      hoveredSprite = candidate;
    if (!hoveredSprite) {
      // Press points are stored only while empty. One left over here would be matched against the
      // release of a later press.
      if (active(Type::PointerUp))
        primaryPress.reset();
      if (active(Type::PointerAltUp))
        secondaryPress.reset();
      buttons = false;
    }
  }

  if (buttons) {
    if (active(Type::PointerUp)) {
      // A click needs both ends on one sprite: the release picks the candidate, and the stored
      // press point must lie on it as well.
      if (primaryPress && candidate && isPointOnSprite(candidate, *primaryPress, VECTOR2{})) {
        clickCode = ClickPrimary;
        // The click belongs to the menu, not to the game.
        states.setState(Type::PointerUp, false);
        states.setState(Type::Fire, false);
        if (candidate == hoveredSprite) {
          clickedSprite = hoveredSprite;
          // The zero point makes the next frame see movement, unless the pointer really is there,
          // so the hover is searched afresh after a click.
          lastPointerPoint = {0.0f, 0.0f};
        }
      }
      primaryPress.reset();
    } else if (active(Type::PointerAltUp)) {
      if (secondaryPress && candidate && isPointOnSprite(candidate, *secondaryPress, VECTOR2{})) {
        clickCode = ClickSecondary;
        states.setState(Type::PointerAltUp, false);
        states.setState(Type::AltFire, false);
        if (candidate == hoveredSprite) {
          clickedSprite = hoveredSprite;
          lastPointerPoint = {0.0f, 0.0f};
        }
      }
      secondaryPress.reset();
    } else if (select) {
      clickCode = ClickSelect;
      clickedSprite = hoveredSprite;
    }
    // A hover changed in a frame with pointer movement makes the navigator's stored state out of
    // date.
    if (hoveredSprite != previousHover_ && moved)
      navigator.reset();
  }

  bool pressed = false;
  if (SPRITE *clicked = clickedSprite) {
    setAnimation(clicked, (clicked->GetAnimation() & 1) | PressedAnimation, true);
    pressed = true;
    hideMarker();
  }
  if (SPRITE *previous = previousHover_; previous && previous != hoveredSprite)
    setAnimation(previous, previous->GetAnimation() & 1, true);
  sliderInput(input);
  // A sprite in a pressed look, 4 or 5, is left alone here; MenuItem's idle step brings it back to
  // 2 or 3.
  if (SPRITE *hovered = hoveredSprite; !pressed && hovered && (hovered->GetAnimation() & ~1) != PressedAnimation)
    setAnimation(hovered, (hovered->GetAnimation() & 1) | HoverAnimation, true);
  reportHover(previousHover_, hoveredSprite);
  // Read on the next frame's short path, where clickCode has already been set to 0.
  previousClickCode = clickCode;
  pointerCache_.clear();
  return clickedSprite != nullptr;
}
