// An input handler whose mouse control records where the cursor was warped to.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "input/controls.h"
#include "input/input_handler.h"

namespace world_test {

class WarpMouse : public input::MouseControl {
public:
  void setPosition(int x, int y) override { warps.push_back({x, y}); }
  std::vector<std::pair<int, int>> warps;
};

class MouseHandler : public input::InputHandler {
public:
  MouseHandler() {
    auto control = std::make_unique<WarpMouse>();
    mouse = control.get();
    addControl(std::move(control));
  }
  WarpMouse *mouse = nullptr;
};

} // namespace world_test
