// The score system component: its back end and its Quit listener.
#include "score_system/score_system.h"

#include "core/application_events.h"

ScoreSystem::ScoreSystem(const STRING &programName)
    : d_(std::make_unique<detail::ScoreSystemPrivate>(this, programName)) {
  if (auto *app = core::ApplicationEventsAnnouncer::running())
    app->addListener(core::Quit, core::method0(this, &ScoreSystem::onQuit));
}

ScoreSystem::~ScoreSystem() {
  if (auto *app = core::ApplicationEventsAnnouncer::running())
    app->removeListener(core::Quit, core::method0(this, &ScoreSystem::onQuit));
}

bool ScoreSystem::initialize(const core::EngineDelegate &delegate) {
  settings_ = delegate.scoreSystemSettings();
  return true;
}

void ScoreSystem::onQuit() { d_->shutdown(); }
