// Identity of the game-loop thread: recorded when that thread starts, asked by thread-bound code.
#pragma once

#include <thread>

namespace core {

// Records the calling thread as the game-loop thread.
void setGameThread();
void setGameThread(std::thread::id id);
// After this no thread counts as the game-loop thread (as before it started).
void clearGameThread();
// True on the game-loop thread only; false everywhere until one is recorded.
bool isMainThread();

} // namespace core
