// A turret over real tacts: it finds a unit coming closer, turns to it, fires bursts of shells and kills it.
#include <algorithm>
#include <bit>
#include <memory>

#include "world/sprite/cannon.h"
#include "world/unit/unit.h"
#include "world/sprite/sprite_attack_fixture.h"
#include "world/sprite/turret_fight.h"

namespace attack_test {
namespace {

using UnitMade = core::WeakController<UNIT, SPRITE, VID *, VECTOR, ANGLE, SPRITE *>;

constexpr std::uint32_t frameMs = 16;

class TurretCombat : public AttackWorld {
protected:
  TurretCombat() { script({}); }
  // An image as the stored records give it: no lifetime (a fresh image's 0 would end a sprite as soon as
  // it keeps extended data, as every shooter does).
  VID *storedImage(int n, int spriteClass) {
    VID *v = image(n, spriteClass);
    v->param4 = 999999;
    return v;
  }

  // The shell: a ballistic sprite that ends on what it meets.
  VID *shellKind() {
    VID *shell = storedImage(50, 5);
    shell->state |= 1u;
    shell->options2 = 0x80000;
    shell->subKind = 1;
    shell->speed = 0.4f;
    shell->speed2 = 0.4f;
    shell->accel = shell->accel2 = 999999.0f;
    shell->noDir = 1;
    shell->turnRate = 999999.0f;
    shell->size = VECTOR{4.0f, 4.0f, 4.0f};
    shell->halfSize[0] = shell->halfSize[1] = 2.0f;
    return shell;
  }
  // The turret: a unit that stays where it is, searches all around, turns before it fires, bursts of three.
  VID *turretKind(VID *shell, WeaponRecord *&gun) {
    VID *turret = armed(10, shell, gun, 2);
    turret->param4 = 999999;
    // Only images with this bit run the attack step.
    turret->state |= imageBit(ImageState::Armed);
    gun->reference = 40;
    // The barrel sits 12 units up: a shell made at the ground would end at once.
    turret->animParamC[8] = std::bit_cast<std::uint32_t>(12.0f);
    turret->subKind = 1;
    turret->noDir = 256;
    turret->turnRate = 0.05f;
    // What each shell does where it ends: 35 to everything within 30 units.
    turret->death_DamageMin = turret->death_DamageMax = 35.0f;
    turret->range = 30.0f;
    // Thinks for itself: searches targets on its own.
    gun->spriteParam = 1;
    gun->options = 1u << 1;
    gun->burstSize = 3;
    gun->searchRange = 300.0f;
    gun->firingRange = 250.0f;
    gun->thinkPeriod = 100;
    gun->shotInterval = 150.0f;
    gun->reloadTime = 700.0f;
    return turret;
  }
  // The enemy: a unit of army 1 that drives towards the turret and stops short of it.
  VID *enemyKind() {
    VID *enemy = storedImage(20, 2);
    weapons.push_back(std::make_unique<WeaponRecord>());
    enemy->weapon = weapons.back().get();
    enemy->weapon->thinkPeriod = 999999;
    enemy->state |= 1u;
    enemy->options = imageBit(ImageOption::InCellLists);
    enemy->subKind = 1;
    enemy->speed = 0.05f;
    enemy->accel = enemy->accel2 = 999999.0f;
    enemy->noDir = 256;
    enemy->size = VECTOR{16.0f, 16.0f, 10.0f};
    enemy->halfSize[0] = enemy->halfSize[1] = 8.0f;
    std::fill(std::begin(enemy->armyMaxHealth), std::end(enemy->armyMaxHealth), 150);
    return enemy;
  }
};

TEST_F(TurretCombat, TurretFindsTurnsBurstsAndKillsAnApproachingUnit) {
  VID *shell = shellKind();
  WeaponRecord *gun = nullptr;
  VID *turretImage = turretKind(shell, gun);
  VID *enemyImage = enemyKind();

  UNIT *turret = make<UnitMade>(turretImage, 1000.0f, 1000.0f, 0.0f, 0);
  turret->health = 100.0f;
  UNIT *enemy = make<UnitMade>(enemyImage, 1450.0f, 1000.0f, 0.0f, 1);
  // Five shells of 35 are needed: two bursts.
  enemy->health = 150.0f;
  enemy->MoveToPoint(VECTOR{1080.0f, 1000.0f, 0.0f});

  const turret_fight::Fight fight = turret_fight::fight(
      turret, enemy, 1000.0f, [] { turret_fight::worldTact(frameMs); }, [&] { return spritesOf(shell); });
  turret_fight::expectTurretKilledEnemy(fight, turret, gun->searchRange, frameMs);
  EXPECT_LT(turret->ammunition, 40 * 64) << "ammunition was used";
}

} // namespace
} // namespace attack_test
