// The registry's searches: filter words, nearest and point searches, place tests, cursors and drawing walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "world/menu/menu.h"
#include "world/sprite/collector_fixture.h"

namespace world_test {
namespace {

// Queries the sprite collector in small worlds placed by hand. Searches choose sprites by a filter
// word: a small number names a VID, while larger words combine an army mask from bit 12 up, kind
// bits from bit 20 up and flags such as Room. Walks come as a first and a next call, with the
// position held by the collector or in the caller's cursor. Tests that need an empty registry
// replace MAP::collector, and drawing is observed through counting sprites and replaceable
// functions.
constexpr std::uint32_t Room = SPRITE_COLLECTOR::FILTER_TAKES_ROOM;

class Searches : public CollectorTest {};

TEST_F(Searches, FilterZeroFindsNothing) {
  VID *kind = vid(1, {.options = imageBit(ImageOption::InCellLists)});
  sprite(kind, 100, 100);
  const VECTOR at{100, 100, 0};
  EXPECT_EQ(collector().FindNearest(0, &at, nullptr, 500), nullptr);
  EXPECT_EQ(collector().FindNearest3D(0, &at, nullptr, 500), nullptr);
  EXPECT_EQ(collector().FindAtPoint(0, nullptr, 100, 100), nullptr);
  EXPECT_EQ(collector().PickAtPoint(0, &at), nullptr);
  BaseSpriteList<0> out;
  collector().CollectMatching(0, &out);
  EXPECT_EQ(out.size(), 0);
  EXPECT_NE(collector().FindNearest(1, &at, nullptr, 500), nullptr) << "the same sprite by its VID number";
}

TEST_F(Searches, KindMaskOfAFilterWord) {
  struct Row {
    const char *name;
    std::int32_t spriteKind;
    std::uint32_t filter;
    bool found;
  };
  // A kind matches when it shares a bit with the mask: 0x400 & 0x6ff is not zero, while 0x100 &
  // 0x6ff is. Kind bits start at bit 20, which puts kind 0x200 on bit 29.
  const Row rows[] = {
      {"no kind bits take 0x6ff", 0x400, 0x0, true},
      {"0x6ff leaves out 0x100", 0x100, 0x0, false},
      {"given kind bits", 0x04, 0x04u << 20, true},
      {"other kind bits", 0x02, 0x04u << 20, false},
      {"class filter keeps kind bit 0x200 from bit 29", 0x200, SPRITE_COLLECTOR::FILTER_CLASS | 6, true},
      {"class filter of another class", 0x200, SPRITE_COLLECTOR::FILTER_CLASS | 7, false},
      {"army mask admits army 0", 0x02, 1u << 12, true},
      {"army mask of army 1 only", 0x02, 1u << 13, false},
  };
  int number = 1;
  for (const Row &row : rows) {
    delete MAP::collector;
    MAP::collector = new SPRITE_COLLECTOR(VECTOR2{1024, 768});
    VID *kind = vid(number++, {.kind = row.spriteKind});
    sprite(kind, 200, 200);
    const VECTOR at{200, 200, 0};
    // Filter 0 finds nothing, so the rows without bits of their own are searched with the mask of
    // army 0, which names no kind.
    EXPECT_EQ(collector().FindNearest(row.filter ? row.filter : 1u << 12, &at, nullptr, 50) != nullptr, row.found)
        << row.name;
    BaseSpriteList<0> out;
    collector().CollectMatching(row.filter ? row.filter : 1u << 12, &out);
    EXPECT_EQ(out.size(), row.found ? 1 : 0) << row.name;
    out.clear();
  }
}

TEST_F(Searches, NearestCyclesOutwardAndSkipsEqualDistances) {
  for (std::uint32_t filter : {Room | (1u << 12), 1u << 12}) {
    delete MAP::collector;
    MAP::collector = new SPRITE_COLLECTOR(VECTOR2{1024, 768});
    VID *kind = vid(1, {.options = imageBit(ImageOption::InCellLists)});
    ProbeSprite *d10 = sprite(kind, 510, 300);
    ProbeSprite *d20 = sprite(kind, 520, 300);
    sprite(kind, 480, 300);
    ProbeSprite *d30 = sprite(kind, 500, 330);
    sprite(kind, 500, 360);
    const VECTOR at{500, 300, 0};
    SPRITE *first = collector().FindNearest(filter, &at, nullptr, 60);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, d10) << filter;
    // Passing the last result asks for the nearest sprite that is farther away than it. The
    // sprites at 520 and 480 are equally far, so either may come here, and the other one is then
    // passed over.
    SPRITE *second = collector().FindNearest(filter, &at, first, 60);
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(std::fabs(second->GetX() - 500), 20.0f);
    SPRITE *third = collector().FindNearest(filter, &at, second, 60);
    EXPECT_EQ(third, d30) << "the other sprite at distance 20 is skipped";
    // Along one axis the distance is 0.961 times the difference, so the sprite 60 away counts as
    // 57.66. It must be strictly below the radius to be found, and 0.01 more lets it in.
    EXPECT_EQ(collector().FindNearest(filter, &at, third, 0.961f * 60.0f), nullptr)
        << "the sprite at exactly the radius is never returned";
    EXPECT_NE(collector().FindNearest(filter, &at, third, 0.961f * 60.0f + 0.01f), nullptr);
    (void)d20;
  }
}

// The layer walk only looks at cells near the point: high sprites (registered by y - z), sprites
// raised after they were placed, searches reaching past the map's edge and boundless radii must
// still find what a look at every sprite finds.
TEST_F(Searches, LayerSearchFindsWhatAScanOfEverySpriteFinds) {
  VID *kind = vid(1);
  std::vector<SPRITE *> all;
  std::uint32_t seed = 12345;
  const auto next = [&seed](float range) {
    seed = seed * 1664525u + 1013904223u;
    // The upper 24 bits divided by 2 to the power of 24 give a value from 0 up to but not
    // including 1, which a float holds exactly before it is scaled.
    return float(seed >> 8) / float(1u << 24) * range;
  };
  for (int i = 0; i < 300; ++i)
    all.push_back(sprite(kind, next(1100.0f) - 40.0f, next(850.0f) - 40.0f, i % 7 == 0 ? next(500.0f) : 0.0f));
  // These sprites change y - z by hundreds of units after they were registered, so a search
  // relying on the cell they were first filed in would miss them.
  for (int i = 0; i < 300; i += 11)
    all[i]->SetCoor(VECTOR{all[i]->GetX(), all[i]->GetY(), 700.0f + next(200.0f)}, false);
  // Gives the reference answer by looking at each sprite in turn. The strict comparison keeps out
  // a sprite at exactly the radius, as the collector does.
  const auto nearest = [&](const VECTOR &at, float radius, bool threeD) {
    SPRITE *best = nullptr;
    float bestDistance = radius;
    for (SPRITE *s : all) {
      const auto octagonal = [](float dx, float dy) {
        const float a = std::fabs(dx), b = std::fabs(dy);
        // Approximates the length without a square root: differences of 3 and 4 give 0.961 x 4 +
        // 0.398 x 3 = 5.038.
        return 0.961f * std::max(a, b) + 0.398f * std::min(a, b);
      };
      float d = octagonal(s->GetX() - at.x, s->GetY() - at.y);
      // Height comes in by a second pass of the formula over the flat distance and the z
      // difference, not as a third term of one formula.
      if (threeD)
        d = octagonal(d, s->GetZ() - at.z);
      if (d < bestDistance) {
        bestDistance = d;
        best = s;
      }
    }
    return best;
  };
  // 1e20 and INFINITY do not fit an int, so a cell range cannot be had by converting such a radius
  // as it is.
  for (const float radius : {0.5f, 20.0f, 90.0f, 400.0f, 1e20f, INFINITY}) {
    for (int i = 0; i < 60; ++i) {
      const VECTOR at{next(1300.0f) - 150.0f, next(1000.0f) - 150.0f, next(300.0f)};
      EXPECT_EQ(collector().FindNearest(1u << 12, &at, nullptr, radius), nearest(at, radius, false))
          << at.x << "," << at.y << " radius " << radius;
      EXPECT_EQ(collector().FindNearest3D(1u << 12, &at, nullptr, radius), nearest(at, radius, true))
          << at.x << "," << at.y << "," << at.z << " radius " << radius;
    }
  }
}

TEST_F(Searches, NearestNamingAVidWithoutLiveSpritesEndsAtOnce) {
  VID *kind = vid(1);
  ProbeSprite *s = sprite(kind, 10, 10);
  // The sprite stays registered; the counters alone decide that the VID has no live sprites.
  // Further down a count in army 3 is enough to let the search run again.
  kind->armyCount[0] = 0;
  const VECTOR at{10, 10, 0};
  EXPECT_EQ(collector().FindNearest(1, &at, nullptr, 100), nullptr);
  kind->armyCount[3] = 1;
  EXPECT_EQ(collector().FindNearest(1, &at, nullptr, 100), s);
}

TEST_F(Searches, ThreeDimensionalDistanceCountsHeight) {
  VID *kind = vid(1);
  ProbeSprite *high = sprite(kind, 100, 100, 50);
  ProbeSprite *flat = sprite(kind, 130, 100, 0);
  const VECTOR at{100, 100, 0};
  // Flat, the high sprite is 0 away and wins. With height it is 0.961 x 50 = 48.05 away, against
  // about 27.7 for the one 30 to the side.
  EXPECT_EQ(collector().FindNearest(1u << 12, &at, nullptr, 100), high);
  EXPECT_EQ(collector().FindNearest3D(1u << 12, &at, nullptr, 100), flat);
}

TEST_F(Searches, AtPointNeedsTheNearestMatchToHoldThePoint) {
  VID *small = vid(1, {.halfWidth = 5, .halfHeight = 5});
  VID *large = vid(2, {.halfWidth = 100, .halfHeight = 100});
  ProbeSprite *nearSmall = sprite(small, 210, 200);
  sprite(large, 260, 200);
  // The small sprite is 10 away but covers just 205 to 215 in x. The large one covers 160 to 360
  // and holds the point, but its centre is 60 away.
  EXPECT_EQ(collector().FindAtPoint(1u << 12, nullptr, 200, 200), nullptr)
      << "the nearest does not contain the point, although a farther match would";
  EXPECT_EQ(collector().FindAtPoint(1u << 12, nullptr, 212, 203), nearSmall);
}

TEST_F(Searches, PickPrefersTheSmallerSprite) {
  VID *big = vid(1, {.halfWidth = 50, .halfHeight = 50, .height = 0});
  VID *small = vid(2, {.halfWidth = 10, .halfHeight = 10, .height = 0});
  VID *wide = vid(3, {.halfWidth = 5, .halfHeight = 60, .height = 0});
  ProbeSprite *a = sprite(big, 300, 300);
  ProbeSprite *b = sprite(small, 300, 300);
  const VECTOR at{302, 302, 0};
  EXPECT_EQ(collector().PickAtPoint(1u << 12, &at), b);
  const VECTOR outsideSmall{340, 340, 0};
  EXPECT_EQ(collector().PickAtPoint(1u << 12, &outsideSmall), a);
  ProbeSprite *c = sprite(wide, 300, 300);
  EXPECT_EQ(collector().PickAtPoint(3, &at), c) << "by VID number";
  ProbeSprite *linked = sprite(small, 600, 600);
  // A set uplink makes this a linked sprite. FindNearest returns it when asked with FILTER_LINKED;
  // PickAtPoint does not even then.
  linked->uplink = b;
  const VECTOR onLinked{600, 600, 0};
  EXPECT_EQ(collector().PickAtPoint(2 | SPRITE_COLLECTOR::FILTER_LINKED, &onLinked), nullptr)
      << "linked sprites are never picked";
  EXPECT_EQ(collector().FindNearest(2 | SPRITE_COLLECTOR::FILTER_LINKED, &onLinked, nullptr, 5), linked);
  EXPECT_EQ(collector().FindNearest(2, &onLinked, nullptr, 5), nullptr);
  linked->uplink = nullptr;
}

TEST_F(Searches, PlaceTest) {
  VID *ghost = vid(1, {.options = imageBit(ImageOption::InCellLists), .collision = 0});
  VID *solid = vid(2, {.options = imageBit(ImageOption::InCellLists), .collision = 0x3});
  VID *other = vid(3, {.options = imageBit(ImageOption::InCellLists), .collision = 0x4});
  ProbeSprite *rock = sprite(solid, 400, 400);
  sprite(other, 600, 600);
  bool groundFree = true;
  // Replaces the ground check by a switch. The lambda captures by reference, so changing
  // groundFree further down changes the answer at once.
  collector().groundAllows = [&](VID *, const VECTOR &, ANGLE) { return groundFree; };
  EXPECT_EQ(collector().IsPlaceFree(ghost, VECTOR{400, 400, 0}, ANGLE()), nullptr) << "collision mask 0";
  // Sprites block each other when their collision masks share a bit: 0x3 meets 0x3 here, while 0x3
  // & 0x4 is 0 for the sprite at 600.
  EXPECT_EQ(collector().IsPlaceFree(solid, VECTOR{405, 400, 0}, ANGLE()), rock);
  EXPECT_EQ(collector().IsPlaceFree(solid, VECTOR{600, 600, 0}, ANGLE()), nullptr) << "masks share no bit";
  EXPECT_EQ(collector().IsPlaceFree(solid, VECTOR{405, 400, 100}, ANGLE()), nullptr) << "above it";
  groundFree = false;
  EXPECT_EQ(collector().IsPlaceFree(ghost, VECTOR{400, 400, 0}, ANGLE()), nullptr) << "collision mask 0 everywhere";
  // Null means a free place, so blocked ground has to be reported by some sprite. When the map has
  // a mouse-pointer sprite, it is that one.
  SPRITE *blocked = collector().IsPlaceFree(solid, VECTOR{100, 100, 0}, ANGLE());
  EXPECT_NE(blocked, nullptr) << "the ground blocks without a mouse-pointer sprite too";
  auto pointer = std::make_unique<SPRITE>(nullptr, VECTOR{}, ANGLE(), nullptr);
  map.pointerHolder = std::make_shared<core::WeakHolder<SPRITE>>(core::WeakHolder<SPRITE>{pointer.get()});
  EXPECT_EQ(collector().IsPlaceFree(solid, VECTOR{100, 100, 0}, ANGLE()), pointer.get());
  // The holder was given a plain pointer, so it is dropped before the local sprite is destroyed.
  map.pointerHolder.reset();
}

TEST_F(Searches, AreaWalkSurvivesRemovalOfTheSpriteJustReturned) {
  VID *kind = vid(1, {.options = imageBit(ImageOption::InCellLists)});
  ProbeSprite *all[4];
  for (int i = 0; i < 4; ++i)
    all[i] = sprite(kind, 300 + float(i), 300);
  std::vector<SPRITE *> seen;
  for (SPRITE *s = collector().FindFirstInArea(290, 290, 310, 310); s; s = collector().FindNextInArea()) {
    seen.push_back(s);
    // Deleting takes the sprite out of its list in mid-walk. A position that simply stepped on
    // would pass over the sprite put into the gap and see three instead of four.
    if (s == all[1])
      delete s;
  }
  EXPECT_EQ(seen.size(), 4u) << "the sprite moved into the removed one's place is still returned";
  EXPECT_EQ(std::count(seen.begin(), seen.end(), all[3]), 1);
}

TEST_F(Searches, ArmyListCursorAcrossAllLists) {
  VID *unit = vid(1, {.kind = 0x08});
  std::vector<SPRITE *> made;
  for (int army : {0, 0, 3, 7}) {
    ProbeSprite *s = sprite(unit, 10, 10);
    // The army bits choose the list, so the sprite is taken out under its old army and added again
    // under the new one. Changing the bits in place would leave it in the wrong list.
    collector().RemoveSprite(s);
    s->flags = (s->flags & ~SPRITE::F_ARMY) | std::uint32_t(army);
    collector().AddSprite(s);
    made.push_back(s);
  }
  int cursor = 0;
  std::vector<SPRITE *> all;
  for (SPRITE *s = collector().GetFirstInList(&cursor, -1); s; s = collector().GetNextInList(&cursor))
    all.push_back(s);
  // Lists are walked from army 0 up, and within a list from the newest entry back, so made[1]
  // comes before made[0].
  EXPECT_EQ(all, (std::vector<SPRITE *>{made[1], made[0], made[2], made[3]}));
  std::vector<SPRITE *> one;
  for (SPRITE *s = collector().GetFirstInList(&cursor, 0); s; s = collector().GetNextInList(&cursor))
    one.push_back(s);
  EXPECT_EQ(one, (std::vector<SPRITE *>{made[1], made[0]})) << "a single list stops at its first entry";
  EXPECT_EQ(collector().GetFirstInList(&cursor, 5), nullptr);
}

TEST_F(Searches, LayerWalksVisitCellsBackwardsThenTheNonGridList) {
  VID *ground = vid(1, {.layer = 3});
  VID *top = vid(2, {.layer = 16});
  VID *sky = vid(3, {.layer = 15});
  ProbeSprite *g = sprite(ground, 10, 10);
  ProbeSprite *farTop = sprite(top, 900, 700);
  ProbeSprite *nearTop = sprite(top, 10, 10);
  ProbeSprite *s = sprite(sky, 0, 0, 5);
  std::vector<SPRITE *> walk;
  for (SPRITE *x = collector().GetFirstOnLayer(17); x; x = collector().GetNextOnLayer(17))
    walk.push_back(x);
  // Cells go from the last to the first, so the sprite at (900, 700) comes before the one at (10,
  // 10). Layer 15 follows layer 16 in spite of its lower number.
  EXPECT_EQ(walk, (std::vector<SPRITE *>{g, farTop, nearTop, s}));
  int cursor = 0;
  EXPECT_EQ(collector().GetFirstInLayer(&cursor, 15), s);
  EXPECT_EQ(collector().GetNextInLayer(&cursor, 15), nullptr);
  EXPECT_EQ(collector().GetFirstInLayer(&cursor, 16), farTop);
  EXPECT_EQ(collector().GetNextInLayer(&cursor, 16), nearTop);
  EXPECT_EQ(collector().GetNextInLayer(&cursor, 16), nullptr);
}

TEST_F(Searches, TagSearchesAndCommands) {
  struct Tagged : ProbeSprite {
    using ProbeSprite::ProbeSprite;
    int Action(int cmd, int p1, int, int) override {
      last = cmd;
      // Runs inside ActionAllByTag, so the victim vanishes while the collector is still going
      // through its matches.
      if (victim) {
        delete victim;
        victim = nullptr;
      }
      return p1;
    }
    int last = 0;
    SPRITE *victim = nullptr;
  };
  VID *kind = vid(4);
  auto make = [&](const char *tag) {
    // The sprite is made without an image and gets it by hand, so the live count is raised by hand
    // too; a search by VID number gives up when the counts are zero.
    ++kind->armyCount[0];
    auto *s = new Tagged(nullptr, VECTOR{});
    s->vid = kind;
    s->GetExtData()->tag = tag;
    collector().AddSprite(s);
    return s;
  };
  Tagged *a = make("door");
  Tagged *b = make("door");
  Tagged *c = make("Door");
  EXPECT_EQ(collector().FindByTag("door", -1), a);
  EXPECT_EQ(collector().FindByTag("door", 4), a);
  EXPECT_EQ(collector().FindByTag("door", 5), nullptr);
  EXPECT_EQ(collector().FindByTag("DOOR", -1), nullptr) << "case-sensitive";
  // The command reaches a first and deletes b before its turn comes. Visiting b afterwards would
  // touch freed memory.
  a->victim = b;
  collector().ActionAllByTag("door", 62, 1, 2, 3);
  EXPECT_EQ(a->last, 62);
  EXPECT_EQ(c->last, 0);
  EXPECT_EQ(collector().FindByTag("door", -1), a) << "the sprite destroyed by a command is not visited";
  collector().ActionAllByTag("none", 62, 0, 0, 0);
}

TEST_F(Searches, VisibleCellsAreDrawnUpToAnEmptyEntry) {
  VID *kind = vid(1);
  ProbeSprite *a = sprite(kind, 100, 100, 3);
  ProbeSprite *b = sprite(kind, 110, 110, 1);
  // Sprites are filed by y - z, which for a is 100 - 3 = 97.
  const int cell = cellOf(100, 97);
  collector().cells[cell].layers[16].add(nullptr);
  ProbeSprite *after = sprite(kind, 105, 105, 0);
  ProbeSprite *hidden = sprite(kind, 120, 120);
  hidden->flags |= SPRITE::F_NOT_CLICKABLE;
  const VECTOR2 from{0, 0}, to{300, 300};
  collector().CollectVisible(16, &from, &to, false);
  EXPECT_EQ(a->draws, 1);
  EXPECT_EQ(b->draws, 1);
  EXPECT_EQ(after->draws, 0) << "nothing after the empty entry";
  EXPECT_EQ(hidden->draws, 0);
  // Index 2 is the empty entry, behind a and b. Once it is gone the walk goes on to the sprites
  // added later.
  collector().cells[cell].layers[16].removeAt(2);
  collector().CollectVisible(16, &from, &to, true);
  EXPECT_EQ(a->draws, 2);
  EXPECT_EQ(after->draws, 1);
  EXPECT_EQ(a->noRef, 2) << "the sorted pass gives its references back";
  VID *floor = vid(2, {.layer = 0});
  ProbeSprite *ground = sprite(floor, 0, 0);
  collector().CollectVisible(0, &from, &to, false);
  EXPECT_EQ(ground->draws, 1);
  EXPECT_EQ(a->draws, 2);
}

TEST_F(Searches, StencilWalkHandsNearSpritesToTheStencilDraw) {
  VID *shadowed = vid(1, {.options = imageBit(ImageOption::CastsShadows), .modeBits = 0x40});
  ProbeSprite *close = sprite(shadowed, 100, 100);
  ProbeSprite *distant = sprite(shadowed, 300, 100);
  std::vector<SPRITE *> drawn;
  collector().drawStencil = [&](SPRITE *s, const VECTOR &) { drawn.push_back(s); };
  const VECTOR view{100, 100, 0};
  const VECTOR2 extent{200, 200};
  collector().WalkStencilLayer(&view, &extent, true);
  // The distant sprite is 200 from the view point and is left out while the last argument is true;
  // with false both are drawn.
  EXPECT_EQ(drawn, (std::vector<SPRITE *>{close}));
  drawn.clear();
  collector().WalkStencilLayer(&view, &extent, false);
  EXPECT_EQ(drawn.size(), 2u);
  (void)distant;
}

// An image that remembers the shadow it was asked to draw.
class ShadowProbe : public VID {
public:
  void hookC(SPRITE *sprite, const VECTOR2 &light) override {
    caster = sprite;
    lightAt = light;
  }
  SPRITE *caster = nullptr;
  VECTOR2 lightAt;
};

TEST_F(Searches, TheMapsRegistryHandsShadowCastersToTheirImages) {
  map.width = 1024.0f;
  map.height = 768.0f;
  // Builds the registry through the map, so the stencil draw is the map's own and not one set by
  // the test. Width and height are set beforehand.
  map.createSpriteCollector();
  auto *image = new ShadowProbe();
  image->nVid = 4;
  image->layer = 16;
  image->state = imageBit(ImageState::MultiFrame);
  image->options = imageBit(ImageOption::CastsShadows);
  image->imageFlags = 0x40;
  image->layerMask = 0x02;
  image->halfSize[0] = 12.0f;
  image->halfSize[1] = 8.0f;
  image->size = VECTOR{24.0f, 16.0f, 20.0f};
  map.vids[4] = image;
  map.vidCount = std::max(map.vidCount, 5);
  ProbeSprite *caster = sprite(image, 100, 100);
  // Lies away from the caster, so the checks below can tell that the view point is what reaches
  // the image as the light.
  const VECTOR view{120, 90, 0};
  const VECTOR2 extent{200, 200};
  collector().WalkStencilLayer(&view, &extent, true);
  EXPECT_EQ(image->caster, caster);
  EXPECT_FLOAT_EQ(image->lightAt.x, 120.0f);
  EXPECT_FLOAT_EQ(image->lightAt.y, 90.0f);
}

TEST_F(Searches, MenuKindSearchesWalkTheMenu) {
  map.menu = std::make_unique<MENU>();
  VID *item = vid(1, {.kind = 0x20});
  ProbeSprite *s = sprite(item, 50, 50);
  const VECTOR at{50, 50, 0};
  // The sprite is registered with the collector, but kind 0x20 is looked up in the menu's own
  // list.
  EXPECT_EQ(collector().FindNearest(0x20u << 20, &at, nullptr, 10), nullptr) << "not in the menu's list";
  map.menu->append(s);
  EXPECT_EQ(collector().FindNearest(0x20u << 20, &at, nullptr, 10), s);
  map.menu->core::List<SPRITE *>::clear();
}

} // namespace
} // namespace world_test
