// The ten application events and their listener lists.
#pragma once

#include <array>
#include <atomic>
#include <vector>

#include "core/method/method0.h"

struct HWND__;

namespace core {

class ThreadPool;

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

// The application's face toward the units below it: its event lists and its exit. They reach the
// running application through `running()` and never include the application itself.
class ApplicationEventsAnnouncer {
public:
  ApplicationEventsAnnouncer() = default;
  ApplicationEventsAnnouncer(const ApplicationEventsAnnouncer &) = delete;
  ApplicationEventsAnnouncer &operator=(const ApplicationEventsAnnouncer &) = delete;
  virtual ~ApplicationEventsAnnouncer();

  // Refused (false) for a listener without an object or one already registered for the event.
  bool addListener(ApplicationEvent event, const method0 &listener);
  bool removeListener(ApplicationEvent event, const method0 &listener);
  void announce(ApplicationEvent event);
  // The platform's name, which scripts and the lobby are told.
  static constexpr const char *PlatformName = "win";

  // Ends the application; the application fills it, a bare announcer does nothing.
  virtual void exit() {}
  // Ends the application because it cannot go on (a file it needs is missing or damaged): the
  // process then ends with a non-zero code.
  void fail() {
    failed_ = true;
    exit();
  }
  bool hasFailed() const { return failed_; }
  // Tells the application that the level scripts' start-up hook has run.
  virtual void notifyGameStarted() {}
  // The application's worker pool; none for a bare announcer.
  virtual ThreadPool *workerPool() { return nullptr; }
  // The application's window, which the sound device attaches to; none before it exists.
  virtual HWND__ *nativeWindow() const { return nullptr; }

  // The running application's announcer; null before it is built and after it is gone.
  static ApplicationEventsAnnouncer *running();

protected:
  // The application names itself the running one for its lifetime.
  void setRunning();

private:
  std::array<std::vector<method0>, ApplicationEventCount> listeners_;
  std::atomic<bool> failed_{false};
};

} // namespace core
