// A man using the store's own consumable records: the grenade record's image and damage kind reach
// the thrown sprite.
#include "world/man/man_equipment_fixture.h"

namespace {

using man_test::ManWorld;
using man_test::RecordingScript;

// Notes, at the moment the thrown sprite raises its attack event, what it carries.
class ThrowWatcher : public RecordingScript {
public:
  // The sprite is read during the call because a thrown sprite does not outlast the throw, so a
  // pointer kept for later could not be followed. The base class then records the call and
  // supplies the answer.
  int callFunction(int index, const script::StackObject &a, const script::StackObject &b, const script::StackObject &c,
                   script::StackObject *result) override {
    if (SPRITE *s = a.toSprite()) {
      thrownVid = s->vidNumber();
      damageKind = s->rpgParameters ? s->rpgParameters->weaponDamageType : -1;
    }
    return RecordingScript::callFunction(index, a, b, c, result);
  }
  int thrownVid = -1;
  int damageKind = -1;
};

class ManConsumableRecords : public ManWorld {
protected:
  ManConsumableRecords() : ManWorld(15) {
    auto s = std::make_unique<ThrowWatcher>();
    watcher = s.get();
    // The base constructor already installed a plain recorder, which the move below destroys. The
    // inherited pointer has to move to the watcher as well, or it would dangle.
    script = watcher;
    map->script = std::move(s);
    watcher->functions = {"grenade_thrown"};
    // Event 8 of the image calls function 0, the only name in the watcher's list.
    map->vids[EffectVid]->scriptEvents[8] = 0;
  }
  ThrowWatcher *watcher = nullptr;
};

TEST_F(ManConsumableRecords, AGrenadeRecordGivesTheThrownSpriteItsImageAndDamageKind) {
  constexpr int GrenadeKind = 7;
  constexpr int GrenadeCategory = 7;
  const int grenade = record(GrenadeKind, GrenadeCategory, {{23, EffectVid}});
  EXPECT_STREQ(store.getItem(GrenadeCategory, grenade)->getTypeName().c_str(), "grenade");
  MAN *m = makeMan();
  put(m, MAN::itemKey(GrenadeKind, 0), GrenadeCategory, grenade, 0);
  // One grenade in stock, as a throw with none left is refused.
  m->storedAmmo[MAN::itemKey(GrenadeKind, 0)] = 1;
  ASSERT_TRUE(m->throwGrenade(0));
  ASSERT_EQ(watcher->calls.size(), 1u);
  EXPECT_EQ(watcher->calls[0].name, "grenade_thrown");
  EXPECT_EQ(watcher->thrownVid, EffectVid) << "made from the record's key-23 image";
  // The record above sets only key 23, so 102 comes from the grenade record type itself.
  EXPECT_EQ(watcher->damageKind, 102) << "a grenade's key 109";
  delete m;
}

} // namespace
