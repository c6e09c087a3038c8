// The "temp.guestures." keys a gesture event publishes before its level-script function runs.
#include "input/gesture_events.h"

#include <cmath>
#include <limits>

#include "core/kv_store.h"

namespace input {

namespace {

// Truncated toward zero; values beyond the integer range (a swipe of a nanosecond) are clamped.
void put(core::IKVStore &store, const char *key, double value) {
  // The int limits are exact in a double, so the range is tested before the cast; casting an
  // out-of-range double is undefined. NaN fails both comparisons and would reach the cast, hence
  // its own branch to 0.
  constexpr double low = std::numeric_limits<int>::min();
  constexpr double high = std::numeric_limits<int>::max();
  store.setInt(key, std::isnan(value) ? 0 : value <= low ? int(low) : value >= high ? int(high) : int(value));
}

} // namespace

// Swipes share these keys, so each one overwrites the last. GueastureEventRunner::run calls this
// right before the script function, which therefore reads its own gesture.
void publishGesture(const guestures::Swipe &swipe) {
  core::IKVStore *store = core::settingsStore();
  if (!store)
    return;
  put(*store, "temp.guestures.swipe.start.x", swipe.startX);
  put(*store, "temp.guestures.swipe.start.y", swipe.startY);
  put(*store, "temp.guestures.swipe.end.x", swipe.endX);
  put(*store, "temp.guestures.swipe.end.y", swipe.endY);
  put(*store, "temp.guestures.swipe.center.x", (double(swipe.startX) + swipe.endX) * 0.5);
  put(*store, "temp.guestures.swipe.center.y", (double(swipe.startY) + swipe.endY) * 0.5);
  put(*store, "temp.guestures.swipe.velocity.x", swipe.velocityX);
  put(*store, "temp.guestures.swipe.velocity.y", swipe.velocityY);
  store->setInt("temp.guestures.swipe.direction", swipe.direction);
  store->setInt("temp.guestures.swipe.pointers", swipe.pointers);
}

void publishGesture(const guestures::ZoomPinch &zoom) {
  core::IKVStore *store = core::settingsStore();
  if (!store)
    return;
  put(*store, "temp.guestures.zoom.x", zoom.centerX);
  put(*store, "temp.guestures.zoom.y", zoom.centerY);
  // Fixed point, since truncation would turn 1.25 into 1 and 0.8 into 0: a factor of 1.25 is
  // stored as 125000.
  put(*store, "temp.guestures.zoom.value", double(zoom.factor) * 100000.0);
}

} // namespace input
