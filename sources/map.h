// The world container: the map being played, its clock and its state flags.
#pragma once

#include "core/bytestring.h"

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
};

// Script events the map raises from the application's events.
extern const STRING applicationPausedEvent;
extern const STRING applicationResumedEvent;
extern const STRING applicationLostFocusEvent;
extern const STRING applicationGainFocusEvent;
