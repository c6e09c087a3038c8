// Menu sprites: MenuItem (clipped screen-space sprite owned by the menu), UIFrame (a whole menu frame) and the
// loading bar's ProgressSprite.
#pragma once

#include <cstdint>
#include <memory>

#include "core/vector.h"
#include "core/weak_holder.h"
#include "graph/gamma.h"
#include "world/sprite/sprite.h"

class GRAPH;

class MenuItem : public SPRITE {
public:
  // Bits of `stateWord`.
  static constexpr std::uint32_t S_HAS_RECT = 1u << 0;
  static constexpr std::uint32_t S_MARKED = 1u << 1;
  static constexpr std::uint32_t S_ENABLED = 1u << 2;

  // The point is in screen space; the sprite stands at it plus the camera position.
  MenuItem(VID *image, const VECTOR &screenPoint, ANGLE dir, SPRITE *up);
  ~MenuItem() override;

  int Action(int cmd, int p1, int p2, int p3) override;
  void Tact() override;
  void Draw() override;
  // Sets the renderer's clip to the item's rectangle, or to the whole screen without one.
  void applyClip(GRAPH &graph);
  void SetRect(int left, int top, int right, int bottom) override;
  bool HasRect() override { return (stateWord & S_HAS_RECT) != 0; }
  bool IsOutsideRect() override;
  void CopyRectFrom(SPRITE *other) override;
  int GetRectLeft() override { return clipRect[0]; }
  int GetRectRight() override { return clipRect[1]; }
  int GetRectTop() override { return clipRect[2]; }
  int GetRectBottom() override { return clipRect[3]; }
  bool IsMarked() override { return (stateWord & S_MARKED) != 0; }
  bool IsEnabled() override { return (stateWord & S_ENABLED) != 0; }

  // True while the sprite's own tact or command runs: removing it then must wait for the tact's end.
  bool isBusy() const { return busy_ > 0; }

  std::shared_ptr<core::WeakHolder<SPRITE>> boundSprite;
  // Left, right, top, bottom in screen pixels.
  std::int32_t clipRect[4] = {};
  std::uint32_t stateWord = S_MARKED;

protected:
  // Counts the sprite's own running tact and commands.
  struct BusyScope {
    explicit BusyScope(MenuItem &item) : item_(item) { ++item_.busy_; }
    ~BusyScope() { --item_.busy_; }
    MenuItem &item_;
  };

private:
  int animationStep();
  int busy_ = 0;
};

class UIFrame : public MenuItem {
public:
  using MenuItem::MenuItem;

  int Action(int cmd, int p1, int p2, int p3) override;
  void Move() override;
  bool IsUIFrame() override { return true; }
  // Rewrites the pending move-to commands for a shift by offset after a scale by factor.
  void ShiftBy(const VECTOR2 &offset, float factor) override;
  // Passes a change of the frame's colour offset on to the sprites of its frame.
  void propagateGamma();

  // The offset-path point applied last and the colour offset passed on last.
  VECTOR pathOffset;
  Gamma frameGamma;
};

class ProgressSprite : public SPRITE {
public:
  ProgressSprite(VID *image, const VECTOR &point, ANGLE dir, SPRITE *up);
  ~ProgressSprite() override;

  void Draw() override;
  int GetAnimation() override { return progress; }
  // Stores the progress, clamped to 0 .. 100.
  void ChangeAnimation(int anim, bool soundFlag, bool toLinks) override;

  std::uint8_t progress = 0;
  // The progress sprite made last; cleared when any progress sprite goes.
  inline static ProgressSprite *current = nullptr;
};
