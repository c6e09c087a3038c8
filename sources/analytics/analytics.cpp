// Analytics listens to Start, Stop and Destroy while it exists.
#include "analytics/analytics.h"

#include "core/application_events.h"
#include "core/log.h"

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

void Analytics::timeEvent(const STRING &category, int value, const STRING &name, const STRING &label) {
  KLOG_DEBUG << "Analytics::timeEvent: category = " << category.c_str() << ", name = " << name.c_str()
             << ", label = " << label.c_str();
  const Event event{category, value, name, label};
  for (const std::shared_ptr<Backend> &backend : backends)
    if (backend)
      backend->timeEvent(event);
}

bool Analytics::initialize(const core::EngineDelegate &delegate) {
  delegate.onAnalyticsInitialize();
  return true;
}

} // namespace analytics
