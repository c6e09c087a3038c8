// The demo's co-op variant: two games play the level together through a lobby.
#pragma once

#include <map>
#include <string>

#include "scriptasm/script_asm.h"

namespace democontent {

// The co-op level script: the level's own script, and on top of it the lobby login, a room for two,
// host-only waves, the replication hooks of the hero and a sample of every hero and enemy every 800
// ms of game time. Empty with `error` set when it does not assemble.
scriptasm::Bytes coopLevelScript(std::string &error);

struct CoopOptions {
  std::string title;         // the window title of this player's game
  std::string lobbyUrl;      // [multiplayer] "url", wss://
  std::string authorityFile; // the lobby's certificate authority (PEM), copied to "ssl/cacert.pem"
  std::string gameId = "korvane-demo";
  // Further configuration values: "section/key" -> value.
  std::map<std::string, std::string> config;
};

// Writes the demo folder as `write` does, with [demo] "coop" 1, the lobby's [multiplayer] "url" and
// "gameId" and its authority. Returns an empty text on success, else what failed.
std::string writeCoop(const std::string &folder, const CoopOptions &options);

} // namespace democontent
