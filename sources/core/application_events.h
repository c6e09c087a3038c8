// The ten application events and their listener lists.
#pragma once

#include <array>
#include <vector>

#include "core/method/method0.h"

namespace core {

enum ApplicationEvent {
  Start = 0,
  Stop = 1,
  Pause = 2,
  Resume = 3,
  GainFocus = 4,
  LostFocus = 5,
  LowMemory = 6,
  Quit = 7,
  GameStartup = 8,
  Destroy = 9,
  ApplicationEventCount = 10,
};

const char *applicationEventName(ApplicationEvent event);

class ApplicationEventsAnnouncer {
public:
  // Refused (false) for a listener without an object or one already registered for the event.
  bool addListener(ApplicationEvent event, const method0 &listener);
  bool removeListener(ApplicationEvent event, const method0 &listener);
  void announce(ApplicationEvent event);

private:
  std::array<std::vector<method0>, ApplicationEventCount> listeners_;
};

} // namespace core
