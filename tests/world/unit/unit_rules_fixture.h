// Units, buildings and abilities in a small world: unit images, ability and dialog records, settings and recording
// sprites.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "world/unit/building.h"
#include "core/kv_store.h"
#include "script/pointer_storage.h"
#include "core/type_id.h"
#include "core/utils.h"
#include "equipment/kind_table.h"
#include "equipment/quest.h"
#include "equipment/storage.h"
#include "world/map/map.h"
#include "world/player/player.h"
#include "rpg/processor.h"
#include "script/script.h"
#include "scriptasm/script_asm.h"
#include "world/sprite/sprite_collector.h"
#include "world/sprite/sprite_load_record.h"
#include "support/int_store.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "world/unit/unit.h"
#include "world/unit/unit_ability.h"
#include "vid/vid.h"

namespace unit_test {

// Settings of plain integers, the process's store while it lives; texts are read and written as numbers.
class IntStore : public test::IntStore {
public:
  STRING getString(const STRING &key, const STRING &fallback) override {
    const auto found = values.find(key.c_str());
    return found == values.end() ? fallback : STRING(std::to_string(found->second).c_str());
  }
  void setString(const STRING &key, const STRING &value) override { values[key.c_str()] = value.toInt(); }
};

// The place tests answer `blocker`.
class BlockingCollector : public SPRITE_COLLECTOR {
public:
  BlockingCollector() : SPRITE_COLLECTOR(VECTOR2{4096.0f, 4096.0f}) {}
  SPRITE *IsPlaceFree(VID *, const VECTOR &, ANGLE) override { return blocker; }
  SPRITE *blocker = nullptr;
};

inline SPRITE *spriteOfHandle(int handle) {
  core::PointerStorage *storage = core::PointerStorage::instancePtr();
  const core::PointerStorage::Entry *entry = storage ? storage->find(handle) : nullptr;
  return entry && entry->typeId == core::TypeId<SPRITE>::typeId() ? static_cast<SPRITE *>(entry->pointer) : nullptr;
}

// One command as the recorder saw it; the sprite its handle named at the time (the list copy).
struct Seen {
  int cmd;
  int p1;
  int p2;
  int p3;
  SPRITE *named;
};

// A unit class that records its commands, animations and move starts, then acts as the class does.
template <class Base>
class Recorder : public Base {
public:
  using Base::Base;
  int Action(int cmd, int p1, int p2, int p3) override {
    if (cmd != ACT_IDLE)
      seen.push_back(Seen{cmd, p1, p2, p3, cmd == ACT_COPY_LISTS ? spriteOfHandle(p2) : nullptr});
    return Base::Action(cmd, p1, p2, p3);
  }
  void ChangeAnimation(int anim, bool sound, bool toLinks) override {
    animations.push_back(anim);
    Base::ChangeAnimation(anim, sound, toLinks);
  }
  bool StartMove() override {
    ++starts;
    return Base::StartMove();
  }
  int count(int cmd) const {
    return int(std::count_if(seen.begin(), seen.end(), [cmd](const Seen &s) { return s.cmd == cmd; }));
  }
  std::vector<Seen> seen;
  std::vector<int> animations;
  int starts = 0;
};

using TestUnit = Recorder<UNIT>;
using TestBuilding = Recorder<BUILDING>;

class UnitWorld : public ::testing::Test {
protected:
  UnitWorld() {
    // Handle 0 stands for "none" in some commands; sprites get the handles after it.
    storage.acquire(&handleZero, 0);
    MAP::collector = new BlockingCollector();
    MAP::gameClock = 10000;
    MAP::previousGameClock = 9990;
    map.players[0] = new PLAYER();
  }
  ~UnitWorld() override {
    collector().blocker = nullptr;
    MAP::collector->DeleteAll();
    delete MAP::collector;
    MAP::collector = nullptr;
    rpg::BaseUnitAbility::enabled = true;
  }
  BlockingCollector &collector() { return static_cast<BlockingCollector &>(*MAP::collector); }

  // A unit image entered in the map's table, listed by army, without script events.
  VID *image(int n, int spriteClass = image_class::Unit) {
    auto *v = new VID();
    v->nVid = n;
    v->spriteClass = spriteClass;
    v->options = 0;
    v->state = imageBit(ImageState::MultiFrame);
    v->layerMask = 8;
    v->maxHealth = 100;
    for (std::int32_t &h : v->armyMaxHealth)
      h = 100;
    for (int &e : v->scriptEvents)
      e = -1;
    map.vids[n] = v;
    map.vidCount = std::max(map.vidCount, n + 1);
    return v;
  }
  // A registered sprite of the class in the factory's form (with its weak holder), of the army.
  template <class S = TestUnit>
  S *make(VID *v, float x, float y, int army = 0, float z = 0.0f) {
    SpriteLoadRecord record;
    record.army = std::uint32_t(army);
    spriteLoadRecord = &record;
    S *s = new core::WeakController<S, SPRITE, VID *, VECTOR, ANGLE, SPRITE *>(v, VECTOR{x, y, z}, ANGLE(0), nullptr);
    spriteLoadRecord = nullptr;
    return s;
  }
  // A record of the category with the fields; its index.
  static constexpr int UnitAbilityKind = 142;
  int record(int category, const std::string &name, const std::map<int, int> &fields) {
    equipment.setCurrentItemField(9, 0, 0, STRING());
    equipment::insertEquipment(UnitAbilityKind, category, STRING(name.c_str()));
    const auto made = equipment.getCurrentItem();
    // Level 0 only: the per-level keys (range 141, end images 21 and 22) take the value at entry 0.
    made->setLevelCount(0);
    for (const auto &[key, value] : fields) {
      if (key == 141 || key == 21 || key == 22)
        made->setField(key, 0, value, STRING());
      else
        made->setField(key, value, 0, STRING());
    }
    return equipment.getItemIndex(made.get());
  }
  // Dialog "dialog_<id>" with that many sentences, each waiting for the script; its index.
  int dialog(int id, int sentences) {
    const STRING name = equipment::Dialog::makeKey(id);
    equipment::insertEquipment(120, 50, name);
    equipment.setCurrentItemField(335, sentences, 0, STRING());
    for (int i = 0; i < sentences; ++i) {
      equipment::insertEquipment(121, 51, equipment::Sentence::makeKey(name, i));
      equipment.setCurrentItemField(332, 0, 0, STRING());
    }
    return equipment.getIndexByName(50, name);
  }
  // Loads a level script whose ability-index function answers `index`.
  void abilityIndexAnswer(int index) {
    scriptasm::Assembler as;
    as.function("enemy_unit_ability_index_GET", {"unit"});
    as.pushInt(index).ret();
    as.function("main");
    as.ret();
    const scriptasm::Bytes bytes = as.bytes();
    ASSERT_TRUE(as.error().empty()) << as.error();
    const auto path = folder.write("level.lgd", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(map.script->Load(STRING(path.string().c_str())));
  }
  int handleOf(SPRITE *s) { return storage.acquire<SPRITE>(s); }
  int countOf(const VID *v) {
    int n = 0;
    for (BaseSpriteList<1> &list : MAP::collector->armyLists)
      for (int i = 0; i < list.size(); ++i)
        n += list[i] && list[i]->vid == v && !list[i]->IsDying();
    return n;
  }

  test::LogCapture log{core::LOG_DEBUG};
  test::TempDir folder;
  IntStore settings;
  int handleZero = 0;
  core::PointerStorage storage;
  equipment::Storage equipment;
  rpg::Processor rules;
  MAP map{nullptr};
};

} // namespace unit_test
