// Menu files of sliders: the menu with a slider's tagged sprites, and the element files its elements load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "worldwriter/menu_writer.h"

namespace worldwriter {

// Where a slider's tagged sprites stand in its menu (menu coordinates, z 0).
struct SliderLayout {
  // The "name_" value the sprites share.
  std::string name = "list";
  // Images: the element markers, the element template (a frame image whose name gives the element file),
  // the thumb and the track end.
  std::int32_t markerImage = 1;
  std::int32_t templateImage = 2;
  std::int32_t thumbImage = 1;
  std::int32_t trackEndImage = 1;
  float topX = 100.0f, topY = 100.0f;
  // The template stands one step from the top element; the step decides the orientation.
  float stepX = 0.0f, stepY = 40.0f;
  float bottomX = 100.0f, bottomY = 190.0f;
  float thumbX = 200.0f, thumbY = 100.0f;
  float trackEndX = 200.0f, trackEndY = 190.0f;
  // "slider_no_clipping" on the thumb.
  bool noClipping = false;
  // Clipping corners, when both are wanted.
  bool clippingCorners = false;
  float clipLeft = 0.0f, clipTop = 0.0f, clipRight = 0.0f, clipBottom = 0.0f;
  // Version of the menu file the records are written for.
  std::int32_t version = 16;
};

// One sprite of an element file: its image, place and "tag_" value (empty: none).
struct SliderElementItem {
  std::int32_t image = 1;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  std::string tag{};
};

// The tag text of a slider sprite: "slider_<role> name_<name>" plus extra words.
std::string sliderTag(const std::string &role, const std::string &name, const std::string &extra = {});
// The slider's sprites in the order the menu meets them: top element, template, bottom element, thumb, track end,
// then the clipping corners.
std::vector<MenuSprite> sliderSprites(const SliderLayout &layout);
// A menu file holding the slider's sprites (and any others after them).
MenuFile sliderMenu(const SliderLayout &layout, const std::vector<MenuSprite> &others = {});
// An element file of the element's size: its head is centred on (0, 0), so item places are offsets from the
// element's anchor; its sprites carry "tag_" words the element functions are named after.
MenuFile sliderElementFile(const std::vector<SliderElementItem> &items, float width = 60.0f, float height = 20.0f,
                           std::int32_t version = 16);

} // namespace worldwriter
