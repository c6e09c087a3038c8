// A map with men of image class 7: legs, an upper body, attachment sprites and the engine version, for the man's tests.
#pragma once

#include "world/man/man.h"
#include "world/sprite/sprite_motion_fixture.h"

namespace world_test {

template <int Version>
class ManAt : public MotionAt<Version> {
protected:
  using Base = MotionAt<Version>;
  using Man = core::WeakController<MAN, SPRITE, VID *, VECTOR, ANGLE, SPRITE *>;

  // A man image (class 7) that moves at the speed.
  VID *manImage(int number, float speed = 2.0f) {
    VidSpec spec;
    spec.spriteClass = image_class::Man;
    VID *v = this->mover(number, spec);
    v->speed = speed;
    return v;
  }
  // An upper-body image; armed ones carry the weapon option 0x800 that couples legs and body.
  VID *bodyImage(int number, bool armed = true) {
    VID *v = this->still(number);
    v->weapon = this->weapon(1.0f, 0.0f, armed ? 0x800u : 0u);
    return v;
  }
  MAN *makeMan(VID *image, float x = 100.0f, float y = 100.0f, ANGLE dir = ANGLE()) {
    return new Man(image, VECTOR{x, y, 0.0f}, dir, nullptr);
  }
  // An upper body linked to the man, facing dir.
  SPRITE *attachBody(MAN *m, VID *image, ANGLE dir = ANGLE()) {
    SPRITE *b = this->make(image, m->position.x, m->position.y, m->position.z, dir);
    m->AttachLink(b);
    return b;
  }
  // An attachment sprite held by the man as the factory's sprites are: through their weak holder.
  SPRITE *attachPiece(MAN *m, MAN::Attachment a, VID *image) {
    SPRITE *s = new core::WeakController<Mover, SPRITE, VID *, VECTOR, ANGLE>(image, VECTOR{}, ANGLE());
    m->attachments[a].holder = s->getWeakHolder();
    return s;
  }
};

} // namespace world_test
