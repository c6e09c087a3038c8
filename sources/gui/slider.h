// gui::Slider: a named scrollable list of menu elements, as far as the menu hands it sprites, input and questions.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bytestring.h"
#include "core/vector.h"
#include "graph/float_rect.h"

class SPRITE;
namespace input {
class GameInput;
}

namespace gui {

class Slider {
public:
  explicit Slider(const STRING &sliderName) : name(sliderName) {}
  virtual ~Slider() = default;

  // The per-frame step and the frame's input.
  virtual void tact() {}
  virtual void input(input::GameInput & /*input*/, SPRITE * /*hovered*/, SPRITE * /*clicked*/) {}
  // False once the slider's script side is gone; the menu then drops it.
  virtual bool isAccessible() const { return true; }
  // Only a slider with a layout strategy lays out elements and answers element queries.
  virtual bool hasLayout() const { return false; }
  // The element index at a point of its visible area, -1 when none.
  virtual int elementAt(const VECTOR2 & /*point*/) const { return -1; }
  // Registers one of its tagged sprites.
  virtual void takeSprite(SPRITE *sprite) { sprites.push_back(sprite); }
  // A sprite that leaves the menu leaves the slider too.
  virtual void forgetSprite(SPRITE *sprite) { std::erase(sprites, sprite); }

  STRING name;
  std::vector<SPRITE *> sprites;
  // The visible area: centre and half size.
  VECTOR2 centre;
  VECTOR2 halfSize;
  // The element file and its two rectangles (unscaled, scaled), with the frame that asked for them.
  bool loaded = false;
  STRING elementFile;
  FLOAT_RECT elementRect;
  FLOAT_RECT elementScaledRect;
  std::uint32_t elementFrame = 0;
};

} // namespace gui
