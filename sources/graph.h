// The drawing front of the engine: state independent of the graphics library.
#pragma once

#include <cstdint>

class GRAPH {
public:
  GRAPH();
  virtual ~GRAPH();
  GRAPH(const GRAPH &) = delete;
  GRAPH &operator=(const GRAPH &) = delete;

  virtual bool init() = 0;
  virtual void release() = 0;
  // Opens a frame (rebuilding a lost context first); false skips the frame's drawing.
  virtual bool preTact() { return false; }
  // Presents the frame.
  virtual void postTact(int present) {}

  // Starts screen effect `effect`; effect 0 stops every effect.
  void StartEffect(int effect, int p1, int p2, int p3);
  // Draws the last presented frame again (used while paused).
  virtual void redrawLastFrame() {}

  bool offscreenMode = false;
  bool graphicsPaused = false;
  // Set while the application is inactive.
  bool paused = false;
  std::uint32_t drawFlags = 0;

  // The one renderer of the process, or null.
  static GRAPH *current();

protected:
  static void setCurrent(GRAPH *graph);
};
