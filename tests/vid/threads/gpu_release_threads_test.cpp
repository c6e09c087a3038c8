// A frame-set image let go while a raster task of the renderer still reads its frames.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "../surface_fixtures.h"
#include "opengles/opengles.h"
#include "vidwriter/frame_set_writer.h"
#include "vid/vid_surface.h"

namespace {

using namespace surface_test;

// The release waits for the queued task, so the task reads live frames to its end (a race or a use
// after free otherwise).
TEST(FrameSetGpuReleaseThreads, ReleaseWaitsForTheRasterTaskReadingItsFrames) {
  SurfaceWorld world;
  OpenGLES renderer;
  FrameSetFile frames;
  frames.format = AS_ARGB1555;
  frames.meshType = 1;
  frames.frames = {flatFrame(2, 2, Pixels(4, vidwriter::argb1555(31, 0, 0)), 2)};
  SurfaceFile file(frames);
  VID_SURFACE image;
  file.load(image);
  CADR_DATA *frame = image.frame(0);
  ASSERT_NE(frame, nullptr);
  std::promise<void> started;
  std::atomic<int> sum{0};
  renderer.surfaceTasks.push_back(std::async(std::launch::async, [&] {
    started.set_value();
    int s = 0;
    for (int pass = 0; pass < 20000; ++pass)
      s += frame->sizeX + frame->sizeY;
    sum = s;
  }));
  started.get_future().wait();
  image.releaseGpuData();
  EXPECT_EQ(sum.load(), 20000 * 4);
  EXPECT_TRUE(renderer.surfaceTasks.empty());
  EXPECT_EQ(image.cadr, nullptr);
}

} // namespace
