// Analytics listens to Start, Stop and Destroy while it exists.
#include "analytics/analytics.h"

#include "core/application_events.h"

namespace analytics {

Analytics::Analytics() {
  if (auto *app = core::ApplicationEventsAnnouncer::running()) {
    app->addListener(core::Start, core::method0(this, &Analytics::onStart));
    app->addListener(core::Stop, core::method0(this, &Analytics::onStop));
    app->addListener(core::Destroy, core::method0(this, &Analytics::onDestroy));
  }
}

Analytics::~Analytics() {
  if (auto *app = core::ApplicationEventsAnnouncer::running()) {
    app->removeListener(core::Start, core::method0(this, &Analytics::onStart));
    app->removeListener(core::Stop, core::method0(this, &Analytics::onStop));
    app->removeListener(core::Destroy, core::method0(this, &Analytics::onDestroy));
  }
}

bool Analytics::initialize(const core::EngineDelegate &delegate) {
  delegate.onAnalyticsInitialize();
  return true;
}

} // namespace analytics
