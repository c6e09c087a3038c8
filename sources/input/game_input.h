// input::GameInput: the map's game input; the key binder is what the frame feeds.
#pragma once

#include "input/key_binder.h"

namespace input {

class GameInput {
public:
  KeyBinder &keyBinder() { return keyBinder_; }

private:
  KeyBinder keyBinder_;
};

} // namespace input
