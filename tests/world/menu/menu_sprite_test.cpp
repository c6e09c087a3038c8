// Menu sprites: clipping while drawn, the rectangle's edges, their own commands, frame shifts and tints, the
// progress bar.
#include <vector>

#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "support/config_home.h"
#include "support/settings_support.h"
#include "world/menu/menu_fixture.h"

namespace world_test {
namespace {

// An image that records the clip rectangle and its clipped-drawing flag while it draws.
class ClipRecordingVid : public VID {
public:
  // Draws nothing. It has to copy the values during the call, because the clip and the flag are
  // put back when the sprite's draw ends.
  void Draw(SPRITE *) override {
    GRAPH *graph = MAP::graph;
    seen.assign(std::begin(graph->clipRect), std::end(graph->clipRect));
    clipped = (options2 & imageBit(ImageOption2::ClippedDrawing)) != 0;
  }
  std::vector<float> seen;
  bool clipped = false;
};

// Adds to the menu fixture an image whose draw calls can be inspected afterwards.
class MenuSprites : public MenuFixture {
protected:
  // Puts the recorder in slot 6 of the map's image table. The slot holds a raw pointer, so the old
  // entry is deleted before it is replaced, and the count is raised to take in index 6. The
  // reference is good for as long as the slot keeps this image.
  ClipRecordingVid &recordingImage() {
    auto *v = new ClipRecordingVid();
    v->nVid = 6;
    v->spriteClass = image_class::Menu;
    v->layerMask = 32;
    v->subKind = 1;
    delete map.vids[6];
    map.vids[6] = v;
    map.vidCount = 7;
    return *v;
  }
};

TEST_F(MenuSprites, DrawingClipsToTheRectangleOrTheWholeScreen) {
  ClipRecordingVid &image = recordingImage();
  // The map's view margins do not narrow the clip.
  map.viewRect[0] = 20.0f;
  // 7 is neither a screen edge nor part of the rectangle used later, so a clip that was not
  // restored would show.
  std::fill(std::begin(renderer.clipRect), std::end(renderer.clipRect), 7.0f);
  SPRITE *sprite = item(6, 100, 100);
  sprite->Draw();
  EXPECT_EQ(image.seen, (std::vector<float>{0.0f, 0.0f, 640.0f, 480.0f})) << "no rectangle: the whole screen";
  EXPECT_FALSE(image.clipped);
  EXPECT_EQ(renderer.clipRect[2], 7.0f) << "the clip is restored";

  // From here on the sprite has a rectangle of its own, which replaces the whole screen as the
  // clip.
  sprite->SetRect(10, 20, 110, 220);
  sprite->Draw();
  EXPECT_EQ(image.seen, (std::vector<float>{10.0f, 20.0f, 110.0f, 220.0f}));
  EXPECT_TRUE(image.clipped);
  EXPECT_EQ(image.options2 & imageBit(ImageOption2::ClippedDrawing), 0u) << "the flag ends with the draw";
}

struct EdgeCase {
  const char *name;
  // Fractions are allowed, so that a point half a pixel past an edge can be tested.
  float x, y;
  bool outside;
};

class MenuRectEdges : public MenuSprites, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(MenuRectEdges, EdgesBelongToTheRectangle) {
  SPRITE *sprite = item(Button, GetParam().x, GetParam().y);
  // Asked before SetRect: without a rectangle even the points listed as outside count as inside.
  EXPECT_FALSE(sprite->IsOutsideRect()) << "no rectangle, never outside";
  sprite->SetRect(10, 20, 110, 220);
  EXPECT_EQ(sprite->GetRectLeft(), 10);
  EXPECT_EQ(sprite->GetRectRight(), 110);
  EXPECT_EQ(sprite->GetRectTop(), 20);
  EXPECT_EQ(sprite->GetRectBottom(), 220);
  // The sprite's position is tested, not its extent: a button at (110, 220) reaches past the
  // corner and is still inside.
  EXPECT_EQ(sprite->IsOutsideRect(), GetParam().outside);
}

// The edges count as inside: x 110 passes and 110.5 does not, y 20 passes and 19 does not.
INSTANTIATE_TEST_SUITE_P(Points, MenuRectEdges,
                         ::testing::Values(EdgeCase{"RightEdge", 110, 220, false},
                                           EdgeCase{"LeftTopCorner", 10, 20, false},
                                           EdgeCase{"JustRight", 110.5f, 100, true}, EdgeCase{"Above", 50, 19, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MenuSprites, CopyRectFromTakesTheOtherRectangle) {
  SPRITE *source = item(Button, 10, 10);
  SPRITE *copy = item(Button, 10, 10);
  source->SetRect(1, 2, 3, 4);
  // A null source is accepted and leaves the sprite without a rectangle.
  copy->CopyRectFrom(nullptr);
  EXPECT_FALSE(copy->HasRect());
  copy->CopyRectFrom(source);
  EXPECT_TRUE(copy->HasRect());
  EXPECT_EQ(copy->GetRectBottom(), 4);
}

TEST_F(MenuSprites, CommandsZeroToFiveDoNothing) {
  SPRITE *sprite = item(Button, 10, 10);
  // Starts from an animation other than 0, so that a command which resets it would be noticed.
  sprite->ChangeAnimation(2, false, true);
  for (int cmd = 0; cmd <= 5; ++cmd) {
    EXPECT_EQ(sprite->Action(cmd, 1, 2, 3), 0) << cmd;
    EXPECT_EQ(sprite->GetAnimation(), 2) << cmd;
    EXPECT_EQ(sprite->position.x, 10.0f) << cmd;
  }
  EXPECT_FALSE(log.has("Unexpected action"));
}

TEST_F(MenuSprites, StateBitsFromTheirCommands) {
  SPRITE *sprite = item(Button, 10, 10);
  EXPECT_TRUE(sprite->IsMarked());
  EXPECT_FALSE(sprite->IsEnabled());
  // 2 is not zero but has bit 0 clear, so it removes the mark: the argument is read as a bit, not
  // as true or false.
  sprite->Action(ACT_SET_MARKED, 2, 0, 0);
  EXPECT_FALSE(sprite->IsMarked()) << "bit 0 of the argument";
  sprite->Action(ACT_SET_ENABLED, 1, 0, 0);
  EXPECT_TRUE(sprite->IsEnabled());
}

TEST_F(MenuSprites, TheBoundSpriteIsHeldWeakly) {
  SPRITE *sprite = item(Button, 10, 10);
  SPRITE *other = item(Picture, 20, 20);
  // -1 is the answer when no sprite is bound.
  EXPECT_EQ(sprite->Action(ACT_GET_LINK, 0, 0, 0), -1);
  sprite->Action(ACT_SET_LINK, 12345, 0, 0);
  EXPECT_EQ(sprite->Action(ACT_GET_LINK, 0, 0, 0), -1) << "an unknown handle changes nothing";
  // Links are made through storage handles, not pointers, so the other sprite needs one first.
  const int handle = storage.acquire<SPRITE>(other);
  sprite->Action(ACT_SET_LINK, handle, 0, 0);
  EXPECT_EQ(sprite->Action(ACT_GET_LINK, 0, 0, 0), handle);
  // Removing the target also ends the link, so the sprite goes back to -1 and does not keep
  // handing out the old handle.
  menu().removeSprite(other, true);
  EXPECT_EQ(sprite->Action(ACT_GET_LINK, 0, 0, 0), -1);
}

TEST_F(MenuSprites, TheAnimationStepReturnsFromPressedAndSpecial) {
  SPRITE *sprite = item(Button, 10, 10);
  // One idle step takes animation 5 to 3, and further down 14 to 0.
  sprite->ChangeAnimation(5, false, true);
  sprite->Action(ACT_IDLE, 0, 0, 0);
  EXPECT_EQ(sprite->GetAnimation(), 3);
  EXPECT_NE(sprite->flags2 & SPRITE::F2_SOUND_PLAYED, 0u);
  sprite->ChangeAnimation(14, false, true);
  sprite->Action(ACT_IDLE, 0, 0, 0);
  EXPECT_EQ(sprite->GetAnimation(), 0);
}

TEST_F(MenuSprites, ShiftByRewritesPendingMoves) {
  SPRITE *frame = item(Frame, 10, 10);
  // The three lists get the same numbers, so a difference afterwards comes from the command alone.
  // For the two move commands the first value is scaled and then shifted: 100 * 2 + 4 = 204. The
  // third value stays 10.
  frame->PushAction(0, ACT_MOVE_TO_POINT, 100, 50, 10);
  frame->PushAction(1, ACT_MOVE_TO_POINT_MARKED, 100, 50, 10);
  frame->PushAction(2, ACT_ATTACK_SPRITE, 100, 50, 10);
  frame->ShiftBy(VECTOR2{4.0f, 6.0f}, 2.0f);
  const ACT &move = frame->GetActionList(0)[0];
  EXPECT_EQ(move.p1, 204);
  EXPECT_EQ(move.p2, 96);
  EXPECT_EQ(move.p3, 10);
  EXPECT_EQ(frame->GetActionList(1)[0].p1, 204);
  EXPECT_EQ(frame->GetActionList(2)[0].p1, 100) << "other commands stay";
}

TEST_F(MenuSprites, AFrameMovesWithItsContentsOnlyWhenXOrYChange) {
  SPRITE *frame = item(Frame, 100, 100);
  menu().setCurrentFrame(menu().frameIdOf(frame));
  SPRITE *member = framed(Button, 120, 100);
  menu().setCurrentFrame(0);
  // The new z of 9 is dropped along with the rest, because x and y equal the current position.
  frame->Action(ACT_SET_POSITION, 100, 100, 9);
  EXPECT_EQ(frame->position.z, 0.0f) << "the same x and y do nothing";
  // The frame moves by (50, -10), and the member at (120, 100) goes with it to (170, 90).
  frame->Action(ACT_SET_POSITION, 150, 90, 0);
  EXPECT_EQ(member->position.x, 170.0f);
  EXPECT_EQ(member->position.y, 90.0f);
}

TEST_F(MenuSprites, AFrameTintsItsContentsButKeepsItsOwnTint) {
  SPRITE *frame = item(Frame, 100, 100);
  menu().setCurrentFrame(menu().frameIdOf(frame));
  SPRITE *member = framed(Button, 120, 100);
  menu().setCurrentFrame(0);
  const Gamma tint(0, 40, 0, 0);
  frame->SetGamma(tint);
  // SetGamma alone changes the frame; this call hands the tint on to its members.
  static_cast<UIFrame *>(frame)->propagateGamma();
  EXPECT_EQ(member->GetGamma(), tint);
  EXPECT_EQ(frame->GetGamma(), tint);
  static_cast<UIFrame *>(frame)->propagateGamma();
  EXPECT_EQ(member->GetGamma(), tint) << "only a change is passed on";
}

// A renderer that records its rectangle fills.
class FillRecorder : public OpenGLES {
public:
  void fillRect(float x1, float y1, float x2, float y2, std::uint32_t colour) override {
    // Keeps the corners and only the lowest byte of the colour, which is enough to tell the fills
    // apart.
    fills.push_back({x1, y1, x2, y2, float(colour & 0xFF)});
  }
  std::vector<std::vector<float>> fills;
};

struct ProgressCase {
  const char *name;
  // The value passed to ChangeAnimation, which for this sprite is the progress in percent. It is
  // held between 0 and 100 before it is stored.
  int asked;
  int stored;
  // The bar's background is one fill. The progress is a second one, left out at 0.
  std::size_t fills;
};

class ProgressBar : public MenuSprites, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressBar, ProgressIsClampedAndDrawnAcrossTheMiddle) {
  test::ConfigHome home;
  test_support::useTestKeyMaterial();
  test_support::GameThreadScope gameThread;
  core::Registry registry([](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); });
  FillRecorder recorder;
  recorder.screenWidth = 640.0f;
  recorder.screenHeight = 480.0f;
  GRAPH *saved = MAP::graph;
  MAP::graph = &recorder;
  // Number -100 creates the progress sprite. Its y of 200 becomes the top of the bar.
  SPRITE *bar = map.CreateSprite(-100, VECTOR{0.0f, 200.0f, 0.0f}, ANGLE(), nullptr);
  bar->ChangeAnimation(GetParam().asked, false, true);
  EXPECT_EQ(bar->GetAnimation(), GetParam().stored);
  map.drawProgressSprite();
  // Put back before the first ASSERT: a failing ASSERT leaves the function, and the shared pointer
  // would then refer to a local that is gone.
  MAP::graph = saved;
  ASSERT_EQ(recorder.fills.size(), GetParam().fills);
  // On a screen 640 wide the bar runs from 160 to 480, the middle half, and is 5 high.
  EXPECT_EQ(recorder.fills[0], (std::vector<float>{160.0f, 200.0f, 480.0f, 205.0f, float(0x1D)}));
  if (GetParam().fills == 2) {
    // At 100 the progress ends at the same right edge as the background.
    EXPECT_EQ(recorder.fills[1][2], 480.0f);
  }
  delete bar;
  // The class remembers the current progress sprite, and destroying that sprite has to reset the
  // pointer.
  EXPECT_EQ(ProgressSprite::current, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Values, ProgressBar,
                         ::testing::Values(ProgressCase{"Above100", 150, 100, 2}, ProgressCase{"Negative", -3, 0, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace world_test
