// The component interface and the platform delegate handed to components.
#pragma once

#include <list>
#include <memory>

#include "core/bytestring.h"

namespace core {

// Gives components a lifecycle interface with do-nothing defaults, plus a delegate through which
// the platform describes itself and contributes components of its own. A component receives the
// delegate in initialize and reports success or failure by its return value, while the other hooks
// return nothing.
class NonCopyable {
protected:
  NonCopyable() = default;
  ~NonCopyable() = default;
  NonCopyable(const NonCopyable &) = delete;
  NonCopyable &operator=(const NonCopyable &) = delete;
};

// Declared early because EngineDelegate names it in a list while its own initialize takes an
// EngineDelegate.
class AbstractComponent;

// The platform's score-system parameters (filled by the online-services subsystem).
struct ScoreSystemSettings {};

class EngineDelegate {
public:
  virtual ~EngineDelegate() = default;
  virtual STRING programName() const = 0;
  virtual void onAdManagerInitialize() const {}
  virtual void onAnalyticsInitialize() const {}
  virtual ScoreSystemSettings scoreSystemSettings() const { return {}; }
  virtual std::list<std::shared_ptr<AbstractComponent>> platformComponents() const { return {}; }
};

class AbstractComponent : private NonCopyable {
public:
  virtual bool initialize(const EngineDelegate &delegate) { return true; }
  virtual void deinitialize() {}
  virtual void activate() {}
  virtual void deactivate() {}
  virtual void setup() {}
  virtual ~AbstractComponent() = default;
  virtual bool isRequired() const { return true; }
  virtual void beforeTact() {}
  virtual void afterTact() {}
};

} // namespace core
