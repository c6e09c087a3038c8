// A hardware image's screen on the headless context: the view at the origin, a 960 x 540 viewport
// and clip window, nearest filtering, and one sprite described by the test at engine version 10.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "graph/world_double.h"
#include "opengles/gl_test.h"
#include "opengles/opengles.h"
#include "opengles/renderer_fixture.h"
#include "surface_fixtures.h"

namespace vid_test {

class HardwareScreenTest : public gltest::RendererTest {
protected:
  // Derived fixtures return when IsSkipped() or HasFatalFailure() after calling this.
  void SetUp() override {
    if (!test_support::HeadlessGl::shared().valid())
      GTEST_SKIP() << "no headless GL context";
    ASSERT_TRUE(prepare(1.0f));
    opengles::renderState().useNearestFilters();
    view.cameraPos = VECTOR2{0.0f, 0.0f};
    const float viewport[4] = {0, 0, 960, 540};
    std::copy(viewport, viewport + 4, renderer.viewport);
    opengles::softwareClipWindow() = {0, 0, 960, 540};
    world.version = 10;
  }
  void TearDown() override {
    opengles::softwareClipWindow() = {};
    opengles::renderState().restoreFilters();
    gltest::RendererTest::TearDown();
  }

  OpenGLES renderer;
  graph_test::WorldDouble view;
  graph_test::WorldScope scope{&view};
  surface_test::SurfaceWorld world;
};

} // namespace vid_test
