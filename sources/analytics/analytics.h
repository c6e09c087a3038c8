// Analytics front end (no provider on this platform).
#pragma once

#include <memory>
#include <vector>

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

  // One analytics provider.
  class Backend {
  public:
    virtual ~Backend() = default;
    // The level is being torn down.
    virtual void onMapRelease() {}
  };
  bool enabled = false;
  std::vector<std::shared_ptr<Backend>> backends;

private:
  void onStart() {}
  void onStop() {}
  void onDestroy() {}
};

} // namespace analytics
