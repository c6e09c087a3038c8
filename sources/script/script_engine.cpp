// The script machine's few calls into the engine core: the settings store, the configuration, the application.
#include "core/application.h"
#include "core/configuration.h"
#include "core/registry.h"
#include "script/script.h"
#include "script/script_format.h"

bool SCRIPT::runStartupHook() {
  core::Registry *store = core::Registry::instancePtr();
  if (!store || store->getInt("temp.game.startup", 0) != 0)
    return false;
  const int index = symbols_.find("on_engine_startup");
  if (index < 0 || symbols_[index].item.kind != script::format::FUNCTION)
    return false;
  callFunction(index, script::StackObject::empty(), script::StackObject::empty(), script::StackObject::empty(),
               nullptr);
  store->setInt("temp.game.startup", 1);
  if (core::Application *application = core::Application::instancePtr())
    application->notifyGameStarted();
  return true;
}

void SCRIPT::publishVersion() {
  core::Registry *store = core::Registry::instancePtr();
  core::Configuration *configuration = core::Configuration::instancePtr();
  if (store && configuration)
    configuration->setString("menu", "Version", store->getString("temp.application.version", STRING()));
}

core::ThreadPool *SCRIPT::defaultThreadPool() {
  core::Application *application = core::Application::instancePtr();
  return application ? &application->threadPool() : nullptr;
}
