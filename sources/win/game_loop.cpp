// The game-loop thread: graphics start, the frame (input drain, hooks, first map, watchers, tact).
#include "win/game_loop.h"

#include <chrono>

#include "core/game_thread.h"
#include "core/log.h"
#include "settings/registry.h"
#include "core/utils.h"
#include "input/game_input.h"
#include "input/input_handler_native.h"
#include "world/map/map.h"
#include "win/application_native.h"

// The world as the input controls see it, until the map answers for itself.
struct GameLoop::WorldLink final : input::WorldLink {
  MAP *map = nullptr;
  std::uint32_t frames = 0;
  std::uint32_t second = 0;

  bool isStarted() const override { return map && map->active && core::Application::instancePtr(); }
  bool isGameplayActive() const override { return map && map->isGameplayActive(); }
  std::uint32_t framesThisSecond() const override { return frames; }
  bool isPointerEnabled() const override { return false; }
  // Frames of the current second, 0 in the first frame of each new second.
  void countFrame() {
    const std::uint32_t now = utils::timeFromStartup() / 1000;
    if (now != second) {
      second = now;
      frames = 0;
    } else {
      ++frames;
    }
  }
};

GameLoop::GameLoop(ApplicationNative &application, bool startThread)
    : application_(&application), world_(std::make_unique<WorldLink>()) {
  stop_.store(false);
  if (!startThread)
    return;
  try {
    threads_.emplace_back(&GameLoop::run, this);
  } catch (...) {
    stop_.store(true);
    throw;
  }
}

GameLoop::~GameLoop() {
  stop_.exchange(true);
  joiner_.join();
  if (MAP *map = application_->mapPtr(); map && map->gameInput().world() == world_.get())
    map->gameInput().setWorld(nullptr);
}

void GameLoop::run() {
  core::setGameThread();
  if (!application_->initGraphics()) {
    KLOG_ERROR << "Can't initialize graphics.";
    application_->graphicsFailed();
    return;
  }
  ShowCursor(TRUE);
  application_->announce(core::Start);
  SetFocus(application_->window());
  application_->onActivate(true);
  while (!stop_.load())
    frame();
  application_->deinitialize();
}

void GameLoop::frame() {
  ApplicationNative &app = *application_;
  MAP *map = app.mapPtr();
  input::InputHandler *handler = app.inputHandler();
  if (map) {
    // The map's game input is bound to the controls and sees the world through the loop's link.
    if (map->gameInput().world() != world_.get()) {
      world_->map = map;
      map->gameInput().setWorld(world_.get());
      if (handler)
        handler->bindGameInput(&map->gameInput());
    }
    world_->countFrame();
  }
  // The queue is taken whole under the lock and read after it: the mouse asks the window layer for
  // geometry, and the window layer may be queueing under its own lock at that moment.
  std::list<input::WindowMessage> messages;
  {
    std::lock_guard guard(app.inputMutex());
    messages.swap(app.inputQueue());
  }
  if (auto *native = dynamic_cast<input::InputHandlerNative *>(handler))
    native->takeMessages(messages, world_.get());
  if (!map || !map->active) {
    const auto now = std::chrono::steady_clock::now();
    const auto pause = std::chrono::nanoseconds(100000);
    const auto until = now > std::chrono::steady_clock::time_point::max() - pause
                           ? std::chrono::steady_clock::time_point::max()
                           : now + pause;
    std::this_thread::sleep_until(until);
    return;
  }
  if (handler)
    handler->update();
  for (std::shared_ptr<core::AbstractComponent> component : app.components())
    component->beforeTact();
  core::Registry *registry = core::Registry::instancePtr();
  bool watchers = true;
  if (!map->resourcesLoaded) {
    // A failed load has asked the application to end: trying again each frame until the window
    // closes would only repeat its records.
    if (!app.hasFailed() && map->loadResources()) {
      if (registry)
        registry->firstRun();
      map->load(map->pendingMapName);
    } else {
      watchers = false;
    }
  }
  if (watchers && registry)
    registry->fireTriggers();
  map->Tact();
  for (std::shared_ptr<core::AbstractComponent> component : app.components())
    component->afterTact();
  if (handler)
    handler->resetFrame();
}
