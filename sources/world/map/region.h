// REGION: a rectangle of the world drawn tiled with its image, with an animated progress and colour ramp,
// that swaps the images of sprites made inside it.
#pragma once

#include <cstdint>
#include <vector>

#include "world/sprite/sprite.h"

class BaseStream;

class REGION : public SPRITE {
public:
  static constexpr int PairCount = 6;
  // Bits of regionFlags.
  static constexpr std::uint32_t F_ANIMATED = 1u << 0;
  // The image pairs apply on the whole world, not only inside the rectangle.
  static constexpr std::uint32_t F_EVERYWHERE = 1u << 3;
  // Longest count difference a colour ramp is built for.
  static constexpr std::int64_t MaxRampSteps = 4096;
  // Most tiles one draw covers; larger rectangles are refused as broken data.
  static constexpr std::int64_t MaxTiles = std::int64_t(1) << 20;
  struct ImagePair {
    VID *asked = nullptr;
    VID *substitute = nullptr;
  };

  using SPRITE::SPRITE;
  ~REGION() override;

  // 80 is refused; 81 and 200 read the region record after the base's part; the rest is the base's.
  int Action(int cmd, int p1, int p2, int p3) override;
  // Covers the rectangle with tiles of the image, then advances the progress.
  void Draw() override;

  std::int32_t progress = 0;
  // Game time modulo 8 at the last progress update.
  std::uint32_t progressPhase = 0;
  // Colours of the progress steps: 8 per count still missing, and one more.
  std::vector<std::uint16_t> colourRamp;
  std::uint32_t regionFlags = 0;
  std::int32_t targetCount = 0;
  std::int32_t currentCount = 0;
  std::uint32_t colour = 0xFF000000u;
  float width = 0.0f;
  float height = 0.0f;
  // Kept for the drawing layer that shows them.
  VID *recordVid = SPRITE::defaultVid();
  std::uint32_t recordWord = 0;
  ImagePair pairs[PairCount];

private:
  // Reads the record from the stream; false (nothing changed) when it is cut short.
  bool readRecord(BaseStream &stream, int version);
  void updateProgress();
};
