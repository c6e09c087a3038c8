// A sprite's tag: how it is set, searched for key words and read for values.
#include <cctype>
#include <cstring>
#include <string>

#include "world/map/map.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

namespace {

using Key = upal::EnumString<SPRITE::TagKeys>;

// Keeps a sprite's tag text in its extData and answers layout questions by searching that text for
// key words. Each key is built once, on the first call of its function. A sprite without extData
// reads as having an empty tag, so the questions allocate nothing. SetParameters writes the tag
// and keeps the collector's set of tagged sprites in step with it.
#define KORVANE_TAG_KEY(fn, word) \
  const Key &fn() { \
    static const Key key(Key::Literal{}, word); \
    return key; \
  }
KORVANE_TAG_KEY(maxXAllign, "max_x_allign")
KORVANE_TAG_KEY(allignLeft, "allign_left")
KORVANE_TAG_KEY(allignRight, "allign_right")
KORVANE_TAG_KEY(allignTop, "allign_top")
KORVANE_TAG_KEY(allignBottom, "allign_bottom")
KORVANE_TAG_KEY(maxScale, "max_scale")
KORVANE_TAG_KEY(maxXScale, "max_x_scale")
KORVANE_TAG_KEY(autoScaleAll, "auto_scale_all")
KORVANE_TAG_KEY(autoScaleX, "auto_scale_x")
KORVANE_TAG_KEY(autoScaleY, "auto_scale_y")
KORVANE_TAG_KEY(allignScaleAll, "allign_scale_all")
KORVANE_TAG_KEY(allignScaleX, "allign_scale_x")
KORVANE_TAG_KEY(allignScaleY, "allign_scale_y")
KORVANE_TAG_KEY(slider, "slider_")
KORVANE_TAG_KEY(sliderElement, "slider_element")
KORVANE_TAG_KEY(proportionalAllign, "proportional_allign")
#undef KORVANE_TAG_KEY

} // namespace

STRING SPRITE::getTagText() const { return extData ? extData->tag : STRING(); }

bool SPRITE::tagContains(const STRING &s) const {
  const char *tag = extData ? extData->tag.c_str() : "";
  // This is a plain substring search, so a key also matches inside a longer word.
  return std::strstr(tag, s.c_str()) != nullptr;
}

STRING SPRITE::getTagValue(const STRING &prefix) const {
  const char *tag = extData ? extData->tag.c_str() : "";
  const char *at = std::strstr(tag, prefix.c_str());
  if (!at)
    return STRING();
  // The value runs from the first match to the next space or comma: "name_volume,max_scale" read
  // with "name_" gives "volume".
  std::string value(at + std::strlen(prefix.c_str()));
  value = value.substr(0, value.find(' '));
  value = value.substr(0, value.find(','));
  return STRING(value.c_str());
}

STRING SPRITE::getTagName() const { return STRING("slider_") + getTagValue("name_"); }

STRING SPRITE::getTagTag() const { return getTagValue("tag_"); }

void SPRITE::SetScriptSlot(int v) {
  // Clearing the slot of a sprite that has no extData needs no new record.
  if (v < 0 && !extData)
    return;
  GetExtData()->scriptSlot = v;
}

upal::EnumString<SPRITE::TagKeys> SPRITE::proportionalAllignKey() { return proportionalAllign(); }
upal::EnumString<SPRITE::TagKeys> SPRITE::sliderKey() { return slider(); }

bool SPRITE::isMaxXAllign() const { return tagContains(maxXAllign().str()); }
bool SPRITE::isAllignLeft() const { return tagContains(allignLeft().str()); }
bool SPRITE::isAllignRight() const { return tagContains(allignRight().str()); }
bool SPRITE::isAllignTop() const { return tagContains(allignTop().str()); }
bool SPRITE::isAllignBottom() const { return tagContains(allignBottom().str()); }
bool SPRITE::isMaxXScale() const { return tagContains(maxXScale().str()); }
bool SPRITE::isMaxScale() const { return tagContains(maxScale().str()) && !isMaxXScale(); }
bool SPRITE::isAllignScaleAll() const { return tagContains(allignScaleAll().str()); }
bool SPRITE::isAllignScaleX() const { return tagContains(allignScaleX().str()) || isAllignScaleAll(); }
bool SPRITE::isAllignScaleY() const { return tagContains(allignScaleY().str()) || isAllignScaleAll(); }
bool SPRITE::isAutoScaleAll() const { return tagContains(autoScaleAll().str()) && !isAllignScaleAll(); }
// Aligned scaling beats automatic scaling on each axis: "auto_scale_all,allign_scale_x" leaves
// automatic scaling on y alone.
bool SPRITE::isAutoScaleX() const { return (tagContains(autoScaleX().str()) || isAutoScaleAll()) && !isAllignScaleX(); }
bool SPRITE::isAutoScaleY() const { return (tagContains(autoScaleY().str()) || isAutoScaleAll()) && !isAllignScaleY(); }
// An element's tag passes too, since "slider_element" begins with "slider_".
bool SPRITE::isSlider() const { return tagContains(slider().str()); }
bool SPRITE::isSliderElement() const { return tagContains(sliderElement().str()); }

void SPRITE::SetParameters(const STRING &text) {
  // Built terrain keeps no tag unless it takes part in the cell lists.
  if (vid && vid->stateBit(ImageState::BuiltTerrain) && !vid->optionBit(ImageOption::InCellLists))
    return;
  std::string t(text.c_str());
  // The letter m and one digit set the script slot and are cut off: "m3 slider_a" gives slot 3 and
  // the tag "slider_a". A bare "m3" leaves an empty tag, which clears the old one.
  if (t.size() >= 2 && t[0] == 'm' && std::isdigit(static_cast<unsigned char>(t[1]))) {
    SetScriptSlot(t[1] - '0');
    t.erase(0, 2);
    t.erase(0, t.find_first_not_of(" \n\r\t"));
  }
  if (text == "DeleteM" && extData)
    extData->scriptSlot = -1;
  SPRITE_COLLECTOR *const collector = MAP::collector;
  // The sprite leaves the collector while its old tag is still in place.
  if (extData && !extData->tag.isEmpty() && t.empty() && collector)
    collector->RemoveTagged(this);
  // This must be worked out before the tag is overwritten. Going from one tag to another leaves
  // the collector's set alone.
  const bool newlyTagged = (!extData || extData->tag.isEmpty()) && !t.empty();
  if (!extData && !t.empty())
    GetExtData();
  if (extData)
    extData->tag = STRING(t.c_str());
  if (newlyTagged && !extData->tag.isEmpty() && collector)
    collector->AddTagged(this);
}
