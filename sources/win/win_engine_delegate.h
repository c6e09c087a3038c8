// The desktop's engine delegate: its only own answer is the program name.
#pragma once

#include "core/component.h"

class WinEngineDelegate : public core::EngineDelegate {
public:
  STRING programName() const override { return STRING("Korvane"); }
};
