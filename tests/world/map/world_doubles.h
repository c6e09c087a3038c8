// Recording doubles of what the world tact calls, a test clock and a map set up around them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "world/sprite/auto_aim.h"
#include "world/map/constant.h"
#include "world/map/map.h"
#include "world/map/map_loader.h"
#include "world/menu/menu.h"
#include "multiplayer/session.h"
#include "opengles/opengles.h"
#include "world/player/player.h"
#include "script/script.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "support/function_index.h"

namespace world_test {

using Calls = std::vector<std::string>;

// The tact's clock: tests move `now` by hand; sleeps are counted, not slept.
struct TestClock {
  // Shared by the whole test program, as the map's hooks are plain function pointers that carry no
  // object. Only one clock should therefore be alive at a time.
  inline static std::uint32_t now = 1000;
  inline static std::vector<std::uint32_t> sleeps;
  static std::uint32_t read() { return now; }
  static void sleep(std::uint32_t ms) { sleeps.push_back(ms); }

  // Besides installing the hooks, this resets the time, the sleep list and the map's static game
  // clocks, so that nothing carries over from an earlier test.
  TestClock() {
    now = 1000;
    sleeps.clear();
    MAP::clockSource = &read;
    MAP::sleepMilliseconds = &sleep;
    MAP::gameClock = 0;
    MAP::previousGameClock = 0;
  }
  // Puts the real time source back and clears the sleep hook, so later tests do not run on a
  // stopped clock.
  ~TestClock() {
    MAP::clockSource = &utils::timeFromStartup;
    MAP::sleepMilliseconds = nullptr;
  }
};

// A renderer that records its frame begin and end; drawing happens only when preTact says so.
class TactRenderer : public OpenGLES {
public:
  explicit TactRenderer(Calls &c) : calls(c) {}
  bool preTact() override {
    calls.push_back("preTact");
    return draws;
  }
  void postTact(int present) override { calls.push_back(present ? "present" : "finish"); }

  Calls &calls;
  // False by default, so the frame is refused and a tact can run without drawing anything. A test
  // sets it to true to let the frame go on.
  bool draws = false;
};

// Stands in for the level script: a called function leaves its name in the journal, and the
// script's own tact leaves "main".
class RecordingScript : public SCRIPT {
public:
  explicit RecordingScript(Calls &c) : calls(c) {}
  bool hasCode() const override { return code; }
  int getFunctionIndex(const STRING &name, bool) const override { return test::functionIndex(functions, name); }
  int callFunction(int index, const script::StackObject &, const script::StackObject &, const script::StackObject &,
                   script::StackObject *) override {
    // The index must be one that getFunctionIndex found in the same list; it is used without a
    // range check.
    calls.push_back(functions[std::size_t(index)]);
    return 0;
  }
  void Tact() override { calls.push_back("main"); }

  Calls &calls;
  bool code = true;
  // The functions the script claims to have. Changing the list changes which names can be found,
  // and the order decides their indices.
  std::vector<std::string> functions{"showWait", "application_paused", "application_resumed", "application_gain_focus",
                                     "application_lost_focus"};
};

class RecordingMenu : public MENU {
public:
  explicit RecordingMenu(Calls &c) : calls(c) {}
  bool Tact(input::GameInput &) override {
    calls.push_back("menu");
    return false;
  }
  Calls &calls;
};

// Loading is reduced to one flag: start clears it, tick reports it, and RecordedMap::loaded sets
// it, so a test decides when a load ends.
class RecordingLoader : public MapLoader {
public:
  RecordingLoader(MAP &map, Calls &c) : MapLoader(map), calls(c) {}
  bool tick() override {
    calls.push_back("loader");
    return loaded;
  }
  // A load started here stays in progress: the tacts decide what happens to it.
  void start(bool, std::shared_ptr<RESOURCE>) override { loaded = false; }
  Calls &calls;
};

class RecordingSession : public multiplayer::Session {
public:
  explicit RecordingSession(Calls &c) : calls(c) {}
  bool tact() override {
    calls.push_back("session");
    return false;
  }
  Calls &calls;
};

class RecordingAutoAim : public AutoAim {
public:
  explicit RecordingAutoAim(Calls &c) : calls(c) {}
  void tact() override { calls.push_back("autoAim"); }
  Calls &calls;
};

class RecordingPlayer : public PLAYER {
public:
  explicit RecordingPlayer(Calls &c) : calls(c) {}
  void Tact(input::GameInput &) override { calls.push_back("player"); }
  Calls &calls;
};

// The two tact halves are only recorded, while compaction and deletion are recorded and then
// really done, so sprites do leave the lists and get freed as in the game.
class RecordingCollector : public SPRITE_COLLECTOR {
public:
  explicit RecordingCollector(Calls &c) : SPRITE_COLLECTOR(VECTOR2{1024.0f, 768.0f}), calls(c) {}
  void inTact() override { calls.push_back("inTact"); }
  void outTact() override { calls.push_back("outTact"); }
  void CompactActiveList() override {
    calls.push_back("removePending");
    SPRITE_COLLECTOR::CompactActiveList();
  }
  void FlushDeleteQueue() override {
    calls.push_back("deletePending");
    SPRITE_COLLECTOR::FlushDeleteQueue();
  }
  Calls &calls;
};

// Has no image and adds its label to the journal on each tact, which lets a test tell several
// sprites apart and check their order.
class RecordingSprite : public SPRITE {
public:
  RecordingSprite(Calls &c, std::string n)
      : SPRITE(nullptr, VECTOR{}, ANGLE(), nullptr), calls(c), label(std::move(n)) {}
  void Tact() override { calls.push_back(label); }
  Calls &calls;
  std::string label;
};

// A map with every seam of its tact replaced by a recording double; the map owns the doubles.
struct RecordedMap {
  RecordedMap(GRAPH *renderer, Calls &journal) : calls(journal), map(renderer) {
    map.script = std::make_unique<RecordingScript>(calls);
    map.menu = std::make_unique<RecordingMenu>(calls);
    map.mapLoader = std::make_unique<RecordingLoader>(map, calls);
    map.players[0] = new RecordingPlayer(calls);
    // The collector and the constants are static members of MAP, so a second recorded map would
    // replace those of the first.
    MAP::collector = new RecordingCollector(calls);
    MAP::constants = new CONSTANT();
    map.active = true;
  }
  // Valid only while the map still holds the recording script; a test that puts in a real SCRIPT
  // must not call this afterwards.
  RecordingScript &script() { return static_cast<RecordingScript &>(*map.script); }
  RecordingCollector &collector() { return static_cast<RecordingCollector &>(*MAP::collector); }
  // The map loaded under the name, as the loader leaves it.
  void loaded(const char *name = "maps\\level1.map") {
    map.mapName = name;
    map.mapLoader->loaded = true;
  }

  // The order of these members matters. The journal reference comes first because the doubles
  // below are built from it, and the map comes last so that it is destroyed while the session and
  // auto-aim still exist. The journal itself must outlive the whole struct.
  Calls &calls;
  RecordingSession session{calls};
  RecordingAutoAim autoAim{calls};
  MAP map;
};

} // namespace world_test
