// Analytics front end (no provider on this platform).
#pragma once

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

private:
  void onStart() {}
  void onStop() {}
  void onDestroy() {}
};

} // namespace analytics
