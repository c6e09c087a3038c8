// The multiplayer session component; it is a log sink for its lobby side as well.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/auto_singleton.h"
#include "core/component.h"
#include "core/log.h"
#include "core/weak_holder.h"

class SCRIPT;
class SPRITE;

namespace multiplayer {

class Session : public core::AutoSingleton<Session>, public core::AbstractComponent, public core::ILogger {
public:
  Session();
  ~Session() override;

  void deinitialize() override {}
  void log(std::uint8_t level, const char *text) override {}

  // The per-tact synchronisation; true while a replicating game runs.
  virtual bool tact() { return false; }
  // The participants of the running game, taken under the session's lock.
  virtual std::vector<std::uint8_t> getParticipantIndexes() { return {}; }
  // The participants' sprites of the map by participant index.
  using ParticipantSprites = std::map<std::uint8_t, std::shared_ptr<core::WeakHolder<SPRITE>>>;
  // The multiplayer built-in of the level script: pops its command and arguments, pushes its results.
  virtual void handleScriptCommand(SCRIPT &script, ParticipantSprites &participants);
  // This machine's participant index in the running game.
  std::uint8_t localParticipantIndex = 0;

  // The session's state number; 4 while a game is being set up with the sprite registry.
  int state = 0;

private:
  void onPause() {}
  void onResume() {}
  void onStop() {}
  void onGameStartup() {}
};

} // namespace multiplayer
