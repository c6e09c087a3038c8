// input::TouchControl: the touch input of a platform that has one: handler lists, joysticks, mouse bridge, gestures.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/screen_info.h"
#include "core/type_id.h"
#include "core/vector.h"
#include "input/input_handler.h"
#include "input/touch_event.h"
#include "input/touch_joystick.h"

namespace script {
class ScriptRunner;
}

namespace input {

class BaseGuestureDetector;
class GameWorld;
class MouseControl;

// Queues work for the game-loop thread from any thread; posts nothing while no world is named.
class GameLoopPort {
public:
  void setWorld(GameWorld *world);
  // False when there is no world to take the task.
  bool post(std::shared_ptr<script::ScriptRunner> task);
  bool hasWorld();

private:
  std::mutex mutex_;
  GameWorld *world_ = nullptr;
};

// What the touch source tells of the screen; the defaults are those of a phone held sideways.
struct TouchScreen {
  // The GL context's size in pixels and the screen scale factor.
  float width = 960.0f;
  float height = 540.0f;
  float scaleFactor = 1.0f;
  ScreenInfo display;
  float insetLeft = 0.0f;
  float insetTop = 0.0f;
  float insetRight = 0.0f;
  float insetBottom = 0.0f;
};

class TouchControl : public IControl {
public:
  enum Phase { Begin, Move, End, Cancel, PhaseCount };
  using Handler = std::function<bool(const TouchEvent &)>;

  TouchControl();
  ~TouchControl() override;

  void resetFrame() override {}
  void update() override {}
  // Lets go of every pointer: joysticks, bridge and gesture detectors.
  void clear() override;
  unsigned int typeId() const override { return core::TypeId<TouchControl>::typeId(); }

  // The touch source's entry: listeners see every event, then the phase's handlers are offered it in
  // order until one takes it. True when a handler took it.
  bool handleTouch(Phase phase, const TouchEvent &event);
  void addHandler(Phase phase, const void *object, Handler handler);
  void removeHandlers(const void *object);
  void addTouchListener(BaseGuestureDetector *listener);
  void removeTouchListener(BaseGuestureDetector *listener);

  void createJoysticks();
  void configureJoysticks();
  void layoutJoysticks();
  void swapJoysticks(TouchJoystick &a, TouchJoystick &b);
  // The shoot joystick, then the move joystick.
  void releaseJoysticks();
  TouchJoystick *moveJoystick() const { return move_.get(); }
  TouchJoystick *shootJoystick() const { return shoot_.get(); }
  bool joysticksLaidOut() const { return laidOut_; }

  // Settings watchers: "joystic.scale.percents" and "temp.banner.height".
  void onScalePercentsChanged(const int &oldValue, const int &newValue);
  void onBannerHeightChanged(const int &oldValue, const int &newValue);

  // What the joysticks ask of the game: gameplay with a hero, the menu under a screen point, the input type.
  bool isGameplayWithHero() const;
  // The touch lands on a hoverable menu sprite (its point mapped into the map as the pointer's is).
  bool isTouchOverMenu(const TouchEvent &event) const;
  int inputType() const;
  GameLoopPort &gameLoop() const { return *port_; }
  std::shared_ptr<GameLoopPort> gameLoopPort() const { return port_; }

  // Set by the touch source.
  TouchScreen screen;
  // The length unit of swipes.
  float screenDensity = 240.0f;

private:
  struct Entry {
    const void *object;
    Handler call;
  };
  struct MouseBridge {
    PointerId pointer;
  };

  MouseControl *mouseControl() const;
  bool bridgeBegin(const TouchEvent &event);
  bool bridgeMove(const TouchEvent &event);
  bool bridgeEnd(const TouchEvent &event);
  void watchSettings(bool on);
  void listenersSee(Phase phase, const TouchEvent &event);

  std::vector<Entry> handlers_[PhaseCount];
  std::multimap<std::uint8_t, BaseGuestureDetector *> listeners_;
  std::unique_ptr<TouchJoystick> move_;
  std::unique_ptr<TouchJoystick> shoot_;
  std::unique_ptr<MouseBridge> bridge_;
  std::shared_ptr<GameLoopPort> port_;
  bool laidOut_ = false;
  bool watching_ = false;
};

} // namespace input
