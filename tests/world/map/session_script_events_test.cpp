// Session events reach the level script through the map: at the start of the next tact, and not at all
// once the map is gone.
#include <gtest/gtest.h>

#include "world/map/map.h"
#include "multiplayer/session.h"
#include "script/script.h"
#include "world/builtins/builtin_fixture.h"

namespace world_test {
namespace {

const char *const joinScript = "var Joined int 0\n"
                               "action 5 Joined\n"
                               "function multiplayer_session_participant_join index b c\n"
                               " load index\n"
                               " store Joined\n"
                               " end 1\n"
                               " push 0\n"
                               " return\n";

TEST(SessionScriptEvents, AJoinRunsItsFunctionAtTheNextTact) {
  test::TempDir folder(false);
  multiplayer::Session session;
  {
    MAP map(nullptr);
    ASSERT_TRUE(loadScriptText(*map.script, folder, joinScript));
    session.listeners().onParticipantJoined(3, true, false);
    EXPECT_EQ(map.script->GetVariableActionInt(5), 0) << "not on the announcing thread";
    map.Tact();
    EXPECT_EQ(map.script->GetVariableActionInt(5), 3);
    session.listeners().onMessage(nullptr);
    session.listeners().onHostChanged(1, 2);
    map.Tact();
    EXPECT_EQ(map.script->GetVariableActionInt(5), 3);
  }
  // The map has gone: the event is lost, and nothing touches the freed map.
  session.listeners().onParticipantJoined(4, true, false);
  MAP later(nullptr);
  ASSERT_TRUE(loadScriptText(*later.script, folder, joinScript, "later.lgd"));
  later.Tact();
  EXPECT_EQ(later.script->GetVariableActionInt(5), 0) << "not replayed for a new map";
}

} // namespace
} // namespace world_test
