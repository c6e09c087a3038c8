// MAP::ExecFunc: the id table of the built-in commands, the pops and pushes they share, name keys.
#include "world/builtins/script_exec.h"

#include <array>

#include "core/log.h"
#include "settings/registry.h"
#include "world/map/map.h"
#include "score_system/score_system.h"
#include "script/builtin_names.h"
#include "script/promises.h"
#include "script/script.h"
#include "state_machine/state_machine.h"

namespace {

using Builtin = void (*)(MAP &map, SCRIPT &script);

constexpr int firstId = 65;
constexpr int lastId = 255;

void settingsCommand(MAP &, SCRIPT &script) {
  if (core::Registry *store = core::Registry::instancePtr()) {
    store->scriptCommand(script);
    return;
  }
  KLOG_ERROR << "Script: no settings store for SettingsCommand";
}

void clearSettings(MAP &, SCRIPT &) {
  core::Registry *store = core::Registry::instancePtr();
  if (!store) {
    KLOG_ERROR << "Script: no settings store for ClearSettings";
    return;
  }
  store->clear();
  if (ScoreSystem *scores = ScoreSystem::instancePtr())
    scores->restorePermanentVariables();
}

void stringCommand(MAP &, SCRIPT &script) { string_script::handleScriptCommand(script); }

void stateMachineCommand(MAP &, SCRIPT &script) { state_machine::scriptCommand(script); }

void takePromise(SCRIPT &script, script::Promises::State state) {
  const int id = script.popInt();
  script::Promises *promises = script::Promises::instancePtr();
  script.pushBool(promises && promises->take(id, state));
}

void takeResolvedPromise(MAP &, SCRIPT &script) { takePromise(script, script::Promises::RESOLVED); }
void takeRejectedPromise(MAP &, SCRIPT &script) { takePromise(script, script::Promises::REJECTED); }

// Every family enters its ids here; an id without an entry is unknown.
struct Entry {
  int id;
  Builtin run;
};
constexpr Entry entries[] = {
    {script::builtin::FirstArmySprite, &script_exec::searches::firstArmySprite},
    {script::builtin::NextArmySprite, &script_exec::searches::nextArmySprite},
    {script::builtin::FindSpriteAtPoint, &script_exec::searches::findSpriteAtPoint},
    {script::builtin::GetSpriteUnderPoint, &script_exec::searches::getSpriteUnderPoint},
    {script::builtin::FindNearestSprite, &script_exec::searches::findNearestSprite},
    {script::builtin::FindFirstSpriteInArea, &script_exec::searches::findFirstSpriteInArea},
    {script::builtin::FindNextSpriteInArea, &script_exec::searches::findNextSpriteInArea},
    {script::builtin::LastActiveSprite, &script_exec::searches::lastActiveSprite},
    {script::builtin::PrevActiveSprite, &script_exec::searches::prevActiveSprite},
    {script::builtin::ActionByTag, &script_exec::searches::actionByTag},
    {script::builtin::ChangeZUnit, &script_exec::searches::changeZUnit},
    {script::builtin::CanPlace, &script_exec::searches::canPlace},
    {script::builtin::Genocide, &script_exec::searches::genocide},
    {script::builtin::ReplaceUnit, &script_exec::searches::replaceUnit},
    {script::builtin::FindNearestSprite3D, &script_exec::searches::findNearestSprite3D},
    {script::builtin::FindSpriteByTag, &script_exec::searches::findSpriteByTag},
    {script::builtin::ClearSettings, &clearSettings},
    {script::builtin::SettingsCommand, &settingsCommand},
    {script::builtin::StateMachineCommand, &stateMachineCommand},
    {script::builtin::TakeResolvedPromise, &takeResolvedPromise},
    {script::builtin::TakeRejectedPromise, &takeRejectedPromise},
    {script::builtin::SetDamagePercent, &script_exec::map_state::setDamagePercent},
    {script::builtin::GetSystemTime, &script_exec::map_state::getSystemTime},
    {script::builtin::GetServerTime, &script_exec::map_state::getServerTime},
    {script::builtin::timeConfiguration, &script_exec::map_state::timeConfiguration},
    {script::builtin::LoadMap, &script_exec::map_state::loadMap},
    {script::builtin::PauseGame, &script_exec::map_state::pauseGame},
    {script::builtin::GetPreviousMapName, &script_exec::map_state::getPreviousMapName},
    {script::builtin::GetMapName, &script_exec::map_state::getMapName},
    {script::builtin::MathFunction, &script_exec::map_state::mathFunction},
    {script::builtin::Random, &script_exec::map_state::random},
    {script::builtin::GetGameTime, &script_exec::map_state::getGameTime},
    {script::builtin::GetMaxGridZ, &script_exec::map_state::getMaxGridZ},
    {script::builtin::Sin1024, &script_exec::map_state::sin1024},
    {script::builtin::Cos1024, &script_exec::map_state::cos1024},
    {script::builtin::GetMapWidth, &script_exec::map_state::getMapWidth},
    {script::builtin::GetMapHeight, &script_exec::map_state::getMapHeight},
    {script::builtin::ReloadVids, &script_exec::map_state::reloadVids},
    {script::builtin::MapChunk, &script_exec::map_state::mapChunk},
    {script::builtin::FinishResourcesLoad, &script_exec::map_state::finishResourcesLoad},
    {script::builtin::SetViewCenter, &script_exec::camera::setViewCenter},
    {script::builtin::StartViewRotation, &script_exec::camera::startViewRotation},
    {script::builtin::StringCommand, &stringCommand},
    {script::builtin::SetViewMode, &script_exec::camera::setViewMode},
    {script::builtin::ViewConfig, &script_exec::camera::viewConfig},
    {script::builtin::GetScreenWidth, &script_exec::camera::getScreenWidth},
    {script::builtin::GetScreenHeight, &script_exec::camera::getScreenHeight},
    {script::builtin::ToViewX, &script_exec::camera::toViewX},
    {script::builtin::ToViewY, &script_exec::camera::toViewY},
    {script::builtin::StartScreenEffect, &script_exec::camera::startScreenEffect},
    {script::builtin::SetDrawFlags, &script_exec::camera::setDrawFlags},
    {script::builtin::SetRendererSetting, &script_exec::camera::setRendererSetting},
    {script::builtin::SetScreenGamma, &script_exec::camera::setScreenGamma},
    {script::builtin::BlendColor, &script_exec::camera::blendColorBuiltin},
    {script::builtin::GetScreenGamma, &script_exec::camera::getScreenGamma},
    {script::builtin::GetScreenEffectProgress, &script_exec::camera::getScreenEffectProgress},
    {script::builtin::ShowTouchJoysticks, &script_exec::camera::showTouchJoysticks},
    {script::builtin::scaleConfig, &script_exec::camera::scaleConfig},
    {script::builtin::UnloadVidImages, &script_exec::vid_params::unloadVidImages},
    {script::builtin::GetVid, &script_exec::vid_params::getVid},
    {script::builtin::SetVid, &script_exec::vid_params::setVid},
    {script::builtin::GetPlatform, &script_exec::text_files::getPlatform},
    {script::builtin::DescribeValue, &script_exec::text_files::describeValue},
    {script::builtin::GetLocalizedString, &script_exec::text_files::getLocalizedString},
    {script::builtin::Exit, &script_exec::text_files::exitApplication},
    {script::builtin::Execute, &script_exec::text_files::execute},
    {script::builtin::Log, &script_exec::text_files::log},
    {script::builtin::IntToString, &script_exec::text_files::intToString},
    {script::builtin::Crc32, &script_exec::text_files::crc32},
    {script::builtin::Format, &script_exec::text_files::format},
    {script::builtin::FileWriteLine, &script_exec::text_files::fileWriteLine},
    {script::builtin::FileReadLine, &script_exec::text_files::fileReadLine},
    {script::builtin::FileOpenRead, &script_exec::text_files::fileOpenRead},
    {script::builtin::FileClose, &script_exec::text_files::fileClose},
    {script::builtin::FileOpenWrite, &script_exec::text_files::fileOpenWrite},
    {script::builtin::FileEof, &script_exec::text_files::fileEof},
    {script::builtin::GetSetting, &script_exec::text_files::getSetting},
    {script::builtin::SetSetting, &script_exec::text_files::setSetting},
    {script::builtin::RemoveSetting, &script_exec::text_files::removeSetting},
    {script::builtin::GetSettingInt, &script_exec::text_files::getSettingInt},
    {script::builtin::SetSettingInt, &script_exec::text_files::setSettingInt},
    {script::builtin::ShowAlert, &script_exec::text_files::showAlert},
    {script::builtin::IsAlertShown, &script_exec::text_files::isAlertShown},
    {script::builtin::AlertPlatformCall, &script_exec::text_files::alertPlatformCall},
    {script::builtin::GetPlatformFlag, &script_exec::text_files::getPlatformFlag},
    {script::builtin::StringLength, &script_exec::text_files::stringLength},
    {script::builtin::ToLower, &script_exec::text_files::toLower},
    {script::builtin::ToUpper, &script_exec::text_files::toUpper},
    {script::builtin::OpenExternal, &script_exec::text_files::openExternal},
    {script::builtin::EmptyString, &script_exec::text_files::emptyString},
    {script::builtin::AlertPlatformText, &script_exec::text_files::alertPlatformText},
    {script::builtin::InsertEquipment, &script_exec::equipment_records::insertEquipment},
    {script::builtin::SetItemField, &script_exec::equipment_records::setItemField},
    {script::builtin::GetItemFieldByName, &script_exec::equipment_records::getItemFieldByName},
    {script::builtin::GetItemField, &script_exec::equipment_records::getItemField},
    {script::builtin::QuestCommand, &script_exec::equipment_records::questCommand},
    {script::builtin::ItemIndex, &script_exec::equipment_records::itemIndex},
    {script::builtin::CreateSprite, &script_exec::sprites::createSprite},
    {script::builtin::GetPlayerHero, &script_exec::sprites::getPlayerHero},
    {script::builtin::SpriteAction, &script_exec::sprites::spriteAction},
    {script::builtin::GetDistanceTo, &script_exec::sprites::getDistanceTo},
    {script::builtin::InsertSpriteAction, &script_exec::sprites::insertSpriteAction},
    {script::builtin::GetSpriteVid, &script_exec::sprites::getSpriteVid},
    {script::builtin::DeleteSprite, &script_exec::sprites::deleteSprite},
    {script::builtin::GetSpriteX, &script_exec::sprites::getSpriteX},
    {script::builtin::GetSpriteY, &script_exec::sprites::getSpriteY},
    {script::builtin::GetSpriteZ, &script_exec::sprites::getSpriteZ},
    {script::builtin::GetSpriteDirection, &script_exec::sprites::getSpriteDirection},
    {script::builtin::GetSpriteAnimation, &script_exec::sprites::getSpriteAnimation},
    {script::builtin::GetDirectionTo, &script_exec::sprites::getDirectionTo},
    {script::builtin::GetSpriteState, &script_exec::sprites::getSpriteState},
    {script::builtin::SetSpriteState, &script_exec::sprites::setSpriteState},
    {script::builtin::SetPlayerHero, &script_exec::sprites::setPlayerHero},
    {script::builtin::SpriteQuery, &script_exec::sprites::spriteQuery},
    {script::builtin::targetPriority, &script_exec::sprites::targetPriority},
    {script::builtin::SetControls, &script_exec::services::setControls},
    {script::builtin::InputCommand, &script_exec::services::inputCommand},
    {script::builtin::ShowPlayerMessage, &script_exec::services::showPlayerMessage},
    {script::builtin::SoundCommand, &script_exec::services::soundCommand},
    {script::builtin::IsAnyActionTriggered, &script_exec::services::isAnyActionTriggered},
    {script::builtin::SocialGetState, &script_exec::services::socialGetState},
    {script::builtin::SocialIsAvailable, &script_exec::services::socialIsAvailable},
    {script::builtin::SocialStart, &script_exec::services::socialStart},
    {script::builtin::SocialStop, &script_exec::services::socialStop},
    {script::builtin::SocialSend, &script_exec::services::socialSend},
    {script::builtin::SocialGetValue, &script_exec::services::socialGetValue},
    {script::builtin::SocialCall, &script_exec::services::socialCall},
    {script::builtin::ScoreCommand, &script_exec::services::scoreCommand},
    {script::builtin::ReleaseTouchJoysticks, &script_exec::services::releaseTouchJoysticks},
    {script::builtin::ResetTouchJoysticks, &script_exec::services::resetTouchJoysticks},
    {script::builtin::ReloadInputSettings, &script_exec::services::reloadInputSettings},
    {script::builtin::ReturnZero, &script_exec::services::returnZero},
    {script::builtin::ReturnZero222, &script_exec::services::returnZero},
    {script::builtin::ReturnZero223, &script_exec::services::returnZero},
    {script::builtin::SelectHeroWeapon, &script_exec::services::selectHeroWeapon},
    {script::builtin::AnalyticsTimeEvent, &script_exec::services::analyticsTimeEvent},
    {script::builtin::PurchaseCommand, &script_exec::services::purchaseCommand},
    {script::builtin::MultiplayerCommand, &script_exec::services::multiplayerCommand},
    {script::builtin::ConsumeCoupon, &script_exec::services::consumeCoupon},
    {script::builtin::AdsCommand, &script_exec::services::adsCommand},
    {script::builtin::AsyncCall, &script_exec::services::asyncCall},
    {script::builtin::SetScriptTimeLimit, &script_exec::services::setScriptTimeLimit},
    {script::builtin::ShowWebFrame, &script_exec::services::showWebFrame},
    {script::builtin::RunWebActor, &script_exec::services::runWebActor},
    {script::builtin::MenuFind, &script_exec::menus::menuFind},
    {script::builtin::MenuLoad, &script_exec::menus::menuLoad},
    {script::builtin::MenuDelete, &script_exec::menus::menuDelete},
    {script::builtin::MenuHoveredVid, &script_exec::menus::menuHoveredVid},
    {script::builtin::MenuHoveredDirection, &script_exec::menus::menuHoveredDirection},
    {script::builtin::MenuAction, &script_exec::menus::menuAction},
    {script::builtin::MenuCreate, &script_exec::menus::menuCreate},
    {script::builtin::MenuClickedSprite, &script_exec::menus::menuClickedSprite},
    {script::builtin::MenuRightClickedSprite, &script_exec::menus::menuRightClickedSprite},
    {script::builtin::MenuReloadFrame, &script_exec::menus::menuReloadFrame},
    {script::builtin::MenuMoveFrame, &script_exec::menus::menuMoveFrame},
    {script::builtin::MenuFindByNamePart, &script_exec::menus::menuFindByNamePart},
    {script::builtin::MenuFindByName, &script_exec::menus::menuFindByName},
    {script::builtin::MenuScale, &script_exec::menus::menuScale},
    {script::builtin::MenuProportionalScale, &script_exec::menus::menuProportionalScale},
    {script::builtin::HoveredSpriteHasTag, &script_exec::menus::hoveredSpriteHasTag},
    {script::builtin::GetHoveredSprite, &script_exec::menus::getHoveredSprite},
    {script::builtin::IsMenuSpriteClicked, &script_exec::menus::isMenuSpriteClicked},
    {script::builtin::GetMenuClickType, &script_exec::menus::getMenuClickType},
    {script::builtin::GetClickedMenuSprite, &script_exec::menus::getClickedMenuSprite},
    {script::builtin::ClickedSpriteHasTag, &script_exec::menus::clickedSpriteHasTag},
    {script::builtin::SliderUpdateElement, &script_exec::menus::sliderUpdateElement},
    {script::builtin::SliderCommand, &script_exec::menus::sliderCommand},
    {script::builtin::SliderElementIndex, &script_exec::menus::sliderElementIndex},
    {script::builtin::SliderElement, &script_exec::menus::sliderElement},
    {script::builtin::SliderOfSprite, &script_exec::menus::sliderOfSprite},
    {script::builtin::SliderMaxElementSize, &script_exec::menus::sliderMaxElementSize},
    {script::builtin::PointerCommand, &script_exec::menus::pointerCommand},
};

constexpr std::array<Builtin, lastId - firstId + 1> makeTable() {
  std::array<Builtin, lastId - firstId + 1> table{};
  for (const Entry &entry : entries)
    table[std::size_t(entry.id - firstId)] = entry.run;
  return table;
}
constexpr std::array<Builtin, lastId - firstId + 1> table = makeTable();

} // namespace

STRING &MAP::scratchText() {
  static STRING text;
  return text;
}

void MAP::execFunc(SCRIPT &caller, int id) {
  // The built-ins work on the map's own script; a script the map does not hold has no world.
  if (&caller != script.get()) {
    KLOG_ERROR << "Script: built-in " << id << " from a script the map does not hold";
    return;
  }
  ExecFunc(id);
}

void MAP::ExecFunc(int id) {
  scratchText();
  const unsigned index = static_cast<unsigned>(id - firstId);
  if (index >= table.size() || !table[index]) {
    KLOG_WARNING << "Unknown extern script function: " << id;
    return;
  }
  table[index](*this, *script);
}

int MAP::popInt() { return script->popInt(); }

const STRING &MAP::popString() { return script->popString(); }

script::StackObject *MAP::popStackObject() { return script->popValue(); }

void MAP::pushInt(int number) { script->pushInt(number); }

void MAP::pushString(const STRING &text) { script->pushString(text); }

namespace script_exec {

int selectName(const STRING &name, std::initializer_list<const NameKey *> keys) {
  const NameKey popped(name.c_str());
  int position = 0;
  for (const NameKey *key : keys) {
    if (key->sameName(popped))
      return position;
    ++position;
  }
  return -1;
}

int popRaw(SCRIPT &script) {
  const script::StackObject &value = *script.popValue();
  return value.isReference() ? value.value : value.toInt();
}

VID *popKind(MAP &map, const char *forText) {
  VID *vid = map.popVid(forText);
  return vid == MAP::defaultVid() ? nullptr : vid;
}

} // namespace script_exec
