// core::Configuration: the component holding the process's configuration file.
#pragma once

#include "core/auto_singleton.h"
#include "core/component.h"
#include "core/profile.h"

namespace core {

class Configuration : public AutoSingleton<Configuration>, public AbstractComponent, public Profile {
public:
  // Loads fileName(); a missing file leaves every getter at its default.
  Configuration();
  ~Configuration() override;

  // Fails when the file was not read, which stops the start.
  bool initialize(const EngineDelegate &delegate) override;
  bool isRequired() const override { return true; }

  // The text after the last "--config=" argument, or "game.cfg".
  static STRING fileName();
};

} // namespace core
