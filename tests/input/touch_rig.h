// A test-only touch platform: a handler with mouse and touch controls, a game double and touch helpers.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "input/controls.h"
#include "input/game_input.h"
#include "input/input_handler.h"
#include "input/touch_control.h"
#include "script/script.h"

namespace touch_test {

class RecordingMouse : public input::MouseControl {
public:
  // The button events queued so far, as (button, released) pairs.
  std::vector<std::pair<int, int>> events() const {
    std::vector<std::pair<int, int>> out;
    for (const ButtonEvent &e : events_)
      out.emplace_back(e.button, e.released);
    return out;
  }
};

class TouchHandler : public input::InputHandler {
public:
  explicit TouchHandler(bool withMouse = true) {
    if (withMouse) {
      auto m = std::make_unique<RecordingMouse>();
      mouse = m.get();
      addControl(std::move(m));
    }
    auto t = std::make_unique<input::TouchControl>();
    t->present = 1;
    t->enabled = 1;
    touch = t.get();
    addControl(std::move(t));
  }
  RecordingMouse *mouse = nullptr;
  input::TouchControl *touch = nullptr;
};

struct TouchGame : input::GameWorld {
  bool gameplay = true;
  bool hasHero = true;
  bool overMenu = false;
  View shown;
  std::vector<VECTOR2> menuQueries;

  TouchGame() {
    shown.viewport[2] = 960.0f;
    shown.viewport[3] = 540.0f;
  }
  bool isGameplayActive() const override { return gameplay; }
  bool localHero(Hero &out) const override {
    out = Hero();
    return hasHero;
  }
  bool view(View &out) const override {
    out = shown;
    return true;
  }
  VECTOR2 windowSize() const override { return {960.0f, 540.0f}; }
  std::uint32_t tactMilliseconds() const override { return 16; }
  bool isPointerEnabled() const override { return false; }
  void movePointer(float, float) override {}
  bool isPointOverMenu(float x, float y) override {
    menuQueries.push_back({x, y});
    return overMenu;
  }
  void setAimModes(const input::AimModes &) override {}
  bool postTask(std::shared_ptr<script::ScriptRunner> task) override {
    std::lock_guard guard(mutex);
    tasks.push_back(std::move(task));
    return true;
  }

  // What the map does at the start of a tact.
  int runTasks(SCRIPT &script) {
    std::deque<std::shared_ptr<script::ScriptRunner>> due;
    {
      std::lock_guard guard(mutex);
      due.swap(tasks);
    }
    for (const auto &task : due)
      task->run(script);
    return int(due.size());
  }
  std::size_t pending() {
    std::lock_guard guard(mutex);
    return tasks.size();
  }

  std::mutex mutex;
  std::deque<std::shared_ptr<script::ScriptRunner>> tasks;
};

// The pieces wired as the map wires them; settings go into the store before `start`.
struct TouchRig {
  explicit TouchRig(bool withMouse = true) : handler(withMouse) {}
  ~TouchRig() { handler.bindGameInput(nullptr); }

  void start() {
    handler.bindGameInput(&gameInput);
    gameInput.setGameWorld(&game);
    gameInput.init();
  }
  input::TouchControl &touch() { return *handler.touch; }
  input::TouchJoystick &move() { return *handler.touch->moveJoystick(); }
  input::TouchJoystick &shoot() { return *handler.touch->shootJoystick(); }

  static input::TouchEvent event(std::uint32_t id, float x, float y, std::int64_t time = 0) {
    return {input::PointerId{id, 0}, x, y, time};
  }
  bool begin(std::uint32_t id, float x, float y, std::int64_t time = 0) {
    return touch().handleTouch(input::TouchControl::Begin, event(id, x, y, time));
  }
  bool moveTo(std::uint32_t id, float x, float y, std::int64_t time = 0) {
    return touch().handleTouch(input::TouchControl::Move, event(id, x, y, time));
  }
  bool end(std::uint32_t id, float x, float y, std::int64_t time = 0) {
    return touch().handleTouch(input::TouchControl::End, event(id, x, y, time));
  }
  // One tact's input: the controls, then the game input.
  void frame() {
    handler.update();
    gameInput.update();
  }
  void endFrame() {
    gameInput.actionStates().clearTriggered();
    handler.resetFrame();
  }

  // The game input goes first, as the map goes before the application's handler.
  TouchGame game;
  TouchHandler handler;
  input::GameInput gameInput;
};

} // namespace touch_test
