// A map with loaded images, a registry that answers place and image searches, and sprites that record their commands.
#pragma once

#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "script/pointer_storage.h"
#include "world/map/map.h"
#include "world/player/player.h"
#include "rpg/processor.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "support/log_capture.h"
#include "support/ordered_collector.h"
#include "vid/vid.h"

inline bool operator==(const ACT &a, const ACT &b) {
  return a.cmd == b.cmd && a.p1 == b.p1 && a.p2 == b.p2 && a.p3 == b.p3;
}
inline void PrintTo(const ACT &a, std::ostream *out) {
  *out << "{" << a.cmd << "," << a.p1 << "," << a.p2 << "," << a.p3 << "}";
}

namespace command_test {

inline std::vector<ACT> entries(const core::List<ACT> &list) { return std::vector<ACT>(list.begin(), list.end()); }

// Place tests answer `blocker`; image searches match the low 12 bits of the filter against the image number.
class CommandCollector : public test_support::OrderedCollector {
public:
  CommandCollector() : OrderedCollector(VECTOR2{1024.0f, 768.0f}) {}
  SPRITE *IsPlaceFree(VID *, const VECTOR &, ANGLE) override { return blocker; }
  void FindAll(int filter, std::vector<SPRITE *> &found) override {
    for (SPRITE *s : live())
      if (s->vid->nVid == (filter & 0xFFF))
        found.push_back(s);
  }
  SPRITE *FindInRadius(int filter, const VECTOR &point, float) override {
    for (SPRITE *s : live())
      if (s->vid->nVid == (filter & 0xFFF) && s->position.x == point.x && s->position.y == point.y)
        return s;
    return nullptr;
  }
  SPRITE *FindNearest(int filter, const VECTOR &, float) override {
    for (SPRITE *s : live())
      if (s->vid->nVid == (filter & 0xFFF))
        return s;
    return nullptr;
  }
  std::vector<SPRITE *> live() { return order; }
  SPRITE *blocker = nullptr;
};

// Records every command but the idle and class queries, then runs it as a plain sprite would.
class Actor : public SPRITE {
public:
  Actor(VID *image, const VECTOR &point) : SPRITE(image, point, ANGLE(), nullptr) {}
  int Action(int cmd, int p1, int p2, int p3) override {
    const int k = cmd & 0xFF;
    if (k != 130 && k != 114)
      calls.push_back(ACT{cmd, p1, p2, p3});
    return SPRITE::Action(cmd, p1, p2, p3);
  }
  void ChangeAnimation(int anim, bool, bool) override { animations.push_back(anim); }
  // The commands recorded since the last look, cleared.
  std::vector<ACT> take() { return std::exchange(calls, {}); }

  std::vector<ACT> calls;
  std::vector<int> animations;
};

class CommandTest : public ::testing::Test {
protected:
  CommandTest() {
    // Handle 0 means "none" to some commands; sprites get the handles after it.
    storage.acquire(&handleZero, 0);
    MAP::collector = new CommandCollector();
    map.players[0] = new PLAYER();
    for (int n = 1; n <= 4; ++n)
      image(n);
    // Lists are looked at on every call, not only after an animation cycle.
    vid(1).options |= imageBit(ImageOption::ServeEveryFrame);
  }
  ~CommandTest() override {
    collector().blocker = nullptr;
    for (SPRITE *s : collector().live())
      collector().QueueDelete(s);
    collector().FlushDeleteQueue();
  }
  CommandCollector &collector() { return static_cast<CommandCollector &>(*MAP::collector); }
  // A loaded image of the number, owned by the map.
  VID &image(int n) {
    VID *v = new VID();
    v->nVid = n;
    map.vids[n] = v;
    map.vidCount = std::max(map.vidCount, n + 1);
    return *v;
  }
  VID &vid(int n) { return *map.vids[n]; }
  // A registered actor of image 1, deleted with the registry's sprites.
  Actor &actor(const VECTOR &at = VECTOR{500.0f, 300.0f, 0.0f}, int image = 1) { return *new Actor(&vid(image), at); }
  int handleOf(SPRITE *s) { return storage.acquire<SPRITE>(s); }

  test::LogCapture log{core::LOG_DEBUG};
  int handleZero = 0;
  core::PointerStorage storage;
  rpg::Processor rules;
  MAP map{nullptr};
};

} // namespace command_test
