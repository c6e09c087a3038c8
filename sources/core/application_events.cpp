// Listener registration and announcement of the application events.
#include "core/application_events.h"

#include <algorithm>
#include <atomic>

#include "core/log.h"

namespace core {

// Keeps one listener list per event and calls its entries in order of registration. It also holds
// the process-wide pointer to the running announcer, set by setRunning() and cleared by the
// destructor. Event numbers are range-checked before they index a table or a list.
const char *applicationEventName(ApplicationEvent event) {
  static const char *const names[ApplicationEventCount] = {
      "Start", "Stop", "Pause", "Resume", "GainFocus", "LostFocus", "LowMemory", "Quit", "GameStartup", "Destroy"};
  return event >= 0 && event < ApplicationEventCount ? names[event] : "";
}

namespace {
std::atomic<ApplicationEventsAnnouncer *> g_running{nullptr};
} // namespace

ApplicationEventsAnnouncer::~ApplicationEventsAnnouncer() {
  ApplicationEventsAnnouncer *self = this;
  // Clears the pointer just when it still names this object, so destroying an older announcer
  // leaves a newer one registered. The call needs a local variable because it writes the value it
  // found into it.
  g_running.compare_exchange_strong(self, nullptr);
}

ApplicationEventsAnnouncer *ApplicationEventsAnnouncer::running() { return g_running.load(); }

void ApplicationEventsAnnouncer::setRunning() { g_running.store(this); }

bool ApplicationEventsAnnouncer::addListener(ApplicationEvent event, const method0 &listener) {
  if (event < 0 || event >= ApplicationEventCount || !listener.object())
    return false;
  auto &list = listeners_[event];
  if (std::find(list.begin(), list.end(), listener) != list.end())
    return false;
  list.push_back(listener);
  return true;
}

bool ApplicationEventsAnnouncer::removeListener(ApplicationEvent event, const method0 &listener) {
  if (event < 0 || event >= ApplicationEventCount || !listener.object())
    return false;
  auto &list = listeners_[event];
  auto it = std::find(list.begin(), list.end(), listener);
  if (it == list.end())
    return false;
  list.erase(it);
  return true;
}

void ApplicationEventsAnnouncer::announce(ApplicationEvent event) {
  // Logged before the range check, so an invalid event still leaves a record, with an empty name.
  KLOG_DEBUG << "Announce " << applicationEventName(event);
  if (event < 0 || event >= ApplicationEventCount)
    return;
  // A copy: a listener may remove itself (or another) while the event is announced.
  const std::vector<method0> list = listeners_[event];
  for (const method0 &listener : list)
    listener();
}

} // namespace core
