// Advertisement front end (no provider on this platform).
#pragma once

#include "core/auto_singleton.h"
#include "core/component.h"

namespace ad {

class AdManager : public core::AutoSingleton<AdManager>, public core::AbstractComponent {
public:
  bool initialize(const core::EngineDelegate &delegate) override {
    delegate.onAdManagerInitialize();
    return true;
  }
};

} // namespace ad
