// Analytics: events reach every back end at once; start, stop and level end only once set up.
#include "analytics/analytics.h"

#include "core/application_events.h"
#include "core/log.h"
#include "settings/registry.h"

namespace analytics {

// Passes timing events, level ends and application start and stop on to the registered back ends.
// timeEvent goes through at any time, while onLevelEnd, onStart and onStop do nothing until setUp_
// is set. onGameStartup sets it when startupTrigger_ fires, which needs the key given in
// initialize. The listeners added in the constructor are bound to this object, so the destructor
// must remove the same three.
Analytics::Analytics() : startupTrigger_(core::method0(this, &Analytics::onGameStartup)) {
  if (auto *app = core::ApplicationEventsAnnouncer::running()) {
    app->addListener(core::Start, core::method0(this, &Analytics::onStart));
    app->addListener(core::Stop, core::method0(this, &Analytics::onStop));
    app->addListener(core::Destroy, core::method0(this, &Analytics::onStop));
  }
}

Analytics::~Analytics() {
  if (auto *app = core::ApplicationEventsAnnouncer::running()) {
    app->removeListener(core::Start, core::method0(this, &Analytics::onStart));
    app->removeListener(core::Stop, core::method0(this, &Analytics::onStop));
    app->removeListener(core::Destroy, core::method0(this, &Analytics::onStop));
  }
  startupTrigger_.setKey(STRING());
}

bool Analytics::initialize(const core::EngineDelegate &delegate) {
  startupTrigger_.setKey("temp.game.startup");
  delegate.onAnalyticsInitialize();
  return true;
}

void Analytics::timeEvent(const STRING &category, int value, const STRING &name, const STRING &label) {
  KLOG_DEBUG << "Analytics::timeEvent: category = " << category.c_str() << ", name = " << name.c_str()
             << ", label = " << label.c_str();
  const AnalyticsEvent event{category, value, name, label};
  for (const auto &backend : backends_)
    backend->timeEvent(event);
}

void Analytics::onLevelEnd() {
  if (!setUp_)
    return;
  for (const auto &backend : backends_)
    backend->onLevelEnd();
}

// The setup data is stored first so that a back end can read setupData() from its setup(). The
// start() calls here make up for an application start that onStart ignored before setUp_ was set.
void Analytics::onGameStartup() {
  if (core::Registry *store = core::Registry::instancePtr())
    setupData_ = store->getString("temp.analytics.setup_data", "");
  for (const auto &backend : backends_)
    backend->setup();
  setUp_ = true;
  for (const auto &backend : backends_)
    backend->start();
}

void Analytics::onStart() {
  if (!setUp_)
    return;
  for (const auto &backend : backends_)
    backend->start();
}

// Runs for both Stop and Destroy, so a back end can get stop() twice with no start() in between.
void Analytics::onStop() {
  if (!setUp_)
    return;
  for (const auto &backend : backends_)
    backend->stop();
}

} // namespace analytics
