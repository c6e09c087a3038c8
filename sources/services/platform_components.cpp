// What the small platform services do on the desktop.
#include "services/platform_components.h"

#include "core/application_events.h"
#include "settings/registry.h"

namespace core {

namespace detail {

// WebFramePrivate overrides neither canShow() nor present(), so a call from WebFrame::show ends at
// the false test and its arguments go unused.
void BaseWebFramePrivate::show(const STRING &, int, int, int, int) {
  if (canShow())
    present();
}

void NetworkObserverPrivate::setStatus() {
  constexpr int connected = 4;
  // Goes through the owner's setStatus, so a repeated start event reports 4 over 4 and writes
  // nothing to the store.
  publicPtr->setStatus(connected);
}

} // namespace detail

WebFrame::WebFrame() : d_(std::make_unique<detail::WebFramePrivate>(this)) {}
WebFrame::~WebFrame() = default;

void WebFrame::show(const STRING &address, int x, int y, int width, int height) {
  d_->show(address, x, y, width, height);
}

NetworkObserver::NetworkObserver() : d_(std::make_unique<detail::NetworkObserverPrivate>(this)) {
  if (auto *app = ApplicationEventsAnnouncer::running())
    app->addListener(Start, method0(this, &NetworkObserver::onStart));
}

NetworkObserver::~NetworkObserver() {
  // The listener is bound to this object, so it has to come off before the object is gone.
  if (auto *app = ApplicationEventsAnnouncer::running())
    app->removeListener(Start, method0(this, &NetworkObserver::onStart));
}

void NetworkObserver::setStatus(int status) {
  KLOG_DEBUG << "Changed network status from " << status_ << " to " << status;
  if (status_ == status)
    return;
  status_ = status;
  if (Registry *store = Registry::instancePtr())
    store->setInt("temp.network.status", status);
}

Alert::Alert() : d_(std::make_unique<detail::AlertPrivate>(this)) {}
Alert::~Alert() = default;

void Alert::show(const STRING &) {
  if (!shown_) {
    result_ = false;
    shown_ = false;
  }
  KLOG_INFO << "Alert::show";
}

// Only the message goes on to the one-text overload; the title and the button text are dropped.
void Alert::show(const STRING &, const STRING &message, const STRING &) { show(message); }

} // namespace core
