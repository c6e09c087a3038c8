// STEXT: a text sprite of image class 19 (stand-in until the text sprite exists).
#pragma once

#include "menu_sprite.h"

class STEXT : public MenuItem {
public:
  using MenuItem::MenuItem;
};
