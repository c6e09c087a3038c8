// The one sprite every unit prefers as its target; level scripts set, clear and test it by command name.
#pragma once

#include <memory>

#include "core/bytestring.h"
#include "core/weak_holder.h"

class SPRITE;

class TargetPrioritizer {
public:
  // The process-wide prioritizer.
  static TargetPrioritizer &instance();

  // "Add", "Remove" or "IsTarget" in any letter case; an unknown name is logged and gives 0.
  int executeCommand(const STRING &name, SPRITE *sprite, int unused);
  // The held sprite; null when none is held or it has gone.
  SPRITE *sprite() const { return holder ? holder->sprite : nullptr; }
  void clear() { holder.reset(); }

private:
  std::shared_ptr<core::WeakHolder<SPRITE>> holder;
};
