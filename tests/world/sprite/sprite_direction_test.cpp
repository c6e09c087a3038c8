// Sprite looks: turning and its frame ranges, animation changes, the army's health scale and collisions
// with weightless sprites.
#include <gtest/gtest.h>

#include <cmath>

#include "world/sprite/sprite_motion_fixture.h"

namespace world_test {
namespace {

class Looks : public MotionTest {
protected:
  // An image with four frames per direction for every animation, laid out direction after direction.
  VID *animated(int number, int directions) {
    // Frames are numbered animation by animation, and within one by direction. With one direction
    // animation 5 starts at 5 * 4 * 1 = 20; with four directions it would start at 80. The totals
    // in noAnimCadr cover all directions, while animCadrCount is the length for a single one.
    VID *v = still(number);
    v->noDir = std::int16_t(directions);
    for (int a = 0; a < VID::AnimCount; ++a) {
      v->animCadrCount[a] = 4;
      v->animFirstCadr[a] = std::int16_t(a * 4 * directions);
      v->noAnimCadr[a] = std::int16_t(4 * directions);
    }
    // Sprites start in animation 0, not in the creation animation.
    v->noAnimCadr[14] = 0;
    return v;
  }
};

TEST_F(Looks, TurningMovesTheFrameRangeOnlyForImagesWithDirections) {
  struct Row {
    const char *name;
    int directions;
    unsigned char to;
    int first;
  };
  // A full turn is 256 steps, so with four directions 64 is direction 1 and 192 is direction 3. At
  // four frames per direction their ranges start at 4 and 12. With one direction the angle changes
  // but the range stays 0 to 3.
  const Row rows[] = {{"one direction keeps its frames", 1, 64, 0},
                      {"four directions, east", 4, 64, 4},
                      {"four directions, west", 4, 192, 12},
                      {"the current direction changes nothing", 4, 0, 0}};
  int number = 1;
  for (const Row &row : rows) {
    Mover *s = make(animated(number, row.directions), 100.0f * float(number + 1), 100);
    ++number;
    // Starting on the third frame shows that a turn keeps the offset within the range: east goes
    // from frame 2 to 4 + 2 = 6 rather than back to 4.
    s->frame = s->firstFrame + 2;
    s->SetDirection(ANGLE(row.to), false);
    EXPECT_EQ(s->direction.value, row.to) << row.name;
    EXPECT_EQ(s->firstFrame, row.first) << row.name;
    EXPECT_EQ(s->lastFrame, row.first + 3) << row.name;
    EXPECT_EQ(s->frame, row.first + 2) << row.name << ": the phase is kept";
  }
}

TEST_F(Looks, TheCurrentDirectionSkipsTheWalkingPairCheck) {
  VID *walker = animated(1, 1);
  walker->weapon = weapon(1.0f, 0.0f, 1u << 11);
  Mover *top = make(animated(2, 1), 300, 300);
  Mover *s = make(walker, 300, 300);
  // The walker is the link and top is its uplink. Top alone is then put into animation 2, which
  // leaves the pair out of step until the walker's own check runs.
  ASSERT_EQ(top->AttachLink(s), 0);
  top->ChangeAnimation(2, false, false);
  // Passing the present direction must return before the pair check, so the walker stays in
  // animation 0. The turn to 3 gets past that exit, and the walker takes over animation 2 although
  // its single direction gives it no new frame range.
  s->SetDirection(s->direction, false);
  EXPECT_EQ(s->animation, 0) << "no turn, no check";
  s->SetDirection(ANGLE(3), false);
  EXPECT_EQ(s->animation, 2) << "a real turn joins the walking uplink";
}

TEST_F(Looks, AnimationChanges) {
  struct Row {
    const char *name;
    int start;
    int next;
    bool framesForNext;
    int animation;
    int first;
    int last;
    int frame;
  };
  // One direction, four frames per animation; the sprite stands on frame 2 of its animation.
  const Row rows[] = {
      {"dying without frames freezes", 0, 15, false, 15, 2, 2, 2},
      {"dying with frames starts them", 0, 15, true, 15, 60, 63, 60},
      {"attack restarts", 8, 8, true, 8, 32, 35, 32},
      {"the running start animation stays", 3, 3, true, 3, 12, 15, 14},
      {"another animation starts at its first frame", 0, 5, true, 5, 20, 23, 20},
  };
  int number = 1;
  for (const Row &row : rows) {
    VID *image = animated(number++, 1);
    // A total of 0 in noAnimCadr is what tells the sprite that an animation has no frames;
    // animCadrCount still says 4 for it.
    if (!row.framesForNext)
      image->noAnimCadr[row.next] = 0;
    Mover *s = make(image, 60.0f * float(number), 100);
    s->ChangeAnimation(row.start, false, false);
    s->frame = s->firstFrame + 2;
    s->ChangeAnimation(row.next, false, false);
    EXPECT_EQ(s->animation, row.animation) << row.name;
    EXPECT_EQ(s->firstFrame, row.first) << row.name;
    EXPECT_EQ(s->lastFrame, row.last) << row.name;
    EXPECT_EQ(s->frame, row.frame) << row.name;
  }
}

TEST_F(Looks, AnAnimationNumberOutOfRangeIsRefused) {
  Mover *s = make(animated(1, 1), 100, 100);
  // One number above the range and one below it. A refused call logs the number and leaves the
  // current animation untouched, so neither value gets to index the frame tables.
  for (int bad : {17, -1}) {
    s->ChangeAnimation(bad, false, false);
    EXPECT_EQ(s->animation, 0);
  }
  EXPECT_TRUE(log.has("Invalid animation: 17"));
  EXPECT_TRUE(log.has("Invalid animation: -1"));
}

TEST_F(Looks, AnotherArmyScalesTheHealthByItsMaximum) {
  struct Row {
    const char *name;
    int newArmy;
    float health;
    int army;
  };
  // The health keeps its share of the maximum: 50 of 100 becomes 100 of 200 in army 2, and stays
  // 50 in army 1. Army 10 is binary 1010, and its low bits leave 2, so it behaves exactly like the
  // first row.
  const Row rows[] = {{"army 2 has twice the maximum", 2, 100.0f, 2},
                      {"the same maximum keeps the health", 1, 50.0f, 1},
                      {"the army is masked first", 10, 100.0f, 2}};
  int number = 1;
  for (const Row &row : rows) {
    VID *image = still(number++, {.kind = 0x18});
    image->maxHealth = 100;
    image->armyMaxHealth[0] = 100;
    image->armyMaxHealth[1] = 100;
    image->armyMaxHealth[2] = 200;
    Mover *s = make(image, 100, 100);
    s->health = 50.0f;
    s->SetArmy(row.newArmy);
    EXPECT_EQ(s->army(), row.army) << row.name;
    EXPECT_FLOAT_EQ(s->health, row.health) << row.name;
    // A change of army has to move the image's counter and the collector's list entry together.
    // The image is new in each row, so the counts must be exactly 0 and 1.
    EXPECT_EQ(image->armyCount[0], 0) << row.name;
    EXPECT_EQ(image->armyCount[row.army], 1) << row.name;
    EXPECT_GE(MAP::collector->armyLists[row.army].indexOf(s), 0) << row.name;
    EXPECT_LT(MAP::collector->armyLists[0].indexOf(s), 0) << row.name;
  }
}

TEST_F(Looks, AMoverHittingAWeightlessSpriteStaysFinite) {
  struct Row {
    const char *name;
    float ownMass;
    std::uint32_t ownOptions;
  };
  // The struck sprite has mass 0 throughout. The second row makes both masses 0, so a division by
  // either mass or by their sum would give infinity or NaN, which would then spread through later
  // movement. The third row takes the ramming option through the same check.
  const Row rows[] = {{"weighted mover", 1.0f, 0}, {"weightless mover", 0.0f, 0}, {"ramming mover", 1.0f, 1u << 8}};
  int number = 1;
  for (const Row &row : rows) {
    VID *moving = mover(number++);
    moving->weapon = weapon(row.ownMass, 0.0f, row.ownOptions);
    VID *light = mover(number++);
    light->weapon = weapon(0.0f);
    light->maxHealth = 100;
    light->armyMaxHealth[0] = 100;
    const float y = 80.0f * float(number);
    Mover *s = make(moving, 300, y, 0, ANGLE(64));
    s->speed = 0.5f;
    s->pushVelocity = VECTOR{0.1f, 0.0f, 0.0f};
    Mover *o = make(light, 320, y);
    o->health = 100.0f;
    s->CollideAt(VECTOR{310, y, 0});
    // Both sides are checked because a collision can change the push and speed of the mover as
    // well as those of the sprite it hits.
    for (SPRITE *t : {static_cast<SPRITE *>(s), static_cast<SPRITE *>(o)}) {
      EXPECT_TRUE(std::isfinite(t->pushVelocity.x) && std::isfinite(t->pushVelocity.y)) << row.name;
      EXPECT_TRUE(std::isfinite(t->speed)) << row.name;
    }
    EXPECT_FLOAT_EQ(o->health, 100.0f) << row.name << ": no crush through a mass of 0";
  }
}

TEST_F(Looks, TurningCarriesTheLinksAlong) {
  struct Row {
    const char *name;
    VECTOR linkPoint;
    float firstTurnRate;
    VECTOR2 firstAt;
    unsigned char firstDirection;
    unsigned char secondDirection;
  };
  // This is about 0.7071, the factor that shortens y. A quarter turn takes the link point (10, 0)
  // to (0, 10), so the link ends at y = 300 + 7.07.
  const float k = 4096.0f / 5793.0f;
  // Old versions place a link at the owner's link point turned by the direction, y foreshortened.
  const Row rows[] = {{"link point turned east", {10, 0, 0}, 0.0f, {300, 300 + 10 * k}, 64, 64},
                      {"no link point: turned in place", {0, 0, 0}, 0.0f, {300, 300}, 64, 64},
                      {"a self-aiming link stops the walk", {10, 0, 0}, 0.5f, {300, 300 + 10 * k}, 0, 0}};
  int number = 1;
  for (const Row &row : rows) {
    // Every row places its sprites at (300, 300), so a new collector keeps those of the row before
    // out of the way.
    delete MAP::collector;
    MAP::collector = new SPRITE_COLLECTOR(VECTOR2{1024.0f, 768.0f});
    VID *owner = animated(number++, 1);
    owner->linkPoint = row.linkPoint;
    VID *firstImage = animated(number++, 1);
    // A turn rate above 0 makes the link aim for itself. It is still carried to its new place but
    // keeps direction 0, and the second link hanging on it is not turned either. With rate 0 the
    // turn passes down the whole chain.
    firstImage->turnRate = row.firstTurnRate;
    VID *secondImage = animated(number++, 1);
    secondImage->turnRate = 0.0f;
    Mover *s = make(owner, 300, 300);
    Mover *first = make(firstImage, 300, 300);
    Mover *second = make(secondImage, 300, 300);
    ASSERT_EQ(first->AttachLink(second), 0);
    ASSERT_EQ(s->AttachLink(first), 0);
    s->SetDirection(ANGLE(64), false);
    EXPECT_EQ(s->direction.value, 64) << row.name;
    EXPECT_NEAR(first->position.x, row.firstAt.x, 1e-4f) << row.name;
    EXPECT_NEAR(first->position.y, row.firstAt.y, 1e-4f) << row.name;
    EXPECT_EQ(first->direction.value, row.firstDirection) << row.name;
    EXPECT_EQ(second->direction.value, row.secondDirection) << row.name;
  }
}

TEST_F(Looks, TheColourOffsetFollowsTheArmyAndTheWeaponKeys) {
  VID *image = animated(1, 1);
  image->armyGamma[0] = Gamma(0, 10, 0, 0);
  image->armyGamma[3] = Gamma(0, 0, 20, 0);
  Mover *s = make(image, 300, 300);
  EXPECT_EQ(s->GetGamma(), Gamma(0, 10, 0, 0)) << "no own offset: the army's";
  s->SetGamma(Gamma());
  EXPECT_EQ(s->GetGamma(), Gamma(0, 10, 0, 0)) << "a zero own offset is no offset";
  // Writes the army bits directly instead of calling SetArmy, so only the colour lookup sees army
  // 3; health, counters and lists are not involved.
  s->flags = (s->flags & ~SPRITE::F_ARMY) | 3u;
  EXPECT_EQ(s->GetGamma(), Gamma(0, 0, 20, 0));
  image->weapon = weapon();
  image->state |= imageBit(ImageState::IntKeys);
  image->weapon->intKeys[0][1] = 40;  // the channel at bits 16
  image->weapon->intKeys[3][1] = -20; // the channel at bits 24
  // A level of 0.5 lies midway between key 0, left at zero, and key 1: 40 gives 20 and -20 gives
  // -10. These are added to the army's (0, 0, 20, 0) rather than replacing it.
  s->GetExtData()->delayLevel = 0.5f;
  EXPECT_EQ(s->GetGamma(), Gamma(-10, 20, 20, 0)) << "halfway from key 0 to key 1";
}

} // namespace
} // namespace world_test
