// MENU as the owner of menu sprites: frames, removal, look-ups, clicks, interface scales, sliders, view scale.
#include "world/menu/menu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/configuration.h"
#include "core/data_path.h"
#include "core/log.h"
#include "graph/graph.h"
#include "world/gui/slider.h"
#include "world/map/map.h"
#include "world/menu/menu_sprite.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

namespace {

VECTOR plus(const VECTOR &a, const VECTOR &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// The slider leaves the table before it dies: its elements' removal walks the table.
void eraseSlider(std::map<STRING, std::shared_ptr<gui::Slider>> &table, const STRING &name) {
  auto found = table.find(name);
  if (found == table.end())
    return;
  // The moved pointer keeps the slider alive past the erase, so it can still be detached; if this
  // was the last owner, it dies on return, when the table no longer lists it.
  const std::shared_ptr<gui::Slider> keep = std::move(found->second);
  table.erase(found);
  // Whoever still holds it (a tact or built-in running its script) must not reach the menu's sprites.
  if (keep)
    keep->detach();
}

float viewScaleX() {
  const GRAPH *graph = MAP::graph;
  return graph ? graph->scale.x : 1.0f;
}

} // namespace

std::size_t MENU::PointerHash::operator()(const SPRITE *sprite) const noexcept {
  // FNV-1a over the pointer's low four bytes.
  const auto value = std::uint32_t(reinterpret_cast<std::uintptr_t>(sprite));
  std::uint32_t h = 2166136261u;
  for (int i = 0; i < 4; ++i) {
    h ^= (value >> (8 * i)) & 0xFFu;
    h *= 16777619u;
  }
  return h;
}

MENU::MENU() = default;

MENU::~MENU() {
  // The map releases the sprites through Clear before; only late removals are left to finish.
  destroyDeferred();
}

bool MENU::isFrameSprite(const SPRITE *sprite) { return sprite && MAP::isInterfaceFrameVid(sprite->vid); }

// An id is handed out on first request and stays with the sprite until dropReferences erases it.
// Null gives 0, the main frame.
std::uint32_t MENU::frameIdOf(SPRITE *frame) {
  if (!frame)
    return 0;
  auto found = frameIds_.find(frame);
  if (found != frameIds_.end())
    return found->second;
  // A counter, not the address: ids stay unique on 64-bit pointers and never alias the main frame.
  do
    ++nextFrameId_;
  while (nextFrameId_ == 0 || frameSpriteOf(nextFrameId_));
  frameIds_.emplace(frame, nextFrameId_);
  return nextFrameId_;
}

// A multimap keeps equal keys in insertion order, so the row added last wins. The main frame and
// an unregistered sprite both give 0.
std::uint32_t MENU::frameOf(SPRITE *sprite) const {
  std::uint32_t frame = 0;
  for (auto [it, end] = spriteFrames.equal_range(sprite); it != end; ++it)
    frame = it->second;
  return frame;
}

SPRITE *MENU::frameSpriteOf(std::uint32_t id) const {
  if (id == 0)
    return nullptr;
  for (const auto &[sprite, frameId] : frameIds_)
    if (frameId == id)
      return const_cast<SPRITE *>(sprite);
  return nullptr;
}

void MENU::setScreenRect(int left, int top, int right, int bottom) {
  navigator.screenRect[0] = left;
  navigator.screenRect[1] = top;
  navigator.screenRect[2] = right;
  navigator.screenRect[3] = bottom;
}

void MENU::Clear() {
  {
    // The table is emptied before the sliders are detached, so code that walks it meanwhile, such
    // as dropReferences, meets no half-detached slider. The clear is there because a moved-from
    // map has no guaranteed contents.
    auto gone = std::move(sliders);
    sliders.clear();
    for (auto &[name, slider] : gone)
      if (slider)
        slider->detach();
  }
  removeSprite(nullptr, true);
  frameFiles.clear();
  frameSprites.clear();
  spriteFrames.clear();
  // A sprite listed twice holds one reference per entry: the extra ones go first.
  for (int i = 0; i < size(); ++i) {
    SPRITE *sprite = (*this)[i];
    if (!sprite)
      continue;
    // k runs downwards, so an entry that a swap removal brings into the hole comes from higher up
    // and has been compared already.
    for (int k = size() - 1; k > i; --k)
      if ((*this)[k] == sprite) {
        removeSwapAt(k);
        sprite->Release();
      }
  }
  // Releasing a sprite can shrink the list further, so the index is clamped to the new size: at i
  // = 5 with 3 entries left, the next index is 2.
  for (int i = size() - 1; i >= 0; i = std::min(i, size()) - 1) {
    SPRITE *sprite = (*this)[i];
    removeSwapAt(i);
    if (sprite) {
      dropReferences(sprite);
      releaseSprite(sprite);
    }
  }
  core::List<SPRITE *>::clear();
}

void MENU::addSprite(SPRITE *sprite) {
  if (!sprite)
    return;
  // The two tables mirror each other and must change together. Registering neither puts the sprite
  // into the menu's list nor takes a reference.
  frameSprites.emplace(currentFrame, sprite);
  spriteFrames.emplace(sprite, currentFrame);
}

void MENU::forEachSpriteOfFrame(std::uint32_t id, const std::function<void(SPRITE *)> &visit) {
  if (!visit)
    throw std::bad_function_call();
  // The visit may change the tables: walk a copy.
  std::vector<SPRITE *> members;
  // The copy holds plain pointers: the rows may change during the walk, but a visit must not free
  // a member that is still to come.
  for (auto [it, end] = frameSprites.equal_range(id); it != end; ++it)
    members.push_back(it->second);
  for (SPRITE *sprite : members)
    visit(sprite);
}

void MENU::moveFrame(SPRITE *frame, const VECTOR &offset) {
  if (!frame)
    return;
  frame->SetCoor(plus(frame->position, offset), false);
  auto found = frameIds_.find(frame);
  if (found == frameIds_.end())
    return;
  // Nested frames recurse so that their contents get the same offset; a plain member is shifted
  // directly.
  forEachSpriteOfFrame(found->second, [&](SPRITE *sprite) {
    if (isFrameSprite(sprite) || frameIds_.count(sprite))
      moveFrame(sprite, offset);
    else
      sprite->SetCoor(plus(sprite->position, offset), false);
  });
}

void MENU::addFrameGamma(SPRITE *frame, const Gamma &gamma) {
  if (!frame)
    return;
  frame->AddGamma(gamma);
  auto found = frameIds_.find(frame);
  if (found == frameIds_.end())
    return;
  forEachSpriteOfFrame(found->second, [&](SPRITE *sprite) {
    if (isFrameSprite(sprite) || frameIds_.count(sprite))
      addFrameGamma(sprite, gamma);
    else
      sprite->GetExtData()->gamma = sprite->GetGamma() + gamma;
  });
}

// The search starts at 0, so a frame with only negative heights answers 0. Members at z 2 and 3,
// with a sprite at 7 nested under the second, give 7.
float MENU::getFrameMaxZ(std::uint32_t id) {
  float best = 0.0f;
  forEachSpriteOfFrame(id, [&](SPRITE *sprite) {
    best = std::max(best, sprite->position.z);
    auto found = frameIds_.find(sprite);
    if (found != frameIds_.end())
      best = std::max(best, getFrameMaxZ(found->second));
  });
  return best;
}

void MENU::reloadFrame(SPRITE *frame, const STRING &name) {
  if (!frame || !frame->vid)
    return;
  // A refused name returns before clearFrame, so the frame keeps its present contents.
  if (!name.isEmpty() && !isSafeDataPath(name)) {
    KLOG_ERROR << "Menu file outside the data folder: " << name;
    return;
  }
  const STRING file = utils::endsWithNoCase(name, ".men") ? name : name + ".men";
  const std::uint32_t id = frameIdOf(frame);
  auto known = frameFiles.find(id);
  // A frame recorded with this same file is left alone. clearFrame erases the record, so calling
  // it first forces a new read.
  if (known != frameFiles.end() && known->second == file)
    return;
  clearFrame(id);
  if (!name.isEmpty())
    loadFrameFile(frame, file);
}

void MENU::clearFrame(std::uint32_t id) {
  frameFiles.erase(id);
  if (id != 0) {
    forEachSpriteOfFrame(id, [&](SPRITE *sprite) {
      if (!sprite->isSlider())
        return;
      sprite->AddRef();
      eraseSliderOfSprite(sprite);
      sprite->Release();
    });
  }
  std::vector<SPRITE *> members;
  for (auto [it, end] = frameSprites.equal_range(id); it != end; ++it)
    if (std::find(members.begin(), members.end(), it->second) == members.end())
      members.push_back(it->second);
  // These rows go first, while spriteFrames keeps its side until removeSprite; the test in the
  // loop relies on that. It compares addresses only and does not touch a sprite that is already
  // freed.
  frameSprites.erase(id);
  for (SPRITE *sprite : members) {
    // A sprite removed with an earlier one (a nested frame's member) is gone already.
    if (indexOf(sprite) < 0 && !spriteFrames.count(sprite))
      continue;
    removeSprite(sprite, true);
  }
}

std::uint32_t MENU::removeSprite(SPRITE *sprite, bool release) {
  if (!sprite) {
    clearFrame(0);
    return 0;
  }
  // A frame's contents go before the frame itself, while its id is still known; dropReferences
  // erases the id below.
  auto own = frameIds_.find(sprite);
  if (own != frameIds_.end())
    clearFrame(own->second);
  unbindSpriteActions(sprite);
  std::uint32_t frame = 0;
  for (auto [it, end] = spriteFrames.equal_range(sprite); it != end; ++it) {
    frame = it->second;
    // Erasing by key would empty the whole frame, so only the rows that name this sprite are taken
    // out.
    for (auto [m, mEnd] = frameSprites.equal_range(frame); m != mEnd;) {
      if (m->second == sprite)
        m = frameSprites.erase(m);
      else
        ++m;
    }
  }
  spriteFrames.erase(sprite);
  dropReferences(sprite);
  // Every entry leaves; each held one reference, and the last one decides the sprite's fate.
  int entries = 0;
  while (removeSwap(sprite))
    ++entries;
  // With three entries the loop gives up two references and releaseSprite the third. The noRef
  // test keeps the loop, which ignores the result of Release, from dropping the last one. With
  // release false the count stays as it was.
  if (release && entries > 0) {
    for (int i = 1; i < entries && sprite->noRef > 1; ++i)
      sprite->Release();
    releaseSprite(sprite);
  }
  return frame;
}

void MENU::dropReferences(SPRITE *sprite) {
  if (hoveredSprite == sprite)
    hoveredSprite = nullptr;
  if (clickedSprite == sprite)
    clickedSprite = nullptr;
  if (previousHover_ == sprite)
    previousHover_ = nullptr;
  if (previousClick_ == sprite)
    previousClick_ = nullptr;
  navigator.forget(sprite);
  // Addresses are reused: an id left here would pass to a new sprite created at the same place.
  frameIds_.erase(sprite);
  spriteActions_.erase(sprite);
  for (auto &[name, slider] : sliders)
    if (slider)
      slider->forgetSprite(sprite);
}

void MENU::releaseSprite(SPRITE *sprite) {
  auto *item = dynamic_cast<MenuItem *>(sprite);
  if (item && item->isBusy()) {
    // Its own tact or command is still running on it: out of every menu table now, freed after the tact.
    SPRITE_COLLECTOR *collector = MAP::collector;
    // If others still hold the sprite, the menu's reference goes now and the collector takes over.
    // Otherwise the menu keeps its reference through deferred_, so the object outlives its own
    // running code.
    if (collector && sprite->noRef > 1) {
      sprite->Release();
      collector->QueueDelete(sprite);
    } else {
      deferred_.push_back(sprite);
    }
    return;
  }
  if (sprite->Release() > 0)
    delete sprite;
}

void MENU::destroyDeferred() {
  while (!deferred_.empty()) {
    // The entry leaves the vector before the sprite is deleted, since the destruction may itself
    // change deferred_.
    SPRITE *sprite = deferred_.back();
    deferred_.pop_back();
    auto *item = dynamic_cast<MenuItem *>(sprite);
    if (item && item->isBusy()) {
      KLOG_ERROR << "Menu sprite still running at its deferred delete, nVid = " << sprite->vidNumber();
      continue;
    }
    if (sprite->Release() > 0)
      delete sprite;
  }
}

bool MENU::forgetSprite(SPRITE *sprite) {
  if (hoveredSprite == sprite)
    hoveredSprite = nullptr;
  if (clickedSprite == sprite)
    clickedSprite = nullptr;
  return removeSprite(sprite, false) != 0;
}

SPRITE *MENU::findSpriteByNamePart(const STRING &text, int vidNumber) {
  // The first match in list order wins, and a negative vidNumber accepts any image.
  for (int i = 0; i < size(); ++i) {
    SPRITE *sprite = (*this)[i];
    if (!sprite || (vidNumber >= 0 && sprite->vidNumber() != vidNumber))
      continue;
    if (sprite->getTagText().contains(text))
      return sprite;
  }
  return nullptr;
}

SPRITE *MENU::findSpriteByName(const STRING &text, int vidNumber) {
  for (int i = 0; i < size(); ++i) {
    SPRITE *sprite = (*this)[i];
    if (!sprite || (vidNumber >= 0 && sprite->vidNumber() != vidNumber))
      continue;
    if (sprite->getTagText() == text)
      return sprite;
  }
  return nullptr;
}

int MENU::getHoveredSpriteVidNumber() const {
  return hoveredSprite && hoveredSprite->vid ? hoveredSprite->vid->nVid : 0;
}

int MENU::getHoveredSpriteDirection() const {
  if (!hoveredSprite || !hoveredSprite->vid)
    return 0;
  const VID &v = *hoveredSprite->vid;
  // The sum wraps at 256 and is then scaled to the number of directions: offset 16 and direction
  // 120 give 136, and with 8 directions 136 * 8 / 256 is 4.
  const int index = (int(v.dirOffset) + int(hoveredSprite->direction.value)) & 0xFF;
  return index * int(v.noDir) / 256;
}

bool MENU::isSpriteClicked() const {
  return clickedSprite && (clickCode == ClickPrimary || clickCode == ClickSelect || clickCode == ClickBoundAction);
}

// Any of the four click bits will do, so a secondary click gives the sprite here while
// isSpriteClicked answers false.
SPRITE *MENU::getClickedSprite() const { return (clickCode & 0xF) != 0 ? clickedSprite : nullptr; }

void MENU::calculateScale() {
  const GRAPH *graph = MAP::graph;
  const float width = graph ? graph->screenWidth : 0.0f;
  const float height = graph ? graph->screenHeight : 0.0f;
  const core::Configuration *config = core::Configuration::instancePtr();
  const int defaultX = config ? config->getInt("menu", "DefaultX", 720) : 720;
  const int defaultY = config ? config->getInt("menu", "DefaultY", 480) : 480;
  const int maxX = config ? config->getInt("menu", "MaxProportionalInterfaceX", 0) : 0;
  // A 1440 x 720 screen with the default design size and no margins gives scaleX 2, scaleY 1.5 and
  // a proportional scale of 1.5. A maximum of 900 lowers only the last, to 900 / 720 = 1.25.
  scaleX = (width - marginLeft - marginRight) / float(defaultX);
  scaleY = (height - marginTop - marginBottom) / float(defaultY);
  proportionalScale = scaleY < scaleX ? scaleY : scaleX;
  if (maxX > 0)
    proportionalScale = std::min(proportionalScale, float(maxX) / float(defaultX));
  // The getters reuse the result from here on, so a new screen size or margin shows only after
  // another calculateScale.
  scaleComputed = true;
}

float MENU::getScaleX() {
  if (!scaleComputed)
    calculateScale();
  return scaleX;
}

float MENU::getScaleY() {
  if (!scaleComputed)
    calculateScale();
  return scaleY;
}

float MENU::getProportionalScale() {
  if (!scaleComputed)
    calculateScale();
  return proportionalScale;
}

std::shared_ptr<gui::Slider> MENU::getOrCreateSlider(const STRING &name) {
  std::shared_ptr<gui::Slider> &slider = sliders[name];
  if (!slider)
    slider = std::make_shared<gui::Slider>(name);
  return slider;
}

void MENU::eraseSliderOfSprite(SPRITE *sprite) {
  if (sprite)
    eraseSlider(sliders, sprite->getTagName());
}

std::shared_ptr<gui::Slider> MENU::getSliderOfSprite(SPRITE *sprite) {
  if (!sprite)
    return nullptr;
  // Sliders that are no longer accessible are noted by name and erased after the loop, because
  // erasing inside it would invalidate the iterator in use. The names are copies, as a key dies
  // with its entry.
  std::vector<STRING> gone;
  std::shared_ptr<gui::Slider> answer;
  // Height lifts a sprite on the screen: position (100, 80, 30) has its anchor at (100, 50).
  const VECTOR2 anchor{sprite->position.x, sprite->position.y - sprite->position.z};
  for (auto &[name, slider] : sliders) {
    if (!slider || !slider->isAccessible()) {
      gone.push_back(name);
      continue;
    }
    // A found answer ends the search but not the loop, so the remaining sliders are still checked
    // for access.
    if (answer || !slider->hasLayout())
      continue;
    if (slider->insideVisibleArea(anchor) && slider->elementAt(anchor) >= 0)
      answer = slider;
  }
  for (const STRING &name : gone)
    eraseSlider(sliders, name);
  return answer;
}

int MENU::getSliderElementIndex(SPRITE *sprite) {
  std::shared_ptr<gui::Slider> slider = getSliderOfSprite(sprite);
  return slider ? slider->elementAt(VECTOR2{sprite->position.x, sprite->position.y - sprite->position.z}) : -1;
}

void MENU::compensateFrameViewScale(SPRITE *frame) {
  if (!frame)
    return;
  // f is the part of the distance to the frame's anchor that is taken away. At view scale 2 it is
  // 0.5, so a member at x 140 with the anchor at 100 moves to 120.
  const float f = 1.0f - 1.0f / viewScaleX();
  if (f == 0.0f)
    return;
  const VECTOR2 a{frame->position.x, frame->position.y - frame->position.z};
  forEachSpriteOfFrame(frameIdOf(frame), [&](SPRITE *s) {
    const VECTOR &p = s->position;
    s->SetCoor(VECTOR{p.x + (a.x - p.x) * f, p.y + (a.y - (p.y - p.z)) * f, p.z}, false);
  });
}

void MENU::rescaleFrame(SPRITE *frame, float oldScale) {
  if (!frame)
    return;
  const float b = 1.0f - 1.0f / viewScaleX();
  const VECTOR2 p{frame->position.x, frame->position.y - frame->position.z};
  const float a = oldScale;
  forEachSpriteOfFrame(frameIdOf(frame), [&](SPRITE *s) {
    // Multiplying by the old scale undoes the earlier compensation, and b then applies the new
    // one. From scale 2 to 4, a distance of 20 grows to 40 and b = 0.75 shrinks it to 10. z is
    // taken off y for the calculation and added back.
    const VECTOR2 q{p.x + a * (s->position.x - p.x), p.y + a * ((s->position.y - s->position.z) - p.y) + s->position.z};
    if (isFrameSprite(s) && !s->tagContains("resctict_dynamic_screen_scale")) {
      moveFrame(s, VECTOR{q.x - s->position.x, q.y - s->position.y, 0.0f});
      // This reads the position the first move left behind, so the two calls must keep their
      // order. The frame's contents travel along with both.
      moveFrame(s, VECTOR{(p.x - s->position.x) * b, (p.y - (s->position.y - s->position.z)) * b, 0.0f});
      if (s->IsEnabled())
        rescaleFrame(s, a);
    } else if (!s->IsEnabled()) {
      // Plain sprites, and frames with the tag, get here only while disabled. They take the same
      // two steps, without moving any contents.
      s->SetCoor(VECTOR{q.x, q.y, s->position.z}, false);
      const VECTOR &n = s->position;
      s->SetCoor(VECTOR{n.x + (p.x - n.x) * b, n.y + (p.y - (n.y - n.z)) * b, n.z}, false);
    }
  });
}

void MENU::onViewScaleChanged(float oldScale) {
  // The renderer must already hold the new scale, because rescaleFrame reads it from there. Only
  // enabled frame sprites of the main frame start a walk; nested ones are reached through them.
  forEachSpriteOfFrame(0, [&](SPRITE *sprite) {
    if (isFrameSprite(sprite) && sprite->IsEnabled())
      rescaleFrame(sprite, oldScale);
  });
}
