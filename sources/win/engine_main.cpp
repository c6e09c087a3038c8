// The main routine: application, components, start dialog, window, game loop and message pump.
#include "win/engine_main.h"

#include <cstdlib>
#include <memory>

#include "core/configuration.h"
#include "core/log.h"
#include "settings/registry.h"
#include "core/stderr_log.h"
#include "win/application_native.h"
#include "win/game_loop.h"
#include "win/host_resources.h"
#include "win/start_dialog.h"
#include "winapi/timeapi.h"
#include "winapi/winreg.h"
#include "winapi/winuser.h"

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

namespace {

// The connection to the X server broke: nothing can be drawn or read, and no X call may follow (the
// window layer calls this from whichever thread found it out). The settings written so far are
// stored first, and the process ends without the teardown that would talk to the server.
void endOnLostDisplay() {
  KLOG_ERROR << "The connection to the display was lost: the game ends.";
  if (core::Registry *registry = core::Registry::instancePtr())
    registry->storeNow();
  winapi::registryClose();
  std::_Exit(1);
}

int runGame(HINSTANCE instance, HINSTANCE previousInstance, int showCommand) {
  registerHostResources();
  auto app = std::make_unique<ApplicationNative>(instance, previousInstance, showCommand);
  instance_context::set(&app->esContext());
  timeBeginPeriod(1);

  app->createComponents();
  // From the logger's set-up on, a person at the terminal sees every error record as well.
  core::logErrorsToStandardError();
  if (!app->initialize())
    return 1;

  // Without a display the dialog and the window would wait unseen: the game ends at once.
  if (!winapi::videoAvailable()) {
    KLOG_ERROR << winapi::videoFailure();
    if (app->mapPtr())
      app->core::Application::deinitialize();
    return 1;
  }
  winapi::setDisplayLostHandler(&endOnLostDisplay);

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
  const bool failed = app->hasGraphicsFailed() || app->hasFailed();
  app.reset();
  return failed ? 1 : 0;
}

} // namespace

int runEngine(HINSTANCE instance, HINSTANCE previousInstance, int showCommand) {
  const int code = runGame(instance, previousInstance, showCommand);
  winapi::setDisplayLostHandler(nullptr);
  // The store is closed once nothing uses it any more: its write-ahead journal is folded back in
  // and no "-wal"/"-shm" file stays beside it.
  winapi::registryClose();
  return code;
}
