// The platform-neutral centre of the process: components, strings, map, renderer and thread pool.
#pragma once

#include <list>
#include <memory>

#include "core/application_events.h"
#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"
#include "core/file_storage.h"
#include "core/profile.h"
#include "core/screen_info.h"
#include "core/thread_pool.h"
#include "opengles/opengles.h"

// Declares the object that owns the long-lived parts of the process and hands out references and
// pointers to them. A concrete subclass supplies openUrl() and inputHandler(), which are pure
// virtual here. The expected order is construction, createComponents(), initialize(), any number
// of onActivate() calls, then deinitialize().
class MAP;

namespace input {
class InputHandler;
}

namespace core {

class Application : public AutoSingleton<Application>, public ApplicationEventsAnnouncer {
public:
  // The delegate answers the platform questions (program name, extra components).
  explicit Application(std::shared_ptr<EngineDelegate> delegate = nullptr);
  ~Application() override;

  virtual bool initialize();
  virtual void deinitialize();
  virtual void createComponents();
  virtual int run() { return 0; }
  virtual bool initGraphics();
  void exit() override;
  virtual void openUrl(const STRING &url) = 0;
  virtual STRING versionName() { return STRING(); }
  virtual int versionCode() { return 0; }
  virtual input::InputHandler *inputHandler() = 0;
  void notifyGameStarted() override {}
  virtual void onActivate(bool active);
  virtual void releaseGraphics() {}

  MAP &map();
  // Null until initialize() succeeds and again after deinitialize().
  MAP *mapPtr() const { return m_map.get(); }
  Profile &strings() { return strings_; }
  STRING platform() const { return STRING(PlatformName); }
  FileStorage &fileStorage() { return fileStorage_; }
  OpenGLES &renderer() { return renderer_; }
  const ScreenInfo &screen() const { return screen_; }
  const STRING &programName() const { return programName_; }
  const EngineDelegate *delegate() const { return delegate_.get(); }
  const std::list<std::shared_ptr<AbstractComponent>> &components() const { return components_; }
  // Needs no null test during the object's life: the constructor makes the pool and the destructor
  // drops it.
  ThreadPool &threadPool() { return *threadPool_; }
  ThreadPool *workerPool() override { return threadPool_.get(); }

  // Screen projection tables: the direction tables scaled by 4096 / 5793.
  static const float *scaledSin();
  static const float *scaledCos();

  // Watcher of "temp.game.startup".
  void onGameStartup(const int &oldValue, const int &newValue);

protected:
  void setupLogger();

  std::shared_ptr<EngineDelegate> delegate_;
  // Its address is published as the localized strings for as long as this object lives.
  Profile strings_;
  FileStorage fileStorage_;
  // Receives a pointer to renderer_, so it must not be used once the renderer is gone.
  std::unique_ptr<MAP> m_map;
  OpenGLES renderer_;
  ScreenInfo screen_;
  // Filled in the constructor, because createComponents() passes it to the logger set-up and the
  // score system.
  STRING programName_;
  // Order carries meaning: initialize() walks it front to back, deinitialize() back to front.
  std::list<std::shared_ptr<AbstractComponent>> components_;
  std::unique_ptr<ThreadPool> threadPool_;
};

} // namespace core
