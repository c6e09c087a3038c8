// Settings keys and variable names the score system reads and writes.
#pragma once

#include "core/bytestring.h"

namespace score_keys {

// Gives the score code its settings keys and variable names; a prefix is joined with a variable's
// name, so total_time_stat runs under temp.variables.total_time_stat and is committed to
// permanent.variables.total_time_stat.
inline const STRING runningPrefix("temp.variables.");
inline const STRING permanentPrefix("permanent.variables.");
inline const STRING login("temp.score_system.login");
inline const STRING lobby("allow.lobby.connect");
inline const STRING currentSlot("current.save.slot");
inline const STRING cloudSnapshot("cloud.snapshot");
inline const STRING savedOk("temp.snapshot.saved.ok");
inline const STRING difficulty("difficulty.level");
inline const STRING storeId("local.store.id");
inline const STRING gameSessionVariable("game_session_state");
inline const STRING totalTimeVariable("total_time_stat");
inline const STRING missionSuccessVariable("mission_success");

} // namespace score_keys
