// MENU: the map's menu manager: menu files, frames of menu sprites, sliders, interface scale, hover, clicks and
// keyboard focus.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/bytestring.h"
#include "core/vector.h"
#include "graph/float_rect.h"
#include "graph/gamma.h"
#include "world/sprite/sprite_list.h"

class SPRITE;
namespace input {
class ActionStates;
class GameInput;
} // namespace input
namespace gui {
class Slider;
}

// An image option: the menu sprite lies over the others and never takes the hover.
inline constexpr std::uint32_t OverlayOption = 1u << 30;

// One switch of a menu layout file's [morphing] section: the shift it applies and its power.
struct MorphEntry {
  // (sprite, interface ratio, extra half size, power)
  using Function = void (*)(SPRITE *, const VECTOR2 &, const VECTOR2 &, float);
  Function function = nullptr;
  float power = 1.0f;
};

// The morphing functions, on the sprite's screen anchor (W, H the screen size).
void morphVerticalDivide(SPRITE *sprite, const VECTOR2 &ratio, const VECTOR2 &extra, float power);
void morphProportionalShift(SPRITE *sprite, const VECTOR2 &ratio, const VECTOR2 &extra, float power);
void morphHorizontalDivide(SPRITE *sprite, const VECTOR2 &ratio, const VECTOR2 &extra, float power);
void morphHorizontalProportionalShift(SPRITE *sprite, const VECTOR2 &ratio, const VECTOR2 &extra, float power);
void morphVerticalProportionalShift(SPRITE *sprite, const VECTOR2 &ratio, const VECTOR2 &extra, float power);
void morphHorizontalAbsolutShift(SPRITE *sprite, const VECTOR2 &ratio, const VECTOR2 &extra, float power);
void morphVerticalAbsolutShift(SPRITE *sprite, const VECTOR2 &ratio, const VECTOR2 &extra, float power);

// Keyboard and gamepad focus: an ordered list of candidate sprites around the focused one.
class MenuHoverNavigator {
public:
  enum Direction : int { None = 0, Right = 1, Left = 2, Down = 4, Up = 8 };

  void reset();
  // Appends the candidates for the direction around current (may be null); the caller resets first.
  void buildList(int direction, SPRITE *current, const core::List<SPRITE *> &sprites);
  // The next candidate in the direction; null without candidates.
  SPRITE *changeHover(int direction, SPRITE *current);
  // No other hoverable sprite lies above the sprite's anchor.
  bool isReachable(SPRITE *sprite, const core::List<SPRITE *> &sprites) const;
  static bool isPointInSprite(SPRITE *sprite, const VECTOR2 &point);
  // A sprite that goes away leaves the list.
  void forget(SPRITE *sprite);

  int lastDirection = None;
  std::vector<SPRITE *> candidates;
  // x1, y1, x2, y2.
  int screenRect[4] = {};
};

class MENU : public BaseSpriteList<0> {
public:
  // Click codes of a frame.
  static constexpr int ClickPrimary = 1;
  static constexpr int ClickSecondary = 2;
  static constexpr int ClickSelect = 4;
  static constexpr int ClickBoundAction = 8;
  // Frame files nest at most this deep; deeper contents are refused.
  static constexpr int MaxFrameDepth = 16;

  MENU();
  ~MENU() override;
  MENU(const MENU &) = delete;
  MENU &operator=(const MENU &) = delete;

  // Menu files (menu_file.cpp).
  STRING chooseMenuFile(const STRING &name);
  // 0 on success, 1 when the file was not read.
  int Load(const STRING &name);
  void fillMorphingList(const STRING &fileName);
  int LoadFrame(const STRING &fileName, const FLOAT_RECT &design, const FLOAT_RECT &safe);
  void loadFrameFile(SPRITE *frame, const STRING &fileName);
  int DeleteFromFile(const STRING &fileName, const VECTOR2 &position, int unused);
  // The design sizes of the resolution variants, {width, height} with their ratios.
  struct DesignProportion {
    int width;
    int height;
    float ratio;
  };
  static const std::vector<DesignProportion> &menuDesignProportions();

  // Frames and sprites (menu.cpp).
  void Clear();
  void setCurrentFrame(std::uint32_t id) { currentFrame = id; }
  void addSprite(SPRITE *sprite);
  void forEachSpriteOfFrame(std::uint32_t id, const std::function<void(SPRITE *)> &visit);
  void moveFrame(SPRITE *frame, const VECTOR &offset);
  void addFrameGamma(SPRITE *frame, const Gamma &gamma);
  float getFrameMaxZ(std::uint32_t id);
  // Clears the frame and fills it from the named file (".men" added unless the name ends with it).
  void reloadFrame(SPRITE *frame, const STRING &name);
  void clearFrame(std::uint32_t id);
  // The frame the sprite belonged to (the last one found), 0 for none.
  std::uint32_t removeSprite(SPRITE *sprite, bool release);
  bool forgetSprite(SPRITE *sprite);
  // The frame the sprite is registered in (the last one found), 0 for none.
  std::uint32_t frameOf(SPRITE *sprite) const;
  // The id of the frame a frame sprite's contents form: unique while the sprite lives, never 0.
  std::uint32_t frameIdOf(SPRITE *frame);
  // The frame sprite of an id, null when none lives.
  SPRITE *frameSpriteOf(std::uint32_t id) const;
  // Image option 0x20000, kind 32 and class 10.
  static bool isFrameSprite(const SPRITE *sprite);

  SPRITE *findSpriteByNamePart(const STRING &text, int vidNumber);
  SPRITE *findSpriteByName(const STRING &text, int vidNumber);
  int getHoveredSpriteVidNumber() const;
  int getHoveredSpriteDirection() const;
  int getClickType() const { return clickCode; }
  bool isSpriteClicked() const;
  SPRITE *getClickedSprite() const;

  void calculateScale();
  float getScaleX();
  float getScaleY();
  float getProportionalScale();

  std::shared_ptr<gui::Slider> getOrCreateSlider(const STRING &name);
  void eraseSliderOfSprite(SPRITE *sprite);
  int getSliderElementIndex(SPRITE *sprite);
  std::shared_ptr<gui::Slider> getSliderOfSprite(SPRITE *sprite);

  void compensateFrameViewScale(SPRITE *frame);
  void rescaleFrame(SPRITE *frame, float oldScale);
  // The renderer's view scale x changed from oldScale.
  void onViewScaleChanged(float oldScale);
  // The hover navigator's screen rectangle.
  void setScreenRect(int left, int top, int right, int bottom);

  // The tact (menu_tact.cpp). Virtual so that the world's tact tests can record it.
  virtual bool Tact(input::GameInput &input);
  static bool isPointOnSprite(SPRITE *sprite, const VECTOR2 &point, const VECTOR2 &margin);
  bool isPointOverMenu(const VECTOR2 &point);
  bool isPointOverMenu(float x, float y) { return isPointOverMenu(VECTOR2{x, y}); }
  void sliderInput(input::GameInput &input);
  // Destroys the sprites whose removal had to wait for their own tact to end.
  void destroyDeferred();

  // Hover navigation (menu_hover.cpp).
  SPRITE *navigateHover(input::ActionStates &states, SPRITE *candidate);

  // Placement by tag words (menu_layout.cpp).
  void layoutSprite(SPRITE *sprite, const FLOAT_RECT &design, const FLOAT_RECT &safe);
  void bindSpriteActions(SPRITE *sprite, const STRING &value);
  void unbindSpriteActions(SPRITE *sprite);
  SPRITE *findSpriteForActiveAction(input::ActionStates &states);
  const std::vector<int> *boundActions(SPRITE *sprite) const;

  SPRITE *clickedSprite = nullptr;
  SPRITE *hoveredSprite = nullptr;
  VECTOR2 lastPointerPoint;
  bool navigationHover = false;
  int clickCode = 0;
  int previousClickCode = 0;
  int designWidth = 720;
  int designHeight = 480;
  int textTranslateWidth = 720;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  float proportionalScale = 1.0f;
  bool scaleComputed = false;
  // Screen edges that hold no content; nothing sets them on this platform.
  float marginLeft = 0.0f;
  float marginTop = 0.0f;
  float marginRight = 0.0f;
  float marginBottom = 0.0f;
  std::vector<MorphEntry> morphing;
  std::uint32_t currentFrame = 0;
  std::multimap<std::uint32_t, SPRITE *> frameSprites;
  std::multimap<SPRITE *, std::uint32_t> spriteFrames;
  std::map<std::uint32_t, STRING> frameFiles;
  std::map<STRING, std::shared_ptr<gui::Slider>> sliders;
  // Left, right, top, bottom; the sliders set it while their elements load.
  std::int32_t clipRect[4] = {};
  bool clipActive = false;
  std::optional<VECTOR2> primaryPress;
  std::optional<VECTOR2> secondaryPress;
  MenuHoverNavigator navigator;

private:
  struct PointerHash {
    std::size_t operator()(const SPRITE *sprite) const noexcept;
  };
  // Gives up the menu's reference; a sprite busy in its own tact is destroyed once that ends.
  void releaseSprite(SPRITE *sprite);
  // Clears every reference the menu keeps to a sprite outside its list and tables.
  void dropReferences(SPRITE *sprite);

  std::unordered_map<SPRITE *, std::vector<int>, PointerHash> spriteActions_;
  std::vector<std::pair<VECTOR2, bool>> pointerCache_;
  std::unordered_map<const SPRITE *, std::uint32_t> frameIds_;
  std::uint32_t nextFrameId_ = 0;
  std::vector<SPRITE *> deferred_;
  // The hovered sprite at the start of the tact and the sprite clicked in the frame before.
  SPRITE *previousHover_ = nullptr;
  SPRITE *previousClick_ = nullptr;
  // The files being read, outermost first.
  std::vector<STRING> loading_;
};
