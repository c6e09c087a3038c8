// Slider menus and element files: tagged sprite records written through the menu writer.
#include "worldwriter/slider_writer.h"

namespace worldwriter {

// Builds MenuFile values for sliders, which the menu writer can then turn into bytes. sliderTag
// makes the text that ties a sprite to its slider and role, for example "slider_element
// name_volume", and taggedSprite stores it as the sprite's parameter line. sliderMenu joins the
// slider's own sprites with others, while sliderElementFile lays out the contents of a single
// element. The version is used both for the sprite data and the menu, and the two must agree.
std::string sliderTag(const std::string &role, const std::string &name, const std::string &extra) {
  std::string tag = "slider_" + role + " name_" + name;
  if (!extra.empty())
    tag += " " + extra;
  return tag;
}

std::vector<MenuSprite> sliderSprites(const SliderLayout &l) {
  const std::int32_t v = l.version;
  std::vector<MenuSprite> out;
  out.push_back(taggedSprite(1, l.markerImage, l.topX, l.topY, 0.0f, sliderTag("top_element", l.name), v));
  // The template stands one step away from the top marker: a top at 10, 20 with a step of 0, 30
  // puts it at 10, 50.
  out.push_back(
      taggedSprite(2, l.templateImage, l.topX + l.stepX, l.topY + l.stepY, 0.0f, sliderTag("element", l.name), v));
  out.push_back(taggedSprite(3, l.markerImage, l.bottomX, l.bottomY, 0.0f, sliderTag("bottom_element", l.name), v));
  out.push_back(taggedSprite(4, l.thumbImage, l.thumbX, l.thumbY, 0.0f,
                             sliderTag("top_control", l.name, l.noClipping ? "slider_no_clipping" : ""), v));
  out.push_back(
      taggedSprite(5, l.trackEndImage, l.trackEndX, l.trackEndY, 0.0f, sliderTag("bottom_control", l.name), v));
  // The clipping corners are added as a pair or not at all, so ids 6 and 7 are free when they are
  // absent.
  if (l.clippingCorners) {
    out.push_back(taggedSprite(6, l.markerImage, l.clipLeft, l.clipTop, 0.0f, sliderTag("top_clipping", l.name), v));
    out.push_back(
        taggedSprite(7, l.markerImage, l.clipRight, l.clipBottom, 0.0f, sliderTag("bottom_clipping", l.name), v));
  }
  return out;
}

MenuFile sliderMenu(const SliderLayout &layout, const std::vector<MenuSprite> &others) {
  MenuFile menu;
  menu.version = layout.version;
  menu.sprites = sliderSprites(layout);
  // The other sprites keep the ids they came with, so the caller has to avoid those used by the
  // slider.
  menu.sprites.insert(menu.sprites.end(), others.begin(), others.end());
  return menu;
}

MenuFile sliderElementFile(const std::vector<SliderElementItem> &items, float width, float height,
                           std::int32_t version) {
  MenuFile menu;
  menu.version = version;
  menu.width = width;
  menu.height = height;
  // The origin lies in the middle of the element: a width of 100 gives a left edge of -50.
  menu.left = -width / 2.0f;
  menu.top = -height / 2.0f;
  std::int32_t id = 1;
  for (const SliderElementItem &item : items)
    menu.sprites.push_back(taggedSprite(id++, item.image, item.x, item.y, item.z,
                                        item.tag.empty() ? std::string() : "tag_" + item.tag, version));
  return menu;
}

} // namespace worldwriter
