// Sprite health and links: death and blowing apart, transformation, indestructible images, the damaged
// state, the health bar, attaching links, releasing references and image events.
#include <gtest/gtest.h>

#include "world/sprite/sprite_motion_fixture.h"

namespace world_test {
namespace {

class Health : public MotionTest {
protected:
  // The link maker is static and shared by all sprites. It is cleared on both sides of a test so
  // that a maker set in one test cannot create links in the next.
  Health() { SPRITE::linkMaker = nullptr; }
  ~Health() override { SPRITE::linkMaker = nullptr; }
  // Gives the image and every army the same maximum, so the result does not depend on which of
  // them is read. Tests that care about the difference change one of them afterwards.
  VID *living(int number, int maximum = 100) {
    VID *v = still(number);
    v->maxHealth = maximum;
    for (int &m : v->armyMaxHealth)
      m = maximum;
    return v;
  }
  // A health-bar image: its weapon record shows the owner's health by direction.
  VID *bar(int number, int dirOffset) {
    VID *v = still(number);
    v->weapon = weapon(1.0f, 0.0f, 1u << 14);
    // The offset is subtracted from the direction the bar shows, so with an offset of 3 half
    // health appears as 128 - 3 = 125.
    v->dirOffset = std::int16_t(dirOffset);
    v->turnRate = 0.0f;
    return v;
  }
};

// The blow is compared with the scaled maximum of 150. A blow of 160 exceeds it and starts
// animation 16, but only if the image has child 16; otherwise, as with a blow of 120, the ordinary
// death 15 starts. Health ends at 0 even when the sum is 100 - 160 = -60.
TEST_F(Health, AKillingBlowBeyondTheScaledMaximumBlowsApartWhenThereIsAChild) {
  struct Row {
    const char *name;
    bool child16;
    float blow;
    int animation;
  };
  const Row rows[] = {{"large blow with child", true, 160.0f, 16},
                      {"large blow without child", false, 160.0f, 15},
                      {"small blow with child", true, 120.0f, 15}};
  // Every image takes a number of its own, and a row with a child uses two. The position is
  // derived from the running number, which also keeps the sprites of different rows apart.
  int number = 1;
  for (const Row &row : rows) {
    VID *image = living(number++);
    image->scaledMaxHealth = 150;
    if (row.child16)
      image->child[16] = still(number++);
    Mover *s = make(image, 60.0f * float(number), 100);
    // Written straight to the field, so that the starting value sets off none of the effects that
    // SetHealth has.
    s->health = 100.0f;
    s->SetHealth(100.0f - row.blow);
    EXPECT_EQ(s->animation, row.animation) << row.name;
    EXPECT_FLOAT_EQ(s->health, 0.0f) << row.name;
  }
}

// The sprite object stays the same and only its image changes. The -5 is forgotten: health is
// refilled to the wreck's own maximum of 40, and no death animation is left running.
TEST_F(Health, DeathWithATransformationTurnsIntoTheChild) {
  VID *image = living(1);
  image->options2 |= imageBit(ImageOption2::TurnsIntoChild15);
  VID *wreck = living(2, 40);
  image->child[15] = wreck;
  Mover *s = make(image, 100, 100);
  s->SetHealth(-5.0f);
  EXPECT_EQ(s->vid, wreck);
  EXPECT_FLOAT_EQ(s->health, 40.0f);
  EXPECT_FALSE(s->IsDying());
}

TEST_F(Health, NoHealthOnAnIndestructibleImageKillsNothing) {
  VID *image = living(1);
  // Only the image's own maximum is set to zero; the army values from living() stay at 100. Zero
  // health then starts no death.
  image->maxHealth = 0;
  Mover *s = make(image, 100, 100);
  s->SetHealth(0.0f);
  EXPECT_FLOAT_EQ(s->health, 0.0f);
  EXPECT_FALSE(s->IsDying());
  VID *mortal = living(2);
  Mover *dying = make(mortal, 200, 100);
  // Animation 15 puts the sprite in the dying state first. SetHealth must then change nothing, so
  // the 30 written below survives.
  dying->ChangeAnimation(15, false, false);
  dying->health = 30.0f;
  dying->SetHealth(0.0f);
  EXPECT_FLOAT_EQ(dying->health, 30.0f) << "a dying sprite keeps what it had";
}

TEST_F(Health, CrossingHalfAddsOrRemovesTheDamagedState) {
  VID *image = living(1);
  image->scriptEvents[13] = 13;
  VID *smoke = still(2);
  VID *flag = still(3);
  image->child[13] = smoke;
  Mover *s = make(image, 100, 100);
  s->health = 80.0f;
  s->SetHealth(50.0f);
  EXPECT_EQ(script().count(13), 1) << "exactly half counts as falling to half";
  EXPECT_EQ(s->animation, 0) << "no frames for the damaged animation: only its effects";
  // No link maker is set in this test, so the decoration is attached by hand. It uses the image of
  // child 13, which is how the recovery recognises what to remove.
  Mover *decoration = make(smoke, 100, 100);
  Mover *other = make(flag, 100, 100);
  ASSERT_EQ(s->AttachLink(decoration), 0);
  ASSERT_EQ(s->AttachLink(other), 0);
  // Going from 50 to 60 crosses the half upwards. The decoration is taken out of the middle of the
  // chain, so the other link moves up to hang directly on the owner, and the event is not raised a
  // second time.
  s->SetHealth(60.0f);
  EXPECT_EQ(s->link, other);
  EXPECT_EQ(other->link, nullptr) << "the decoration, and only it, is gone";
  EXPECT_EQ(script().count(13), 1);
}

TEST_F(Health, TheHealthBarShowsTheShareOfTheMaximum) {
  struct Row {
    const char *name;
    float health;
    unsigned char direction;
  };
  // The direction runs backwards from a full turn of 256: full health gives 0, half 128 and a
  // quarter 192, each less the bar's offset of 3. Full health therefore wraps round to 253.
  const Row rows[] = {{"full", 100.0f, std::uint8_t(0 - 3)}, {"half", 50.0f, 128 - 3}, {"a quarter", 25.0f, 192 - 3}};
  VID *image = living(1);
  VID *barImage = bar(2, 3);
  Mover *s = make(image, 100, 100);
  Mover *b = make(barImage, 100, 100);
  ASSERT_EQ(s->AttachLink(b), 0);
  // One update runs while the image's maximum is zero, when there is no share to compute from it.
  // The rows after it show that the bar still works.
  image->maxHealth = 0;
  s->SetHealth(70.0f);
  image->maxHealth = 100;
  for (const Row &row : rows) {
    s->SetHealth(row.health);
    EXPECT_EQ(b->direction.value, row.direction) << row.name;
  }
}

TEST_F(Health, ANewLinkShowsTheBarAsAnUpdateWould) {
  static VID *barImage = nullptr;
  barImage = bar(2, 3);
  SPRITE::linkMaker = [](VID *v, const VECTOR &p, ANGLE d) -> SPRITE * { return new Mover(v, p, d); };
  VID *image = living(1);
  // Army 2 has twice the image's maximum, so the same 100 health is a full bar at first and only
  // half of one after the sprite changes army.
  image->armyMaxHealth[2] = 200;
  image->linkVid = barImage;
  Mover *s = make(image, 100, 100);
  ASSERT_NE(s->link, nullptr);
  EXPECT_EQ(s->link->direction.value, std::uint8_t(0 - 3)) << "full health";
  // The first bar has to go before CreateLink, so that the direction checked below comes from a
  // newly made link and not from an update of the old one.
  s->DeleteLink(barImage);
  s->flags = (s->flags & ~SPRITE::F_ARMY) | 2u;
  s->health = 100.0f;
  s->CreateLink();
  ASSERT_NE(s->link, nullptr);
  EXPECT_EQ(s->link->direction.value, 128 - 3) << "half of the army's maximum";
  EXPECT_EQ(s->link->army(), 2);
}

// AttachLink answers 0 when it has attached and 1 when it refuses. A refusal, for a null sprite as
// well, must leave both the would-be owner and the existing chain as they were.
TEST_F(Health, AttachingASpriteThatHangsElsewhereIsRefused) {
  Mover *owner = make(still(1), 100, 100);
  Mover *other = make(still(2), 100, 100);
  Mover *hanging = make(still(3), 100, 100);
  ASSERT_EQ(other->AttachLink(hanging), 0);
  EXPECT_EQ(owner->AttachLink(hanging), 1);
  EXPECT_EQ(owner->AttachLink(nullptr), 1);
  EXPECT_EQ(owner->link, nullptr);
  EXPECT_EQ(hanging->uplink, other);
}

// A bare sprite that tells when it is destroyed.
class Counted : public SPRITE {
public:
  // The counter belongs to the test and is held by reference, because the object itself can no
  // longer be asked once it is destroyed.
  explicit Counted(int &deaths) : SPRITE(VECTOR{10, 10, 0}, ANGLE(), nullptr), deaths_(deaths) {}
  ~Counted() override { ++deaths_; }

private:
  int &deaths_;
};

// Only a count that falls exactly to 0 destroys the sprite. Starting from 0 the count becomes -1,
// yet the call returns 0, logs an error and leaves the sprite alive.
TEST_F(Health, ReleaseCountsDownAndDestroysAtZero) {
  struct Row {
    const char *name;
    int count;
    int left;
    bool destroyed;
    bool error;
  };
  const Row rows[] = {{"two references", 2, 1, false, false},
                      {"the last reference", 1, 0, true, false},
                      {"a probe never counted", 0, 0, false, true}};
  for (const Row &row : rows) {
    int deaths = 0;
    auto *s = new Counted(deaths);
    s->noRef = row.count;
    // The log is shared by all rows, so the count before the call is subtracted to find the errors
    // of this row alone.
    const int errors = log.count("[SPRITE] noRef at Release -1");
    EXPECT_EQ(s->Release(), row.left) << row.name;
    EXPECT_EQ(deaths == 1, row.destroyed) << row.name;
    EXPECT_EQ(log.count("[SPRITE] noRef at Release -1") - errors, row.error ? 1 : 0) << row.name;
    // Only a surviving sprite may be read here, and it must be deleted by hand; a destroyed one is
    // not touched again.
    if (!row.destroyed) {
      EXPECT_EQ(s->noRef, row.count - 1) << row.name;
      delete s;
    }
  }
}

// The result is true only if the script reports the function as handled. The final count of two
// shows that event 18, which has no function bound to it, never reached the script.
TEST_F(Health, AnImageEventCallsItsFunctionWithSpriteOtherAndValue) {
  VID *image = still(1);
  image->scriptEvents[19] = 5;
  Mover *s = make(image, 100, 100);
  Mover *other = make(still(2), 200, 100);
  EXPECT_FALSE(s->RaiseVidEvent(19, other, 42));
  ASSERT_EQ(script().calls.size(), 1u);
  EXPECT_EQ(script().calls[0].function, 5);
  EXPECT_EQ(script().calls[0].self, s);
  EXPECT_EQ(script().calls[0].other, other);
  EXPECT_EQ(script().calls[0].value, 42);
  script().handledFunction = 5;
  EXPECT_TRUE(s->RaiseVidEvent(19, nullptr, 0));
  EXPECT_FALSE(s->RaiseVidEvent(18, other, 1)) << "an unbound event calls nothing";
  EXPECT_EQ(script().calls.size(), 2u);
}

} // namespace
} // namespace world_test
