// The level script's step off the heroes: an enemy a hero is on is set beside it at once.
#include "demo_off_heroes.h"

#include <cstdint>
#include <string>

#include "demo_ids.h"
#include "demo_level.h"
#include "script_code.h"

namespace democontent {
namespace {

std::string number(int value) { return std::to_string(value); }

// A hero's walk passes the enemies, and a hero may come onto one: with long frames a hero's step lands on an
// enemy, and in the co-op host's world the other player's hero is set down wherever its game has it. An enemy on
// a hero never gets off by itself there: every step it takes off is still on the hero, which stops enemies, and
// the engine sets a walker blocked where it stands a box's length on along its way, tact after tact. The game
// that moves the enemies steps each enemy that a hero is on off it at once, to the nearest spot,
// of a few round the hero, where an enemy may stand: inside the field, no house, tree, hedge or hero there and no
// other enemy. Off a standing hero, on the side where it is least deep in the hero first; off a walking one, aside
// of its way or behind it, never ahead, so that the hero passes it rather than pushing it along.
// A hero that moved within this long walks; its way is the axis it moved most along.
constexpr int WalkingMs = 200;

// Goes through the player army's heroes, each in offS.
std::string eachHero(const std::string &label, std::uint32_t army, int layer, int image, const std::string &body) {
  return "  push " + number(int(army)) + "\n  push " + number(layer) + "\n  builtin FirstArmySprite\n  store offS\n" +
         "  end 0\n" + label + ":\n  load offS\n  if " + label + "_done\n  load offS\n  builtin GetSpriteVid\n" +
         "  push " + number(image) + "\n  eq\n  if " + label + "_next\n" + body + label +
         "_next:\n  builtin NextArmySprite\n  store offS\n  end 0\n  jump " + label + "\n" + label + "_done:\n";
}

} // namespace


std::string offHeroesFunction() {
  using namespace ids;
  const int offX = 2 * int(HeroPictureSide), offY = 2 * int(HeroPictureBelow);
  const int enemyX = int(WalkerWidth), enemyY = int(WalkerDepth);
  // Hero n's place, and its last move and when it was.
  const auto heroAt = [](int n) {
    const std::string h = "offH" + number(n), l = "off_at" + number(n);
    return "  load offHeroes\n  push " + number(n) + "\n  eq\n  if " + l + "\n  load offS\n  builtin GetSpriteX\n" +
           "  store " + h + "x\n  end 0\n  load offS\n  builtin GetSpriteY\n  store " + h + "y\n  end 0\n  load " + h +
           "x\n  load " + h + "lx\n  ne\n  load " + h + "y\n  load " + h + "ly\n  ne\n  lor\n  if " + l +
           "_kept\n  load " + h + "x\n  load " + h + "lx\n  sub\n  store " + h + "mx\n  end 0\n  load " + h +
           "y\n  load " + h + "ly\n  sub\n  store " + h + "my\n  end 0\n  load offClock\n  store " + h +
           "t\n  end 0\n  load " + h + "x\n  store " + h + "lx\n  end 0\n  load " + h + "y\n  store " + h +
           "ly\n  end 0\n" + l + "_kept:\n" + l + ":\n";
  };
  // The enemy in offE off hero n, when it is on it.
  const auto offHero = [&](int n) {
    const std::string h = "offH" + number(n), l = "off" + number(n);
    // `out` is 1 when the value the lines push is 0 or more, else -1.
    const auto sign = [&](const std::string &value, const char *out, const std::string &tag) {
      return "  push 1\n  store " + std::string(out) + "\n  end 0\n" + value + "  push 0\n  lt\n  if " + l + tag +
             "\n  push 1\n  neg\n  store " + out + "\n  end 0\n" + l + tag + ":\n";
    };
    // Tries (offTx, offTy); goes to `done` when the enemy went there.
    const auto tryPlace = [&](const std::string &done, const std::string &tag) {
      const std::string no = l + tag;
      return outsideFieldCode("offTx", "offTy") + "  lnot\n  if " + no + "\n  push " + number(Hero) +
             "\n  load offTx\n  load offTy\n  push 0\n  builtin CanPlace\n  if " + no + "_ground\n  jump " + no +
             "\n" + no + "_ground:\n" +
             // No other living enemy there.
             "  load offTx\n  store roomX\n  end 0\n  load offTy\n  store roomY\n  end 0\n  load offE\n"
             "  store roomSelf\n  end 0\n  call enemy_room\n  end 0\n  load roomFree\n  if " + no + "\n"
             "  load offE\n  push 203\n  load offTx\n  load offTy\n  push 0\n  builtin SpriteAction\n" +
             "  end 0\n  load offTx\n  store offEx\n  end 0\n  load offTy\n  store offEy\n  end 0\n  jump " + done +
             "\n" + no + ":\n";
    };
    // Just off the hero (ring 0), or a walker further out (ring 1), on the side (offSx, offSy) (1) or the other
    // (-1); off a walking hero that side's share of its step as well, so that its next step is not onto it again.
    const auto near = [&](const char *axis, const char *s, int reach, int ring, int way) {
      const std::string step = h + "m" + axis;
      return "  load " + h + axis + "\n  load " + s + "\n  push " +
             number(way * (reach + 1 + ring * (axis[0] == 'x' ? enemyX : enemyY))) + "\n  mul\n  add\n  load " + step +
             "\n  load " + s + "\n  mul\n  push " + number(way) + "\n  mul\n  push 0\n  gt\n  load " + step +
             "\n  mul\n  load offWalks\n  mul\n  add\n";
    };
    const auto nearX = [&](int ring, int way) { return near("x", "offSx", offX, ring, way); };
    const auto nearY = [&](int ring, int way) { return near("y", "offSy", offY, ring, way); };
    const auto alongX = [&](int ring, int way) {
      return nearX(ring, way) + "  store offTx\n  end 0\n  load offEy\n  store offTy\n  end 0\n";
    };
    const auto alongY = [&](int ring, int way) {
      return "  load offEx\n  store offTx\n  end 0\n" + nearY(ring, way) + "  store offTy\n  end 0\n";
    };
    const auto corner = [&](int ring) {
      return nearX(ring, 1) + "  store offTx\n  end 0\n" + nearY(ring, 1) + "  store offTy\n  end 0\n";
    };
    // Off a standing hero: the first side, then the other axis's, then that corner; from the hero and, where
    // other enemies or a house stand there, a walker further out; at last the hero's other sides. Off a walking
    // one (the first axis across its way, the other side along it behind it): either side of its way, then behind
    // it, then that corner, then those a walker further out; ahead of it last.
    const auto tries = [&](bool xFirst, const std::string &tag, bool walking) {
      const auto first = [&](int ring, int way) { return xFirst ? alongX(ring, way) : alongY(ring, way); };
      const auto second = [&](int ring, int way) { return xFirst ? alongY(ring, way) : alongX(ring, way); };
      std::string code;
      int k = 0;
      const auto attempt = [&](const std::string &spot) { code += spot + tryPlace(l + "_done", tag + number(k++)); };
      for (int ring = 0; ring < 2; ++ring) {
        attempt(first(ring, 1));
        if (walking && ring == 0)
          attempt(first(0, -1));
        attempt(second(ring, 1));
        attempt(corner(ring));
      }
      if (!walking)
        attempt(first(0, -1));
      attempt(second(0, -1));
      return code + "  jump " + l + "_done\n";
    };
    const std::string squares =
        "  load " + h + "mx\n  load " + h + "mx\n  mul\n  load " + h + "my\n  load " + h + "my\n  mul\n";
    return "  load offHeroes\n  push " + number(n) + "\n  gt\n  if " + l + "_done\n  load offEx\n  load " + h +
           "x\n  sub\n  store offDx\n  end 0\n  load offEy\n  load " + h +
           "y\n  sub\n  store offDy\n  end 0\n  load offDx\n  load offDx\n  mul\n  push " + number(offX * offX) +
           "\n  lt\n  load offDy\n  load offDy\n  mul\n  push " + number(offY * offY) + "\n  lt\n  land\n  if " + l +
           "_done\n" + sign("  load offDx\n", "offSx", "_sx") + sign("  load offDy\n", "offSy", "_sy") +
           // A walking hero: aside of its way first, on the enemy's side, then behind it.
           "  load offClock\n  load " + h + "t\n  sub\n  push " + number(WalkingMs) + "\n  lt\n  store offWalks\n" +
           "  end 0\n  load offWalks\n  if " + l + "_stands\n" + squares + "  lt\n  if " + l + "_along_x\n" +
           sign("  push 0\n  load " + h + "my\n  sub\n", "offSy", "_by") + "  jump " + l + "_walk_x\n" + l +
           "_along_x:\n" + sign("  push 0\n  load " + h + "mx\n  sub\n", "offSx", "_bx") + "  jump " + l +
           "_walk_y\n" + l + "_stands:\n" +
           // A standing hero: the side the enemy is least deep in it first.
           "  push " + number(offX) + "\n  load offDx\n  load offSx\n  mul\n  sub\n  push " + number(offY) +
           "\n  load offDy\n  load offSy\n  mul\n  sub\n  gt\n  if " + l + "_x_first\n" + l + "_y_first:\n" +
           tries(false, "_y", false) + l + "_x_first:\n" + tries(true, "_x", false) + l + "_walk_y:\n" +
           tries(false, "_wy", true) + l + "_walk_x:\n" + tries(true, "_wx", true) + l + "_done:\n";
  };
  return "function off_heroes\n  builtin GetGameTime\n  store offClock\n  end 0\n  push 0\n"
         "  store offHeroes\n  end 0\n" +
         eachHero("off_heroes_each", PlayerArmy, UnitLayer, Hero,
                    heroAt(0) + heroAt(1) + "  preinc offHeroes\n  end 0\n") +
         "  push " + number(int(EnemyArmy)) + "\n  push " + number(ArmyListed) +
         "\n  builtin FirstArmySprite\n  store offE\n  end 0\noff_heroes_enemy:\n  load offE\n  if off_heroes_done\n"
         "  load offE\n  builtin GetSpriteVid\n  push " +
         number(Enemy) + "\n  eq\n  if off_heroes_next\n  load offE\n  builtin GetSpriteAnimation\n  push " +
         number(Dying) +
         "\n  lt\n  if off_heroes_next\n  load offE\n  builtin GetSpriteX\n  store offEx\n  end 0\n  load offE\n"
         "  builtin GetSpriteY\n  store offEy\n  end 0\n" +
         offHero(0) + offHero(1) +
         "off_heroes_next:\n  builtin NextArmySprite\n  store offE\n  end 0\n  jump off_heroes_enemy\noff_heroes_done:\n"
         "  return\n";
}


std::string enemyRoomFunction() {
  using code::let;
  using code::loop;
  using code::when;
  // Two enemies overlap this near on each axis (and the script reads positions in whole units: a unit more).
  const int apartX = int(ids::WalkerWidth) + 1, apartY = int(ids::WalkerDepth) + 1;
  const std::string other = "roomA != roomSelf && GetSpriteVid(roomA) == " + number(ids::Enemy) +
                            " && GetSpriteAnimation(roomA) < " + number(ids::Dying) +
                            " && (GetSpriteX(roomA) - roomX) * (GetSpriteX(roomA) - roomX) < " +
                            number(apartX * apartX) +
                            " && (GetSpriteY(roomA) - roomY) * (GetSpriteY(roomA) - roomY) < " + number(apartY * apartY);
  return "function enemy_room\n" + let("roomFree", "1") +
         let("roomA", "FindFirstSpriteInArea(roomX - " + number(apartX) + ", roomY - " + number(apartY) + ", roomX + " +
                          number(apartX) + ", roomY + " + number(apartY) + ")") +
         loop("roomA && roomFree", when(other, let("roomFree", "0"), let("roomA", "FindNextSpriteInArea()"))) +
         "  return\n";
}

std::string offHeroesVariables() {
  return code::declarations(enemyRoomFunction(), "room") + code::declarations(offHeroesFunction(), "off");
}

} // namespace democontent
