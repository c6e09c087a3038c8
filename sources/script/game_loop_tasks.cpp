// The registered game-loop task sink.
#include "script/game_loop_tasks.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace script {

namespace {
// Shared by posters: the game loop may post from inside the map's task run while another thread
// posts, and neither may wait for the other.
std::shared_mutex sinkMutex;
GameLoopTaskSink *currentSink = nullptr;
} // namespace

void setGameLoopTaskSink(GameLoopTaskSink *sink) {
  std::unique_lock guard(sinkMutex);
  currentSink = sink;
}

bool postGameLoopTask(std::shared_ptr<ScriptRunner> task) {
  std::shared_lock guard(sinkMutex);
  if (!currentSink)
    return false;
  currentSink->postTask(std::move(task));
  return true;
}

} // namespace script
