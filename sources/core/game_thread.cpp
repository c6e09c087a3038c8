// Identity of the game-loop thread.
#include "core/game_thread.h"

#include <atomic>

namespace core {

namespace {
// Keeps one atomic thread id; a default-made id equals no running thread's, so isMainThread is
// false before setGameThread and after clearGameThread.
std::atomic<std::thread::id> gameThread{std::thread::id()};
}

void setGameThread() { gameThread.store(std::this_thread::get_id()); }

void setGameThread(std::thread::id id) { gameThread.store(id); }

void clearGameThread() { gameThread.store(std::thread::id()); }

bool isMainThread() { return gameThread.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

} // namespace core
