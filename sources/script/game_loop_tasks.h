// Where units below the world hand script events to the game-loop thread; the map registers its queue.
#pragma once

#include <memory>

namespace script {

class ScriptRunner;

class GameLoopTaskSink {
public:
  // Queues the runner for the start of the next map tact; callable from any thread.
  virtual void postTask(std::shared_ptr<ScriptRunner> task) = 0;

protected:
  ~GameLoopTaskSink() = default;
};

// The map names itself for its lifetime (null clears); a sink being cleared waits for posts under way.
void setGameLoopTaskSink(GameLoopTaskSink *sink);
// False, dropping the runner, while no map is there.
bool postGameLoopTask(std::shared_ptr<ScriptRunner> task);

} // namespace script
