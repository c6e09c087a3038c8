// GameLoop: the thread that brings up graphics, runs every frame and deinitialises the application.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class ApplicationNative;

class GameLoop {
public:
  // Starts the thread; if that fails the stop flag is set and the error passes on. Without
  // `startThread` the caller runs frames itself (tests).
  explicit GameLoop(ApplicationNative &application, bool startThread = true);
  // Stops after the current frame and joins.
  ~GameLoop();
  GameLoop(const GameLoop &) = delete;
  GameLoop &operator=(const GameLoop &) = delete;

  void requestStop() { stop_.store(true); }
  // The thread body.
  void run();
  // One frame (exposed for tests).
  void frame();

private:
  struct Joiner {
    std::vector<std::thread> &threads;
    ~Joiner() { join(); }
    void join() {
      for (std::thread &t : threads)
        if (t.joinable())
          t.join();
    }
  };

  struct WorldLink;

  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  Joiner joiner_{threads_};
  ApplicationNative *application_;
  std::unique_ptr<WorldLink> world_;
};
