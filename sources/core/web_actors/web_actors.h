// Web actors: web jobs that level scripts start by name and follow through script promises.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"
#include "core/stream.h"

namespace core::web {
struct Reply;
}

namespace core::web_actors {

// Bounds of a configuration text: larger bodies are refused whole, other pairs are skipped.
constexpr std::uint32_t maxSwitchBody = 64 * 1024;
constexpr int maxSwitchPairs = 256;
constexpr std::size_t maxSwitchKey = 64;
constexpr std::size_t maxSwitchValue = 1024;

// Reads "key=value;" pairs from the body (null reads as empty): the first '=' separates, ';' ends
// a pair, both sides are trimmed of " \t\n\r", text after the last ';' is dropped. Keys come in
// lower case. Pairs outside the bounds are skipped. False when the body is too large.
bool readSwitchPairs(BaseStream *body, const std::function<void(const STRING &, const STRING &)> &store);

class BaseActor {
public:
  // Takes a new promise; `finished` when there is no promise table.
  BaseActor();
  virtual ~BaseActor() = default;
  BaseActor(const BaseActor &) = delete;
  BaseActor &operator=(const BaseActor &) = delete;

  virtual void run(const STRING &argument) = 0;

  static constexpr int finished = INT_MIN;
  int promise() const { return promise_; }
  // The promise id while running; `finished` once the actor is done with.
  std::atomic<int> id;

protected:
  // Settles the promise, then marks the actor finished: the last thing done with it.
  void finish(bool resolved);

private:
  int promise_;
};

// Fetches "key=value;" pairs and keeps them as the persisted settings "switch_configuration.<key>".
class SwitchConfiguration : public BaseActor {
public:
  void run(const STRING &url) override;
  void onReply(const core::web::Reply &reply);
};

class WebActors : public core::AutoSingleton<WebActors>, public core::AbstractComponent {
public:
  WebActors();
  ~WebActors() override;

  bool initialize(const EngineDelegate &) override { return true; }
  bool isRequired() const override { return true; }
  // Deletes finished actors.
  void afterTact() override;

  // Starts the actor of the name with its argument; its promise id, or INT_MIN for an unknown name.
  virtual int runActor(const STRING &name, const STRING &argument);
  std::size_t actorCount() const { return actors_.size(); }

private:
  std::unordered_map<int, std::unique_ptr<BaseActor>> actors_;
};

} // namespace core::web_actors
