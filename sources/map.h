// The world container: the map being played, its clock and its state flags.
#pragma once

#include <chrono>

#include "core/bytestring.h"
#include "input/game_input.h"

class GRAPH;

class MAP {
public:
  explicit MAP(GRAPH &renderer);
  virtual ~MAP();
  MAP(const MAP &) = delete;
  MAP &operator=(const MAP &) = delete;

  // Releases the current map's contents.
  void release(bool full);
  void pause();
  void resume();

  // One step of the one-time resource load; true once everything is loaded.
  bool loadResources();
  // Loads the named map (releasing the current one first).
  void load(const STRING &name);
  // One world tact: draws and presents the frame.
  void Tact();

  input::GameInput &gameInput() { return gameInput_; }

  // While clear, the game loop drops input messages and skips the frame.
  bool active = false;
  bool resourcesLoaded = false;
  bool paused = false;
  int engineVersion = 10;
  STRING pendingMapName;

private:
  void onPause();
  void onResume();
  void onGainFocus() {}
  void onLostFocus() {}
  void onLowMemory() {}

  GRAPH &renderer_;
  input::GameInput gameInput_;
  bool loaded_ = false;
  std::chrono::steady_clock::time_point lastTact_{};
};

// Script events the map raises from the application's events.
extern const STRING applicationPausedEvent;
extern const STRING applicationResumedEvent;
extern const STRING applicationLostFocusEvent;
extern const STRING applicationGainFocusEvent;
