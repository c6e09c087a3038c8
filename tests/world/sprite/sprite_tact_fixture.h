// A map of a chosen engine version with a real sprite registry, a recording script and sound engine, and sprites
// that record what their tact calls.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "world/map/constant.h"
#include "core/configuration.h"
#include "script/pointer_storage.h"
#include "world/map/map.h"
#include "world/player/player.h"
#include "rpg/processor.h"
#include "script/script.h"
#include "script/stack_object.h"
#include "sound/engine.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "support/log_capture.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"
#include "support/function_index.h"

namespace tact_test {

// Knows its functions by name; records each call as "function(first sprite id, second, third)".
class EventScript : public SCRIPT {
public:
  bool hasCode() const override { return true; }
  int getFunctionIndex(const STRING &name, bool) const override { return test::functionIndex(functions, name); }
  int callFunction(int index, const script::StackObject &a, const script::StackObject &b, const script::StackObject &c,
                   script::StackObject *) override {
    calls.push_back(functions[std::size_t(index)]);
    firsts.push_back(a.toSprite());
    seconds.push_back(b.toSprite());
    thirds.push_back(c.value);
    return answers.empty() ? 0 : answers[std::size_t(index)];
  }
  // The index of the function, added when new.
  int function(const std::string &name) {
    const auto at = std::find(functions.begin(), functions.end(), name);
    if (at != functions.end())
      return int(at - functions.begin());
    functions.push_back(name);
    answers.resize(functions.size());
    return int(functions.size()) - 1;
  }
  std::size_t count(const std::string &name) const { return std::size_t(std::count(calls.begin(), calls.end(), name)); }

  std::vector<std::string> functions;
  std::vector<int> answers;
  std::vector<std::string> calls;
  std::vector<SPRITE *> firsts;
  std::vector<SPRITE *> seconds;
  std::vector<int> thirds;
};

class RecordingSound : public sound::Engine {
public:
  void sfxPlayAt(int id, float, float) override { played.push_back(id); }
  void sfxStop(int id) override { stopped.push_back(id); }
  std::vector<int> played;
  std::vector<int> stopped;
};

// A plain sprite that counts its moves and thoughts, keeps a cooldown, and changes animations for real.
class Tacter : public SPRITE {
public:
  Tacter(VID *image, const VECTOR &at, ANGLE dir = ANGLE()) : SPRITE(image, at, dir, nullptr) {}
  void Move() override {
    ++moves;
    SPRITE::Move();
  }
  void Think() override { ++thoughts; }
  bool IsCooldownOver() override { return !cooling; }
  void StartCooldown() override {
    cooling = true;
    ++cooldownsStarted;
  }
  void ChangeAnimation(int anim, bool sound, bool full) override {
    changes.push_back(anim);
    SPRITE::ChangeAnimation(anim, sound, full);
    if (animation != anim && anim >= 0 && anim < VID::AnimCount) {
      animation = anim;
      firstFrame = vid->animFirstCadr[anim];
      lastFrame = firstFrame + vid->animCadrCount[anim] - 1;
      frame = firstFrame;
    }
  }
  int moves = 0;
  int thoughts = 0;
  bool cooling = false;
  int cooldownsStarted = 0;
  std::vector<int> changes;
};

class TactWorld : public ::testing::Test {
protected:
  explicit TactWorld(int version = 10) {
    MAP::gameClock = 1000;
    MAP::previousGameClock = 1000;
    makeMap(version);
  }
  ~TactWorld() override {
    clearSprites();
    map.reset();
    MAP::gameClock = 0;
    MAP::previousGameClock = 0;
  }
  // A new map of the engine version with a registry, one player and a recording script.
  void makeMap(int version) {
    clearSprites();
    map.reset();
    config.setString("game", "EngineVersion", std::to_string(version).c_str());
    map.emplace(nullptr);
    map->width = 2048.0f;
    map->height = 2048.0f;
    map->createHeightGrids();
    MAP::collector = new SPRITE_COLLECTOR(VECTOR2{2048.0f, 2048.0f});
    map->players[0] = new PLAYER();
    auto owned = std::make_unique<EventScript>();
    script = owned.get();
    map->script = std::move(owned);
  }
  void clearSprites() {
    if (!map || !MAP::collector)
      return;
    for (SPRITE *s : made)
      MAP::collector->QueueDelete(s);
    made.clear();
    MAP::collector->FlushDeleteQueue();
  }
  // An image of the number: one frame per animation, one direction, collision on.
  VID &image(int n) {
    VID *v = new VID();
    v->nVid = n;
    v->layer = 16;
    v->options = imageBit(ImageOption::InCellLists);
    v->param4 = 999999;
    for (int a = 0; a < VID::AnimCount; ++a) {
      v->animFirstCadr[a] = std::int16_t(a);
      v->animCadrCount[a] = 1;
      v->noAnimCadr[a] = 1;
      v->animTime[a] = 0;
    }
    v->noAnimCadr[14] = 0;
    v->animCadrCount[14] = 0;
    for (int &e : v->scriptEvents)
      e = -1;
    delete map->vids[n];
    map->vids[n] = v;
    map->vidCount = std::max(map->vidCount, n + 1);
    return *v;
  }
  Tacter &sprite(VID &v, const VECTOR &at, ANGLE dir = ANGLE()) {
    auto *s = new Tacter(&v, at, dir);
    made.push_back(s);
    return *s;
  }
  // The sprite leaves the test's list: the world deletes it.
  void forget(SPRITE *s) { std::erase(made, s); }
  bool queued(SPRITE *s) const { return MAP::collector->deleteQueue.count(s) != 0; }
  // Moves the game clock by dt and runs the sprite's tact.
  void tact(SPRITE &s, std::uint32_t dt) {
    MAP::previousGameClock = MAP::gameClock;
    MAP::gameClock += dt;
    s.Tact();
  }
  void bindEvent(VID &v, int event, const std::string &function) { v.scriptEvents[event] = script->function(function); }

  test::LogCapture log{core::LOG_DEBUG};
  core::Configuration config;
  core::PointerStorage storage;
  rpg::Processor rules;
  RecordingSound sound;
  std::optional<MAP> map;
  EventScript *script = nullptr;
  std::vector<SPRITE *> made;
};

} // namespace tact_test
