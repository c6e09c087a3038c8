// The script machine's few calls into the engine core: the settings store, the configuration, the application.
#include "core/application_events.h"
#include "core/configuration.h"
#include "core/kv_store.h"
#include "script/script.h"
#include "script/script_format.h"

// Each engine object used here may be absent and is tested first. The startup hook runs only while
// its stored flag reads 0.
bool SCRIPT::runStartupHook() {
  core::IKVStore *store = core::settingsStore();
  if (!store || store->getInt("temp.game.startup", 0) != 0)
    return false;
  const int index = symbols_.find("on_engine_startup");
  // Returning here leaves the flag at 0, so a later script that does define the function can still
  // run it. The kind test keeps callFunction from logging an error over a variable of that name.
  if (index < 0 || symbols_[index].item.kind != script::format::FUNCTION)
    return false;
  callFunction(index, script::StackObject::empty(), script::StackObject::empty(), script::StackObject::empty(),
               nullptr);
  // Set whatever callFunction returned, so a hook that failed is not tried again while the flag
  // stays.
  store->setInt("temp.game.startup", 1);
  if (core::ApplicationEventsAnnouncer *application = core::ApplicationEventsAnnouncer::running())
    application->notifyGameStarted();
  return true;
}

void SCRIPT::publishVersion() {
  core::IKVStore *store = core::settingsStore();
  core::Configuration *configuration = core::Configuration::instancePtr();
  if (store && configuration)
    configuration->setString("menu", "Version", store->getString("temp.application.version", STRING()));
}

core::ThreadPool *SCRIPT::defaultThreadPool() {
  core::ApplicationEventsAnnouncer *application = core::ApplicationEventsAnnouncer::running();
  // Null when no application is running, so callers must check.
  return application ? application->workerPool() : nullptr;
}
