// Where units below the world hand script events to the game-loop thread; the map registers its queue.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <vector>

class SCRIPT;

namespace script {

class ScriptRunner;

// The runners posted for the start of the next map tact. Posts come from any thread; `run` is the game
// loop's alone.
class GameLoopTaskQueue {
public:
  void post(std::shared_ptr<ScriptRunner> task);
  // Runs each queued runner once, in order, with the queue unlocked; runners posted meanwhile run in
  // the same pass. A result of -3, or -2 from a runner marked `keep`, queues it again behind the rest.
  void run(SCRIPT &script);
  std::vector<std::shared_ptr<ScriptRunner>> pending() const;
  bool empty() const;
  void clear();

private:
  mutable std::mutex mutex;
  std::list<std::shared_ptr<ScriptRunner>> tasks;
};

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
