/*
 * Sets up what a web test needs and collects the script events that the backend posts. The scope
 * writes a config file naming the test server, hands its path over on the command line, and only
 * then builds the configuration. Backend tasks are routed into the event log, which a test drains
 * with next().
 */
#include "services/services_scope.h"

#include <chrono>

#include "iniwriter/ini_writer.h"
#include "script/script.h"
#include "support/settings_support.h"
#include "web_backend/backend_client.h"
#include "winapi/commandline.h"

namespace web_test {

void EventLog::add(const std::string &name, int argument) {
  const std::lock_guard<std::mutex> lock(mutex_);
  events_.emplace_back(name, argument);
  arrived_.notify_all();
}

std::pair<std::string, int> EventLog::next() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked under the lock before any waiting, so an event added earlier returns
  // at once.
  if (!arrived_.wait_for(lock, std::chrono::seconds(30), [this] { return !events_.empty(); }))
    return {"", -1};
  auto event = events_.front();
  events_.erase(events_.begin());
  return event;
}

std::size_t EventLog::pending() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return events_.size();
}

ServicesScope::ServicesScope(const std::string &basePath) {
  test_support::useTestKeyMaterial();
  iniwriter::IniWriter ini;
  ini.section("online")
      .key("backendUrl", server.url() + basePath)
      .key("switchHosts", "example.invalid, 127.0.0.1")
      .key("timeUrls", server.url() + "time");
  const std::string path = dir.write("game.cfg", ini.text());
  const std::string argument = "--config=" + path;
  const char *arguments[] = {"./korvane", argument.c_str()};
  winapi::setCommandLine(2, arguments);
  configuration = std::make_unique<core::Configuration>();
  web.client.setAuthorityFile(server.caFile());
  web_backend::BackendClient::setTaskSink(
      [this](std::shared_ptr<script::ScriptRunner> task) { events.add(task->name.c_str(), task->arguments[0].value); });
}

ServicesScope::~ServicesScope() {
  // The sink captures `this`, so it is replaced before `events` is destroyed.
  web.client.deinitialize();
  web_backend::BackendClient::setTaskSink({});
}

} // namespace web_test
