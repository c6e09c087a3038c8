// The main routine: application, components, start dialog, window, game loop and message pump.
#include "win/engine_main.h"

#include <memory>

#include "core/configuration.h"
#include "core/log.h"
#include "core/registry.h"
#include "win/application_native.h"
#include "win/game_loop.h"
#include "win/host_resources.h"
#include "win/start_dialog.h"
#include "winapi/timeapi.h"

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR, int showCommand) {
  return runEngine(instance, previousInstance, showCommand);
}

bool startDialogWanted() {
  core::Configuration *config = core::Configuration::instancePtr();
  core::Registry *registry = core::Registry::instancePtr();
  if (!config || config->getInt("graph", "DesktopFullScreen", 0) != 1)
    return true;
  return registry && registry->getInt("show.in.window", 0) == 1;
}

void prepareWindowedStart() {
  // A "win." twin would win over the key, so both are reset.
  if (core::Configuration *config = core::Configuration::instancePtr()) {
    config->setString("graph", "DesktopFullScreen", "0");
    config->setString("graph", "win.DesktopFullScreen", "0");
  }
}

int runEngine(HINSTANCE instance, HINSTANCE previousInstance, int showCommand) {
  registerHostResources();
  auto app = std::make_unique<ApplicationNative>(instance, previousInstance, showCommand);
  instance_context::set(&app->esContext());
  timeBeginPeriod(1);

  app->createComponents();
  if (!app->initialize())
    return 1;

  StartDialogResult result;
  if (startDialogWanted()) {
    prepareWindowedStart();
    const INT_PTR answer =
        DialogBoxParamA(instance, "START_DIALOG", nullptr, startDialogProc, reinterpret_cast<LPARAM>(&result));
    if (answer != 1) {
      if (answer != 0) {
        KLOG_ERROR << "Can't show the start dialog.";
      }
      if (app->mapPtr())
        app->core::Application::deinitialize();
      return answer == 0 ? 0 : 1;
    }
  }

  if (!app->createWindow(result))
    return 1;

  auto loop = std::make_unique<GameLoop>(*app);
  app->run();
  KLOG_DEBUG << "WM_QUIT";
  loop.reset();
  const bool failed = app->hasGraphicsFailed();
  app.reset();
  return failed ? 1 : 0;
}
