// The components the web services need, against an HTTPS test server: settings in memory, a
// configuration naming the server, the client trusting the server's authority, and promises.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/configuration.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "script/promises.h"
#include "services/web_support.h"
#include "testca/test_ca.h"
#include "webserver/server.h"

namespace web_test {

// Script events the backend posts, as (function, integer argument).
class EventLog {
public:
  void add(const std::string &name, int argument);
  // The next event, waiting for it; ("", -1) when none comes.
  std::pair<std::string, int> next();
  std::size_t pending();

private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<std::string, int>> events_;
};

class ServicesScope {
public:
  // The configuration's [online] "backendUrl" is the server's address plus `basePath`; its
  // "timeUrls" names the server's "/time".
  explicit ServicesScope(const std::string &basePath = "api/");
  ~ServicesScope();

  webserver::Server server{true};
  testing_ca::TempDir dir;
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  std::unique_ptr<core::Configuration> configuration;
  script::Promises promises;
  ClientScope web;
  EventLog events;
};

} // namespace web_test
