// VidWorld: what the sprite images read of the world and of the sprites of their kind; the map fills it.
#pragma once

#include <cstdint>
#include <functional>

#include "core/vector.h"
#include "graph/gamma.h"

class LightOwner;
class SPRITE;
class VID;

// The values of one sprite that its image reads.
struct SpriteFacts {
  // The sprite's image.
  VID *image = nullptr;
  VECTOR position;
  // The position of the root of the sprite's uplink chain (its own without an uplink).
  VECTOR rootPosition;
  VECTOR scale{1.0f, 1.0f, 1.0f};
  // The position before the sprite's first move of this tact (extension block only).
  VECTOR lastPosition;
  bool hasExtension = false;
  int frame = 0;
  // The animation playing and its frame range.
  int animation = 0;
  int firstFrame = 0;
  int lastFrame = 0;
  int army = 0;
  // The colour offset the sprite was given itself (zero: none) and the one it draws with.
  Gamma ownGamma;
  Gamma gamma;
  float health = 0.0f;
  std::uint8_t direction = 0;
  float speed = 0.0f;
  float verticalSpeed = 0.0f;
  float delayLevel = 0.0f;
  // The sprite's flag word (bit 13: its stencil masks aim shadows away from `vectorSpeed`).
  std::uint32_t flags = 0;
  VECTOR vectorSpeed;
  int drawDirectionIndex = 0;
  // The frame whose footprint is in the height grid; -1 for none.
  int footprintFrame = -1;
  bool pointer = false;
};

// A height grid of 8 × 8 world-unit cells.
struct HeightGrid {
  std::int16_t *cells = nullptr;
  int width = 0;
  int height = 0;
  float worldWidth = 0.0f;
  float worldHeight = 0.0f;
};

class VidWorld {
public:
  virtual ~VidWorld() = default;

  // The world the images belong to; null while there is none.
  static VidWorld *current();
  static void setCurrent(VidWorld *world);

  virtual int engineVersion() const = 0;
  // The image standing for a table entry; null outside the table or for an empty entry.
  virtual VID *imageAt(int number) const = 0;
  // The live sprites of the image in army 0-7, or with army -1 those on collector layer 16.
  virtual void forEachSprite(VID *image, int army, const std::function<void(SPRITE *)> &visit) = 0;
  virtual SpriteFacts describe(const SPRITE *sprite) const = 0;
  virtual void setSpriteHealth(SPRITE *sprite, float health) = 0;
  // Records the frame whose footprint the sprite left in the grid; false without an extension block.
  virtual bool recordFootprintFrame(const SPRITE *sprite, int frame) = 0;
  // The grid that sprite footprints raise (never the map file's own heights).
  virtual HeightGrid footprintGrid() = 0;
  // The highest ground of the map's height grid at the point; 0 without a map.
  virtual float maxGridZ(const VECTOR & /*at*/) const { return 0.0f; }
  // The game constants' factor of every image's maximum health; 1 without constants.
  virtual float healthFactor() const { return 1.0f; }
  // What the renderer keeps of a light drawn for the sprite; null for none.
  virtual LightOwner *lightOwner(SPRITE * /*sprite*/) { return nullptr; }
  // Whether a sound-effect number names a loaded effect.
  virtual bool isValidSoundEffect(int /*id*/) const { return false; }
  // The read buffer of hardware-image loading (HardwareReadBufferSize bytes) the map lends while it
  // loads its images; null when it lends none.
  virtual std::uint8_t *hardwareReadBuffer() { return nullptr; }
};
