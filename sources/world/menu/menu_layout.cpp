// Placement of a menu file's sprite by the words of its tag: edges, scaling, proportional moves, sliders and the
// input actions bound to it.
#include <algorithm>
#include <cmath>
#include <list>
#include <string>

#include "core/enum_string.h"
#include "core/log.h"
#include "world/gui/slider.h"
#include "input/action_states.h"
#include "world/map/map.h"
#include "world/menu/menu.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"

namespace {

// Serves only as a template argument that makes Word a type of its own, so it needs no definition.
struct LayoutWords;
using Word = upal::EnumString<LayoutWords>;

// Defines one accessor for each word; its static Word is built on the first call. The texts are
// compared with sprite tags, so spellings such as "allign" have to stay.
#define KORVANE_LAYOUT_WORD(fn, text) \
  const Word &fn() { \
    static const Word word(Word::Literal{}, text); \
    return word; \
  }
KORVANE_LAYOUT_WORD(linkWithMap, "link_with_map")
KORVANE_LAYOUT_WORD(screenScalePersistent, "screen_scale_persistent_coordinates")
KORVANE_LAYOUT_WORD(nonSafeMargins, "non_safe_margins")
KORVANE_LAYOUT_WORD(allignLeft, "allign_left")
KORVANE_LAYOUT_WORD(allignRight, "allign_right")
KORVANE_LAYOUT_WORD(allignTop, "allign_top")
KORVANE_LAYOUT_WORD(allignBottom, "allign_bottom")
KORVANE_LAYOUT_WORD(autoScaleX, "auto_scale_x")
KORVANE_LAYOUT_WORD(autoScaleY, "auto_scale_y")
KORVANE_LAYOUT_WORD(allignScaleX, "allign_scale_x")
KORVANE_LAYOUT_WORD(allignScaleY, "allign_scale_y")
KORVANE_LAYOUT_WORD(scaleFrom, "scale_from_0.5625")
KORVANE_LAYOUT_WORD(scaleTo1From, "scale_to_1_from_0.5625")
KORVANE_LAYOUT_WORD(keepProportion, "keep_proportion")
KORVANE_LAYOUT_WORD(maxXScale, "max_x_scale")
KORVANE_LAYOUT_WORD(maxXScaleLimit, "max_x_scale_limit_1.2")
KORVANE_LAYOUT_WORD(maxYScale, "max_y_scale")
KORVANE_LAYOUT_WORD(maxScale, "max_scale")
KORVANE_LAYOUT_WORD(proportionalAllign, "proportional_allign")
KORVANE_LAYOUT_WORD(maxXAllign, "max_x_allign")
KORVANE_LAYOUT_WORD(stateValue, "state_")
#undef KORVANE_LAYOUT_WORD

// 16:9 over 9:16 design sizes.
constexpr float WideRatio = 1.7777778f;
// How many times larger than fy the x factor may be under max_x_scale before layoutSprite reduces
// it.
constexpr float MaxXScaleLimit = 1.2f;

using Type = input::ActionStates::Type;

// The words a "state_" value may hold, in the order they are matched.
struct StateWord {
  const char *word;
  // A plain int, because the action and weapon rows give numbers instead of Type names.
  int type;
};
const StateWord stateWords[] = {
    {"pause", Type::Pause},
    {"back", Type::Back},
    {"select", Type::Select},
    {"action1", 21},
    {"action2", 22},
    {"action3", 23},
    {"action4", 24},
    {"action5", 25},
    {"action6", 26},
    {"action7", 27},
    {"action8", 28},
    {"action9", 29},
    {"action10", 30},
    {"action11", 31},
    {"action12", 32},
    {"action13", 33},
    {"action14", 34},
    {"action15", 35},
    {"action16", 36},
    {"weapon1", 37},
    {"weapon2", 38},
    {"weapon3", 39},
    {"weapon4", 40},
    {"weapon5", 41},
    {"weapon6", 42},
    {"weapon7", 43},
    {"weapon8", 44},
    {"weapon9", 45},
    {"weapon10", 46},
    {"dpadup", Type::DpadUp},
    {"dpaddown", Type::DpadDown},
    {"dpadleft", Type::DpadLeft},
    {"dpadright", Type::DpadRight},
    {"ltrigger", Type::LeftTrigger},
    {"rtrigger", Type::RightTrigger},
};

// Windows-1251 bytes 0x80 .. 0xBF; 0xC0 .. 0xFF are U+0410 .. U+044F.
const char16_t cp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// A zero-sized rectangle or cell leaves the axis unscaled instead of dividing by zero.
float part(float a, float b) { return b != 0.0f ? a / b : 1.0f; }

// Used for the log line in bindSpriteActions. Byte 0xC0 becomes U+0410 and is written as 0xD0
// 0x90; bytes below 0x80 pass unchanged.
std::string utf8FromCp1251(const STRING &text) {
  std::string out;
  for (unsigned i = 0; i < text.length(); ++i) {
    // Without the unsigned cast, bytes from 0x80 up could be negative and miss the range tests.
    const auto byte = static_cast<unsigned char>(text.c_str()[i]);
    char32_t c = byte;
    if (byte >= 0xC0)
      c = 0x0410 + (byte - 0xC0);
    else if (byte >= 0x80)
      c = cp1251High[byte - 0x80];
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      // Three bytes are enough, since no value produced above exceeds 0xFFFF.
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

} // namespace

// Fits one sprite from the design rectangle D into the safe rectangle S by its tag words. Edge
// distances are measured at the old size, then the sprite is scaled, then placed with the new
// size, and proportional moves come last. Changing this order would shift aligned edges.
void MENU::layoutSprite(SPRITE *s, const FLOAT_RECT &D, const FLOAT_RECT &S) {
  if (!s || !s->vid)
    return;
  auto has = [s](const Word &word) { return s->tagContains(word.str()); };
  if (has(linkWithMap()))
    s->Action(ACT_SET_MARKED, 0, 0, 0);
  if (has(screenScalePersistent()))
    s->Action(ACT_SET_ENABLED, 1, 0, 0);

  const bool nonSafe = has(nonSafeMargins());
  const bool L = has(allignLeft());
  const bool R = has(allignRight());
  const bool T = has(allignTop());
  const bool B = has(allignBottom());
  const bool AX = has(autoScaleX());
  const bool AY = has(autoScaleY());
  // auto_scale_x overrides allign_scale_x on the same axis, and likewise for y.
  const bool GX = has(allignScaleX()) && !AX;
  const bool GY = has(allignScaleY()) && !AY;
  const bool MXA = has(maxXAllign());
  // An edge word or max_x_allign replaces the proportional move in x; in y only the top and bottom
  // words do.
  const bool PX = has(proportionalAllign()) && !L && !R && !MXA;
  const bool PY = has(proportionalAllign()) && !T && !B;
  const bool KP = has(keepProportion());
  // The three max words have an effect only together with keep_proportion.
  const bool MS = KP && has(maxScale());
  const bool MXS = KP && has(maxXScale());
  const bool MYS = KP && has(maxYScale());
  const bool anyScaleWord = AX || AY || GX || GY;
  // The two 0.5625 words count only if no auto or allign scale word is present on either axis.
  const bool SF = !anyScaleWord && has(scaleFrom());
  const bool S1 = !anyScaleWord && has(scaleTo1From());

  const MAP *map = MAP::instancePtr();
  const float cx = map ? map->cameraX : 0.0f;
  const float cy = map ? map->cameraY : 0.0f;
  const VID &vid = *s->vid;
  // Reads the sprite's current scale, so it is called once before SetScale and again after it.
  auto halfSize = [&](VECTOR2 &half) {
    const VECTOR vs = vid.getScale();
    const VECTOR own = s->GetScale();
    half = {vid.halfSize[0] * vs.x * own.x, vid.halfSize[1] * vs.y * own.y};
  };
  VECTOR2 half;
  halfSize(half);
  const VECTOR2 anchor = s->GetViewPosition();

  // Edge distances from the design rectangle with the size before scaling.
  float xOffset = 0.0f;
  float yOffset = 0.0f;
  bool xFar = false;
  bool yFar = false;
  // xFar tells whether the centre lies on or beyond the design edge; the offset is then measured
  // to the sprite's nearer side. With D.x2 1066, anchor 1000 and half width 30, d is -66 and the
  // offset -36: the right side sits 36 inside the edge.
  if (R) {
    const float d = anchor.x - D.x2;
    xFar = d >= 0.0f;
    xOffset = xFar ? d - half.x : d + half.x;
  }
  // If both side words are present the left one wins: it replaces the offset here and the position
  // further down. Top wins over bottom in the same way.
  if (L) {
    const float d = anchor.x - D.x1;
    xFar = d <= 0.0f;
    xOffset = xFar ? d + half.x : d - half.x;
  }
  if (B) {
    const float d = anchor.y - D.y2;
    yFar = d >= 0.0f;
    yOffset = yFar ? d - half.y : d + half.y;
  }
  if (T) {
    const float d = anchor.y - D.y1;
    yFar = d <= 0.0f;
    yOffset = yFar ? d + half.y : d - half.y;
  }

  const float sw = S.x2 - S.x1;
  const float sh = S.y2 - S.y1;
  const float dw = D.x2 - D.x1;
  const float dh = D.y2 - D.y1;
  const VECTOR2 cell = vid.getFrameBox();
  // Copied before scaling, as the new scale is this value times the factors.
  const VECTOR own = s->GetScale();
  float fx = 1.0f;
  float fy = 1.0f;
  // The first matching word decides. allign_scale_x gives the sprite all the extra width: with sw
  // 1280, dw 852 and a cell of 200 at scale 1 the factor is (1280 - 652) / 200 = 3.14, so 200
  // grows by 428 to 628. scaleTo1From applies WideRatio whatever the screen, while scaleFrom uses
  // it as an upper limit.
  if (AX)
    fx = part(sw, dw);
  else if (GX)
    fx = part(sw - (dw - cell.x * own.x), cell.x);
  else if (S1)
    fx = WideRatio;
  else if (SF)
    fx = std::min(part(sw, dw), WideRatio);
  if (AY)
    fy = part(sh, dh);
  else if (GY)
    fy = part(sh - (dh - cell.y * own.y), cell.y);
  else if (S1)
    fy = WideRatio;
  else if (SF)
    fy = std::min(part(sh, dh), WideRatio);
  // One factor for both axes: the smaller by default, fx for max_x_scale, fy for max_y_scale and
  // the larger for max_scale, tested in that order.
  if (KP) {
    float f = std::min(fx, fy);
    if (MXS) {
      f = fx;
      // With fx 1.8 and fy 1.2 the quotient is 1.5, above the limit, so f becomes 1.8 / 1.2 = 1.5.
      if (has(maxXScaleLimit()) && fx / fy > MaxXScaleLimit)
        f = fx / MaxXScaleLimit;
    } else if (MYS) {
      f = fy;
    } else if (MS) {
      f = std::max(fx, fy);
    }
    fx = f;
    fy = f;
  }
  s->SetScale(VECTOR{fx * own.x, fy * own.y, own.z});
  halfSize(half);

  // Restores the measured distance at the safe edge with the new size. Continuing the example with
  // S.x2 1280 and half width 45, X is 1244 and the centre 1199, so the right side is again 36
  // inside. non_safe_margins moves the edge out by the margin.
  if (R) {
    float X = xOffset + cx + S.x2 + (nonSafe ? marginRight : 0.0f);
    s->SetCoor(VECTOR{xFar ? X + half.x : X - half.x, s->position.y, s->position.z}, false);
  }
  if (L) {
    float X = xOffset + cx + S.x1 - (nonSafe ? marginLeft : 0.0f);
    s->SetCoor(VECTOR{xFar ? X - half.x : X + half.x, s->position.y, s->position.z}, false);
  }
  // In y, position.z is added as well, because the view position has it subtracted.
  if (B) {
    float Y = yOffset + cy + S.y2 + s->position.z + (nonSafe ? marginBottom : 0.0f);
    s->SetCoor(VECTOR{s->position.x, yFar ? Y + half.y : Y - half.y, s->position.z}, false);
  }
  if (T) {
    float Y = yOffset + cy + S.y1 + s->position.z - (nonSafe ? marginTop : 0.0f);
    s->SetCoor(VECTOR{s->position.x, yFar ? Y - half.y : Y + half.y, s->position.z}, false);
  }

  const VECTOR2 cS{(S.x1 + S.x2) / 2.0f, (S.y1 + S.y2) / 2.0f};
  const VECTOR2 cD{(D.x1 + D.x2) / 2.0f, (D.y1 + D.y2) / 2.0f};
  const VECTOR2 v = s->GetViewPosition();
  // Scales the distance from the design centre and applies it from the safe centre: with both
  // centres at 640 and a ratio of 1.5, x 740 becomes 790.
  if (PX)
    s->SetCoor(VECTOR{part(sw, dw) * (v.x - cD.x) + cS.x + cx, s->position.y, s->position.z}, false);
  if (PY)
    s->SetCoor(VECTOR{s->position.x, part(sh, dh) * (v.y - cD.y) + cS.y + cy + s->position.z, s->position.z}, false);
  // Uses the horizontal ratio on both axes, so distances between sprites keep their proportions.
  // The view position is read again because the y move above may have changed it.
  if (MXA) {
    const VECTOR2 w = s->GetViewPosition();
    s->SetCoor(VECTOR{cS.x + cx + (w.x - cD.x) * part(sw, dw), s->position.y, s->position.z}, false);
    s->SetCoor(VECTOR{s->position.x, cS.y + cy + s->position.z + (w.y - cD.y) * part(sw, dw), s->position.z}, false);
  }

  // Sliders are gathered by tag name, so sprites with the same name join one slider, here with
  // their final place and size.
  if (s->isSlider())
    getOrCreateSlider(s->getTagName())->addSprite(s);
  const STRING value = s->getTagValue(stateValue().str());
  if (!value.isEmpty())
    bindSpriteActions(s, value);
}

// Binds input types to a sprite from the words of its "state_" value: "select_action1" gives
// Select and 21. Words that match no row are ignored. Types are added to those bound earlier.
void MENU::bindSpriteActions(SPRITE *sprite, const STRING &value) {
  if (!sprite || value.isEmpty())
    return;
  std::vector<int> &types = spriteActions_[sprite];
  std::list<STRING> words = value.split("_");
  // Doubled or leading underscores leave empty parts, which are dropped.
  words.remove_if([](const STRING &w) { return w.isEmpty(); });
  const std::string name = sprite->vid ? utf8FromCp1251(sprite->vid->name) : std::string();
  // The table drives the search, so types are stored in table order whatever the order in the tag.
  // Each row takes at most one word, so a repeated word binds once.
  for (const StateWord &row : stateWords) {
    if (words.empty())
      break;
    for (auto it = words.begin(); it != words.end(); ++it) {
      KLOG_DEBUG << "Action for sprite (" << name.c_str() << "), name == '" << it->c_str() << "'";
      // Whole words are compared, so "action1" does not take "action10".
      if (*it == row.word) {
        types.push_back(row.type);
        // erase invalidates the iterator, so the inner loop has to end here.
        words.erase(it);
        break;
      }
    }
  }
}

// The map is keyed by address, so an entry left behind could be taken for that of a later sprite
// at the same address.
void MENU::unbindSpriteActions(SPRITE *sprite) { spriteActions_.erase(sprite); }

// Null means that nothing was bound; a sprite whose words were all unknown has an empty list
// instead. The pointer refers into the map and is valid until the sprite is unbound.
const std::vector<int> *MENU::boundActions(SPRITE *sprite) const {
  auto found = spriteActions_.find(sprite);
  return found == spriteActions_.end() ? nullptr : &found->second;
}

SPRITE *MENU::findSpriteForActiveAction(input::ActionStates &states) {
  if (spriteActions_.empty())
    return nullptr;
  // The menu's list order decides, so that the winner of a shared action never depends on addresses.
  for (int i = 0; i < size(); ++i) {
    // A null entry is harmless here, as it is only looked up and bindSpriteActions never stores
    // one.
    SPRITE *sprite = (*this)[i];
    auto found = spriteActions_.find(sprite);
    if (found == spriteActions_.end())
      continue;
    // One active type is enough; a sprite with several does not need them all.
    for (int type : found->second)
      if (states.isActive(type))
        return sprite;
  }
  return nullptr;
}
