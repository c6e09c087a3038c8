// Built-ins of the local player, the input layer, sound, multiplayer, the online services and the script machine.
#include <climits>

#include "ad/ad_manager.h"
#include "analytics/analytics.h"
#include "core/log.h"
#include "services/platform_components.h"
#include "core/web_actors/web_actors.h"
#include "iap/purchases.h"
#include "world/map/map.h"
#include "multiplayer/session.h"
#include "world/player/player.h"
#include "score_system/score_system.h"
#include "script/promises.h"
#include "script/script.h"
#include "world/builtins/script_exec.h"
#include "social/social_engine.h"
#include "sound/engine.h"
#include "web_backend/backend_client.h"

namespace script_exec::services {
namespace {

// Pops the provider's name even when there is no social engine. The name is the deepest operand of
// the social built-ins, so callers have to pop their own values first. Null covers both a missing
// engine and an unknown name.
social::SocialProvider *popProvider(SCRIPT &script) {
  const STRING name = script.popString();
  const social::SocialEngine *engine = social::SocialEngine::instancePtr();
  return engine ? engine->findProvider(name) : nullptr;
}

// A delegating built-in whose owner is missing: the script's values stay, the record says why.
void reportMissing(const char *builtin, const char *owner) {
  KLOG_ERROR << "Script: no " << owner << " for " << builtin;
}

} // namespace

// Sets the first player's control and the input layer together. The top two operands are unused
// but must be popped to reach the others.
void setControls(MAP &map, SCRIPT &script) {
  script.popInt();
  script.popInt();
  const int playerControl = script.popInt();
  const int joysticksShown = script.popInt();
  const int inputEnabled = script.popInt();
  if (PLAYER *player = map.players[0])
    player->setControlEnabled(playerControl);
  // The input layer is switched even if there is no first player, and any nonzero operand counts
  // as true.
  map.gameInput().setEnabled(inputEnabled != 0, joysticksShown != 0);
}

// Pops nothing itself: the input layer receives the script and takes its own operands from it.
void inputCommand(MAP &map, SCRIPT &script) { map.gameInput().handleScriptCommand(script); }

// All four operands are popped before the player is looked up, so the stack is level even when
// slot 0 is empty.
void showPlayerMessage(MAP &map, SCRIPT &script) {
  const int vid = script.popInt();
  const int y = script.popInt();
  const int x = script.popInt();
  const STRING text = script.popString();
  if (PLAYER *player = map.players[0])
    player->showMessage(text, float(x), float(y), vid);
}

// The engine gets the script with its operands untouched and handles them itself. Popping anything
// here would shift what it reads.
void soundCommand(MAP &, SCRIPT &script) {
  if (sound::Engine *engine = sound::Engine::instancePtr())
    engine->handleScriptCommand(script);
  else
    reportMissing("SoundCommand", "sound engine");
}

void isAnyActionTriggered(MAP &map, SCRIPT &script) {
  script.pushBool(map.gameInput().actionStates().isAnyTriggered());
}

// A state of 0 is also the answer for an unknown provider.
void socialGetState(MAP &, SCRIPT &script) {
  const social::SocialProvider *provider = popProvider(script);
  script.pushInt(provider ? provider->getState() : 0);
}

void socialIsAvailable(MAP &, SCRIPT &script) {
  const social::SocialProvider *provider = popProvider(script);
  script.pushInt(provider && provider->isAvailable() ? 1 : 0);
}

void socialStart(MAP &, SCRIPT &script) {
  if (social::SocialProvider *provider = popProvider(script))
    provider->startIfIdle();
}

void socialStop(MAP &, SCRIPT &script) {
  if (social::SocialProvider *provider = popProvider(script))
    provider->stopIfActive();
}

// The text lies above the provider's name, so it must be popped before popProvider runs.
void socialSend(MAP &, SCRIPT &script) {
  const STRING text = script.popString();
  if (social::SocialProvider *provider = popProvider(script))
    provider->sendIfReady(text);
}

// Reads a provider property with a default. The fallback is returned for a missing provider as
// well as for a missing key, but a key stored with an empty text returns that empty text.
void socialGetValue(MAP &, SCRIPT &script) {
  const STRING fallback = script.popString();
  const STRING key = script.popString();
  const social::SocialProvider *provider = popProvider(script);
  if (!provider) {
    script.pushString(fallback);
    return;
  }
  // Looks the key up with find, so asking for an unknown key doesn't add it to the properties.
  auto found = provider->properties.find(key);
  script.pushString(found == provider->properties.end() ? fallback : found->second);
}

// Sets a property on the provider and pushes no result; the value lies above the key.
void socialCall(MAP &, SCRIPT &script) {
  const STRING value = script.popString();
  const STRING key = script.popString();
  if (social::SocialProvider *provider = popProvider(script))
    provider->setProperty(key, value);
}

void scoreCommand(MAP &, SCRIPT &script) {
  if (ScoreSystem *scores = ScoreSystem::instancePtr())
    scores->handleScriptCommand(script);
  else
    reportMissing("ScoreCommand", "score system");
}

void releaseTouchJoysticks(MAP &map, SCRIPT &) { map.gameInput().releaseTouchJoysticks(); }

void resetTouchJoysticks(MAP &map, SCRIPT &) { map.gameInput().resetTouchJoysticks(); }

void reloadInputSettings(MAP &map, SCRIPT &) { map.gameInput().reloadSettings(); }

// Pops nothing and pushes a constant 0.
void returnZero(MAP &, SCRIPT &script) { script.pushInt(0); }

// One operand carries two kinds of choice: 1 steps to the previous weapon, 2 to the next, and a
// negative number selects directly, so -3 calls selectHeroWeapon(3). Zero and values above 2 do
// nothing. INT_MIN is left out because its negation doesn't fit in an int.
void selectHeroWeapon(MAP &map, SCRIPT &script) {
  const int choice = script.popInt();
  if (choice == 1)
    map.switchHeroWeapon(-1);
  else if (choice == 2)
    map.switchHeroWeapon(1);
  else if (choice < 0 && choice != INT_MIN)
    map.selectHeroWeapon(-choice);
}

// The script's order is category, value, name, label, so they are popped from label back to
// category. They come off the stack even when there is no analytics object.
void analyticsTimeEvent(MAP &, SCRIPT &script) {
  const STRING label = script.popString();
  const STRING name = script.popString();
  const int value = script.popInt();
  const STRING category = script.popString();
  if (analytics::Analytics *analytics = analytics::Analytics::instancePtr())
    analytics->timeEvent(category, value, name, label);
}

// The sub-commands of PurchaseCommand (its first operand).
namespace {
// purchaseCommand checks the range with the first and last names, so the values have to stay
// without gaps, and a new last command needs that check changed too.
enum PurchaseSubCommand : int {
  PurchasesEnabled = 1,
  Purchase = 2,
  IsPurchased = 3,
  ConsumePurchase = 4,
  RestorePurchases = 5,
  SubscriptionTime = 6,
  RegisterPurchase = 7,
};
} // namespace

// Pushes exactly one number on each path, so a script can always pop a result. The operands are
// popped in full whatever the command, though storeId and type matter only to RegisterPurchase.
void purchaseCommand(MAP &, SCRIPT &script) {
  const STRING storeId = script.popString();
  const int type = script.popInt();
  const STRING alias = script.popString();
  const int command = script.popInt();
  iap::Purchases *purchases = iap::Purchases::instancePtr();
  // The command is checked before the owner, so an unknown number is logged as such even when
  // purchases are missing.
  if (command < PurchasesEnabled || command > RegisterPurchase) {
    KLOG_WARNING << "Unknown IAP command: " << command;
    script.pushInt(0);
    return;
  }
  if (!purchases) {
    // Unlike soundCommand, this built-in has already popped its operands, so it pushes a 0 in
    // place of the answer.
    reportMissing("PurchaseCommand", "purchases");
    script.pushInt(0);
    return;
  }
  // Commands without an answer of their own keep this 1. For Purchase, RestorePurchases and
  // RegisterPurchase it says that the call was passed on, not that it succeeded.
  int result = 1;
  switch (command) {
  case PurchasesEnabled: result = purchases->isPurchasesEnabled() ? 1 : 0; break;
  case Purchase: purchases->purchase(alias); break;
  // The number from isPurchased is passed on as it is, not reduced to 0 or 1 as for
  // ConsumePurchase.
  case IsPurchased: result = purchases->isPurchased(alias); break;
  case ConsumePurchase: result = purchases->consumePurchase(alias) ? 1 : 0; break;
  case RestorePurchases: purchases->restorePurchases(); break;
  case SubscriptionTime: result = purchases->getSubscriptionTime(alias); break;
  case RegisterPurchase: purchases->registerPurchase(alias, static_cast<iap::Purchase::Type>(type), storeId); break;
  default: break;
  }
  script.pushInt(result);
}

// Besides the script, the session gets the map's participant indexes, which it can't read from the
// stack.
void multiplayerCommand(MAP &map, SCRIPT &script) {
  if (multiplayer::Session *session = multiplayer::Session::instancePtr())
    session->handleScriptCommand(script, map.participantIndexes);
  else
    reportMissing("MultiplayerCommand", "multiplayer session");
}

void consumeCoupon(MAP &, SCRIPT &script) {
  // Popped before the owner is looked up, so a missing client leaves no operand behind, only the
  // log record.
  const STRING code = script.popString();
  if (web_backend::BackendClient *client = web_backend::BackendClient::instancePtr())
    client->consumeCoupon(code);
  else
    reportMissing("ConsumeCoupon", "backend client");
}

void adsCommand(MAP &, SCRIPT &script) {
  if (ad::AdManager *ads = ad::AdManager::instancePtr())
    ads->handleScriptCommand(script);
  else
    reportMissing("AdsCommand", "advertisement manager");
}

// Acts on the script machine itself, which is why it uses neither the map nor a service.
void asyncCall(MAP &, SCRIPT &script) { script.asyncCall(); }

void setScriptTimeLimit(MAP &, SCRIPT &script) { script.setTimeLimit(script.popInt()); }

// The four numbers are popped from last to first and then passed on in the script's own order.
// Without a web frame the call has no effect beyond clearing its operands.
void showWebFrame(MAP &, SCRIPT &script) {
  const int d = script.popInt();
  const int c = script.popInt();
  const int b = script.popInt();
  const int a = script.popInt();
  const STRING address = script.popString();
  if (core::WebFrame *frame = core::WebFrame::instancePtr())
    frame->show(address, a, b, c, d);
}

void runWebActor(MAP &, SCRIPT &script) {
  const STRING name = script.popString();
  const STRING argument = script.popString();
  core::web_actors::WebActors *actors = core::web_actors::WebActors::instancePtr();
  // Pushes what runActor returns, or Promises::none when there are no web actors, so the script
  // gets a number either way.
  script.pushInt(actors ? actors->runActor(name, argument) : script::Promises::none);
}

} // namespace script_exec::services
