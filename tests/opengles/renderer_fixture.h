// Fixture for the tests that draw through the renderer: a ready context, a cleared frame, textures freed after.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "gl_test.h"

namespace gltest {

class RendererTest : public ::testing::Test {
protected:
  // Readies the renderer and clears the frame to black with `alpha`; false after a fatal failure.
  bool prepare(float alpha) {
    prepareRenderer();
    if (HasFatalFailure())
      return false;
    HeadlessGl::shared().clear(0, 0, 0, alpha);
    return true;
  }
  void TearDown() override {
    for (unsigned int t : textures)
      deleteTexture(t);
  }
  // A solid texture freed when the test ends.
  unsigned int texture(Rgba colour, int width = 4, int height = 4) {
    textures.push_back(solidTexture(colour, width, height));
    return textures.back();
  }

  std::vector<unsigned int> textures;
};

} // namespace gltest
