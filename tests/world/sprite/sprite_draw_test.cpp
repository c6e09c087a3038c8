// Sprite drawing with the range fade, view positions, replication registration, role-playing records and script
// handles of sprites.
#include <vector>

#include "world/sprite/command_fixture.h"
#include "multiplayer/session.h"
#include "script/stack_object.h"

namespace {

using namespace command_test;
using SpriteDraw = CommandTest;

// Records the top colour-offset channel each draw sees.
class FadeVid : public VID {
public:
  // The fade is in place only while the sprite is being drawn, so it has to be read from inside
  // the image's Draw.
  void Draw(SPRITE *s) override { channels.push_back(s->GetStoredGamma().channel(24)); }
  std::vector<int> channels;
};

TEST_F(SpriteDraw, MaxSpeedComesFromTheBlockOrTheImageAndMirrors) {
  vid(1).speed = 0.1f;
  Actor &a = actor();
  EXPECT_FLOAT_EQ(a.GetSpeed(), 0.1f);
  // The mirror flag flips the sign of whichever speed was chosen. The extra block's 0.4 takes
  // precedence over the image's 0.1 and is negated in the same way, giving -0.4.
  a.flags2 |= SPRITE::F2_MIRRORED;
  EXPECT_FLOAT_EQ(a.GetSpeed(), -0.1f);
  a.GetExtData()->speed = 0.4f;
  EXPECT_FLOAT_EQ(a.GetSpeed(), -0.4f);
}

TEST_F(SpriteDraw, RangeFadeDrawsTheChannelAndRestoresIt) {
  auto *image = new FadeVid();
  image->nVid = 5;
  map.vids[5] = image;
  // The count is one more than the highest image number, so slot 5 needs 6.
  map.vidCount = 6;
  Actor &a = actor({0.0f, 0.0f, 0.0f}, 5);
  a.Draw();
  a.getRPGParameters();
  a.rpgParameters->rangeStart = 100;
  a.rpgParameters->rangeEnd = 300;
  a.rpgParameters->rangeBonus = -1.0f;
  a.rpgParameters->travelled = 200.0f;
  a.Draw();
  a.rpgParameters->rangeEnabled = 1;
  a.Draw();
  a.rpgParameters->travelled = 50.0f;
  a.Draw();
  a.rpgParameters->travelled = 400.0f;
  a.Draw();
  // The first two draws have no record and then a disabled one, so both see 0. At 200 the fade is
  // (200 - 100) / (300 - 100) = 0.5, and 255 * -0.5 = -127.5 is cut to -127. Before the start, at
  // 50, it is 0; past the end, at 400, the share is held at 1, giving -255.
  EXPECT_EQ(image->channels, (std::vector<int>{0, 0, -127, 0, -255}));
  EXPECT_EQ(a.GetStoredGamma().channel(24), 0) << "restored after the draw";

  // With an own offset of 100, (100 + 255) * -0.5 = -177.5 is cut to -177, so the draw sees -77.
  a.SetGamma(Gamma(0u, 100u << 24));
  a.rpgParameters->travelled = 200.0f;
  a.Draw();
  EXPECT_EQ(image->channels.back(), 100 - 177) << "c + trunc((c + 255) × f)";
  EXPECT_EQ(a.GetStoredGamma().channel(24), 100);
}

TEST_F(SpriteDraw, ViewRectScalesTheHalfSize) {
  vid(1).halfSize[0] = 10.0f;
  vid(1).halfSize[1] = 5.0f;
  vid(1).scale = VECTOR{2.0f, 1.0f, 1.0f};
  map.cameraX = 100.0f;
  map.cameraY = 50.0f;
  Actor &a = actor({300.0f, 200.0f, 20.0f});
  a.SetScale(VECTOR{1.0f, 3.0f, 1.0f});
  // Image scale and sprite scale multiply: 10 * 2 * 1 = 20 across and 5 * 1 * 3 = 15 down. The
  // centre is 300 - 100 = 200 and 200 - 50 - 20 = 130, since height lifts a sprite up the screen.
  const SPRITE::ViewRect r = a.GetViewRect();
  EXPECT_EQ(r.x1, 180);
  EXPECT_EQ(r.y1, 115);
  EXPECT_EQ(r.x2, 220);
  EXPECT_EQ(r.y2, 145);
  const VECTOR2 view = a.GetViewPosition();
  EXPECT_EQ(view.x, 200.0f);
  EXPECT_EQ(view.y, 130.0f);
  vid(1).layerMask = 0x14;
  // Returns the shared bits rather than a yes or no: 0x14 and 0x30 have only 0x10 in common.
  EXPECT_EQ(a.HasLayer(0x30), 0x10u);
  EXPECT_FALSE(a.IsOptions2Bit29());
}

TEST_F(SpriteDraw, NetSynchronisationRegistersOnlyWhileReplicating) {
  multiplayer::Session session;
  session.onParticipantJoined({2, false, true});
  Actor &a = actor();
  EXPECT_EQ(a.SetNetSynchronized(false), 0);
  EXPECT_EQ(a.flags & SPRITE::F_NET_SYNC, 0u);
  EXPECT_EQ(a.SetNetSynchronized(true), 0) << "no replication: nothing registered";
  EXPECT_TRUE(a.flags & SPRITE::F_NET_SYNC);
  EXPECT_EQ(a.SetNetSynchronized(true), 0) << "already on";
  // The flag was set without a registration, and switching it on again returns early. It must go
  // off first, or the call made during replication would register nothing.
  a.SetNetSynchronized(false);

  map.netSyncActive = true;
  const int handle = a.SetNetSynchronized(true);
  EXPECT_NE(handle, 0);
  ASSERT_EQ(collector().spriteInfos.count(&a), 1u);
  // The owner comes from the session's participant 2, whereas RegisterNetSprite below takes both
  // handle and owner from its caller.
  EXPECT_EQ(collector().spriteInfos[&a].owner, 2);
  EXPECT_EQ(a.SetNetSynchronized(false), 0);
  EXPECT_EQ(collector().spriteInfos.count(&a), 0u);

  Actor &b = actor();
  b.RegisterNetSprite(77, 4);
  EXPECT_TRUE(b.flags & SPRITE::F_NET_CREATED);
  ASSERT_EQ(collector().spriteInfos.count(&b), 1u);
  EXPECT_EQ(collector().spriteInfos[&b].handle, 77u);
  EXPECT_EQ(collector().spriteInfos[&b].owner, 4);
  map.netSyncActive = false;
}

TEST_F(SpriteDraw, RolePlayingRecordsAreSharedOrPrivate) {
  auto shared = std::make_shared<UnitRPGParameters>();
  vid(1).rpgParameters = shared;
  Actor &a = actor();
  a.inheritRPGParameters();
  EXPECT_EQ(a.rpgParameters, shared);
  Actor &b = actor();
  b.getRPGParameters();
  EXPECT_NE(b.rpgParameters, shared);
  // Inheriting only fills an empty slot. Replacing the private record here would lose values
  // already set on this sprite and tie it to the one shared through the image.
  b.inheritRPGParameters();
  EXPECT_NE(b.rpgParameters, shared) << "a record is kept";
  vid(1).rpgParameters.reset();
}

TEST_F(SpriteDraw, HandlesAreTyped) {
  Actor &a = actor();
  STRING text("x");
  const int textHandle = storage.acquire<STRING>(&text);
  const int spriteHandle = storage.acquire<SPRITE>(&a);
  // A lookup checks the stored type as well as the slot, so a text handle asked for as a sprite
  // gives null instead of a wrongly typed pointer. Handle -1 and one far out of range give null
  // too.
  EXPECT_EQ(storage.get<SPRITE>(textHandle), nullptr);
  EXPECT_EQ(storage.get<STRING>(textHandle), &text);
  EXPECT_EQ(storage.get<SPRITE>(spriteHandle), &a);
  EXPECT_EQ(storage.get<SPRITE>(-1), nullptr);
  EXPECT_EQ(storage.get<SPRITE>(123456), nullptr);

  const script::StackObject value(&a);
  EXPECT_TRUE(value.isReference());
  EXPECT_EQ(value.toSprite(), &a);
  EXPECT_EQ(script::StackObject(static_cast<SPRITE *>(nullptr)).toSprite(), nullptr);
  EXPECT_EQ(script::StackObject(5).toSprite(), nullptr);
  {
    // Holds a use of the handle for this scope only. The earlier acquire is a separate use, so the
    // sprite can still be found after the block ends.
    const SpriteHandle held(&a);
    EXPECT_EQ(held.sprite, &a);
    EXPECT_EQ(storage.get<SPRITE>(held.handle), &a);
  }
  EXPECT_EQ(storage.get<SPRITE>(spriteHandle), &a) << "the handle's other uses keep it";
}

} // namespace
