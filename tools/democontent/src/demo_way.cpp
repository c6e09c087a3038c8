// The enemies' way finding in the level script: a search over the corners of what stands in the field.
//
// Every house, tree, the places beside the hero (with a walker's box about them), the hero and another player's
// hero is a box that no way may cross, grown by a walker's half box so that the walker's middle may pass anywhere outside
// it. A way runs straight from the enemy to its goal, or through corners of those boxes (a few units off each),
// the shortest way (A* over those points, lengths measured as octagons). The field is a rectangle, so a straight
// way between two points in it stays in it; points outside it are left out. The houses' and trees' points and
// which of them see each other are worked out once; the rest at every look, from where the enemy stands, so
// that the way it follows stays the shortest and it never turns back.
#include "demo_way.h"

#include <map>
#include <stdexcept>

#include "demo_ids.h"
#include "demo_level.h"
#include "script_code.h"

namespace democontent {
namespace {

using code::call;
using code::let;
using code::letAt;
using code::loop;
using code::when;

std::string n(long value) { return std::to_string(value); }

// A walker's half box.
constexpr int HalfX = int(ids::WalkerWidth) / 2, HalfY = int(ids::WalkerDepth) / 2;
// The points of a way stand this far off the boxes they go round, so that a walker there clears the corner.
constexpr int Clearance = 6;
// A point of a way this far inside the field's edge, or further in.
constexpr int FieldMargin = 2;
// Boxes: the houses and trees, then the places beside the hero, then another player's hero, then the enemy the
// planning one walks into, then the hero itself (for an enemy inside the places' box, which its ways out pass, the
// hero still stands in the way).
int obstacles() { return int(levelObstacles().size()); }
int placesBox() { return obstacles(); }
int otherHeroBox() { return obstacles() + 1; }
int blockerBox() { return obstacles() + 2; }
int heroBox() { return obstacles() + 3; }
int boxes() { return obstacles() + 4; }
// Points: the enemy, its goal, the corners of the places' box, of the other hero's and of the enemy in the way,
// then the houses' and trees' corners.
constexpr int Enemy = 0, Goal = 1, BoxCornerPoints = 12, DynamicPoints = 2 + BoxCornerPoints;
int fixedPoints() { return 4 * obstacles(); }
int points() { return DynamicPoints + fixedPoints(); }
constexpr int Far = 1 << 30;

std::string inField(const std::string &x, const std::string &y) {
  return "(" + x + " >= " + n(int(FieldLeft) + FieldMargin) + " && " + x + " <= " + n(int(FieldRight) - FieldMargin) +
         " && " + y + " >= " + n(int(FieldTop) + FieldMargin) + " && " + y + " <= " +
         n(int(FieldBottom) - FieldMargin) + ")";
}

std::string ret() { return "  return\n"; }
std::string step(const std::string &counter) { return let(counter, counter + " + 1"); }

// navHit: the straight way (navX0, navY0)-(navX1, navY1) meets box navB (touching it is passing it): it overlaps
// the box on both axes and the box's corners are not all on one side of its line.
std::string segmentBoxFunction() {
  const auto axis = [](const char *a0, const char *a1, const char *c, const char *h, const std::string &then) {
    const std::string lo = "navLo", hi = "navHi";
    return let(lo, a0) + let(hi, a1) + when(std::string(a1) + " < " + a0, let(lo, a1) + let(hi, a0)) +
           when(hi + " > " + c + " - " + h + " && " + lo + " < " + c + " + " + h, then);
  };
  const std::string across =
      let("navDx", "navX1 - navX0") + let("navDy", "navY1 - navY0") +
      let("navC", "navDx * (navCy - navY0) - navDy * (navCx - navX0)") + when("navC < 0", let("navC", "-navC")) +
      when("navDx < 0", let("navDx", "-navDx")) + when("navDy < 0", let("navDy", "-navDy")) +
      when("navC < navHx * navDy + navHy * navDx", let("navHit", "1"));
  return "function way_segment_box\n" + let("navCx", "navBx[navB]") + let("navCy", "navBy[navB]") +
         let("navHx", "navBhx[navB]") + let("navHy", "navBhy[navB]") +
         axis("navX0", "navX1", "navCx", "navHx", axis("navY0", "navY1", "navCy", "navHy", across)) + ret();
}

// navHit: the straight way meets one of the boxes navFrom to navTo - 1 not in the mask navSkip.
std::string segmentFunction() {
  return "function way_segment\n" + let("navHit", "0") + let("navB", "navFrom") +
         loop("navB < navTo && !navHit", when("!((navSkip >> navB) & 1)", call("way_segment_box")) + step("navB")) +
         ret();
}

// navMask: the boxes the point (navPx, navPy) is inside of, a bit each.
std::string insideFunction() {
  // Its own index: its callers keep a box in navB.
  return "function way_inside\n" + let("navMask", "0") + let("navQ", "0") +
         loop("navQ < " + n(boxes()),
              when("(navPx - navBx[navQ]) * (navPx - navBx[navQ]) < navBhx[navQ] * navBhx[navQ] && "
                   "(navPy - navBy[navQ]) * (navPy - navBy[navQ]) < navBhy[navQ] * navBhy[navQ]",
                   let("navMask", "navMask | (1 << navQ)")) +
                  step("navQ")) +
         ret();
}

// navLen: the octagonal length of (navLx, navLy), never shorter than the straight one and at most 6 % longer
// on average.
std::string lengthFunction() {
  return "function way_length\n" + when("navLx < 0", let("navLx", "-navLx")) + when("navLy < 0", let("navLy", "-navLy")) +
         when("navLx > navLy", let("navLen", "navLx + navLy / 2"), let("navLen", "navLy + navLx / 2")) + ret();
}

// The corner k (0 to 3) of box b, Clearance off it, into (navPx, navPy).
std::string cornerOf(const std::string &b, const std::string &k) {
  return let("navPx", "navBx[" + b + "] + ((" + k + ") & 1) * 2 * (navBhx[" + b + "] + " + n(Clearance) + ") - navBhx[" +
                          b + "] - " + n(Clearance)) +
         let("navPy", "navBy[" + b + "] + ((" + k + ") >> 1) * 2 * (navBhy[" + b + "] + " + n(Clearance) +
                          ") - navBhy[" + b + "] - " + n(Clearance));
}

// Once: the houses' and trees' boxes and corners, and which corners see each other.
std::string initFunction() {
  std::string boxesCode;
  int i = 0;
  for (const Obstacle &o : levelObstacles()) {
    boxesCode += letAt("navBx", n(i), n(long(o.x))) + letAt("navBy", n(i), n(long(o.y))) +
                 letAt("navBhx", n(i), n(long(o.width / 2) + HalfX)) + letAt("navBhy", n(i), n(long(o.depth / 2) + HalfY));
    ++i;
  }
  const int s = fixedPoints();
  const std::string corners =
      let("navI", "0") +
      loop("navI < " + n(s), cornerOf("navI / 4", "navI % 4") + letAt("navSx", "navI", "navPx") +
                                 letAt("navSy", "navI", "navPy") + call("way_inside") +
                                 letAt("navSok", "navI", inField("navPx", "navPy") + " && navMask == 0") + step("navI"));
  const std::string sight =
      let("navFrom", "0") + let("navTo", n(obstacles())) + let("navSkip", "0") + let("navI", "0") +
      loop("navI < " + n(s),
           let("navJ", "navI + 1") +
               loop("navJ < " + n(s),
                    let("navV", "0") +
                        when("navSok[navI] && navSok[navJ]",
                             let("navX0", "navSx[navI]") + let("navY0", "navSy[navI]") + let("navX1", "navSx[navJ]") +
                                 let("navY1", "navSy[navJ]") + call("way_segment") + let("navV", "!navHit")) +
                        letAt("navVis", "navI * " + n(s) + " + navJ", "navV") +
                        letAt("navVis", "navJ * " + n(s) + " + navI", "navV") + step("navJ")) +
               step("navI"));
  return "function way_init\n" + boxesCode + letAt("navBhx", n(placesBox()), "0") + letAt("navBhy", n(placesBox()), "0") +
         letAt("navBhx", n(otherHeroBox()), "0") + letAt("navBhy", n(otherHeroBox()), "0") +
         letAt("navBhx", n(blockerBox()), "0") + letAt("navBhy", n(blockerBox()), "0") +
         letAt("navBhx", n(heroBox()), "0") + letAt("navBhy", n(heroBox()), "0") + corners + sight +
         let("navReady", "1") + ret();
}

// navVisible: the straight way from point navU to point navV crosses no box (the boxes the enemy or the goal
// stand in excepted, for the ways from the one and to the other).
std::string edgeFunction() {
  const int s = fixedPoints();
  return "function way_edge\n" + let("navX0", "navNx[navU]") + let("navY0", "navNy[navU]") + let("navX1", "navNx[navV]") +
         let("navY1", "navNy[navV]") + let("navTo", n(boxes())) +
         when("navU >= " + n(DynamicPoints) + " && navV >= " + n(DynamicPoints),
              let("navVisible", "navVis[(navU - " + n(DynamicPoints) + ") * " + n(s) + " + navV - " + n(DynamicPoints) + "]") +
                  when("navVisible", let("navSkip", "0") + let("navFrom", n(obstacles())) + call("way_segment") +
                                         let("navVisible", "!navHit")),
              let("navSkip", "((navU == " + n(Enemy) + ") | (navV == " + n(Enemy) + ")) * navEmask | ((navU == " + n(Goal) +
                                 ") | (navV == " + n(Goal) + ")) * navTmask") +
                  let("navFrom", "0") + call("way_segment") + let("navVisible", "!navHit")) +
         ret();
}

// Another player's hero's box (none: an empty box), where it stands now. Looked at before the enemies are (the
// army's sprites are gone through one army at a time).
std::string otherHeroFunction() {
  return "function way_other_hero\n" + when("!navReady", call("way_init")) + letAt("navBhx", n(otherHeroBox()), "0") + letAt("navBhy", n(otherHeroBox()), "0") +
         let("navS", "FirstArmySprite(" + n(ids::PlayerArmy) + ", " + n(ids::UnitLayer) + ")") +
         loop("navS", when("navS != hero && GetSpriteVid(navS) == " + n(ids::Hero),
                           letAt("navBx", n(otherHeroBox()), "GetSpriteX(navS)") +
                               letAt("navBy", n(otherHeroBox()), "GetSpriteY(navS)") +
                               letAt("navBhx", n(otherHeroBox()), n(2 * HalfX)) +
                               letAt("navBhy", n(otherHeroBox()), n(2 * HalfY))) +
                          let("navS", "NextArmySprite()")) +
         ret();
}

// The enemy that the one at (ex, ey), sprite s, walks into on its way to (gx, gy): touching it, or nearly, and on
// its goal's side. Two enemies pressing past each other slide along each other's faces, each towards its own
// goal, and neither ever gets by; the engine goes round only what stands still. The way goes round it instead.
std::string blockerFunction(const std::string &enemies, const std::string &count) {
  const std::string t = enemies + "[navT]";
  const std::string touching = "navDx * navDx <= " + n((2 * HalfX + 2) * (2 * HalfX + 2)) + " && navDy * navDy <= " +
                               n((2 * HalfY + 2) * (2 * HalfY + 2));
  return "function way_blocker\n" + letAt("navBhx", n(blockerBox()), "0") + letAt("navBhy", n(blockerBox()), "0") +
         let("navT", "0") +
         loop("navT < " + count,
              let("navDx", "GetSpriteX(" + t + ") - ex") + let("navDy", "GetSpriteY(" + t + ") - ey") +
                  when(t + " != s && " + touching + " && navDx * (gx - ex) + navDy * (gy - ey) > 0",
                       letAt("navBx", n(blockerBox()), "GetSpriteX(" + t + ")") +
                           letAt("navBy", n(blockerBox()), "GetSpriteY(" + t + ")") +
                           letAt("navBhx", n(blockerBox()), n(2 * HalfX)) +
                           letAt("navBhy", n(blockerBox()), n(2 * HalfY)) + let("navT", count)) +
                  step("navT")) +
         ret();
}

std::string planFunction(int placesHalfX, int placesHalfY) {
  const int count = points(), s = fixedPoints();
  // The places' box about the hero.
  const std::string dynamicBoxes =
      letAt("navBx", n(placesBox()), "heroX") + letAt("navBy", n(placesBox()), "heroY") +
      letAt("navBhx", n(placesBox()), n(placesHalfX)) + letAt("navBhy", n(placesBox()), n(placesHalfY)) +
      letAt("navBx", n(heroBox()), "heroX") + letAt("navBy", n(heroBox()), "heroY") +
      letAt("navBhx", n(heroBox()), n(2 * HalfX)) + letAt("navBhy", n(heroBox()), n(2 * HalfY));
  const std::string straight =
      let("navPx", "ex") + let("navPy", "ey") + call("way_inside") + let("navEmask", "navMask") + let("navPx", "gx") +
      let("navPy", "gy") + call("way_inside") + let("navTmask", "navMask") + let("navX0", "ex") + let("navY0", "ey") +
      let("navX1", "gx") + let("navY1", "gy") + let("navSkip", "navEmask | navTmask") + let("navFrom", "0") +
      let("navTo", n(boxes())) + call("way_segment") + when("!navHit", ret());
  const std::string nodes =
      letAt("navNx", n(Enemy), "ex") + letAt("navNy", n(Enemy), "ey") + letAt("navNok", n(Enemy), "1") +
      letAt("navNx", n(Goal), "gx") + letAt("navNy", n(Goal), "gy") + letAt("navNok", n(Goal), "1") + let("navI", "0") +
      loop("navI < " + n(BoxCornerPoints), let("navB", n(placesBox()) + " + navI / 4") + cornerOf("navB", "navI % 4") +
                           letAt("navNx", "navI + 2", "navPx") + letAt("navNy", "navI + 2", "navPy") + call("way_inside") +
                           letAt("navNok", "navI + 2", "navBhx[navB] > 0 && navMask == 0 && " + inField("navPx", "navPy")) +
                           step("navI")) +
      let("navI", "0") +
      loop("navI < " + n(s), let("navPx", "navSx[navI]") + let("navPy", "navSy[navI]") +
                                 letAt("navNx", "navI + " + n(DynamicPoints), "navPx") +
                                 letAt("navNy", "navI + " + n(DynamicPoints), "navPy") + let("navMask", "1") +
                                 when("navSok[navI]", call("way_inside")) +
                                 letAt("navNok", "navI + " + n(DynamicPoints), "navMask == 0") + step("navI"));
  const std::string search =
      let("navI", "0") +
      loop("navI < " + n(count), letAt("navNst", "navI", "0") + let("navLx", "navNx[navI] - gx") +
                                     let("navLy", "navNy[navI] - gy") + call("way_length") +
                                     letAt("navNh", "navI", "navLen") + step("navI")) +
      letAt("navNg", n(Enemy), "0") + letAt("navNst", n(Enemy), "1") + letAt("navNprev", n(Enemy), "-1") +
      let("navDone", "0") +
      loop("!navDone",
           let("navU", "-1") + let("navBest", n(Far)) + let("navI", "0") +
               loop("navI < " + n(count), when("navNst[navI] == 1 && navNg[navI] + navNh[navI] < navBest",
                                               let("navBest", "navNg[navI] + navNh[navI]") + let("navU", "navI")) +
                                              step("navI")) +
               // No way at all: straight on, and the engine's path finding goes round what stands between.
               when("navU < 0", ret()) +
               when("navU == " + n(Goal), let("navDone", "1"),
                    letAt("navNst", "navU", "2") + let("navV", "0") +
                        loop("navV < " + n(count),
                             when("navNok[navV] && navNst[navV] != 2",
                                  call("way_edge") +
                                      when("navVisible",
                                           let("navLx", "navNx[navV] - navNx[navU]") +
                                               let("navLy", "navNy[navV] - navNy[navU]") + call("way_length") +
                                               let("navW", "navNg[navU] + navLen") +
                                               when("navNst[navV] == 0 || navW < navNg[navV]",
                                                    letAt("navNg", "navV", "navW") + letAt("navNprev", "navV", "navU") +
                                                        letAt("navNst", "navV", "1")))) +
                                 step("navV"))));
  // Back from the goal to the first point after the enemy.
  const std::string first =
      let("navV", n(Goal)) + let("navSteps", "0") +
      loop("navNprev[navV] != " + n(Enemy) + " && navSteps < " + n(count),
           let("navV", "navNprev[navV]") + step("navSteps")) +
      let("gx", "navNx[navV]") + let("gy", "navNy[navV]");
  return "function way_plan\n" + when("!navReady", call("way_init")) + dynamicBoxes + straight + nodes + search + first +
         ret();
}

} // namespace

std::string wayPlanFunctions(int placesHalfX, int placesHalfY, const std::string &enemies, const std::string &count) {
  // The boxes a point is inside of are a bit each of a script integer.
  if (boxes() > 31)
    throw std::logic_error("the way finding takes 31 boxes at most");
  return segmentBoxFunction() + segmentFunction() + insideFunction() + lengthFunction() + initFunction() +
         edgeFunction() + otherHeroFunction() + blockerFunction(enemies, count) + planFunction(placesHalfX, placesHalfY);
}

std::string wayPlanVariables(int placesHalfX, int placesHalfY, const std::string &enemies, const std::string &count) {
  const std::map<std::string, int> arrays = {
      {"navBx", boxes()},   {"navBy", boxes()},   {"navBhx", boxes()},  {"navBhy", boxes()},
      {"navSx", fixedPoints()}, {"navSy", fixedPoints()}, {"navSok", fixedPoints()},
      {"navVis", fixedPoints() * fixedPoints()},
      {"navNx", points()},  {"navNy", points()},  {"navNg", points()},  {"navNh", points()},
      {"navNst", points()}, {"navNprev", points()}, {"navNok", points()}};
  return code::declarations(wayPlanFunctions(placesHalfX, placesHalfY, enemies, count), "nav", arrays);
}

} // namespace democontent
