// The target prioritizer: one process-wide weak hold on the sprite every unit prefers.
#include "world/sprite/target_prioritizer.h"

#include "core/log.h"
#include "core/startup_tables.h"
#include "world/sprite/sprite.h"

// Keeps one weak hold on a sprite for the whole process and lets named commands set, drop or query
// it. Add replaces the earlier hold, and the hold does not outlast its sprite.
TargetPrioritizer &TargetPrioritizer::instance() {
  static TargetPrioritizer prioritizer;
  return prioritizer;
}

int TargetPrioritizer::executeCommand(const STRING &name, SPRITE *s, int /*unused*/) {
  namespace names = core::names::target_priority;
  const names::Name command(name.c_str());
  if (command.sameName(names::Add)) {
    if (s)
      holder = s->getWeakHolder();
    return 0;
  }
  if (command.sameName(names::Remove)) {
    // Another sprite's removal leaves the hold alone.
    if (sprite() == s)
      holder.reset();
    return 0;
  }
  if (command.sameName(names::IsTarget))
    return s && sprite() == s ? 1 : 0;
  KLOG_WARNING << "TargetPrioritizer - Unknown targetPriority command: " << name.c_str();
  return 0;
}
