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

// A flat frame's RGBA texels placed for a turned or scaled draw into a ground tile.
struct RotatedFrame {
  const std::uint8_t *texels = nullptr;
  int texelPitch = 0; // bytes per row
  int sizeX = 0, sizeY = 0;
  float left = 0, top = 0;      // tile position of the frame's top-left texel before the turn
  float pivotX = 0, pivotY = 0; // the sprite's tile point the turn and scale are about
  float residualSteps = 0;
  float scaleX = 1, scaleY = 1;
  int depth = 0;
  bool writeDepth = true;
};

// Composes the frame into the tile's RGBA colour and 16-bit depth (pitches in texels and entries):
// each covered pixel whose depth is not greater than the frame's takes the nearest texel blended by
// its alpha (alpha 255 written); depth is written where the texel is not wholly transparent.
void rotatedFrameToTile(const RotatedFrame &frame, std::uint8_t *colour, int colourPitch, std::uint16_t *depth,
                        int depthPitch, int width, int height);
