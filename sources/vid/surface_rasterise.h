// Depth rasterising of flat frame-set frames into a software depth buffer.
#pragma once

#include <cstdint>

// The screen rectangle a flat frame covers before rotation.
struct FlatQuad {
  float left = 0, top = 0, right = 0, bottom = 0;
};

// Direction steps (256 to the turn) to the foreshortened rotation of flat frames.
constexpr float kDirectionStepRadians = 6.28318530718f / 256.0f;

// Writes depth `depth` into `buffer` (pitch entries per row, width × height) wherever the quad,
// turned by `residualSteps` about its centre with the ground's foreshortening, covers an opaque
// texel (alpha 255) of the frame's RGBA texels and the buffer holds no greater value.
void writeFlatDepth(const std::uint8_t *texels, int texelPitch, int sizeX, int sizeY, int depth, std::uint16_t *buffer,
                    int pitch, float residualSteps, const FlatQuad &quad, int width, int height);
