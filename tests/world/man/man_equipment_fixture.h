// A world for a man with equipment: images, store records, a man with upper body and weapon sprite, a recording script.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "equipment/game_item.h"
#include "equipment/kind_table.h"
#include "equipment/storage.h"
#include "world/man/man.h"
#include "world/sprite/sprite_attack_fixture.h"
#include "support/function_index.h"

namespace man_test {

// One call of a level-script function with its three arguments.
struct ScriptCall {
  std::string name;
  int first = 0;
  int second = 0;
  int third = 0;
  SPRITE *sprite = nullptr;
};

// Answers the functions it lists (with `answer`) and records every call.
class RecordingScript : public SCRIPT {
public:
  bool hasCode() const override { return true; }
  int getFunctionIndex(const STRING &name, bool) const override { return test::functionIndex(functions, name); }
  int callFunction(int index, const script::StackObject &a, const script::StackObject &b, const script::StackObject &c,
                   script::StackObject *) override {
    calls.push_back(ScriptCall{functions[std::size_t(index)], a.value, b.value, c.value, a.toSprite()});
    return answer;
  }
  void Tact() override {}

  std::vector<std::string> functions;
  std::vector<ScriptCall> calls;
  int answer = 0;
};

class ManWorld : public attack_test::AttackWorld {
protected:
  // Image numbers of the world.
  static constexpr int ManVid = 50;
  static constexpr int OtherManVid = 55;
  static constexpr int BodyVid = 60;
  static constexpr int OtherBodyVid = 61;
  static constexpr int WeaponVid = 70;
  static constexpr int SecondHandVid = 75;
  static constexpr int ArmorVid = 80;
  static constexpr int BootsVid = 90;
  static constexpr int HelmetVid = 91;
  static constexpr int OtherHelmetVid = 92;
  static constexpr int EffectVid = 95;

  explicit ManWorld(int engineVersion) : AttackWorld(engineVersion) {
    auto s = std::make_unique<RecordingScript>();
    script = s.get();
    map->script = std::move(s);
    for (int n : {BodyVid, OtherBodyVid, WeaponVid, SecondHandVid, ArmorVid, BootsVid, HelmetVid, OtherHelmetVid})
      part(n, 1000);
    part(EffectVid, 30);
    manImage = part(ManVid, 1000, 7);
    manImage->speed = 2.0f;
    manImage->linkVid = map->vids[BodyVid];
    part(OtherManVid, 1000, 7)->linkVid = map->vids[BodyVid];
  }

  // A loaded image with the health given.
  VID *part(int n, int health, int spriteClass = image_class::Primitive) {
    VID *v = image(n, spriteClass);
    v->maxHealth = health;
    v->SetBaseHealth(health);
    return v;
  }

  // A new record of the store with its fields; its index in the category.
  int record(int kind, int category, std::initializer_list<std::pair<int, int>> fields) {
    store.setCurrentItemField(9, 0, 0, STRING());
    equipment::insertEquipment(kind, category, STRING(("r" + std::to_string(++records)).c_str()));
    for (const auto &[key, value] : fields) {
      // A character's pose tables: the image at every one of the ten poses.
      if (kind == 17 && (key == 57 || key == 58 || key == 431 || key == 432 || key == 505 || key == 512))
        for (int pose = 0; pose < 10; ++pose)
          store.setCurrentItemField(key, pose, value, STRING());
      else
        store.setCurrentItemField(key, value, 0, STRING());
    }
    return store.count(category) - 1;
  }

  // A man with its upper body and the body's weapon sprite, registered at (500, 500).
  MAN *makeMan() {
    auto *m = static_cast<MAN *>(
        map->CreateSprite(map->vids[ManVid], VECTOR{500.0f, 500.0f, 0.0f}, ANGLE(0), nullptr, false));
    SPRITE *body = map->CreateSprite(map->vids[BodyVid], VECTOR{500.0f, 500.0f, 0.0f}, ANGLE(0), nullptr, false);
    SPRITE *weapon = map->CreateSprite(map->vids[WeaponVid], VECTOR{500.0f, 500.0f, 0.0f}, ANGLE(0), nullptr, false);
    m->AttachLink(body);
    body->AttachLink(weapon);
    m->health = 1000.0f;
    return m;
  }

  // Takes up the store's record under the key, as ACT_PUT_ITEM and ACT_PUT_SKIN do.
  void put(MAN *m, int key, int category, int index, int slot) {
    m->putItem(key, store.getItem(category, index), slot);
  }

  // Takes up the record as item (kind, slot) and selects it; the result of the selection.
  bool equip(MAN *m, int kind, int category, int index, int slot) {
    put(m, MAN::itemKey(kind, slot), category, index, slot);
    return m->selectItem(kind, slot, true);
  }

  // A character whose man image stays the man's and whose body image for every weapon type is `body`.
  void giveCharacter(MAN *m, int body = BodyVid, int manImageNumber = ManVid) {
    const int index = record(17, 13, {{57, body}, {58, manImageNumber}});
    ASSERT_TRUE(equip(m, 17, 13, index, 0));
  }

  equipment::Storage store;
  RecordingScript *script = nullptr;
  VID *manImage = nullptr;
  int records = 0;
};

} // namespace man_test
