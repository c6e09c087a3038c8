// gui::Slider: a named scrollable list of menu elements driven by level-script functions, and its layouts.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/bytestring.h"
#include "core/list.h"
#include "core/vector.h"
#include "graph/float_rect.h"

class SPRITE;
namespace input {
class GameInput;
}

namespace gui {

class Slider;

// The geometry of one axis: y for the vertical form, x for the horizontal one.
class SliderImpl {
public:
  explicit SliderImpl(Slider &owner) : slider(owner) {}
  virtual ~SliderImpl() = default;
  SliderImpl(const SliderImpl &) = delete;
  SliderImpl &operator=(const SliderImpl &) = delete;

  virtual float trackLength() const = 0;
  // The visible area from the recorded element and thumb positions.
  virtual void computeGeometry() = 0;
  // (a - b) along the axis as a fraction of the visible size.
  virtual float fractionBetween(const VECTOR2 &a, const VECTOR2 &b) const = 0;
  // The scroll velocity a pointer movement from a to b gives, in pages per second.
  virtual float velocityBetween(const VECTOR2 &a, const VECTOR2 &b) const = 0;
  // Moves the position by pages (clamped to 0 .. maxScroll) and places the elements and the thumb.
  virtual void scrollBy(float pages) = 0;
  // The element index under a screen point (no range check).
  virtual int elementIndexAt(const VECTOR2 &point) const = 0;
  // Scrolls so that the screen coordinate c comes to the visible centre's place.
  virtual void scrollToCoordinate(int c) = 0;
  // The pages a thumb movement of the fraction f of the visible size stands for.
  virtual float thumbDeltaToPages(float f) const = 0;
  // How many elements can be scrolled off the top (not floored).
  virtual float maxScroll() const = 0;
  // Whole elements the visible area holds.
  virtual float visibleCount() const = 0;
  // True for the horizontal form.
  virtual bool isHorizontal() const = 0;

protected:
  void scrollAlong(float pages, bool horizontal);

  Slider &slider;
};

class VerticalSliderImpl : public SliderImpl {
public:
  using SliderImpl::SliderImpl;
  float trackLength() const override;
  void computeGeometry() override;
  float fractionBetween(const VECTOR2 &a, const VECTOR2 &b) const override;
  float velocityBetween(const VECTOR2 &a, const VECTOR2 &b) const override;
  void scrollBy(float pages) override;
  int elementIndexAt(const VECTOR2 &point) const override;
  void scrollToCoordinate(int c) override;
  float thumbDeltaToPages(float f) const override;
  float maxScroll() const override;
  float visibleCount() const override;
  bool isHorizontal() const override { return false; }
};

class HorizontalSliderImpl : public SliderImpl {
public:
  using SliderImpl::SliderImpl;
  float trackLength() const override;
  void computeGeometry() override;
  float fractionBetween(const VECTOR2 &a, const VECTOR2 &b) const override;
  float velocityBetween(const VECTOR2 &a, const VECTOR2 &b) const override;
  void scrollBy(float pages) override;
  int elementIndexAt(const VECTOR2 &point) const override;
  void scrollToCoordinate(int c) override;
  float thumbDeltaToPages(float f) const override;
  float maxScroll() const override;
  float visibleCount() const override;
  bool isHorizontal() const override { return true; }
};

class Slider {
public:
  // Drag states.
  static constexpr int Idle = 0;
  static constexpr int Pressed = 1;
  static constexpr int Scrolling = 2;
  static constexpr int DragAndDrop = 3;
  // Velocity below this magnitude stops the list.
  static constexpr float StopVelocity = 0.003f;
  // A list press turns into scrolling after this movement in one frame (in drag-and-drop lists: DragMove).
  static constexpr float ScrollMove = 0.25f;
  static constexpr float DragMove = 10.0f;

  explicit Slider(const STRING &sliderName);
  virtual ~Slider();
  Slider(const Slider &) = delete;
  Slider &operator=(const Slider &) = delete;

  // Set-up by the menu: sorts a tagged sprite by its slider words.
  virtual void addSprite(SPRITE *sprite);
  // A sprite that leaves the menu leaves the slider too.
  virtual void forgetSprite(SPRITE *sprite);

  // The per-frame step and the frame's input (from the menu's tact).
  virtual void tact();
  virtual void handleInput(input::GameInput &input, SPRITE *hovered, SPRITE *clicked);

  // Operations for level scripts and the menu.
  void load();
  bool isLoaded();
  void refreshElement(int index);
  void updateElement(int index, bool unused);
  void updateMaxElementSize(int index);
  void setScrollPercent(int percent);
  float getPosition() const { return position; }
  float getMaxScroll() const;
  float getVisibleCount() const;
  int getElementCount() const { return elementCount; }
  // The number of element anchors currently built.
  int getElementsBuilt() const { return elements.size(); }
  SPRITE *getElement(int index) const;
  void setPosition(int first);
  int elementIndexAtSprite(SPRITE *sprite) const;
  // False without a thumb or map, or while a clickable menu sprite above the elements covers the visible centre.
  virtual bool isAccessible();
  void clearElements();
  // The menu let the slider go: its elements leave and it forgets every sprite, whoever still holds it.
  void detach();
  void syncPositions(bool force);
  void callElementFunctions(int index, bool updateHeight);
  void callAllElementFunctions();
  void beginClipping();
  void endClipping();
  // The script function index of the slider's function word, -1 when missing (logged when asked).
  int getSliderFunc(const char *word, bool logMissing) const;

  // The menu's element queries: whether a layout exists and the element index at a screen point.
  bool hasLayout() const { return layout != nullptr; }
  int elementAt(const VECTOR2 &point) const;
  // Within the visible area: its left and right edges count, the top and bottom ones do not.
  bool insideVisibleArea(const VECTOR2 &point) const;
  const SliderImpl *getLayout() const { return layout.get(); }
  SliderImpl *getLayout() { return layout.get(); }
  // The slider currently in drag-and-drop, null when none.
  static const Slider *dragAndDropSlider();

  STRING name;
  // Every sprite the menu handed over, so that it can be forgotten.
  std::vector<SPRITE *> sprites;

  std::shared_ptr<SliderImpl> layout;
  bool elementFileReceived = false;
  SPRITE *thumb = nullptr;
  SPRITE *topElement = nullptr;
  SPRITE *bottomElement = nullptr;
  SPRITE *topControl = nullptr;
  SPRITE *bottomControl = nullptr;
  SPRITE *topClipping = nullptr;
  SPRITE *bottomClipping = nullptr;
  VECTOR topElementPos;
  VECTOR bottomElementPos;
  VECTOR thumbStart;
  VECTOR trackEnd;
  VECTOR track;
  VECTOR2 elementStep;
  STRING elementFile;
  FLOAT_RECT elementRect;
  FLOAT_RECT elementScaledRect;
  std::uint32_t elementFrame = 0;
  core::List<SPRITE *> elements;
  std::vector<int> functionCache;
  VECTOR2 elementSize;
  // The visible area in screen coordinates.
  VECTOR2 centre;
  VECTOR2 size;
  VECTOR2 halfSize;
  VECTOR2 lastPointer;
  int dragState = Idle;
  std::uint32_t pressTime = 0;
  int elementCount = 0;
  float velocity = 0.0f;
  float position = 0.0f;
  float lastApplied = -1.0f;
  float maxElementHeight = 0.0f;
  SPRITE *templateElement = nullptr;
  bool clipping = true;
  bool elementsChooseFrames = false;
  int dragAndDropDelay = 200;
  SPRITE *lastClicked = nullptr;
  // A script function called during a load may ask for another load.
  bool loading = false;

private:
  bool isComplete() const;
  int callSliderFunc(const char *word, bool logMissing, int argument, int fallback);
  void createImpl();
  void computeStep();
  // One element anchor at the top element's recorded position in the element frame, filled from the file.
  SPRITE *buildElement(const STRING &file);
  // A new element anchor at the top element's place, holding one reference.
  SPRITE *newAnchor() const;
  // Adds the anchor to the element frame and loads the element file into its own frame, placed at `at`.
  void attachElement(SPRITE *anchor, const VECTOR2 &at, const STRING &file);
  STRING elementFileOf(int index);
  void onElementClicked(SPRITE *sprite);
};

} // namespace gui
