// Front end of the social providers (none on this platform).
#pragma once

#include <map>
#include <memory>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"

namespace social {

// One social network; state 0 is idle, 1 ready.
class SocialProvider {
public:
  virtual ~SocialProvider() = default;
  virtual bool isAvailable() const { return false; }
  virtual void start() {}
  virtual void stop() {}
  virtual void send(const STRING & /*text*/) {}
  // A provider-defined call with two texts.
  virtual void call(const STRING & /*first*/, const STRING & /*second*/) {}

  int getState() const { return state; }
  void startIfIdle() {
    if (state == 0)
      start();
  }
  void stopIfActive() {
    if (state != 0)
      stop();
  }
  void sendIfReady(const STRING &text) {
    if (state == 1)
      send(text);
  }

  int state = 0;
  // Values the provider publishes to scripts.
  std::map<STRING, STRING> values;
};

class SocialEngine : public core::AutoSingleton<SocialEngine>, public core::AbstractComponent {
public:
  bool initialize(const core::EngineDelegate &) override { return true; }

  // The provider of the name, or null.
  SocialProvider *findProvider(const STRING &name) const {
    auto found = providers.find(name);
    return found == providers.end() ? nullptr : found->second.get();
  }
  std::map<STRING, std::shared_ptr<SocialProvider>> providers;
};

} // namespace social
