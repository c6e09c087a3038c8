// The game-loop thread: graphics start, the frame (input drain, hooks, first map, watchers, tact).
#include "win/game_loop.h"

#include <chrono>

#include "core/game_thread.h"
#include "core/log.h"
#include "core/registry.h"
#include "input/game_input.h"
#include "input/input_handler_native.h"
#include "map.h"
#include "win/application_native.h"

GameLoop::GameLoop(ApplicationNative &application, bool startThread) : application_(&application) {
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
  {
    std::lock_guard guard(app.inputMutex());
    auto *joystick = handler ? handler->getControl<input::JoystickControl>() : nullptr;
    auto *mouse = handler ? handler->getControl<input::MouseControl>() : nullptr;
    auto *keyboard = handler ? handler->getControl<input::KeyboardControl>() : nullptr;
    for (const input::WindowMessage &message : app.inputQueue()) {
      if (message.message == WM_ACTIVATEAPP)
        continue;
      if (!map || !map->active || !core::Application::instancePtr())
        continue;
      if (auto *windows = dynamic_cast<input::WindowsJoystickControl *>(joystick);
          windows && !windows->window && message.window) {
        windows->window = message.window;
        windows->startThread();
      }
      if (mouse && mouse->handleMessage(message))
        continue;
      if (keyboard && (message.message == WM_KEYDOWN || message.message == WM_KEYUP))
        map->gameInput().keyBinder().setKeyState(static_cast<std::uint32_t>(message.wParam),
                                                 message.message == WM_KEYDOWN);
    }
    app.inputQueue().clear();
  }
  if (!map || !map->active) {
    const auto now = std::chrono::steady_clock::now();
    const auto pause = std::chrono::nanoseconds(100000);
    const auto until = now > std::chrono::steady_clock::time_point::max() - pause ? std::chrono::steady_clock::time_point::max()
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
    if (map->loadResources()) {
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
