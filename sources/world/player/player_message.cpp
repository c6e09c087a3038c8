// MESSAGE: the player's on-screen message lines, their queue, scrolling and the icons that move the camera.
#include <utility>

#include "script/pointer_storage.h"
#include "graph/graph.h"
#include "world/map/map.h"
#include "world/menu/menu.h"
#include "world/player/player.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"

namespace {

// Spacing added to the text image's frame height: a frame 12 high gives a line height of 17. With
// no map or no image the height is just this 5.
constexpr float lineHeightRoom = 5.0f;
constexpr float messageLayerZ = 1000.0f;

// The slot is emptied before the delete, so whatever runs during the sprite's destruction already
// finds null there.
void destroy(SPRITE *&sprite) {
  SPRITE *const gone = std::exchange(sprite, nullptr);
  delete gone;
}

// The renderer's y offset of the view.
float viewTop() { return MAP::graph ? MAP::graph->shift.y : 0.0f; }

} // namespace

MESSAGE::~MESSAGE() { clear(); }

void MESSAGE::clear() {
  for (int i = 0; i < MaxLines; ++i) {
    destroy(icons[i]);
    destroy(texts[i]);
  }
  waiting.clear();
}

// Scans all MaxLines slots, not just the first lineCount, because lineCount is a public field that
// can shrink while lines are up. A slot left pointing at a dead sprite would be deleted again by
// scroll() or clear().
void MESSAGE::forgetSprite(SPRITE *sprite) {
  if (!sprite)
    return;
  for (int i = 0; i < MaxLines; ++i) {
    if (icons[i] == sprite)
      icons[i] = nullptr;
    if (texts[i] == sprite)
      texts[i] = nullptr;
  }
}

int MESSAGE::lineHeight() const {
  const MAP *map = MAP::instancePtr();
  const VID *vid = map ? map->getVid(textVid) : nullptr;
  return int((vid ? vid->getFrameBox().y : 0.0f) + lineHeightRoom);
}

void MESSAGE::show(const STRING &text, int vid, float atX, float atY) {
  MAP *map = MAP::instancePtr();
  if (text.isEmpty() || !map)
    return;
  if (vid == -1)
    vid = textVid;
  // Keeps the slot index inside the arrays: a lineCount of 0 counts as 1 and 60 counts as 45.
  const int n = lineCount < 1 ? 1 : (lineCount > MaxLines ? MaxLines : lineCount);
  const int bottom = n - 1;
  // Restarts the scroll interval, so tact() counts it from the newest message.
  lastChange = MAP::gameClock;
  if (texts[bottom] || icons[bottom])
    scroll();
  const float h = float(lineHeight());
  if (!texts[bottom]) {
    // The layer's z is added to y as well, and followClickedIcon() subtracts it again. With y 100,
    // line height 17, bottom slot 3 and no view shift, this is 90 + 51 + 1000 = 1141.
    const float lineY = (y - 10.0f) + float(bottom) * h + messageLayerZ + viewTop();
    texts[bottom] = map->CreateSprite(vid, VECTOR{x, lineY, messageLayerZ}, ANGLE(0), nullptr);
    core::PointerStorage *storage = core::PointerStorage::instancePtr();
    if (texts[bottom] && storage) {
      STRING copy = text;
      // The text reaches the sprite as an integer handle, which must stay acquired until Action
      // has returned.
      const int handle = storage->acquire<STRING>(&copy);
      texts[bottom]->Action(ACT_SET_TEXT, handle, 0, 0);
      storage->release(handle);
    }
  }
  pointX[bottom] = atX;
  pointY[bottom] = atY;
  // Only the pair (-1, -1) means no icon; a point with a single -1 coordinate still gets one.
  if (atX != -1.0f || atY != -1.0f) {
    destroy(icons[bottom]);
    const float iconY = y - 10.0f + h / 2.0f + float(bottom) * h + messageLayerZ + viewTop();
    icons[bottom] = map->CreateSprite(iconVid, VECTOR{x - 10.0f, iconY, messageLayerZ}, ANGLE(0), nullptr);
  }
}

void MESSAGE::scroll() {
  const int n = lineCount < 1 ? 1 : (lineCount > MaxLines ? MaxLines : lineCount);
  // A direction of -1 moves the sprites down the screen instead, while the slots still shift
  // towards 0.
  const float step = float(direction * lineHeight());
  destroy(texts[0]);
  destroy(icons[0]);
  auto moveUp = [step](SPRITE *sprite) {
    if (sprite)
      sprite->SetCoor(VECTOR{sprite->position.x, sprite->position.y - step, sprite->position.z}, false);
  };
  // Goes upwards so that each target slot is already empty: with four lines, 1 goes to 0, 2 to 1,
  // then 3 to 2. In the other order live sprites would be overwritten.
  for (int i = 1; i < n; ++i) {
    moveUp(texts[i]);
    texts[i - 1] = std::exchange(texts[i], nullptr);
    pointX[i - 1] = pointX[i];
    pointY[i - 1] = pointY[i];
  }
  for (int i = 1; i < n; ++i) {
    moveUp(icons[i]);
    icons[i - 1] = std::exchange(icons[i], nullptr);
  }
  pointX[n - 1] = NoPoint;
  pointY[n - 1] = NoPoint;
}

void MESSAGE::tact() {
  const std::uint32_t now = MAP::gameClock;
  // Unsigned subtraction, so the difference stays right even when the clock wraps round.
  const std::uint32_t elapsed = now - MAP::previousGameClock;
  for (auto it = waiting.begin(); it != waiting.end();) {
    if (it->delay <= elapsed) {
      // Taken off the queue first: showing may scroll, and the entry is ours alone then.
      const MESSAGE_STACK due = std::move(*it);
      it = waiting.erase(it);
      show(due.text, textVid, due.pointX, due.pointY);
    } else {
      // The delay is larger than elapsed here, so it can't drop below zero: 100 with 16 elapsed
      // leaves 84.
      it->delay -= elapsed;
      ++it;
    }
  }
  // A message shown just above has set lastChange to now, so it isn't scrolled in the same tact.
  if (now - lastChange > scrollInterval) {
    scroll();
    lastChange = now;
  }
  followClickedIcon();
}

void MESSAGE::followClickedIcon() {
  MAP *map = MAP::instancePtr();
  MENU *menu = map ? map->getMenu() : nullptr;
  if (!menu || !menu->clickedSprite || !menu->hoveredSprite || !menu->hoveredSprite->vid)
    return;
  const int code = menu->clickCode;
  if ((code != 1 && code != 4 && code != 8) || menu->hoveredSprite->vid->nVid != iconVid)
    return;
  const int h = lineHeight();
  // The height is the divisor below, so zero must not get past here.
  if (h <= 0)
    return;
  const SPRITE *clicked = menu->clickedSprite;
  const int index = int(clicked->position.y - clicked->position.z - map->cameraY - viewTop()) / h;
  const int n = lineCount < 1 ? 1 : (lineCount > MaxLines ? MaxLines : lineCount);
  if (index < 0 || index >= n || (pointX[index] == NoPoint && pointY[index] == NoPoint))
    return;
  map->setViewCenter(2, pointX[index], pointY[index]);
}
