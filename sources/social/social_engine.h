// Social engine: the scripts reach social-network providers by name (none on this platform).
#pragma once

#include <memory>
#include <unordered_map>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"

class Profile;

namespace social {

class SocialProvider {
public:
  enum State : int {
    Idle = 0,
    Ready = 1,
    // Any other value: started, not ready.
  };

  virtual bool isAvailable() const { return false; }
  virtual ~SocialProvider() = default;
  virtual void start() {}
  virtual void stop() {}
  virtual void send(const STRING & /*text*/) {}
  virtual void setProperty(const STRING & /*key*/, const STRING & /*value*/) {}
  // The configuration; false when the provider cannot work in this run.
  virtual bool initialize(const Profile & /*configuration*/) { return true; }

  int getState() const { return state; }
  void startIfIdle() {
    if (state == Idle)
      start();
  }
  void stopIfActive() {
    if (state != Idle)
      stop();
  }
  void sendIfReady(const STRING &text) {
    if (state == Ready)
      send(text);
  }

  // Named texts the provider publishes to the scripts.
  std::unordered_map<STRING, STRING> properties;
  int state = Idle;
};

class SocialEngine : public core::AutoSingleton<SocialEngine>, public core::AbstractComponent {
public:
  // Hands every provider the configuration and drops those that cannot work.
  bool initialize(const core::EngineDelegate &delegate) override;
  bool isRequired() const override { return true; }

  // Platform code registers providers before initialisation; the engine owns them.
  void addProvider(const STRING &name, std::unique_ptr<SocialProvider> provider);
  // The provider of the name, or null.
  SocialProvider *findProvider(const STRING &name) const;
  std::size_t providerCount() const { return providers_.size(); }

private:
  std::unordered_map<STRING, std::unique_ptr<SocialProvider>> providers_;
};

} // namespace social
