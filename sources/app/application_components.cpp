// The fixed, ordered set of components and the start-up watcher.
#include "world/sprite/auto_aim.h"
#include "ad/ad_manager.h"
#include "analytics/analytics.h"
#include "app/application.h"
#include "core/configuration.h"
#include "core/locale.h"
#include "core/log_setup.h"
#include "core/method/method2.h"
#include "services/platform_components.h"
#include "script/pointer_storage.h"
#include "settings/registry.h"
#include "core/time_service/time_service.h"
#include "core/timer_service.h"
#include "core/web_actors/web_actors.h"
#include "core/web_client/client.h"
#include "equipment/storage.h"
#include "iap/purchases.h"
#include "multiplayer/lobby/webrtc_members.h"
#include "multiplayer/lobby/webrtc_session.h"
#include "multiplayer/session.h"
#include "rpg/processor.h"
#include "score_system/score_system.h"
#include "script/promises.h"
#include "social/social_engine.h"
#include "sound/engine.h"
#include "text_engine/text_engine.h"
#include "web_backend/backend_client.h"

namespace core {

// Fills the component list in its fixed order and reacts to the start-up setting. Configuration is
// built first, because logger set-up reads it; Registry follows, and the later steps write
// run-time settings into it. createComponents() has to run before initialize(), which walks the
// list built here. Once the list is complete, a trigger ties "temp.game.startup" to
// onGameStartup(), which publishes the version and announces GameStartup.
void Application::setupLogger() {
  if (Configuration *config = Configuration::instancePtr())
    core::setupLogger(*config, programName_);
}

// The push order is the order of initialisation, and the reverse of it is the order of tear-down,
// so moving a line changes both.
void Application::createComponents() {
  components_.push_back(std::make_shared<Configuration>());
  // Placed after the first push because setupLogger() looks the Configuration instance up and does
  // nothing when there is none.
  setupLogger();
  components_.push_back(std::make_shared<Registry>());
  components_.push_back(std::make_shared<Locale>());
  components_.push_back(std::make_shared<PointerStorage>());
  components_.push_back(std::make_shared<equipment::Storage>());
  components_.push_back(std::make_shared<TimerService>());
  components_.push_back(std::make_shared<sound::Engine>());
  components_.push_back(std::make_shared<NetworkObserver>());
  components_.push_back(std::make_shared<ScoreSystem>(programName_));
  components_.push_back(std::make_shared<TimeService>());
  components_.push_back(std::make_shared<iap::Purchases>());
  components_.push_back(std::make_shared<Alert>());
  components_.push_back(std::make_shared<analytics::Analytics>());
  components_.push_back(std::make_shared<ad::AdManager>());
  components_.push_back(std::make_shared<web::Client>());
  components_.push_back(std::make_shared<script::Promises>());
  components_.push_back(std::make_shared<web_actors::WebActors>());
  components_.push_back(std::make_shared<WebFrame>());
  components_.push_back(std::make_shared<web_backend::BackendClient>());
  components_.push_back(std::make_shared<rpg::Processor>());
  components_.push_back(std::make_shared<social::SocialEngine>());
  components_.push_back(std::make_shared<AutoAim>());
  {
    // The session builds its lobby client on construction: the real one unless a test gave its own.
    const multiplayer::Session::LobbyFactory given = multiplayer::Session::lobbyFactory;
    // The factory is a static hook read while Session is constructed, so it has to be in place
    // before make_shared below.
    if (!given)
      multiplayer::Session::lobbyFactory = [](multiplayer::Session &owner) {
        return std::make_unique<multiplayer::detail::SessionPrivate>(
            owner, std::make_shared<multiplayer::detail::WebRTCParticipantFactory>());
      };
    components_.push_back(std::make_shared<multiplayer::Session>());
    // Puts back what was there before, which may be an empty factory, so the lambda is installed
    // just for this one construction.
    multiplayer::Session::lobbyFactory = given;
  }
  components_.push_back(std::make_shared<text_engine::TextEngine>());

  // Platform components are appended last: they start after the common ones and are deinitialised
  // before them.
  for (auto &component : delegate_->platformComponents())
    components_.push_back(component);

  Registry &store = Registry::instance();
  store.addTrigger("temp.game.startup", method2<int, int>(this, &Application::onGameStartup));

  // The network test switches of the configuration become run-time settings.
  Configuration &config = Configuration::instance();
  if (config.getBool("network", "dropOutPackets", false))
    store.setInt("temp.network.noOutTraffic", 1);
  static const char *const counts[] = {"dropUnreliablePacketsChance", "delayUnreliablePacketsCount",
                                       "delayUnreliablePacketsAfterPeriod", "delayUnreliablePacketsTime"};
  for (const char *key : counts) {
    const int value = config.getInt("network", key, 0);
    // A missing key reads as 0 and leaves the setting untouched, as does a negative value. With
    // dropUnreliablePacketsChance at 25, "temp.network.dropUnreliablePacketsChance" becomes 25.
    if (value > 0)
      store.setInt(STRING("temp.network.") + key, value);
  }
}

void Application::onGameStartup(const int &oldValue, const int &newValue) {
  // Reacts just to the step from zero to non-zero: 0 to 1 goes through, while 1 to 2 and 1 to 0
  // are ignored.
  if (oldValue != 0 || newValue == 0)
    return;
  Registry &store = Registry::instance();
  // Both version settings are stored before the announcement, so GameStartup listeners can already
  // read them.
  store.setString("temp.application.version", versionName());
  store.setInt("temp.application.version.code", versionCode());
  announce(GameStartup);
}

} // namespace core
