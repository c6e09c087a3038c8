// A map with a registry, constants, a recording level script and sound engine, and sprites that use the
// base movement, for the tests of moving, placing, turning, damaging and healing sprites.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "world/map/constant.h"
#include "core/configuration.h"
#include "support/temp_dir.h"
#include "script/pointer_storage.h"
#include "script/script.h"
#include "script/stack_object.h"
#include "sound/engine.h"
#include "vid/weapon_record.h"
#include "world/sprite/collector_fixture.h"

namespace world_test {

// One call of an image-event function: the function, the sprite, the other sprite and the value.
struct EventCall {
  int function;
  SPRITE *self;
  SPRITE *other;
  int value;
};

class EventScript : public SCRIPT {
public:
  bool hasCode() const override { return true; }
  int callFunction(int index, const script::StackObject &a, const script::StackObject &b, const script::StackObject &c,
                   script::StackObject *) override {
    auto spriteOf = [](const script::StackObject &o) -> SPRITE * {
      const core::PointerStorage::Entry *e = core::PointerStorage::instance().find(o.value);
      return e ? static_cast<SPRITE *>(e->pointer) : nullptr;
    };
    calls.push_back(EventCall{index, spriteOf(a), spriteOf(b), c.value});
    return index == handledFunction ? 1 : 0;
  }
  int count(int function) const {
    int n = 0;
    for (const EventCall &c : calls)
      n += c.function == function;
    return n;
  }
  std::vector<EventCall> calls;
  int handledFunction = -1;
};

class RecordingSound : public sound::Engine {
public:
  void sfxPlayAt(int id, float, float) override { played.push_back(id); }
  bool isSfxFlagged(int id) const override { return id == flagged; }
  std::vector<int> played;
  int flagged = -1;
};

// A sprite with the base movement and looks (the probe's primitive skips them).
class Mover : public SPRITE {
public:
  Mover(VID *image, const VECTOR &at, ANGLE dir = ANGLE()) : SPRITE(image, at, dir, nullptr) {}
};

// The game configuration the map reads its engine version from; made before the map.
template <int Version>
struct EngineVersionConfig {
  EngineVersionConfig() {
    const std::string path = (dir.path() / "game.cfg").string();
    std::ofstream(path) << "[game]\nEngineVersion=" << Version << "\n";
    configuration.load(path.c_str());
  }
  test::TempDir dir;
  core::Configuration configuration;
};

template <int Version>
class MotionAt : public EngineVersionConfig<Version>, public CollectorTest {
protected:
  MotionAt() {
    map.script = std::make_unique<EventScript>();
    MAP::constants = &constants;
    MAP::gameClock = 1000;
    MAP::previousGameClock = 1000;
  }
  ~MotionAt() override {
    delete MAP::collector;
    MAP::collector = nullptr;
    MAP::constants = nullptr;
    MAP::gameClock = 0;
    MAP::previousGameClock = 0;
  }
  EventScript &script() { return static_cast<EventScript &>(*map.script); }
  // A weapon record of the test's own table.
  WeaponRecord *weapon(float mass = 1.0f, float pushStrength = 0.0f, std::uint32_t options = 0) {
    weapons.push_back(std::make_unique<WeaponRecord>());
    WeaponRecord *w = weapons.back().get();
    w->mass = mass;
    w->pushStrength = pushStrength;
    w->options = options;
    return w;
  }
  // A moving image: it moves (state bit 0), takes room (options bit 6) and collides with mask 1.
  VID *mover(int number, VidSpec spec = VidSpec()) {
    spec.state |= 1u;
    spec.options |= imageBit(ImageOption::InCellLists);
    if (spec.collision == 0)
      spec.collision = 1;
    VID *v = still(number, spec);
    v->weapon = weapon();
    return v;
  }
  // An image without bound events.
  VID *still(int number, const VidSpec &spec = VidSpec()) {
    VID *v = vid(number, spec);
    for (int &e : v->scriptEvents)
      e = -1;
    return v;
  }
  Mover *make(VID *image, float x, float y, float z = 0.0f, ANGLE dir = ANGLE()) {
    return new Mover(image, VECTOR{x, y, z}, dir);
  }
  // Runs one tact's movement of the given length.
  void tact(SPRITE *s, std::uint32_t ms) {
    MAP::previousGameClock = MAP::gameClock;
    MAP::gameClock += ms;
    s->Move();
  }

  CONSTANT constants;
  RecordingSound sound;
  std::vector<std::unique_ptr<WeaponRecord>> weapons;
};

using MotionTest = MotionAt<10>;

} // namespace world_test
