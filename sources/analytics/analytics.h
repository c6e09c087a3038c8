// Analytics front end (no provider on this platform).
#pragma once

#include <memory>
#include <vector>

#include "core/bytestring.h"

#include "core/auto_singleton.h"
#include "core/component.h"

namespace analytics {

class Analytics : public core::AutoSingleton<Analytics>, public core::AbstractComponent {
public:
  Analytics();
  ~Analytics() override;

  bool initialize(const core::EngineDelegate &delegate) override;
  void deinitialize() override {}
  void setup() override {}

  // One timed event as the providers receive it.
  struct Event {
    STRING category;
    int value = 0;
    STRING name;
    STRING label;
  };
  // One analytics provider.
  class Backend {
  public:
    virtual ~Backend() = default;
    // The level is being torn down.
    virtual void onMapRelease() {}
    virtual void timeEvent(const Event & /*event*/) {}
  };
  // Hands the event to every provider.
  void timeEvent(const STRING &category, int value, const STRING &name, const STRING &label);
  bool enabled = false;
  std::vector<std::shared_ptr<Backend>> backends;

private:
  void onStart() {}
  void onStop() {}
  void onDestroy() {}
};

} // namespace analytics
