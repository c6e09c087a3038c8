// The start-up constants; they live from before main until process exit.
#include "core/startup_tables.h"

namespace core::names {

// Defines the shared name constants, grouped in namespaces by area. Some are written out by hand;
// the others come from list macros that apply one of the helper macros here to each entry, turning
// an identifier into a constant whose text is that identifier. Two of the lists are expanded again
// into arrays of pointers to their constants, so a name added to such a list gets both its
// constant and its array element.
#define KORVANE_DEFINE_ENUM_NAME(n) const Name n(#n);
#define KORVANE_DEFINE_STRING_NAME(n) const STRING n(#n);
// The trailing comma separates the array elements; an initialiser list accepts one after the last
// element too.
#define KORVANE_ADDRESS_OF(n) &n,

namespace screen_scale {
// No semicolon follows, because the helper macro ends each definition with its own.
KORVANE_SCREEN_SCALE_FUNCTIONS(KORVANE_DEFINE_ENUM_NAME)
} // namespace screen_scale

namespace ad {
KORVANE_AD_COMMANDS(KORVANE_DEFINE_ENUM_NAME)
} // namespace ad

namespace target_priority {
KORVANE_TARGET_COMMANDS(KORVANE_DEFINE_ENUM_NAME)
} // namespace target_priority

namespace settings {
const STRING tempScaleMaxWidth("temp.scale.max.width");
const STRING tempScaleMinWidth("temp.scale.min.width");
const STRING encipheredNameTag("KEY//");
const STRING fakeDefault("0192893284_FAKE_DEFAULT");
const std::string keyTreeMember("__key__");
const STRING notCached("x__non_exist__x");
// The closing dot is part of the text, as the leading dot is in ".status"; code that joins such
// pieces must not add a second one.
const STRING permanentVariables("permanent.variables.");
const STRING tempVariables("temp.variables.");
const STRING tempScoreSystemLogin("temp.score_system.login");
const STRING cloudSnapshot("cloud.snapshot");
const STRING currentSaveSlot("current.save.slot");
const STRING totalTimeStat("total_time_stat");
const STRING missionSuccess("mission_success");
const STRING difficultyLevel("difficulty.level");
const STRING tempSlot("temp.slot");
const STRING metadata(".metadata.");
const STRING tempSandbox("temp.sandbox.");
const STRING currentStep(".current.step");
const STRING stepStatus(".step.status");
const STRING status(".status");
// The text says "guestures" where the identifier says Gestures. Lookups compare the text, so
// changing it means changing every place that spells the key out.
const STRING tempGesturesZoomValue("temp.guestures.zoom.value");
const STRING tempGesturesZoomX("temp.guestures.zoom.x");
const STRING tempGesturesZoomY("temp.guestures.zoom.y");
const STRING tempGesturesSwipeStartX("temp.guestures.swipe.start.x");
const STRING tempGesturesSwipeStartY("temp.guestures.swipe.start.y");
const STRING tempGesturesSwipeEndX("temp.guestures.swipe.end.x");
const STRING tempGesturesSwipeEndY("temp.guestures.swipe.end.y");
const STRING tempGesturesSwipeCenterX("temp.guestures.swipe.center.x");
const STRING tempGesturesSwipeCenterY("temp.guestures.swipe.center.y");
const STRING tempGesturesSwipeVelocityX("temp.guestures.swipe.velocity.x");
const STRING tempGesturesSwipeVelocityY("temp.guestures.swipe.velocity.y");
const STRING tempGesturesSwipeDirection("temp.guestures.swipe.direction");
const STRING tempGesturesSwipePointers("temp.guestures.swipe.pointers");
const STRING switchConfiguration("switch_configuration.");
} // namespace settings

namespace script_calls {
// These five are written by hand and stand outside the two lists below, so the arrays do not
// contain them.
const STRING on_snapshot_loaded("on_snapshot_loaded");
const STRING on_snapshot_fetched("on_snapshot_fetched");
const STRING on_snapshot_saved("on_snapshot_saved");
const STRING coupon_response("coupon_response");
const STRING enemy_unit_ability_index_GET("enemy_unit_ability_index_GET");

KORVANE_SESSION_EVENTS(KORVANE_DEFINE_STRING_NAME)
KORVANE_REPLICATION_FUNCTIONS(KORVANE_DEFINE_STRING_NAME)

const std::array<const STRING *, 0 KORVANE_SESSION_EVENTS(KORVANE_COUNT_NAME)> sessionEvents = {
    KORVANE_SESSION_EVENTS(KORVANE_ADDRESS_OF)};
// The size starts at 0 and gains a term from the same list that fills the array, so the two stay
// in step. The elements are addresses of the constants above, not copies.
const std::array<const STRING *, 0 KORVANE_REPLICATION_FUNCTIONS(KORVANE_COUNT_NAME)> replicationFunctions = {
    KORVANE_REPLICATION_FUNCTIONS(KORVANE_ADDRESS_OF)};
} // namespace script_calls

} // namespace core::names
