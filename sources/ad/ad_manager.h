// Advertisement front end (no provider on this platform).
#pragma once

#include "core/auto_singleton.h"
#include "core/component.h"
#include "core/log.h"

class SCRIPT;

namespace ad {

class AdManager : public core::AutoSingleton<AdManager>, public core::AbstractComponent {
public:
  bool initialize(const core::EngineDelegate &delegate) override {
    delegate.onAdManagerInitialize();
    return true;
  }
  // The advertisement built-in of the level script: pops its command and arguments, pushes its
  // results. The command set comes with the advertisement providers.
  virtual void handleScriptCommand(SCRIPT & /*script*/) {
    KLOG_DEBUG << "AdManager: script commands are not served by this build";
  }
};

} // namespace ad
