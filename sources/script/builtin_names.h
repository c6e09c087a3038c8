// The built-in commands the world serves, one row each: the id enum, the names the assembler writes
// and the world's dispatch rows all come from KORVANE_SCRIPT_BUILTINS.
#pragma once

#include <cstdint>
#include <string_view>

// BUILTIN(name, id, family, handler): the built-in `name` is byte `id` of the code and is served by
// the world's script_exec::family::handler (only tokens here: the script unit never sees them).
// SAME(name, id, original): one more id of the built-in `original`, with its handler; the assembler
// knows only the original's name.
#define KORVANE_SCRIPT_BUILTINS(BUILTIN, SAME) \
  /* Sprite searches and bulk operations. */ \
  BUILTIN(FirstArmySprite, 68, searches, firstArmySprite) \
  BUILTIN(NextArmySprite, 69, searches, nextArmySprite) \
  BUILTIN(FindSpriteAtPoint, 70, searches, findSpriteAtPoint) \
  BUILTIN(GetSpriteUnderPoint, 71, searches, getSpriteUnderPoint) \
  BUILTIN(FindNearestSprite, 72, searches, findNearestSprite) \
  BUILTIN(FindFirstSpriteInArea, 74, searches, findFirstSpriteInArea) \
  BUILTIN(FindNextSpriteInArea, 75, searches, findNextSpriteInArea) \
  BUILTIN(LastActiveSprite, 76, searches, lastActiveSprite) \
  BUILTIN(PrevActiveSprite, 77, searches, prevActiveSprite) \
  BUILTIN(ActionByTag, 78, searches, actionByTag) \
  BUILTIN(ChangeZUnit, 156, searches, changeZUnit) \
  BUILTIN(CanPlace, 161, searches, canPlace) \
  BUILTIN(Genocide, 169, searches, genocide) \
  BUILTIN(ReplaceUnit, 170, searches, replaceUnit) \
  BUILTIN(FindNearestSprite3D, 229, searches, findNearestSprite3D) \
  BUILTIN(FindSpriteByTag, 230, searches, findSpriteByTag) \
  /* Map state, time, loading and arithmetic. */ \
  BUILTIN(SetDamagePercent, 67, map_state, setDamagePercent) \
  BUILTIN(GetSystemTime, 92, map_state, getSystemTime) \
  BUILTIN(GetServerTime, 94, map_state, getServerTime) \
  BUILTIN(timeConfiguration, 95, map_state, timeConfiguration) \
  BUILTIN(LoadMap, 98, map_state, loadMap) \
  BUILTIN(PauseGame, 112, map_state, pauseGame) \
  BUILTIN(GetPreviousMapName, 149, map_state, getPreviousMapName) \
  BUILTIN(GetMapName, 151, map_state, getMapName) \
  BUILTIN(MathFunction, 153, map_state, mathFunction) \
  BUILTIN(Random, 155, map_state, random) \
  BUILTIN(GetGameTime, 157, map_state, getGameTime) \
  BUILTIN(GetMaxGridZ, 158, map_state, getMaxGridZ) \
  BUILTIN(Sin1024, 165, map_state, sin1024) \
  BUILTIN(Cos1024, 166, map_state, cos1024) \
  BUILTIN(GetMapWidth, 167, map_state, getMapWidth) \
  BUILTIN(GetMapHeight, 168, map_state, getMapHeight) \
  BUILTIN(ReloadVids, 173, map_state, reloadVids) \
  BUILTIN(MapChunk, 209, map_state, mapChunk) \
  BUILTIN(FinishResourcesLoad, 255, map_state, finishResourcesLoad) \
  /* Camera, screen coordinates, screen effects and view scale. */ \
  BUILTIN(SetViewCenter, 116, camera, setViewCenter) \
  BUILTIN(SetViewMode, 117, camera, setViewMode) \
  BUILTIN(ViewConfig, 118, camera, viewConfig) \
  BUILTIN(GetScreenWidth, 119, camera, getScreenWidth) \
  BUILTIN(GetScreenHeight, 120, camera, getScreenHeight) \
  BUILTIN(ToViewX, 125, camera, toViewX) \
  BUILTIN(ToViewY, 126, camera, toViewY) \
  BUILTIN(StartScreenEffect, 137, camera, startScreenEffect) \
  BUILTIN(SetDrawFlags, 138, camera, setDrawFlags) \
  BUILTIN(SetRendererSetting, 139, camera, setRendererSetting) \
  BUILTIN(SetScreenGamma, 140, camera, setScreenGamma) \
  BUILTIN(StartViewRotation, 141, camera, startViewRotation) \
  BUILTIN(BlendColor, 146, camera, blendColorBuiltin) \
  BUILTIN(GetScreenGamma, 147, camera, getScreenGamma) \
  BUILTIN(GetScreenEffectProgress, 148, camera, getScreenEffectProgress) \
  BUILTIN(ShowTouchJoysticks, 226, camera, showTouchJoysticks) \
  BUILTIN(scaleConfig, 248, camera, scaleConfig) \
  /* Sprite-kind parameters. */ \
  BUILTIN(UnloadVidImages, 91, vid_params, unloadVidImages) \
  BUILTIN(GetVid, 162, vid_params, getVid) \
  BUILTIN(SetVid, 163, vid_params, setVid) \
  /* Texts, text files, logging, settings, alerts and the host. */ \
  BUILTIN(GetPlatform, 73, text_files, getPlatform) \
  BUILTIN(DescribeValue, 100, text_files, describeValue) \
  BUILTIN(GetLocalizedString, 123, text_files, getLocalizedString) \
  BUILTIN(Exit, 124, text_files, exitApplication) \
  BUILTIN(Execute, 152, text_files, execute) \
  BUILTIN(Log, 154, text_files, log) \
  BUILTIN(IntToString, 164, text_files, intToString) \
  BUILTIN(Crc32, 171, text_files, crc32) \
  BUILTIN(Format, 172, text_files, format) \
  BUILTIN(FileWriteLine, 174, text_files, fileWriteLine) \
  BUILTIN(FileReadLine, 175, text_files, fileReadLine) \
  BUILTIN(FileOpenRead, 176, text_files, fileOpenRead) \
  BUILTIN(FileClose, 177, text_files, fileClose) \
  BUILTIN(FileOpenWrite, 178, text_files, fileOpenWrite) \
  BUILTIN(FileEof, 179, text_files, fileEof) \
  BUILTIN(GetSetting, 180, text_files, getSetting) \
  BUILTIN(SetSetting, 181, text_files, setSetting) \
  BUILTIN(RemoveSetting, 182, text_files, removeSetting) \
  BUILTIN(GetSettingInt, 183, text_files, getSettingInt) \
  BUILTIN(SetSettingInt, 184, text_files, setSettingInt) \
  BUILTIN(ShowAlert, 185, text_files, showAlert) \
  BUILTIN(IsAlertShown, 186, text_files, isAlertShown) \
  BUILTIN(AlertPlatformCall, 187, text_files, alertPlatformCall) \
  BUILTIN(GetPlatformFlag, 198, text_files, getPlatformFlag) \
  BUILTIN(StringLength, 205, text_files, stringLength) \
  BUILTIN(ToLower, 206, text_files, toLower) \
  BUILTIN(ToUpper, 207, text_files, toUpper) \
  BUILTIN(OpenExternal, 225, text_files, openExternal) \
  BUILTIN(EmptyString, 228, text_files, emptyString) \
  BUILTIN(AlertPlatformText, 245, text_files, alertPlatformText) \
  /* Equipment records, quests and dialogs. */ \
  BUILTIN(InsertEquipment, 199, equipment_records, insertEquipment) \
  BUILTIN(SetItemField, 200, equipment_records, setItemField) \
  BUILTIN(GetItemFieldByName, 201, equipment_records, getItemFieldByName) \
  BUILTIN(GetItemField, 202, equipment_records, getItemField) \
  BUILTIN(QuestCommand, 208, equipment_records, questCommand) \
  BUILTIN(ItemIndex, 211, equipment_records, itemIndex) \
  /* Sprite commands and properties. */ \
  BUILTIN(CreateSprite, 65, sprites, createSprite) \
  BUILTIN(GetPlayerHero, 66, sprites, getPlayerHero) \
  BUILTIN(SpriteAction, 79, sprites, spriteAction) \
  BUILTIN(GetDistanceTo, 80, sprites, getDistanceTo) \
  BUILTIN(InsertSpriteAction, 82, sprites, insertSpriteAction) \
  BUILTIN(GetSpriteVid, 83, sprites, getSpriteVid) \
  BUILTIN(DeleteSprite, 84, sprites, deleteSprite) \
  BUILTIN(GetSpriteX, 85, sprites, getSpriteX) \
  BUILTIN(GetSpriteY, 86, sprites, getSpriteY) \
  BUILTIN(GetSpriteZ, 87, sprites, getSpriteZ) \
  BUILTIN(GetSpriteDirection, 88, sprites, getSpriteDirection) \
  BUILTIN(GetSpriteAnimation, 89, sprites, getSpriteAnimation) \
  BUILTIN(GetDirectionTo, 90, sprites, getDirectionTo) \
  BUILTIN(GetSpriteState, 96, sprites, getSpriteState) \
  BUILTIN(SetSpriteState, 97, sprites, setSpriteState) \
  BUILTIN(targetPriority, 122, sprites, targetPriority) \
  BUILTIN(SetPlayerHero, 160, sprites, setPlayerHero) \
  BUILTIN(SpriteQuery, 214, sprites, spriteQuery) \
  /* The local player, input, sound, multiplayer, online services and the script machine. */ \
  BUILTIN(SetControls, 93, services, setControls) \
  BUILTIN(InputCommand, 111, services, inputCommand) \
  BUILTIN(ShowPlayerMessage, 114, services, showPlayerMessage) \
  BUILTIN(SoundCommand, 130, services, soundCommand) \
  BUILTIN(IsAnyActionTriggered, 142, services, isAnyActionTriggered) \
  BUILTIN(SocialGetState, 188, services, socialGetState) \
  BUILTIN(SocialIsAvailable, 189, services, socialIsAvailable) \
  BUILTIN(SocialStart, 190, services, socialStart) \
  BUILTIN(SocialStop, 191, services, socialStop) \
  BUILTIN(SocialSend, 192, services, socialSend) \
  BUILTIN(SocialGetValue, 193, services, socialGetValue) \
  BUILTIN(SocialCall, 194, services, socialCall) \
  BUILTIN(ScoreCommand, 195, services, scoreCommand) \
  BUILTIN(ReleaseTouchJoysticks, 218, services, releaseTouchJoysticks) \
  BUILTIN(ResetTouchJoysticks, 219, services, resetTouchJoysticks) \
  BUILTIN(ReloadInputSettings, 220, services, reloadInputSettings) \
  BUILTIN(ReturnZero, 221, services, returnZero) \
  SAME(ReturnZero222, 222, ReturnZero) \
  SAME(ReturnZero223, 223, ReturnZero) \
  BUILTIN(SelectHeroWeapon, 224, services, selectHeroWeapon) \
  BUILTIN(AnalyticsTimeEvent, 239, services, analyticsTimeEvent) \
  BUILTIN(PurchaseCommand, 240, services, purchaseCommand) \
  BUILTIN(MultiplayerCommand, 241, services, multiplayerCommand) \
  BUILTIN(ConsumeCoupon, 242, services, consumeCoupon) \
  BUILTIN(AdsCommand, 246, services, adsCommand) \
  BUILTIN(AsyncCall, 249, services, asyncCall) \
  BUILTIN(SetScriptTimeLimit, 250, services, setScriptTimeLimit) \
  BUILTIN(ShowWebFrame, 251, services, showWebFrame) \
  BUILTIN(RunWebActor, 254, services, runWebActor) \
  /* Menus, sliders and the mouse pointer. */ \
  BUILTIN(SliderUpdateElement, 81, menus, sliderUpdateElement) \
  BUILTIN(MenuFind, 101, menus, menuFind) \
  BUILTIN(MenuLoad, 102, menus, menuLoad) \
  BUILTIN(MenuDelete, 103, menus, menuDelete) \
  BUILTIN(MenuHoveredVid, 104, menus, menuHoveredVid) \
  BUILTIN(MenuHoveredDirection, 105, menus, menuHoveredDirection) \
  BUILTIN(MenuAction, 106, menus, menuAction) \
  BUILTIN(MenuCreate, 107, menus, menuCreate) \
  BUILTIN(MenuClickedSprite, 108, menus, menuClickedSprite) \
  BUILTIN(SliderCommand, 121, menus, sliderCommand) \
  BUILTIN(MenuRightClickedSprite, 127, menus, menuRightClickedSprite) \
  BUILTIN(MenuReloadFrame, 128, menus, menuReloadFrame) \
  BUILTIN(MenuMoveFrame, 143, menus, menuMoveFrame) \
  BUILTIN(SliderElementIndex, 144, menus, sliderElementIndex) \
  BUILTIN(SliderElement, 159, menus, sliderElement) \
  BUILTIN(SliderOfSprite, 196, menus, sliderOfSprite) \
  BUILTIN(SliderMaxElementSize, 197, menus, sliderMaxElementSize) \
  BUILTIN(MenuFindByNamePart, 203, menus, menuFindByNamePart) \
  BUILTIN(MenuScale, 204, menus, menuScale) \
  BUILTIN(PointerCommand, 213, menus, pointerCommand) \
  BUILTIN(MenuFindByName, 231, menus, menuFindByName) \
  BUILTIN(HoveredSpriteHasTag, 232, menus, hoveredSpriteHasTag) \
  BUILTIN(MenuProportionalScale, 233, menus, menuProportionalScale) \
  BUILTIN(GetHoveredSprite, 234, menus, getHoveredSprite) \
  BUILTIN(IsMenuSpriteClicked, 235, menus, isMenuSpriteClicked) \
  BUILTIN(GetMenuClickType, 236, menus, getMenuClickType) \
  BUILTIN(GetClickedMenuSprite, 237, menus, getClickedMenuSprite) \
  BUILTIN(ClickedSpriteHasTag, 238, menus, clickedSpriteHasTag) \
  /* Commands a component of its own serves: settings, strings, state machines, promises. */ \
  BUILTIN(StringCommand, 150, components, stringCommand) \
  BUILTIN(ClearSettings, 210, components, clearSettings) \
  BUILTIN(SettingsCommand, 212, components, settingsCommand) \
  BUILTIN(StateMachineCommand, 247, components, stateMachineCommand) \
  BUILTIN(TakeResolvedPromise, 252, components, takeResolvedPromise) \
  BUILTIN(TakeRejectedPromise, 253, components, takeRejectedPromise)

namespace script::builtin {

// The id list calls this both for BUILTIN rows, which pass four arguments, and for SAME rows,
// which pass three, so everything after the id goes into the variadic tail and is dropped.
// BUILTIN(Random, 155, map_state, random) becomes `Random = 155,` and SAME(ReturnZero222, 222,
// ReturnZero) becomes `ReturnZero222 = 222,`. Because the tail is dropped, the family and handler
// need not be declared here.
#define KORVANE_BUILTIN_ID(name, id, ...) name = id,
// Each value is written out, so rows can be grouped by family and moved freely without changing an
// id. The 8-bit underlying type keeps an id within one byte of code: 255, used by
// FinishResourcesLoad, is the highest possible, and 256 would not compile. A repeated name does
// not compile either, but two rows with the same number do, giving two enumerators of equal value,
// so a new row's number has to be checked against the whole list. The enum is unscoped: its names
// sit directly in script::builtin and convert to the plain int that execFunc takes.
enum Id : std::uint8_t { KORVANE_SCRIPT_BUILTINS(KORVANE_BUILTIN_ID, KORVANE_BUILTIN_ID) };
#undef KORVANE_BUILTIN_ID

// Pairs the text of a built-in with its id. It stays a plain aggregate because the rows below fill
// it by position, text first and id second; swapping the two members would break those
// initializers.
struct Name {
  // Views a string literal made from the row, so it owns nothing and stays valid for the whole run
  // of the program. The spelling is the row's own, case included: `timeConfiguration` and
  // `scaleConfig` start with a small letter while `Random` does not.
  std::string_view name;
  // Taken from the enumerator and not from the row's number, so text and id cannot drift apart
  // when a row is renumbered.
  Id id;
};

// Uses the row's name twice: `#name` turns it into text, and the bare name picks the enumerator,
// so the enum has to be declared before this is expanded. BUILTIN(BlendColor, 146, camera,
// blendColorBuiltin) becomes `{"BlendColor", BlendColor},`, whose second part equals 146. The
// handler's name plays no part, even where it differs from the built-in's.
#define KORVANE_BUILTIN_NAME(name, id, family, handler) {#name, name},
// Expands to nothing, which keeps the repeated ids out of the name table: 221 is listed as
// "ReturnZero", while 222 and 223 have no entry, so code that looks for a name by id has to allow
// for finding none. The three parameters are still needed to match the shape of a SAME row.
#define KORVANE_BUILTIN_UNNAMED(name, id, original)
// The entries follow the order of the rows, sorted neither by id nor by text: the first is
// FirstArmySprite with 68, and CreateSprite with 65 comes much later. An id is therefore not an
// index into this array, and a binary search would need a sorted copy. The size follows from the
// rows, and `inline` lets every source file that includes the header share one array.
inline constexpr Name names[] = {KORVANE_SCRIPT_BUILTINS(KORVANE_BUILTIN_NAME, KORVANE_BUILTIN_UNNAMED)};
#undef KORVANE_BUILTIN_NAME
#undef KORVANE_BUILTIN_UNNAMED

// The extra ids and the built-in each repeats.
struct Same {
  // The repeated id itself, such as ReturnZero222, which is 222; it is an enumerator like any
  // other, but has no entry in `names`.
  Id id;
  // The id to look up instead, for a name or a handler. It should be the name of a BUILTIN row:
  // another SAME name would compile too, being an enumerator, but would lead to an id that has
  // neither a name nor a handler of its own.
  Id original;
};

// The mirror of the name table's pair of macros: here the ordinary rows vanish and only the SAME
// rows leave an entry. The list invokes both macros, so each expansion has to supply both, even
// when one produces nothing.
#define KORVANE_BUILTIN_PLAIN(name, id, family, handler)
// Both arguments resolve to enumerators, so an original that is misspelled or has been removed
// from the list stops the build. SAME(ReturnZero223, 223, ReturnZero) becomes `{ReturnZero223,
// ReturnZero},`, which maps 223 to 221.
#define KORVANE_BUILTIN_SAME(name, id, original) {name, original},
// With the present rows this holds 222 to 221 and 223 to 221. The list must keep at least one SAME
// row: without any, the initializer would be empty, and an array whose size is deduced cannot be
// built from an empty list.
inline constexpr Same sameAs[] = {KORVANE_SCRIPT_BUILTINS(KORVANE_BUILTIN_PLAIN, KORVANE_BUILTIN_SAME)};
#undef KORVANE_BUILTIN_PLAIN
#undef KORVANE_BUILTIN_SAME

} // namespace script::builtin
