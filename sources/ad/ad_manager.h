// Advertisement manager: routes the scripts' advertisement commands to the providers that platform
// code registers by name (none on this platform).
#pragma once

#include <memory>
#include <unordered_map>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"

class SCRIPT;

namespace ad {

class AdProvider {
public:
  virtual ~AdProvider() = default;
  // Sets `inUse` when the provider serves this run; one left unused is dropped at game start-up.
  virtual void start() {}
  virtual void show(const STRING & /*id*/) {}
  virtual bool isShown(const STRING & /*id*/) { return false; }
  virtual void hide(const STRING & /*id*/) {}
  virtual bool showOffers() { return false; }
  virtual bool isContentAvailable(const STRING & /*id*/) { return false; }
  virtual void cache(const STRING & /*id*/) {}
  virtual bool hasTestSuite() { return false; }
  virtual void showTestSuite() {}

  // Advertisement id -> the provider's own text for it (a placement name, for instance).
  std::unordered_map<STRING, STRING> advertisements;
  // The text of the last "SetupProvider"; null before.
  std::unique_ptr<STRING> setupData;
  bool inUse = false;
};

class AdManager : public core::AutoSingleton<AdManager>, public core::AbstractComponent {
public:
  AdManager();
  ~AdManager() override;

  bool initialize(const core::EngineDelegate &delegate) override;
  bool isRequired() const override { return true; }

  // Platform code registers providers before initialisation.
  void addProvider(const STRING &name, std::unique_ptr<AdProvider> provider);
  AdProvider *findProvider(const STRING &name) const;

  bool setupProvider(const STRING &name, const STRING &text);
  bool registerAdvertisement(const STRING &id, const STRING &providerName, const STRING &text);
  bool isRegistered(const STRING &id) const;
  bool contentAvailable(const STRING &id);
  void show(const STRING &id);
  void hide(const STRING &id);
  bool isShow(const STRING &id);
  bool showOffers(const STRING &name);
  void cache(const STRING &id);
  bool hasTestSuite(const STRING &name);
  void showTestSuite(const STRING &name);
  void onStartupTrigger(const int &oldValue, const int &newValue);

  // The level script's advertisement built-in: pops the command name and three arguments, pushes
  // the command's result (nothing for "ShowTestSuite" and unknown names).
  virtual void handleScriptCommand(SCRIPT &script);

private:
  // The provider that serves the advertisement id, or null.
  AdProvider *providerOf(const STRING &id) const;

  std::unordered_map<STRING, std::unique_ptr<AdProvider>> providers_;
  // Advertisement id -> provider name.
  std::unordered_map<STRING, STRING> advertisements_;
  bool watching_ = false;
};

} // namespace ad
