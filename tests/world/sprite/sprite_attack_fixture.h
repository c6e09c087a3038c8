// A world of armed images, weapon records and sprites that record their moves, for the attack and spawn tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/configuration.h"
#include "script/pointer_storage.h"
#include "core/utils.h"
#include "world/map/map.h"
#include "world/player/player.h"
#include "script/script.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "support/log_capture.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"
#include "support/function_index.h"
#include "world/sprite/collector_fixture.h"

namespace attack_test {

using world_test::spritesOf;

// One call of a level-script function: its name and its third argument.
struct HookCall {
  std::string name;
  int third = 0;
};

// Answers the functions it lists by name; each call is recorded and answered with `answer`.
class HookScript : public SCRIPT {
public:
  bool hasCode() const override { return true; }
  int getFunctionIndex(const STRING &name, bool) const override { return test::functionIndex(functions, name); }
  int callFunction(int index, const script::StackObject &, const script::StackObject &,
                   const script::StackObject &third, script::StackObject *) override {
    const std::string name = index >= 0 && std::size_t(index) < functions.size() ? functions[std::size_t(index)] : "?";
    calls.push_back(HookCall{name, third.value});
    if (onCall)
      onCall(name);
    return answer;
  }
  void Tact() override {}

  std::vector<std::string> functions;
  std::vector<HookCall> calls;
  std::function<void(const std::string &)> onCall;
  int answer = 0;
};

// A sprite that records the animations, stops and thinks it is asked for.
class Armed : public SPRITE {
public:
  using SPRITE::SPRITE;
  void ChangeAnimation(int anim, bool, bool) override {
    animations.push_back(anim);
    animation = anim;
  }
  void StopMove() override { ++stops; }
  void Think() override { ++thinks; }
  std::vector<int> animations;
  int stops = 0;
  int thinks = 0;
};

class AttackWorld : public ::testing::Test {
protected:
  explicit AttackWorld(int engineVersion = 21) {
    config.setString("game", "EngineVersion", utils::toString(engineVersion));
    map = std::make_unique<MAP>(nullptr);
    MAP::collector = new SPRITE_COLLECTOR(VECTOR2{2048.0f, 2048.0f});
    map->width = 2048.0f;
    map->height = 2048.0f;
    MAP::gameClock = 10000;
    MAP::previousGameClock = 9990;
    storage.acquire(&handleZero, 0);
  }
  ~AttackWorld() override {
    MAP::collector->DeleteAll();
    delete MAP::collector;
    MAP::collector = nullptr;
    map.reset();
  }

  // A plain image entered in the map's table, without script events.
  VID *image(int n, int spriteClass = image_class::Primitive) {
    auto *v = new VID();
    v->nVid = n;
    v->spriteClass = spriteClass;
    v->options = 0;
    v->state = imageBit(ImageState::MultiFrame);
    // Listed by army (layer bit 3), as units are.
    v->layerMask = 8;
    v->maxHealth = 100;
    for (int &e : v->scriptEvents)
      e = -1;
    map->vids[n] = v;
    map->vidCount = std::max(map->vidCount, n + 1);
    return v;
  }
  // An image whose attack animation spawns the projectile image and that has its own weapon record.
  VID *armed(int n, VID *projectile, WeaponRecord *&record, int spriteClass = image_class::Primitive) {
    VID *v = image(n, spriteClass);
    weapons.push_back(std::make_unique<WeaponRecord>());
    record = weapons.back().get();
    record->targetMask = 8;
    record->reference = 100;
    record->burstSize = 1;
    v->weapon = record;
    v->weaponNo = 1;
    v->child[8] = projectile;
    v->animParamD[8] = 1;
    return v;
  }
  // A registered sprite of the army.
  template <class S = Armed>
  S *make(VID *v, float x, float y, float z = 0.0f, int army = 0, ANGLE dir = ANGLE(0)) {
    SpriteLoadRecord record;
    record.army = std::uint32_t(army);
    spriteLoadRecord = &record;
    S *s = new S(v, VECTOR{x, y, z}, dir, nullptr);
    spriteLoadRecord = nullptr;
    return s;
  }
  HookScript &script(std::vector<std::string> functions) {
    auto s = std::make_unique<HookScript>();
    s->functions = std::move(functions);
    HookScript &ref = *s;
    map->script = std::move(s);
    return ref;
  }

  test::LogCapture log{core::LOG_DEBUG};
  core::Configuration config;
  core::PointerStorage storage;
  int handleZero = 0;
  std::unique_ptr<MAP> map;
  std::vector<std::unique_ptr<WeaponRecord>> weapons;
};

} // namespace attack_test
