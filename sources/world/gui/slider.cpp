// gui::Slider: set-up from tagged menu sprites, script functions, loading and rebuilding elements, clipping,
// the per-frame inertia and the pointer, wheel and keyboard input.
#include "world/gui/slider.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/data_path.h"
#include "core/log.h"
#include "core/utils.h"
#include "graph/graph.h"
#include "input/action_states.h"
#include "input/controls.h"
#include "input/game_input.h"
#include "world/map/map.h"
#include "world/menu/menu.h"
#include "script/script.h"
#include "script/stack_object.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"

namespace gui {

namespace {

// Action types the slider reads.
constexpr int PointerDown = 9;
// The values serve as indices into the ActionStates; handleInput() walks from NavigateUp to
// NavigateRight, so the four types 17 to 20 must stay consecutive.
constexpr int Select = 15;
constexpr int NavigateUp = 17;
constexpr int NavigateRight = 20;

// Shared by every slider: while one slider holds it, none can go over to Scrolling or start its
// own drag-and-drop. It has to be cleared on release, in detach() and in the destructor, or the
// others stay blocked.
const Slider *dragAndDrop = nullptr;

// Null without a map, so callers must test the result.
MENU *theMenu() {
  MAP *const map = MAP::instancePtr();
  return map ? map->getMenu() : nullptr;
}

// Used as a divisor, hence 1 and not 0 when there is no graph.
VECTOR2 viewScale() {
  const GRAPH *graph = MAP::graph;
  return graph ? VECTOR2{graph->scale.x, graph->scale.y} : VECTOR2{1.0f, 1.0f};
}

// Height lifts a sprite on the screen: y 300 with z 40 is drawn at 260. All vertical comparisons
// in the slider use this y - z value.
VECTOR2 screenPoint(const SPRITE *sprite) { return {sprite->position.x, sprite->position.y - sprite->position.z}; }

float screenY(const VECTOR &p) { return p.y - p.z; }

// Menu files may hold any coordinates: conversions saturate, NaN gives 0.
std::int32_t toInt(float v) {
  if (std::isnan(v))
    return 0;
  // 2147483520 is the largest float below 2^31. Converting a float outside the integer's range is
  // undefined in C++, so both ends are caught before the cast.
  if (v >= 2147483520.0f)
    return INT32_MAX;
  if (v <= -2147483648.0f)
    return INT32_MIN;
  return std::int32_t(v);
}

bool isZero(const VECTOR &v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Whole-number rectangle of the same size centred on a point.
FLOAT_RECT recentred(const FLOAT_RECT &r, const VECTOR2 &centre) {
  // A 100 wide rectangle centred on x 200.5 gives 150.5 and 250.5, truncated to 150 and 250.
  const float hw = (r.x2 - r.x1) * 0.5f;
  const float hh = (r.y2 - r.y1) * 0.5f;
  return FLOAT_RECT{std::trunc(centre.x - hw), std::trunc(centre.y - hh), std::trunc(centre.x + hw),
                    std::trunc(centre.y + hh)};
}

// The element's anchor point on the screen, as the menu's frame rectangles take it.
VECTOR2 anchorOnScreen(const SPRITE *anchor) {
  const MAP *map = MAP::instancePtr();
  const float cx = map ? map->cameraX : 0.0f;
  const float cy = map ? map->cameraY : 0.0f;
  return {anchor->position.x - cx, anchor->position.y - anchor->position.z - cy};
}

} // namespace

// ---- The vertical form -------------------------------------------------------------------------------------------

float VerticalSliderImpl::trackLength() const { return slider.track.y; }

// The top and bottom elements are the centres of the first and last visible rows, so one element
// size is added to their distance: screen y 100 and 300 with height 50 give size 250 and centre
// 200, that is 75 to 325. The width also takes in the thumb, because the pointer has to count as
// inside while it is on the track.
void VerticalSliderImpl::computeGeometry() {
  Slider &s = slider;
  const VECTOR &top = s.topElementPos;
  const VECTOR &bottom = s.bottomElementPos;
  const float thumbScale = s.thumb ? s.thumb->GetScale().x : 1.0f;
  const float thumbCell = s.thumb && s.thumb->vid ? s.thumb->vid->getFrameBox().x : 0.0f;
  const float thumbX = s.thumb ? s.thumb->position.x : s.thumbStart.x;
  const float column = (bottom.x - top.x) + s.elementSize.x;
  s.size.x = std::fabs(thumbX - top.x) + column * 0.5f + (s.track.x + thumbScale * thumbCell) * 0.5f;
  s.size.y = (screenY(bottom) - screenY(top)) + s.elementSize.y;
  s.halfSize = VECTOR2{s.size.x * 0.5f, s.size.y * 0.5f};
  s.centre.y = (screenY(bottom) + screenY(top)) * 0.5f;
  // Places the left edge on the column's left edge, so the area grows to the right only. With both
  // elements at x 100, width 80, the thumb at 160, 10 wide, and a straight track, size.x is 60 +
  // 40 + 5 = 105 and the area runs from 60 to 165, the thumb's right edge.
  s.centre.x = (top.x + bottom.x) * 0.5f - column * 0.5f + s.halfSize.x;
}

// Signed share of the visible height, which scrollBy() takes as pages. An area without height
// gives 0 instead of a division by zero.
float VerticalSliderImpl::fractionBetween(const VECTOR2 &a, const VECTOR2 &b) const {
  return slider.size.y != 0.0f ? (a.y - b.y) / slider.size.y : 0.0f;
}

float VerticalSliderImpl::velocityBetween(const VECTOR2 &a, const VECTOR2 &b) const { return (a.y - b.y) / 500.0f; }

// Both layouts scroll alike, each along its own axis.
void SliderImpl::scrollAlong(float pages, bool horizontal) {
  // Returns a reference, so the same helper both reads and writes the chosen axis of a VECTOR or a
  // VECTOR2.
  const auto along = [horizontal](auto &v) -> auto & { return horizontal ? v.x : v.y; };
  const auto shifted = [&](const VECTOR &v, float by) {
    VECTOR moved = v;
    along(moved) += by;
    return moved;
  };
  Slider &s = slider;
  // Position counts elements, not pixels, and may be fractional. With 5 visible, 12 in all and a
  // limit of 7, one page from 4 asks for 9 and stops at 7.
  float position = std::min(s.position + visibleCount() * pages, maxScroll());
  position = std::max(position, 0.0f);
  s.position = position;
  // lastApplied is the position the anchors are laid out for now. It differs from s.position when
  // setPosition() has just written a new one, which is why scrollBy(0) is enough to bring the
  // anchors into line.
  const float old = s.lastApplied;
  s.lastApplied = position;
  if (position == old)
    return;
  const VECTOR2 scale = viewScale();
  const float step = along(s.elementStep) / along(scale);
  MENU *const menu = theMenu();
  for (int i = 0; i < s.elements.size(); ++i) {
    // Element i belongs (i - position) steps from the top. With a step of 50, element 3 moves 150
    // on the first layout at position 0, when all anchors still lie on the top element.
    float d = (float(i) - position) * step;
    // After a first layout only the difference counts: going from 0 to 2 with step 50 moves each
    // element by -100. The -1 set by clearElements() skips this, since no earlier offset exists to
    // take off.
    if (old >= 0.0f)
      d -= (float(i) - old) * step;
    SPRITE *anchor = s.elements[i];
    if (!anchor || d == 0.0f)
      continue;
    // moveFrame() is given an offset, SetCoor() a full position; mixing the two up would throw the
    // element far off.
    if (menu)
      menu->moveFrame(anchor, shifted(VECTOR{}, d));
    else
      anchor->SetCoor(shifted(anchor->position, d), false);
  }
  if (SPRITE *thumb = s.thumb) {
    // The thumb runs from its start at position 0 to trackEnd at the limit. With trackEnd 400,
    // length 300 and position 3.5 of 7 it stands at 400 + 300 * (0.5 - 1) = 250. A list that fits
    // completely keeps it at the start.
    const float most = maxScroll();
    const float at =
        most > 0.0f ? along(s.trackEnd) + trackLength() * (position / most - 1.0f) : along(s.trackEnd) - trackLength();
    VECTOR placed = thumb->position;
    along(placed) = at;
    thumb->SetCoor(placed, false);
  }
}

void VerticalSliderImpl::scrollBy(float pages) { scrollAlong(pages, false); }

// Measured from the area's upper edge, plus the scrolled part: with edge 75, step 50 and position
// 2, y 180 gives 2.1 + 2 = 4.1, so element 4. The result isn't held to the list and can be
// negative or past the end.
int VerticalSliderImpl::elementIndexAt(const VECTOR2 &p) const {
  const Slider &s = slider;
  if (s.elementStep.y == 0.0f)
    return -1;
  return toInt(std::floor((p.y - (s.centre.y - s.halfSize.y)) / s.elementStep.y + s.position));
}

// The distance from the centre becomes the scroll amount, relative to the present position: with
// centre 200 and height 250, 250 is 0.2 pages, one element when 5 are visible. The centre itself
// scrolls nothing.
void VerticalSliderImpl::scrollToCoordinate(int c) {
  scrollBy(fractionBetween(VECTOR2{0.0f, float(c)}, VECTOR2{0.0f, std::trunc(slider.centre.y)}));
}

// scrollBy() multiplies by the visible count again, so it is divided out here and a drag over the
// whole track covers the whole scroll range. With limit 7, count 5, height 250 and track 300, a
// move of 30 is 0.14 pages, or 0.7 elements, a tenth of 7.
float VerticalSliderImpl::thumbDeltaToPages(float f) const {
  const float count = visibleCount();
  const float length = trackLength();
  if (count == 0.0f || length == 0.0f)
    return 0.0f;
  return (maxScroll() / count) * (slider.size.y * f / length);
}

// Keeps the fraction, so the last element can end exactly at the lower edge: 12 elements of step
// 50 in a height of 270 give 12 - 5.4 = 6.6. A list shorter than the area gives 0.
float VerticalSliderImpl::maxScroll() const {
  const Slider &s = slider;
  if (s.elementStep.y == 0.0f)
    return 0.0f;
  return std::max(0.0f, float(s.elementCount) - s.size.y / s.elementStep.y);
}

// Rounded down, unlike in maxScroll(): a height of 270 with step 50 shows 5 whole elements, and a
// page is those 5.
float VerticalSliderImpl::visibleCount() const {
  const Slider &s = slider;
  return s.elementStep.y != 0.0f ? std::floor(s.size.y / s.elementStep.y) : 0.0f;
}

// ---- The horizontal form -----------------------------------------------------------------------------------------

float HorizontalSliderImpl::trackLength() const { return slider.track.x; }

// The vertical form with the axes exchanged: here the width spans the elements, while the height
// starts at the row's upper edge and reaches down to take in the thumb. Track height is y less z,
// as on the screen.
void HorizontalSliderImpl::computeGeometry() {
  Slider &s = slider;
  const VECTOR &top = s.topElementPos;
  const VECTOR &bottom = s.bottomElementPos;
  const float thumbScale = s.thumb ? s.thumb->GetScale().y : 1.0f;
  const float thumbCell = s.thumb && s.thumb->vid ? s.thumb->vid->getFrameBox().y : 0.0f;
  const float thumbY = s.thumb ? screenY(s.thumb->position) : screenY(s.thumbStart);
  const float row = (screenY(bottom) - screenY(top)) + s.elementSize.y;
  s.size.x = (bottom.x - top.x) + s.elementSize.x;
  s.size.y = std::fabs(thumbY - screenY(top)) + row * 0.5f + ((s.track.y - s.track.z) + thumbScale * thumbCell) * 0.5f;
  s.halfSize = VECTOR2{s.size.x * 0.5f, s.size.y * 0.5f};
  s.centre.x = (top.x + bottom.x) * 0.5f;
  s.centre.y = (screenY(top) + screenY(bottom)) * 0.5f - row * 0.5f + s.halfSize.y;
}

float HorizontalSliderImpl::fractionBetween(const VECTOR2 &a, const VECTOR2 &b) const {
  return slider.size.x != 0.0f ? (a.x - b.x) / slider.size.x : 0.0f;
}

float HorizontalSliderImpl::velocityBetween(const VECTOR2 &a, const VECTOR2 &b) const { return (a.x - b.x) / 500.0f; }

void HorizontalSliderImpl::scrollBy(float pages) { scrollAlong(pages, true); }

int HorizontalSliderImpl::elementIndexAt(const VECTOR2 &p) const {
  const Slider &s = slider;
  if (s.elementStep.x == 0.0f)
    return -1;
  return toInt(std::floor((p.x - (s.centre.x - s.halfSize.x)) / s.elementStep.x + s.position));
}

void HorizontalSliderImpl::scrollToCoordinate(int c) {
  scrollBy(fractionBetween(VECTOR2{float(c), 0.0f}, VECTOR2{std::trunc(slider.centre.x), 0.0f}));
}

// Same cancelling of the visible count as in the vertical form, along x.
float HorizontalSliderImpl::thumbDeltaToPages(float f) const {
  const float count = visibleCount();
  const float length = trackLength();
  if (count == 0.0f || length == 0.0f)
    return 0.0f;
  return (maxScroll() / count) * (slider.size.x * f / length);
}

float HorizontalSliderImpl::maxScroll() const {
  const Slider &s = slider;
  if (s.elementStep.x == 0.0f)
    return 0.0f;
  return std::max(0.0f, float(s.elementCount) - s.size.x / s.elementStep.x);
}

float HorizontalSliderImpl::visibleCount() const {
  const Slider &s = slider;
  return s.elementStep.x != 0.0f ? std::floor(s.size.x / s.elementStep.x) : 0.0f;
}

// ---- The slider --------------------------------------------------------------------------------------------------

Slider::Slider(const STRING &sliderName) : name(sliderName) {}

// With elementFileReceived off, isComplete() fails, so nothing called during the removal can load
// the list again. clearElements() must run while the object is whole, because the menu reports
// each removal to forgetSprite().
Slider::~Slider() {
  elementFileReceived = false;
  if (dragAndDrop == this)
    dragAndDrop = nullptr;
  clearElements();
}

const Slider *Slider::dragAndDropSlider() { return dragAndDrop; }

// The first matching tag decides the sprite's role. The step needs both the top and the template
// element, which may arrive in either order, so whichever comes second triggers computeStep().
void Slider::addSprite(SPRITE *sprite) {
  if (!sprite)
    return;
  // A sprite added twice is listed once, yet its role and recorded position are still taken anew.
  if (std::find(sprites.begin(), sprites.end(), sprite) == sprites.end())
    sprites.push_back(sprite);
  if (sprite->tagContains("slider_top_element")) {
    topElement = sprite;
    sprite->MarkNotClickable();
    topElementPos = sprite->position;
    if (templateElement)
      computeStep();
  } else if (sprite->isSliderElement()) {
    templateElement = sprite;
    sprite->MarkNotClickable();
    if (topElement)
      computeStep();
  } else if (sprite->tagContains("slider_bottom_element")) {
    bottomElement = sprite;
    bottomElementPos = sprite->position;
    sprite->MarkNotClickable();
  } else if (sprite->tagContains("slider_top_control")) {
    // One sprite plays both parts. Unlike the other roles it stays clickable, and its tag alone
    // can switch clipping off.
    thumb = sprite;
    topControl = sprite;
    if (sprite->tagContains("slider_no_clipping"))
      clipping = false;
  } else if (sprite->tagContains("slider_bottom_control")) {
    bottomControl = sprite;
    sprite->MarkNotClickable();
  } else if (sprite->tagContains("slider_top_clipping")) {
    topClipping = sprite;
    sprite->MarkNotClickable();
  } else if (sprite->tagContains("slider_bottom_clipping")) {
    bottomClipping = sprite;
    sprite->MarkNotClickable();
  }
}

// Needs both sprites. The template stands where the second element goes, so its offset from the
// top one is the step: screen y 100 and 150 give a step of (0, 50).
void Slider::computeStep() {
  const VECTOR &t = templateElement->position;
  const VECTOR &top = topElement->position;
  elementStep = VECTOR2{t.x - top.x, (t.y - top.y) - (t.z - top.z)};
  const VECTOR2 cell = templateElement->vid ? templateElement->vid->getFrameBox() : VECTOR2{};
  const VECTOR scale = templateElement->GetScale();
  elementSize = VECTOR2{cell.x * scale.x, cell.y * scale.y};
}

// The roles are plain pointers without a reference of their own, so each one naming this sprite
// must be emptied before it goes away.
void Slider::forgetSprite(SPRITE *sprite) {
  if (!sprite)
    return;
  std::erase(sprites, sprite);
  for (SPRITE **role : {&thumb, &topElement, &bottomElement, &topControl, &bottomControl, &topClipping, &bottomClipping,
                        &templateElement, &lastClicked})
    if (*role == sprite)
      *role = nullptr;
  // An element anchor removed by the menu itself: the slider's reference goes with it.
  const int index = elements.indexOf(sprite);
  if (index >= 0) {
    elements.removeShiftAt(index);
    // Gives back the reference taken in newAnchor().
    sprite->Release();
  }
}

// The name is built from the thumb's tag name: a thumb named list is asked through list_SIZE. A
// result of -1 also covers a missing map or script, so an index of 0 or more proves that both
// exist.
int Slider::getSliderFunc(const char *word, bool logMissing) const {
  MAP *const map = MAP::instancePtr();
  if (!map || !map->script)
    return -1;
  const STRING function = (thumb ? thumb->getTagName() : STRING()) + "_" + word;
  const int index = map->script->getFunctionIndex(function, false);
  if (index < 0 && logMissing)
    KLOG_ERROR << "Missing funcName = " << function;
  return index;
}

// A negative argument calls the function without one. The fallback stands in only for a function
// that can't be found, not for one that answers 0.
int Slider::callSliderFunc(const char *word, bool logMissing, int argument, int fallback) {
  const int index = getSliderFunc(word, logMissing);
  if (index < 0)
    return fallback;
  MAP *const map = MAP::instancePtr();
  const script::StackObject first = argument >= 0 ? script::StackObject(argument) : script::StackObject();
  return map->script->callFunction(index, first, script::StackObject(), script::StackObject());
}

// A script without this function counts as loaded, so tact() then never starts load().
bool Slider::isLoaded() { return callSliderFunc("IS_LOADED", true, -1, 1) > 0; }

void Slider::createImpl() {
  // The template's offset decides the direction: a step of (0, 50) is vertical, (80, 0)
  // horizontal, and equal steps count as vertical.
  if (elementStep.y < elementStep.x)
    layout = std::make_shared<HorizontalSliderImpl>(*this);
  else
    layout = std::make_shared<VerticalSliderImpl>(*this);
}

// Sprites can be moved from outside, so their positions are compared with the recorded ones and
// the geometry is worked out again only on a change. The thumb is left out, as scrolling itself
// moves it. Call this before using centre, halfSize or size.
void Slider::syncPositions(bool force) {
  bool changed = false;
  auto sync = [&changed](SPRITE *sprite, VECTOR &recorded) {
    if (sprite &&
        (sprite->position.x != recorded.x || sprite->position.y != recorded.y || sprite->position.z != recorded.z)) {
      recorded = sprite->position;
      changed = true;
    }
  };
  sync(bottomControl, trackEnd);
  sync(topElement, topElementPos);
  sync(bottomElement, bottomElementPos);
  if ((changed || force) && layout)
    layout->computeGeometry();
}

void Slider::clearElements() {
  velocity = 0.0f;
  position = 0.0f;
  // Marks that no layout has been applied, so the next scroll places each element from the top.
  lastApplied = -1.0f;
  MENU *const menu = theMenu();
  // Taken out first: the removal tells the slider again through forgetSprite.
  std::vector<SPRITE *> anchors(elements.begin(), elements.end());
  elements.clear();
  for (SPRITE *anchor : anchors) {
    if (!anchor)
      continue;
    if (menu)
      menu->removeSprite(anchor, true);
    anchor->Release();
  }
}

// Drops the role sprites without Release(), because addSprite() takes no reference. Only the
// element anchors are owned, and clearElements() gives those back.
void Slider::detach() {
  elementFileReceived = false;
  if (dragAndDrop == this)
    dragAndDrop = nullptr;
  dragState = Idle;
  clearElements();
  thumb = topElement = bottomElement = topControl = bottomControl = nullptr;
  topClipping = bottomClipping = templateElement = lastClicked = nullptr;
  sprites.clear();
}

// Either one file for all elements, or a number from the script for each: 7 becomes 7.men. Without
// the function the name is empty and the element stays an anchor with no content.
STRING Slider::elementFileOf(int index) {
  if (!elementsChooseFrames)
    return elementFile;
  const int index2 = getSliderFunc("GET_ELEMENTS_FRAME", true);
  if (index2 < 0)
    return STRING();
  MAP *const map = MAP::instancePtr();
  const int value =
      map->script->callFunction(index2, script::StackObject(index), script::StackObject(), script::StackObject());
  return utils::toString(value) + ".men";
}

// The anchor starts on the top element and gets its own place only at the next scroll. The caller
// must keep it in elements, since it comes with a reference that has to be released.
SPRITE *Slider::buildElement(const STRING &file) {
  MAP *const map = MAP::instancePtr();
  MENU *const menu = theMenu();
  if (!map || !menu || !topElement)
    return nullptr;
  SPRITE *const anchor = newAnchor();
  attachElement(anchor, anchorOnScreen(anchor), file);
  return anchor;
}

// Needs topElement. The reference taken here belongs to the slider's element list, apart from
// whatever the menu does with the sprite.
SPRITE *Slider::newAnchor() const {
  // A plain sprite: the anchor is never drawn, it carries the element's frame.
  auto *anchor = new SPRITE(topElementPos, ANGLE(0), topElement->vid);
  anchor->AddRef();
  return anchor;
}

void Slider::attachElement(SPRITE *anchor, const VECTOR2 &at, const STRING &file) {
  MENU *const menu = theMenu();
  // The order matters: the anchor has to be added while elementFrame is current, and only then
  // does its own frame become current, so that the file's sprites land inside it. The current
  // frame is left changed, so load() and refreshElement() put the saved one back.
  menu->setCurrentFrame(elementFrame);
  menu->addSprite(anchor);
  menu->setCurrentFrame(menu->frameIdOf(anchor));
  if (file.isEmpty()) {
    // Nothing to fill it with.
  } else if (!isSafeDataPath(file)) {
    KLOG_ERROR << "Slider element file outside the data folder: " << file;
  } else {
    menu->LoadFrame(file, recentred(elementRect, at), recentred(elementScaledRect, at));
  }
  if (topElement && topElement->IsEnabled())
    menu->compensateFrameViewScale(anchor);
}

bool Slider::isComplete() const {
  return elementFileReceived && topElement && bottomElement && thumb && bottomControl && theMenu();
}

void Slider::load() {
  // Script functions run in the middle of loading and may lead back here; a second run would clear
  // the list the first is still filling.
  if (loading) {
    KLOG_ERROR << "Slider " << name << " asked to load while it loads";
    return;
  }
  clearElements();
  MAP *const map = MAP::instancePtr();
  MENU *const menu = theMenu();
  if (!isComplete())
    return;
  // Resets the flag on each way out, including the early returns below.
  struct Loading {
    explicit Loading(bool &f) : flag(f) { flag = true; }
    ~Loading() { flag = false; }
    bool &flag;
  } busy(loading);
  dragAndDropDelay = callSliderFunc("DRAG_AND_DROP_AFTER_TIME", false, -1, 200);
  // The script may have taken the slider's sprites away.
  if (!isComplete())
    return;
  if (!layout)
    createImpl();
  // Taken once, while the thumb still stands at its start. On a later load it may have been
  // scrolled along the track, and recording it then would shorten the track.
  if (isZero(thumbStart) || isZero(trackEnd)) {
    thumbStart = thumb->position;
    trackEnd = bottomControl->position;
    track = VECTOR{trackEnd.x - thumbStart.x, trackEnd.y - thumbStart.y, trackEnd.z - thumbStart.z};
  }
  syncPositions(true);
  const std::uint32_t saved = menu->currentFrame;
  beginClipping();
  elementsChooseFrames = callSliderFunc("IS_CHOSE_ELEMENTS_FRAME", false, -1, 0) == 1;
  for (int i = 0;; ++i) {
    // Asked again in each round, because a script call for the previous element may have changed
    // the size. A negative answer counts as an empty list.
    elementCount = std::max(0, callSliderFunc("SIZE", true, -1, 0));
    if (i >= elementCount)
      break;
    const STRING file = elementFileOf(i);
    SPRITE *anchor = buildElement(file);
    if (!anchor)
      break;
    elements.append(anchor);
  }
  menu->setCurrentFrame(saved);
  // Must follow the loop: the limit depends on elementCount, and the anchors have to exist to be
  // moved. START_POSITION counts from 1, so 3 puts element index 2 first.
  setPosition(callSliderFunc("START_POSITION", true, -1, 0));
  callAllElementFunctions();
  endClipping();
  if (const int precise = getSliderFunc("PRECISE_POSITIONING", false); precise >= 0 && layout)
    layout->scrollToCoordinate(
        map->script->callFunction(precise, script::StackObject(), script::StackObject(), script::StackObject()));
  // A fresh starting value, which updateMaxElementSize() can only raise until the next load.
  maxElementHeight = menu->getFrameMaxZ(elementFrame);
  // Comes last, so the script hears of it when the elements are in place. Until IS_LOADED answers
  // above 0, tact() calls load() again.
  callSliderFunc("SET_LOADED", true, -1, 0);
}

// Swaps one element for a newly loaded one at the same place, without touching the scroll
// position. The script's element functions aren't run here; updateElement() does that.
void Slider::refreshElement(int index) {
  MAP *const map = MAP::instancePtr();
  MENU *const menu = theMenu();
  if (index < 0 || index >= elements.size() || !map || !menu)
    return;
  const STRING file = elementFileOf(index);
  // The script answered: check again what it may have changed.
  if (index >= elements.size() || !elements[index] || !isComplete())
    return;
  syncPositions(false);
  const std::uint32_t saved = menu->currentFrame;
  beginClipping();
  SPRITE *const old = elements[index];
  menu->setCurrentFrame(elementFrame);
  SPRITE *const anchor = newAnchor();
  anchor->SetCoor(old->position, false);
  // Read while the old anchor still exists, because it is released before the new content is
  // attached.
  const VECTOR2 at = anchorOnScreen(old);
  // The old anchor leaves the list before the menu tells the slider about its removal.
  elements[index] = anchor;
  menu->removeSprite(old, true);
  // forgetSprite() no longer finds the old anchor in the list, so its reference is given back
  // here, exactly once.
  old->Release();
  attachElement(anchor, at, file);
  menu->setCurrentFrame(saved);
  endClipping();
}

void Slider::updateElement(int index, bool) {
  if (index < 0 || index >= elements.size())
    return;
  beginClipping();
  callElementFunctions(index, false);
  updateMaxElementSize(index);
  endClipping();
}

void Slider::updateMaxElementSize(int index) {
  MENU *const menu = theMenu();
  if (index < 0 || index >= elements.size() || !menu || !elements[index])
    return;
  maxElementHeight = std::max(maxElementHeight, menu->getFrameMaxZ(menu->frameIdOf(elements[index])));
}

// These functions are named after the slider, not the thumb: slider name, underscore, then the
// sprite's own tag. Each gets the sprite and the element's index counted from 0.
void Slider::callElementFunctions(int index, bool updateHeight) {
  MAP *const map = MAP::instancePtr();
  MENU *const menu = theMenu();
  if (index < 0 || index >= elements.size() || !map || !map->script || !menu || !elements[index])
    return;
  const STRING prefix = name + "_";
  const std::uint32_t frame = menu->frameIdOf(elements[index]);
  // Counts tagged sprites only. The second tagged sprite of any element uses cache slot 1, so
  // elements built alike reuse each other's lookups. The slot is just a hint: the full name goes
  // along with it.
  std::size_t k = 0;
  menu->forEachSpriteOfFrame(frame, [&](SPRITE *sprite) {
    // An earlier element function may have removed it.
    if (menu->frameOf(sprite) != frame)
      return;
    const STRING tag = sprite->getTagTag();
    if (tag.isEmpty())
      return;
    const STRING function = prefix + tag;
    const int hint = k < functionCache.size() ? functionCache[k] : -1;
    const int found = map->script->getFunctionIndexAssisted(function, hint, false);
    if (k < functionCache.size())
      functionCache[k] = found;
    else
      functionCache.push_back(found);
    ++k;
    if (found >= 0)
      map->script->callFunction(found, script::StackObject(sprite), script::StackObject(index), script::StackObject());
  });
  if (updateHeight)
    updateMaxElementSize(index);
}

void Slider::callAllElementFunctions() {
  for (int i = 0; i < elements.size(); ++i)
    callElementFunctions(i, false);
}

// Sets the menu's clip rectangle, from the two clipping sprites if both exist, otherwise from the
// outer edges of the first and last visible element. Each call needs an endClipping() after it.
void Slider::beginClipping() {
  MAP *const map = MAP::instancePtr();
  MENU *const menu = theMenu();
  if (!clipping || !map || !menu)
    return;
  VECTOR2 topLeft;
  VECTOR2 bottomRight;
  const bool corners = topClipping && bottomClipping;
  if (!corners) {
    topLeft = VECTOR2{topElementPos.x - elementSize.x / 2.0f, screenY(topElementPos) - elementSize.y / 2.0f};
    bottomRight = VECTOR2{bottomElementPos.x + elementSize.x / 2.0f, screenY(bottomElementPos) + elementSize.y / 2.0f};
  } else {
    topLeft = screenPoint(topClipping);
    bottomRight = screenPoint(bottomClipping);
  }
  const VECTOR2 a = map->pointToScreen(topLeft);
  const VECTOR2 b = map->pointToScreen(bottomRight);
  // Kept in 64 bits, because the edges may already be saturated and the widening below would
  // overflow 32.
  std::int64_t left = toInt(a.x);
  std::int64_t right = toInt(b.x);
  std::int64_t top = toInt(a.y);
  std::int64_t bottom = toInt(b.y);
  // The clipping sprites fix the limits along the scroll direction; across it the area is widened
  // by one element size on both sides, so the elements aren't cut there. Before a layout exists
  // the direction comes from the same test as in createImpl().
  if (corners) {
    const bool horizontal = layout ? layout->isHorizontal() : elementStep.y < elementStep.x;
    const VECTOR2 scale = viewScale();
    if (horizontal) {
      const std::int64_t widen = toInt(elementSize.y / scale.y);
      top -= widen;
      bottom += widen;
    } else {
      const std::int64_t widen = toInt(elementSize.x / scale.x);
      left -= widen;
      right += widen;
    }
  }
  auto clamp32 = [](std::int64_t v) { return std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
  menu->clipActive = true;
  // The order is left, right, top, bottom.
  menu->clipRect[0] = clamp32(left);
  menu->clipRect[1] = clamp32(right);
  menu->clipRect[2] = clamp32(top);
  menu->clipRect[3] = clamp32(bottom);
}

// Just switches the clip off, without restoring an earlier one, so clipped sections must not be
// nested.
void Slider::endClipping() {
  MENU *const menu = theMenu();
  if (clipping && menu)
    menu->clipActive = false;
}

// Percent of one element, relative to the present position: 100 with step 50 and centre 200 asks
// for coordinate 250, which moves a 250 high list with 5 visible by one element. Any coasting is
// stopped first.
void Slider::setScrollPercent(int percent) {
  if (percent == 0 || !layout)
    return;
  velocity = 0.0f;
  const VECTOR2 scale = viewScale();
  if (layout->isHorizontal())
    layout->scrollToCoordinate(toInt(elementStep.x * float(percent) / 100.0f / scale.x + centre.x));
  else
    layout->scrollToCoordinate(toInt(elementStep.y * float(percent) / 100.0f / scale.y + centre.y));
}

float Slider::getMaxScroll() const { return layout ? layout->maxScroll() : 0.0f; }

float Slider::getVisibleCount() const { return layout ? layout->visibleCount() : 0.0f; }

SPRITE *Slider::getElement(int index) const {
  return index >= 0 && index < elements.size() ? elements[index] : nullptr;
}

// Takes a place counted from 1, with 0 and below meaning the start. The zero scroll then limits
// the value and moves the anchors and the thumb.
void Slider::setPosition(int first) {
  position = first <= 0 ? 0.0f : float(first - 1);
  syncPositions(false);
  if (layout)
    layout->scrollBy(0.0f);
}

bool Slider::insideVisibleArea(const VECTOR2 &p) const {
  return centre.x - halfSize.x <= p.x && p.x <= centre.x + halfSize.x && centre.y - halfSize.y < p.y &&
         p.y < centre.y + halfSize.y;
}

int Slider::elementIndexAtSprite(SPRITE *sprite) const {
  if (!sprite || !layout)
    return -1;
  const VECTOR2 p = screenPoint(sprite);
  return insideVisibleArea(p) ? layout->elementIndexAt(p) : -1;
}

int Slider::elementAt(const VECTOR2 &point) const { return layout ? layout->elementIndexAt(point) : -1; }

// The list is covered when a clickable sprite lies over its centre and higher than the highest
// element. The elements themselves don't exceed that height and so don't block it.
bool Slider::isAccessible() {
  MENU *const menu = theMenu();
  if (!thumb || !menu)
    return false;
  for (int i = 0; i < menu->size(); ++i) {
    SPRITE *s = (*menu)[i];
    if (s && s->vid && s->IsClickable() && MenuHoverNavigator::isPointInSprite(s, centre) &&
        s->position.z > maxElementHeight)
      return false;
  }
  return true;
}

void Slider::tact() {
  MAP *const map = MAP::instancePtr();
  // Its functions are named after the thumb: without it there is nobody to ask.
  if (!thumb || !map)
    return;
  if (!isLoaded()) {
    load();
    // Scrolling and content updates wait for the next call.
    return;
  }
  if (callSliderFunc("IS_REFRESH_CONTENT", true, -1, 0) > 0) {
    beginClipping();
    callAllElementFunctions();
    endClipping();
  }
  if (elements.isEmpty())
    return;
  // Milliseconds to seconds. At velocity 0.05 and 20 ms the list moves 0.05 * 12 * 0.02 = 0.012
  // pages, and the velocity then keeps 99 percent; a frame of 2 seconds or more brings it to 0.
  const float dt = float(map->frameGameTime()) / 1000.0f;
  if (velocity != 0.0f && layout) {
    syncPositions(false);
    layout->scrollBy(velocity * 12.0f * dt);
  }
  // Clamped: a long frame stops the list instead of turning it round.
  velocity *= std::max(0.0f, 1.0f - dt * 0.5f);
  // Repeated scaling only creeps towards zero, so a small remainder is cut off to let the list
  // come to rest.
  if (std::fabs(velocity) < StopVelocity)
    velocity = 0.0f;
}

// Expects a sprite that isn't null; handleInput() tests it.
void Slider::onElementClicked(SPRITE *sprite) {
  if (sprite->IsOutsideRect())
    return;
  lastClicked = sprite;
  if (!layout)
    return;
  const int index = layout->elementIndexAt(screenPoint(sprite));
  // A negative index would make callSliderFunc() call the function without an argument, so it is
  // left out.
  if (index >= 0)
    callSliderFunc("CLICKED", true, index, 0);
}

// Works through the input in order: leave if the pointer is outside or the list is covered, then
// follow navigation, clicks and the wheel, and last run the press states from Idle through Pressed
// to Scrolling or DragAndDrop.
void Slider::handleInput(input::GameInput &input, SPRITE *hovered, SPRITE *clicked) {
  MAP *const map = MAP::instancePtr();
  input::ActionStates &states = input.actionStates();
  auto active = [&states](int type) { return states.isActive(type); };
  bool nav = false;
  for (int type = NavigateUp; type <= NavigateRight; ++type)
    nav = nav || active(type);
  syncPositions(false);

  const VECTOR2 pointer = input.pointerWorld();
  if (!insideVisibleArea(pointer)) {
    // A drag-and-drop goes on outside the list for as long as the pointer is held; any other press
    // ends at the edge.
    if (!(active(PointerDown) && dragState == DragAndDrop)) {
      // A drag-and-drop ended outside the list still gives the others back their drag.
      if (dragState == DragAndDrop && dragAndDrop == this)
        dragAndDrop = nullptr;
      dragState = Idle;
    }
    // Keyboard or pad input doesn't depend on where the pointer is, so it carries on.
    if (!nav && !active(Select))
      return;
  }
  if (!isAccessible())
    return;
  const VECTOR2 prev = lastPointer;
  lastPointer = pointer;

  bool onThumb = false;
  if (thumb && thumb->vid) {
    const VECTOR own = thumb->GetScale();
    const VECTOR image = thumb->vid->getScale();
    onThumb = std::fabs(pointer.x - thumb->position.x) <= own.x * thumb->vid->halfSize[0] * image.x &&
              std::fabs(pointer.y - screenY(thumb->position)) <= own.y * thumb->vid->halfSize[1] * image.y;
  }

  // The index counts from 0 but setPosition() from 1, so hovering element 4 puts element 3 first
  // and keeps one earlier row in view, unless the limit comes sooner.
  if (hovered && nav && insideVisibleArea(screenPoint(hovered)))
    setPosition(elementIndexAtSprite(hovered));
  if (clicked && insideVisibleArea(screenPoint(clicked)))
    onElementClicked(clicked);

  if (const input::MouseControl *mouse = input.mouseControl()) {
    // The sign is turned: a wheel value of 1 with the default step of 100 gives -100 percent, one
    // element back. The product is formed in 64 bits and clamped, as the step comes from the
    // script.
    const int d = -mouse->wheel;
    if (d != 0 && callSliderFunc("IS_MOUSE_WHEEL_SCROLL", false, -1, 1) == 1)
      setScrollPercent(int(std::clamp<std::int64_t>(
          std::int64_t(callSliderFunc("MOUSE_WHEEL_STEP", false, -1, 100)) * d, INT32_MIN, INT32_MAX)));
  }

  // Release ends the drag but leaves the velocity alone, so tact() lets the list coast on.
  if (!active(PointerDown)) {
    if (dragState == DragAndDrop && dragAndDrop == this)
      dragAndDrop = nullptr;
    dragState = Idle;
    pressTime = 0;
    return;
  }
  const std::uint32_t now = map ? map->gameTime() : 0;
  // A new press stops a coasting list. On the thumb it scrolls at once; elsewhere it stays Pressed
  // until movement or time decides what it becomes.
  if (dragState == Idle) {
    velocity = 0.0f;
    dragState = Pressed;
    pressTime = now;
    if (onThumb && !dragAndDrop)
      dragState = Scrolling;
    return;
  }
  // A previous point of exactly (0, 0) counts as not yet recorded; measuring from it would look
  // like a huge jump.
  if (prev.x == 0.0f && prev.y == 0.0f)
    return;
  if (dragState == Pressed) {
    // Movement since the previous call, not since the press began.
    const float moved = std::max(std::fabs(prev.y - pointer.y), std::fabs(prev.x - pointer.x));
    const bool dnd = callSliderFunc("IS_DRAG_AND_DROP", false, -1, 0) == 1;
    if (!dnd) {
      if (moved >= ScrollMove && !dragAndDrop)
        dragState = Scrolling;
    } else if (moved < DragMove) {
      // Held nearly still for longer than the delay, the press becomes a drag-and-drop; a larger
      // move before that scrolls instead. The unsigned difference stays right when the clock wraps
      // round, and a negative delay counts as 0.
      if (now - pressTime > std::uint32_t(std::max(0, dragAndDropDelay)) && !dragAndDrop) {
        dragAndDrop = this;
        callSliderFunc("START_DRAG_AND_DROP", true, -1, 0);
        dragState = DragAndDrop;
      }
      return;
    } else if (!dragAndDrop) {
      dragState = Scrolling;
    }
  }
  if (dragState == Scrolling) {
    pressTime = 0;
    // A missing IS_SCROLL means the content can be dragged. Any answer but 1 leaves only the thumb
    // as a handle.
    const int scroll = getSliderFunc("IS_SCROLL", false);
    const bool contentScrolls =
        scroll < 0 ||
        map->script->callFunction(scroll, script::StackObject(), script::StackObject(), script::StackObject()) == 1;
    if (!contentScrolls) {
      if (onThumb && layout) {
        velocity = 0.0f;
        syncPositions(false);
        // Pointer minus previous point, so the thumb follows the hand and is moved right here,
        // without inertia.
        layout->scrollBy(layout->thumbDeltaToPages(layout->fractionBetween(pointer, prev)));
      }
    } else if (layout) {
      // The points are the other way round, so the content follows the hand: pulling up moves on
      // through the list. Only the velocity is set, tact() does the moving, and a pointer held
      // still makes it 0.
      velocity = layout->velocityBetween(prev, pointer);
    }
  }
}

} // namespace gui
