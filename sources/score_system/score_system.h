// Save slots and snapshots (their storage arrives with the online services).
#pragma once

#include <map>
#include <memory>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"
#include "core/pimpl.h"

class SCRIPT;
class ScoreSystem;

namespace detail {
// The platform back end: knows the save folder.
class ScoreSystemPrivate : public Private<ScoreSystem> {
public:
  ScoreSystemPrivate(ScoreSystem *owner, const STRING &programName)
      : Private<ScoreSystem>(owner), programName_(programName) {}
  const STRING &programName() const { return programName_; }
  void shutdown() { shutDown_ = true; }
  bool isShutDown() const { return shutDown_; }

private:
  STRING programName_;
  bool shutDown_ = false;
};
} // namespace detail

class ScoreSystem : public core::AutoSingleton<ScoreSystem>, public core::AbstractComponent {
public:
  explicit ScoreSystem(const STRING &programName);
  ~ScoreSystem() override;

  bool initialize(const core::EngineDelegate &delegate) override;
  void deinitialize() override {}
  detail::ScoreSystemPrivate &backend() { return *d_; }

  // A score variable the scripts name; its running value lives in the settings store.
  struct Variable {
    STRING name;
    // "temp.variables." + name.
    STRING key;
    STRING handler;
    // Also kept under "permanent.variables." + name.
    bool permanent = false;
    bool watched = false;
  };

  // The score built-in of the level script: pops its command and arguments, pushes its results.
  virtual void handleScriptCommand(SCRIPT &script);

  // Replaces an earlier record of the name; writes no settings value.
  void registerVariable(const STRING &name, bool permanent);
  // After the settings store was emptied or replaced: every permanent variable that has a running
  // value takes its persisted value again, or loses the running value when none is persisted.
  void restorePermanentVariables();

private:
  void onQuit();
  std::unique_ptr<detail::ScoreSystemPrivate> d_;
  core::ScoreSystemSettings settings_;
  std::map<STRING, Variable> variables_;
};
