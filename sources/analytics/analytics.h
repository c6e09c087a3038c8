// Analytics front end: hands every event to the registered back ends (none on this platform).
#pragma once

#include <memory>
#include <vector>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"
#include "settings/transition_trigger.h"

namespace analytics {

struct AnalyticsEvent {
  STRING category;
  int value = 0;
  STRING name;
  STRING label;
};

// One analytics service. `timeEvent` may come from any thread.
class AnalyticsBackend {
public:
  virtual void onLevelEnd() {}
  virtual void timeEvent(const AnalyticsEvent & /*event*/) {}
  virtual void start() {}
  virtual void stop() {}
  virtual void setup() {}
  virtual ~AnalyticsBackend() = default;
};

class Analytics : public core::AutoSingleton<Analytics>, public core::AbstractComponent {
public:
  Analytics();
  ~Analytics() override;

  // Watches "temp.game.startup" for its change from 0 to 1.
  bool initialize(const core::EngineDelegate &delegate) override;
  void deinitialize() override { backends_.clear(); }
  bool isRequired() const override { return true; }

  void timeEvent(const STRING &category, int value, const STRING &name, const STRING &label);
  // The world released its level: every back end hears of it once set up.
  void onLevelEnd();

  // Platform code registers back ends before initialisation; the list is not locked, since
  // events come from several threads.
  void addBackend(std::unique_ptr<AnalyticsBackend> backend) { backends_.push_back(std::move(backend)); }
  bool isSetUp() const { return setUp_; }
  const STRING &setupData() const { return setupData_; }

private:
  void onGameStartup();
  void onStart();
  void onStop();

  std::vector<std::unique_ptr<AnalyticsBackend>> backends_;
  STRING setupData_;
  core::TransitionTrigger startupTrigger_;
  bool setUp_ = false;
};

} // namespace analytics
