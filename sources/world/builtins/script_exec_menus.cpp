// Built-ins that load and drive menus, read hover and clicks, command sliders and the mouse pointer.
#include <memory>
#include <vector>

#include "core/log.h"
#include "world/gui/slider.h"
#include "input/game_input.h"
#include "world/map/map.h"
#include "world/menu/menu.h"
#include "script/script.h"
#include "world/builtins/script_exec.h"
#include "world/sprite/sprite.h"
#include "world/menu/ui_pointer.h"
#include "vid/vid.h"

namespace script_exec::menus {
namespace {

// The direction filter's value for any direction.
constexpr int AnyDirection = 999999;

// Live sprites of the kind in armies 0 to 3; a kind without any has no menu sprite to find.
int liveCount(const VID &image) {
  return image.GetArmyCount(0) + image.GetArmyCount(1) + image.GetArmyCount(2) + image.GetArmyCount(3);
}

// A null entry is no match, and a sprite's kind is compared by address, so both sides must come
// from the same image table. AnyDirection skips the direction test; another value has to equal the
// sprite's direction index, not its 0 to 255 angle.
bool matches(const SPRITE *sprite, const VID *image, int direction) {
  return sprite && sprite->vid == image && (direction == AnyDirection || sprite->GetDirectionIndex() == direction);
}

// The slider of that exact name; none for an unknown name (the menu keeps the name free).
std::shared_ptr<gui::Slider> sliderNamed(MAP &map, const STRING &name) {
  // The slider comes back as a shared pointer, so the caller's copy keeps it alive for the length
  // of a call even if that call makes the menu drop it. Callers need one null test for both a
  // missing menu and an unknown name.
  MENU *menu = map.getMenu();
  if (!menu)
    return nullptr;
  auto found = menu->sliders.find(name);
  return found == menu->sliders.end() ? nullptr : found->second;
}

// Scripts receive scales as whole numbers, so a factor is handed over in thousandths and the rest
// is cut off toward zero: 1.25 becomes 1250, 0.0005 becomes 0.
int thousandths(float value) { return int(value * 1000.0f); }

} // namespace

// Pushes the first match in menu order, or null. Operands come off the stack in reverse order, so
// direction precedes the kind, and both are taken before the checks so that an early return leaves
// none behind.
void menuFind(MAP &map, SCRIPT &script) {
  const int direction = script.popInt();
  const VID *image = popKind(map, "for MenuFind");
  MENU *menu = map.getMenu();
  if (!image || !menu || liveCount(*image) == 0) {
    script.pushObject(nullptr);
    return;
  }
  for (int i = 0; i < menu->size(); ++i) {
    SPRITE *sprite = (*menu)[i];
    if (matches(sprite, image, direction)) {
      script.pushObject(sprite);
      return;
    }
  }
  script.pushObject(nullptr);
}

void menuLoad(MAP &map, SCRIPT &script) {
  const STRING name = script.popString();
  if (MENU *menu = map.getMenu())
    menu->Load(name);
}

// An empty name clears the whole menu, while a name goes to DeleteFromFile with a zero offset. The
// name is popped before the menu test to keep the stack level when there is no menu.
void menuDelete(MAP &map, SCRIPT &script) {
  const STRING name = script.popString();
  MENU *menu = map.getMenu();
  if (!menu)
    return;
  if (name.isEmpty())
    menu->Clear();
  else
    menu->DeleteFromFile(name, VECTOR2{0.0f, 0.0f}, 0);
}

// Without a menu the script reads 0, so it needs no test of its own for a missing menu.
void menuHoveredVid(MAP &map, SCRIPT &script) {
  const MENU *menu = map.getMenu();
  script.pushInt(menu ? menu->getHoveredSpriteVidNumber() : 0);
}

void menuHoveredDirection(MAP &map, SCRIPT &script) {
  const MENU *menu = map.getMenu();
  script.pushInt(menu ? menu->getHoveredSpriteDirection() : 0);
}

// Sends one command to the menu sprites of a kind and direction, and pushes no result. It works in
// two passes: the matches are gathered first, because a command can change the menu and shift the
// indexes a direct walk would rely on.
void menuAction(MAP &map, SCRIPT &script) {
  const int p3 = script.popInt();
  const int p2 = script.popInt();
  const int p1 = popRaw(script);
  const int command = script.popInt();
  const int direction = script.popInt();
  const VID *image = popKind(map, "for MenuAction");
  MENU *menu = map.getMenu();
  if (!image || !menu)
    return;
  std::vector<SPRITE *> chosen;
  for (int i = 0; i < menu->size(); ++i)
    if (matches((*menu)[i], image, direction))
      chosen.push_back((*menu)[i]);
  for (SPRITE *sprite : chosen) {
    // A command may have taken a later sprite out of the menu (and destroyed it).
    if (menu->indexOf(sprite) < 0)
      continue;
    // Marks the sprite as running while its command is carried out. deleteSprite tests for this
    // and queues a running sprite instead of freeing it, so a script called from the command can't
    // destroy the sprite under this call. Below 17 the command is an animation number; from 17 on
    // it is an action that takes the three parameters.
    SPRITE::RunningScope running(sprite);
    if (command < 17)
      sprite->ChangeAnimation(command, false, true);
    else
      sprite->Action(command, p1, p2, p3);
  }
}

// Creates a sprite and, when a frame was given and a menu exists, adds it to that frame. Without a
// frame or menu the sprite is still created and pushed, just not entered in the menu. An unknown
// kind pushes null.
void menuCreate(MAP &map, SCRIPT &script) {
  SPRITE *frame = script.popObject();
  const int z = script.popInt();
  const int y = script.popInt();
  const int x = script.popInt();
  const int index = script.popInt();
  VID *image = popKind(map, "for MenuCreate");
  if (!image) {
    script.pushObject(nullptr);
    return;
  }
  // A kind without directions faces direction 0.
  const int count = image->noDir;
  // Spreads the kind's directions evenly over the 256 steps of a full turn. With 8 directions
  // index 3 gives 3 * 256 / 8 = 96. The cast to a byte below wraps larger values: index 10 gives
  // 320, which becomes 64. The count is tested first because a zero would be a division by zero.
  const int direction = count > 0 ? index * 256 / count : 0;
  SPRITE *sprite =
      map.CreateSprite(image, float(x), float(y + z), float(z), ANGLE(static_cast<unsigned char>(direction)), nullptr);
  if (sprite && frame)
    if (MENU *menu = map.getMenu()) {
      // The frame has to be set before addSprite, which gets no frame argument of its own. It
      // stays the menu's current frame afterwards, unlike in createSprite, which puts the earlier
      // one back.
      menu->setCurrentFrame(menu->frameIdOf(frame));
      menu->addSprite(sprite);
    }
  script.pushObject(sprite);
}

// Reads clickedSprite only while isSpriteClicked holds, so a pointer left in that field without a
// current click is not handed to the script.
void menuClickedSprite(MAP &map, SCRIPT &script) {
  const MENU *menu = map.getMenu();
  script.pushObject(menu && menu->isSpriteClicked() ? menu->clickedSprite : nullptr);
}

// The counterpart of menuClickedSprite for the secondary button: the same field is read, but the
// click type decides whether it counts.
void menuRightClickedSprite(MAP &map, SCRIPT &script) {
  const MENU *menu = map.getMenu();
  script.pushObject(menu && menu->getClickType() == MENU::ClickSecondary ? menu->clickedSprite : nullptr);
}

void menuReloadFrame(MAP &map, SCRIPT &script) {
  const STRING name = script.popString();
  SPRITE *frame = script.popObject();
  if (MENU *menu = map.getMenu())
    menu->reloadFrame(frame, name);
}

// The frame is the deepest operand and is popped last. A null frame or a missing menu makes this a
// no-op, with the stack already cleared of its operands.
void menuMoveFrame(MAP &map, SCRIPT &script) {
  const int z = script.popInt();
  const int y = script.popInt();
  const int x = script.popInt();
  SPRITE *frame = script.popObject();
  MENU *menu = map.getMenu();
  if (menu && frame)
    menu->moveFrame(frame, VECTOR{float(x), float(y), float(z)});
}

// Takes the text and a number from the script and leaves the matching to the menu; menuFindByName
// differs just in the menu search it calls. The number lies on top of the text.
void menuFindByNamePart(MAP &map, SCRIPT &script) {
  const int number = script.popInt();
  const STRING text = script.popString();
  MENU *menu = map.getMenu();
  script.pushObject(menu ? menu->findSpriteByNamePart(text, number) : nullptr);
}

void menuFindByName(MAP &map, SCRIPT &script) {
  const int number = script.popInt();
  const STRING text = script.popString();
  MENU *menu = map.getMenu();
  script.pushObject(menu ? menu->findSpriteByName(text, number) : nullptr);
}

// Axis 0 selects the horizontal scale and any other value the vertical one. The result is in
// thousandths, so a 0 also stands for a missing menu.
void menuScale(MAP &map, SCRIPT &script) {
  const int axis = script.popInt();
  MENU *menu = map.getMenu();
  if (!menu) {
    script.pushInt(0);
    return;
  }
  script.pushInt(thousandths(axis == 0 ? menu->getScaleX() : menu->getScaleY()));
}

void menuProportionalScale(MAP &map, SCRIPT &script) {
  MENU *menu = map.getMenu();
  script.pushInt(menu ? thousandths(menu->getProportionalScale()) : 0);
}

// The tests run left to right and stop at the first failure, so tagContains is reached only with a
// hovered sprite. With nothing hovered the answer is false.
void hoveredSpriteHasTag(MAP &map, SCRIPT &script) {
  const STRING text = script.popString();
  const MENU *menu = map.getMenu();
  script.pushBool(menu && menu->hoveredSprite && menu->hoveredSprite->tagContains(text));
}

void getHoveredSprite(MAP &map, SCRIPT &script) {
  const MENU *menu = map.getMenu();
  script.pushObject(menu ? menu->hoveredSprite : nullptr);
}

void isMenuSpriteClicked(MAP &map, SCRIPT &script) {
  const MENU *menu = map.getMenu();
  script.pushBool(menu && menu->isSpriteClicked());
}

// Passes the menu's click type on as a number; a script compares it with the values of the menu's
// own click enumeration. A missing menu gives 0.
void getMenuClickType(MAP &map, SCRIPT &script) {
  const MENU *menu = map.getMenu();
  script.pushInt(menu ? menu->getClickType() : 0);
}

void getClickedMenuSprite(MAP &map, SCRIPT &script) {
  const MENU *menu = map.getMenu();
  script.pushObject(menu ? menu->getClickedSprite() : nullptr);
}

void clickedSpriteHasTag(MAP &map, SCRIPT &script) {
  const STRING text = script.popString();
  const MENU *menu = map.getMenu();
  const SPRITE *clicked = menu ? menu->getClickedSprite() : nullptr;
  script.pushBool(clicked && clicked->tagContains(text));
}

// Does nothing for an unknown slider. The name is popped after the index and before the lookup, so
// the stack ends the same whether or not the slider exists.
void sliderUpdateElement(MAP &map, SCRIPT &script) {
  const int index = script.popInt();
  const STRING name = script.popString();
  if (std::shared_ptr<gui::Slider> slider = sliderNamed(map, name))
    slider->updateElement(index, true);
}

// The sub-commands of SliderCommand (its second operand, taken as a byte).
namespace {
enum SliderSubCommand : int {
  SetScrollPercent = 1,
  Position = 2,
  Load = 3,
  RefreshElement = 4,
  AlwaysZero = 5,
  MaxScroll = 6,
  VisibleCount = 7,
};
} // namespace

// Runs one sub-command on a named slider. The top two operands are not used here but must be
// popped to reach the argument, the sub-command and the name below them.
void sliderCommand(MAP &map, SCRIPT &script) {
  script.popInt();
  script.popInt();
  const int argument = script.popInt();
  // Only the low byte selects the sub-command, so 258 (0x102) is read as 2, Position.
  const int sub = script.popInt() & 0xFF;
  const STRING name = script.popString();
  std::shared_ptr<gui::Slider> slider = sliderNamed(map, name);
  // An unknown slider answers 0 before the sub-command is looked at. For Position that 0 can't be
  // told from a slider at its start.
  if (!slider) {
    script.pushInt(0);
    return;
  }
  switch (sub) {
  case SetScrollPercent:
    // The 1 pushed next tells the script that the slider was found, since an unknown name has
    // already answered 0.
    slider->setScrollPercent(argument);
    script.pushInt(1);
    break;
  case Position: script.pushInt(int(slider->getPosition())); break;
  case Load:
    if (!slider->isLoaded())
      slider->load();
    break;
  case RefreshElement: slider->refreshElement(argument); break;
  case AlwaysZero: script.pushInt(0); break;
  case MaxScroll: script.pushInt(int(slider->getMaxScroll())); break;
  case VisibleCount: script.pushInt(int(slider->getVisibleCount())); break;
  default: break;
  }
}

// Uses -1 for "no element", because 0 could be a real index.
void sliderElementIndex(MAP &map, SCRIPT &script) {
  SPRITE *sprite = script.popObject();
  MENU *menu = map.getMenu();
  script.pushInt(sprite && menu ? menu->getSliderElementIndex(sprite) : -1);
}

void sliderElement(MAP &map, SCRIPT &script) {
  const int index = script.popInt();
  const STRING name = script.popString();
  std::shared_ptr<gui::Slider> slider = sliderNamed(map, name);
  script.pushObject(slider ? slider->getElement(index) : nullptr);
}

// Gives the slider's name, which the other slider built-ins take as their operand. A null sprite,
// a missing menu or a sprite outside any slider gives an empty text.
void sliderOfSprite(MAP &map, SCRIPT &script) {
  SPRITE *sprite = script.popObject();
  MENU *menu = map.getMenu();
  std::shared_ptr<gui::Slider> slider = sprite && menu ? menu->getSliderOfSprite(sprite) : nullptr;
  script.pushString(slider ? slider->name : STRING());
}

void sliderMaxElementSize(MAP &map, SCRIPT &script) {
  const int index = script.popInt();
  const STRING name = script.popString();
  if (std::shared_ptr<gui::Slider> slider = sliderNamed(map, name))
    slider->updateMaxElementSize(index);
}

// The sub-commands of PointerCommand (its first operand).
namespace {
// These values are part of the script interface: existing scripts pass the numbers, so renumbering
// them would change what those scripts do.
enum PointerSubCommand : int {
  Disable = 0,
  MouseX = 1,
  MouseY = 2,
  SetPosition = 3,
  Current = 4,
  ChangeVid = 5,
  SetDirection = 6,
  Enable = 7,
  IsDeviceInputActive = 8,
  IsEnabled = 9,
};
} // namespace

// The operands are popped from the top down, so p2 is the last parameter and p4 the first. That is
// why the commands below pass them as p4, p3, p2. The text on top is not used but has to come off
// first.
void pointerCommand(MAP &map, SCRIPT &script) {
  script.popString();
  const int p2 = script.popInt();
  const int p3 = script.popInt();
  const int p4 = script.popInt();
  const int sub = script.popInt();
  UIPointer *pointer = map.livePointer();
  // The pointer's own commands: the warp, its image and the base direction command.
  const auto command = [&](int code, int a, int b, int c) {
    if (!pointer)
      return;
    // Keeps the pointer marked as running during its own command, as menuAction does for menu
    // sprites.
    SPRITE::RunningScope running(pointer);
    pointer->Action(code, a, b, c);
  };
  switch (sub) {
  // The pointer test comes first, so without a live pointer the answer is false and disable is not
  // called; Enable and IsEnabled work the same way.
  case Disable: script.pushBool(pointer && pointer->disable()); break;
  case Enable: script.pushBool(pointer && pointer->enable()); break;
  // getMouseX is static and needs no object, yet the answer is 0 while there is no live pointer.
  case MouseX: script.pushInt(pointer ? UIPointer::getMouseX() : 0); break;
  case MouseY: script.pushInt(pointer ? UIPointer::getMouseY() : 0); break;
  // Only the first two parameters are used; the third is fixed at 0 and p2 is ignored.
  case SetPosition: command(ACT_SET_POSITION, p4, p3, 0); break;
  case ChangeVid: command(ACT_CHANGE_VID, p4, p3, p2); break;
  case SetDirection: command(ACT_SET_DIRECTION, p4, p3, p2); break;
  case Current:
    if (pointer)
      script.pushObject(UIPointer::current());
    break;
  case IsDeviceInputActive: script.pushBool(pointer && map.gameInput().isDeviceInputActive()); break;
  case IsEnabled: script.pushBool(pointer && pointer->isEnabled()); break;
  default: break;
  }
}

} // namespace script_exec::menus
