/*
 * Runs switch-configuration actors against the HTTPS test server and checks which pairs are stored
 * and how the promises end. A run sets a route, starts an actor, and drives its tact hook until no
 * actor is left; then the settings and the promise with the returned id are read. The scope is
 * made before the actors because it supplies the settings store, the client and the promises.
 */
#include <gtest/gtest.h>

#include <climits>

#include "core/byte_stream.h"
#include "core/web_actors/web_actors.h"
#include "services/services_scope.h"
#include "support/log_capture.h"

namespace {

using core::web_actors::WebActors;
using web_test::ServicesScope;

std::string setting(const std::string &key) {
  return core::settingsStore()->getString(("switch_configuration." + key).c_str(), "<none>").c_str();
}

// Runs the tact hook until the actor is gone, as the game loop would.
void waitFinished(WebActors &actors) {
  for (int i = 0; i < 30000 && actors.actorCount() > 0; ++i) {
    actors.afterTact();
    if (actors.actorCount() > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A failed ASSERT leaves only this helper, not the calling test, which then goes on to its own
  // checks.
  ASSERT_EQ(actors.actorCount(), 0u);
}

TEST(WebActors, SwitchConfigurationStoresPairs) {
  ServicesScope scope;
  WebActors actors;
  // A pair counts only once its ';' has arrived, so "a=1" stores nothing. The first '=' ends the
  // key, which keeps "x=y" whole as a value and makes "a;b" a key. Keys are trimmed and
  // lowercased, values only trimmed. Empty values, control characters in a key and a value of 1025
  // characters drop that pair but don't fail the run.
  struct Case {
    std::string body;
    std::vector<std::pair<std::string, std::string>> stored;
    std::vector<std::string> absent;
  } cases[] = {
      {"a=1;b=2;", {{"a", "1"}, {"b", "2"}}, {}},
      {" Mode = Fast ;\n", {{"mode", "Fast"}}, {"Mode"}},
      {"expr=x=y;", {{"expr", "x=y"}}, {}},
      {"a;b=1;", {{"a;b", "1"}}, {"a"}},
      {"a=;b=2;", {{"b", "2"}}, {"a"}},
      {"a=1", {}, {"a"}},
      {"k\x01=v;long=" + std::string(1025, 'v') + ";", {}, {"k\x01", "long"}},
  };
  bool first = true;
  for (const Case &c : cases) {
    // The store is shared by all cases, so a value left by an earlier one would spoil the checks
    // for absent keys.
    for (const char *key : {"a", "b", "mode", "Mode", "expr", "a;b", "long"})
      core::settingsStore()->remove((std::string("switch_configuration.") + key).c_str());
    scope.server.route("/switch", {200, {}, c.body, "", false});
    const int id = actors.runActor("SwitchConfiguration", (scope.server.url() + "switch").c_str());
    if (first) {
      EXPECT_EQ(id, INT_MIN + 1);
    }
    first = false;
    waitFinished(actors);
    for (const auto &[key, value] : c.stored)
      EXPECT_EQ(setting(key), value) << c.body;
    for (const std::string &key : c.absent)
      EXPECT_EQ(setting(key), "<none>") << c.body;
    EXPECT_TRUE(scope.promises.takeResolved(id)) << c.body;
    // takeResolved() removes the promise it finds, so the second call must fail.
    EXPECT_FALSE(scope.promises.takeResolved(id)) << c.body; // once
  }
  EXPECT_EQ(scope.server.requests().back().method, "GET");
}

// The four addresses fail for different reasons: a 404, plain http, a host not listed in
// "switchHosts", and a body one byte over the limit. The second and third are rejected before
// anything is sent.
TEST(WebActors, FailuresReject) {
  ServicesScope scope;
  WebActors actors;
  test::LogCapture log(core::LOG_DEBUG);
  const std::string ok = scope.server.url() + "switch";
  scope.server.route("/big", {200, {}, std::string(core::web_actors::maxSwitchBody + 1, 'a'), "", false});
  const std::string urls[] = {scope.server.url() + "missing",
                              "http://127.0.0.1:" + std::to_string(scope.server.port()) + "/switch",
                              "https://elsewhere.invalid/switch", scope.server.url() + "big"};
  for (const std::string &url : urls) {
    const int id = actors.runActor("SwitchConfiguration", url.c_str());
    waitFinished(actors);
    EXPECT_FALSE(scope.promises.takeResolved(id)) << url;
    EXPECT_TRUE(scope.promises.takeRejected(id)) << url;
  }
  EXPECT_TRUE(log.has("Request error.", core::LOG_ERROR));
  // Only the 404 and the large body were fetched.
  EXPECT_EQ(scope.server.requests().size(), 2u);

  // Actor names are case-sensitive. An unknown one returns INT_MIN, creates no actor and sends
  // nothing.
  EXPECT_EQ(actors.runActor("switchconfiguration", ok.c_str()), INT_MIN);
  EXPECT_EQ(actors.actorCount(), 0u);
  EXPECT_EQ(scope.server.requests().size(), 2u);
}

// The body holds five pairs more than the limit. Reading stops at the limit and still returns
// true; a null stream also returns true and stores nothing, so the count stays the same.
TEST(WebActors, PairReaderBounds) {
  std::string body;
  for (int i = 0; i < core::web_actors::maxSwitchPairs + 5; ++i)
    body += "k" + std::to_string(i) + "=v;";
  ByteStream stream(16, 1024);
  stream.write(body.data(), static_cast<std::uint32_t>(body.size()));
  int stored = 0;
  EXPECT_TRUE(core::web_actors::readSwitchPairs(&stream, [&](const STRING &, const STRING &) { ++stored; }));
  EXPECT_EQ(stored, core::web_actors::maxSwitchPairs);
  EXPECT_TRUE(core::web_actors::readSwitchPairs(nullptr, [&](const STRING &, const STRING &) { ++stored; }));
  EXPECT_EQ(stored, core::web_actors::maxSwitchPairs);
}

} // namespace
