// MenuItem and UIFrame: interface sprites of image class 10 (stand-ins until the menu classes exist).
#pragma once

#include <cstdint>

#include "sprite.h"

class MenuItem : public SPRITE {
public:
  using SPRITE::SPRITE;
};

class UIFrame : public MenuItem {
public:
  UIFrame(VID *image, const VECTOR &point, ANGLE dir, SPRITE *up) : MenuItem(image, point, dir, up) {}
  bool IsUIFrame() override { return true; }
  std::int32_t frameFields[5] = {};
};
