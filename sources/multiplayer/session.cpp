// The multiplayer session's application listeners.
#include "multiplayer/session.h"

#include "core/application_events.h"

namespace multiplayer {

Session::Session() {
  if (auto *app = core::ApplicationEventsAnnouncer::running()) {
    app->addListener(core::Pause, core::method0(this, &Session::onPause));
    app->addListener(core::Resume, core::method0(this, &Session::onResume));
    app->addListener(core::Stop, core::method0(this, &Session::onStop));
    app->addListener(core::GameStartup, core::method0(this, &Session::onGameStartup));
  }
}

// Listeners go with their owner, so no event reaches a destroyed session.
Session::~Session() {
  if (auto *app = core::ApplicationEventsAnnouncer::running()) {
    app->removeListener(core::Pause, core::method0(this, &Session::onPause));
    app->removeListener(core::Resume, core::method0(this, &Session::onResume));
    app->removeListener(core::Stop, core::method0(this, &Session::onStop));
    app->removeListener(core::GameStartup, core::method0(this, &Session::onGameStartup));
  }
  core::LogDispatcher::removeLogger(this);
}

// The command set comes with the lobby and the peer connections; until then the values stay.
void Session::handleScriptCommand(SCRIPT &, ParticipantSprites &) {
  KLOG_DEBUG << "Multiplayer: script commands are not served by this build";
}

} // namespace multiplayer
