// HTTP client component over libcurl.
#pragma once

#include <atomic>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"

namespace core::web {

class Client : public core::AutoSingleton<Client>, public core::AbstractComponent {
public:
  static constexpr const char *userAgent = "Norlex/1.0";

  // Initialises libcurl for the whole process, once.
  Client();
  void deinitialize() override;
  int pendingRequests() const { return pending_.load(); }
  // How often libcurl was initialised in this process (once).
  static int curlInitCount();

private:
  std::atomic<int> pending_{0};
};

} // namespace core::web
