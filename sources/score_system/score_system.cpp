// The score system component: its back end, its Quit listener and its score variables.
#include "score_system/score_system.h"

#include "core/application_events.h"
#include "core/log.h"
#include "core/registry.h"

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

namespace {
const STRING runningPrefix("temp.variables.");
const STRING permanentPrefix("permanent.variables.");
} // namespace

// The command set comes with the score back end; until then the script's values stay where they are.
void ScoreSystem::handleScriptCommand(SCRIPT &) {
  KLOG_DEBUG << "ScoreSystem: script commands are not served by this build";
}

void ScoreSystem::registerVariable(const STRING &name, bool permanent) {
  if (name.isEmpty()) {
    KLOG_WARNING << "ScoreSystem: Variable name is empty";
    return;
  }
  Variable &variable = variables_[name];
  variable = Variable{name, runningPrefix + name, STRING(), permanent, false};
}

void ScoreSystem::restorePermanentVariables() {
  core::Registry *store = core::Registry::instancePtr();
  if (!store)
    return;
  for (const auto &[name, variable] : variables_) {
    if (!variable.permanent || !store->contains(variable.key))
      continue;
    const STRING permanentKey = permanentPrefix + name;
    if (store->contains(permanentKey))
      store->setInt(variable.key, store->getInt(permanentKey, 0));
    else
      store->remove(variable.key);
  }
}
