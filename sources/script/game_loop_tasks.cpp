// The game-loop task queue and the registered sink.
#include "script/game_loop_tasks.h"

#include "script/script.h"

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

void GameLoopTaskQueue::post(std::shared_ptr<ScriptRunner> task) {
  std::lock_guard guard(mutex);
  tasks.push_back(std::move(task));
}

void GameLoopTaskQueue::run(SCRIPT &script) {
  // Runners run without the queue's lock: one may fire an event whose listener posts from another
  // thread while holding its own lock, and the two must not wait for each other.
  std::list<std::shared_ptr<ScriptRunner>> kept;
  std::unique_lock guard(mutex);
  while (!tasks.empty()) {
    std::shared_ptr<ScriptRunner> task = std::move(tasks.front());
    tasks.pop_front();
    guard.unlock();
    const int result = task->run(script);
    guard.lock();
    if (result == -3 || (result == -2 && task->keep))
      kept.push_back(std::move(task));
  }
  tasks.splice(tasks.end(), kept);
}

std::vector<std::shared_ptr<ScriptRunner>> GameLoopTaskQueue::pending() const {
  std::lock_guard guard(mutex);
  return {tasks.begin(), tasks.end()};
}

bool GameLoopTaskQueue::empty() const {
  std::lock_guard guard(mutex);
  return tasks.empty();
}

void GameLoopTaskQueue::clear() {
  std::lock_guard guard(mutex);
  tasks.clear();
}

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
