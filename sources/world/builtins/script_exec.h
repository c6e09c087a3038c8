// Helpers the built-in command families share (sub-commands chosen by name) and the families' entries.
#pragma once

#include <initializer_list>

#include "core/bytestring.h"
#include "core/enum_string.h"

class MAP;
class SCRIPT;
class VID;

namespace script_exec {

struct NameKeyTag;
// A sub-command's name: its text and the hash of its lower-cased text.
using NameKey = upal::EnumString<NameKeyTag>;

// The position of the first key the popped name selects, or -1. A key is selected when hash and
// lower-cased text are both equal.
int selectName(const STRING &name, std::initializer_list<const NameKey *> keys);

// A command argument as a sprite receives it: a reference gives its handle, anything else its int.
int popRaw(SCRIPT &script);

// The popped VID, or null for the default VID that invalid numbers give: no VID at all here.
VID *popKind(MAP &map, const char *forText);

// Sprite searches and bulk operations.
namespace searches {
void firstArmySprite(MAP &map, SCRIPT &script);
void nextArmySprite(MAP &map, SCRIPT &script);
void findSpriteAtPoint(MAP &map, SCRIPT &script);
void getSpriteUnderPoint(MAP &map, SCRIPT &script);
void findNearestSprite(MAP &map, SCRIPT &script);
void findFirstSpriteInArea(MAP &map, SCRIPT &script);
void findNextSpriteInArea(MAP &map, SCRIPT &script);
void lastActiveSprite(MAP &map, SCRIPT &script);
void prevActiveSprite(MAP &map, SCRIPT &script);
void actionByTag(MAP &map, SCRIPT &script);
void changeZUnit(MAP &map, SCRIPT &script);
void canPlace(MAP &map, SCRIPT &script);
void genocide(MAP &map, SCRIPT &script);
void replaceUnit(MAP &map, SCRIPT &script);
void findNearestSprite3D(MAP &map, SCRIPT &script);
void findSpriteByTag(MAP &map, SCRIPT &script);
} // namespace searches

// Map state, time, loading and arithmetic.
namespace map_state {
void setDamagePercent(MAP &map, SCRIPT &script);
void getSystemTime(MAP &map, SCRIPT &script);
void getServerTime(MAP &map, SCRIPT &script);
void timeConfiguration(MAP &map, SCRIPT &script);
void loadMap(MAP &map, SCRIPT &script);
void pauseGame(MAP &map, SCRIPT &script);
void getPreviousMapName(MAP &map, SCRIPT &script);
void getMapName(MAP &map, SCRIPT &script);
void mathFunction(MAP &map, SCRIPT &script);
void random(MAP &map, SCRIPT &script);
void getGameTime(MAP &map, SCRIPT &script);
void getMaxGridZ(MAP &map, SCRIPT &script);
void sin1024(MAP &map, SCRIPT &script);
void cos1024(MAP &map, SCRIPT &script);
void getMapWidth(MAP &map, SCRIPT &script);
void getMapHeight(MAP &map, SCRIPT &script);
void reloadVids(MAP &map, SCRIPT &script);
void mapChunk(MAP &map, SCRIPT &script);
void finishResourcesLoad(MAP &map, SCRIPT &script);
} // namespace map_state

// Camera, screen coordinates, screen effects and view scale.
namespace camera {
void setViewCenter(MAP &map, SCRIPT &script);
void setViewMode(MAP &map, SCRIPT &script);
void viewConfig(MAP &map, SCRIPT &script);
void getScreenWidth(MAP &map, SCRIPT &script);
void getScreenHeight(MAP &map, SCRIPT &script);
void toViewX(MAP &map, SCRIPT &script);
void toViewY(MAP &map, SCRIPT &script);
void startScreenEffect(MAP &map, SCRIPT &script);
void setDrawFlags(MAP &map, SCRIPT &script);
void setRendererSetting(MAP &map, SCRIPT &script);
void setScreenGamma(MAP &map, SCRIPT &script);
void blendColorBuiltin(MAP &map, SCRIPT &script);
void getScreenGamma(MAP &map, SCRIPT &script);
void getScreenEffectProgress(MAP &map, SCRIPT &script);
void showTouchJoysticks(MAP &map, SCRIPT &script);
void scaleConfig(MAP &map, SCRIPT &script);
void startViewRotation(MAP &map, SCRIPT &script);
// The blend of two packed colours at t of 255, channel by channel.
int blendColor(int first, int second, int t);
} // namespace camera

// Sprite-kind parameters.
namespace vid_params {
void unloadVidImages(MAP &map, SCRIPT &script);
void getVid(MAP &map, SCRIPT &script);
void setVid(MAP &map, SCRIPT &script);
} // namespace vid_params

// Texts, text files, logging, settings, alerts and the host.
namespace text_files {
void getPlatform(MAP &map, SCRIPT &script);
void describeValue(MAP &map, SCRIPT &script);
void getLocalizedString(MAP &map, SCRIPT &script);
void exitApplication(MAP &map, SCRIPT &script);
void execute(MAP &map, SCRIPT &script);
void log(MAP &map, SCRIPT &script);
void intToString(MAP &map, SCRIPT &script);
void crc32(MAP &map, SCRIPT &script);
void format(MAP &map, SCRIPT &script);
void fileWriteLine(MAP &map, SCRIPT &script);
void fileReadLine(MAP &map, SCRIPT &script);
void fileOpenRead(MAP &map, SCRIPT &script);
void fileClose(MAP &map, SCRIPT &script);
void fileOpenWrite(MAP &map, SCRIPT &script);
void fileEof(MAP &map, SCRIPT &script);
void getSetting(MAP &map, SCRIPT &script);
void setSetting(MAP &map, SCRIPT &script);
void removeSetting(MAP &map, SCRIPT &script);
void getSettingInt(MAP &map, SCRIPT &script);
void setSettingInt(MAP &map, SCRIPT &script);
void showAlert(MAP &map, SCRIPT &script);
void isAlertShown(MAP &map, SCRIPT &script);
void alertPlatformCall(MAP &map, SCRIPT &script);
void getPlatformFlag(MAP &map, SCRIPT &script);
void stringLength(MAP &map, SCRIPT &script);
void toLower(MAP &map, SCRIPT &script);
void toUpper(MAP &map, SCRIPT &script);
void openExternal(MAP &map, SCRIPT &script);
void emptyString(MAP &map, SCRIPT &script);
void alertPlatformText(MAP &map, SCRIPT &script);
} // namespace text_files

// Equipment records, quests and dialogs.
namespace equipment_records {
void insertEquipment(MAP &map, SCRIPT &script);
void setItemField(MAP &map, SCRIPT &script);
void getItemFieldByName(MAP &map, SCRIPT &script);
void getItemField(MAP &map, SCRIPT &script);
void questCommand(MAP &map, SCRIPT &script);
void itemIndex(MAP &map, SCRIPT &script);
} // namespace equipment_records

// Sprite commands and properties.
namespace sprites {
void createSprite(MAP &map, SCRIPT &script);
void getPlayerHero(MAP &map, SCRIPT &script);
void spriteAction(MAP &map, SCRIPT &script);
void getDistanceTo(MAP &map, SCRIPT &script);
void insertSpriteAction(MAP &map, SCRIPT &script);
void getSpriteVid(MAP &map, SCRIPT &script);
void deleteSprite(MAP &map, SCRIPT &script);
void getSpriteX(MAP &map, SCRIPT &script);
void getSpriteY(MAP &map, SCRIPT &script);
void getSpriteZ(MAP &map, SCRIPT &script);
void getSpriteDirection(MAP &map, SCRIPT &script);
void getSpriteAnimation(MAP &map, SCRIPT &script);
void getDirectionTo(MAP &map, SCRIPT &script);
void getSpriteState(MAP &map, SCRIPT &script);
void setSpriteState(MAP &map, SCRIPT &script);
void setPlayerHero(MAP &map, SCRIPT &script);
void spriteQuery(MAP &map, SCRIPT &script);
void targetPriority(MAP &map, SCRIPT &script);
} // namespace sprites

// The local player, input, sound, multiplayer, online services and the script machine.
namespace services {
void setControls(MAP &map, SCRIPT &script);
void inputCommand(MAP &map, SCRIPT &script);
void showPlayerMessage(MAP &map, SCRIPT &script);
void soundCommand(MAP &map, SCRIPT &script);
void isAnyActionTriggered(MAP &map, SCRIPT &script);
void socialGetState(MAP &map, SCRIPT &script);
void socialIsAvailable(MAP &map, SCRIPT &script);
void socialStart(MAP &map, SCRIPT &script);
void socialStop(MAP &map, SCRIPT &script);
void socialSend(MAP &map, SCRIPT &script);
void socialGetValue(MAP &map, SCRIPT &script);
void socialCall(MAP &map, SCRIPT &script);
void scoreCommand(MAP &map, SCRIPT &script);
void releaseTouchJoysticks(MAP &map, SCRIPT &script);
void resetTouchJoysticks(MAP &map, SCRIPT &script);
void reloadInputSettings(MAP &map, SCRIPT &script);
void returnZero(MAP &map, SCRIPT &script);
void selectHeroWeapon(MAP &map, SCRIPT &script);
void analyticsTimeEvent(MAP &map, SCRIPT &script);
void purchaseCommand(MAP &map, SCRIPT &script);
void multiplayerCommand(MAP &map, SCRIPT &script);
void consumeCoupon(MAP &map, SCRIPT &script);
void adsCommand(MAP &map, SCRIPT &script);
void asyncCall(MAP &map, SCRIPT &script);
void setScriptTimeLimit(MAP &map, SCRIPT &script);
void showWebFrame(MAP &map, SCRIPT &script);
void runWebActor(MAP &map, SCRIPT &script);
} // namespace services

// Menus, sliders and the mouse pointer.
namespace menus {
void menuFind(MAP &map, SCRIPT &script);
void menuLoad(MAP &map, SCRIPT &script);
void menuDelete(MAP &map, SCRIPT &script);
void menuHoveredVid(MAP &map, SCRIPT &script);
void menuHoveredDirection(MAP &map, SCRIPT &script);
void menuAction(MAP &map, SCRIPT &script);
void menuCreate(MAP &map, SCRIPT &script);
void menuClickedSprite(MAP &map, SCRIPT &script);
void menuRightClickedSprite(MAP &map, SCRIPT &script);
void menuReloadFrame(MAP &map, SCRIPT &script);
void menuMoveFrame(MAP &map, SCRIPT &script);
void menuFindByNamePart(MAP &map, SCRIPT &script);
void menuFindByName(MAP &map, SCRIPT &script);
void menuScale(MAP &map, SCRIPT &script);
void menuProportionalScale(MAP &map, SCRIPT &script);
void hoveredSpriteHasTag(MAP &map, SCRIPT &script);
void getHoveredSprite(MAP &map, SCRIPT &script);
void isMenuSpriteClicked(MAP &map, SCRIPT &script);
void getMenuClickType(MAP &map, SCRIPT &script);
void getClickedMenuSprite(MAP &map, SCRIPT &script);
void clickedSpriteHasTag(MAP &map, SCRIPT &script);
void sliderUpdateElement(MAP &map, SCRIPT &script);
void sliderCommand(MAP &map, SCRIPT &script);
void sliderElementIndex(MAP &map, SCRIPT &script);
void sliderElement(MAP &map, SCRIPT &script);
void sliderOfSprite(MAP &map, SCRIPT &script);
void sliderMaxElementSize(MAP &map, SCRIPT &script);
void pointerCommand(MAP &map, SCRIPT &script);
} // namespace menus

} // namespace script_exec

// The string built-in of the level script: pops its own sub-command and arguments, pushes its results.
namespace string_script {
void handleScriptCommand(SCRIPT &script);
} // namespace string_script
