// Bit numbers of an image's option words (`VID::options`, `VID::options2`, read from the parameters) and of
// its state word (`VID::state`, derived by the loaders, the map and the level script).
#pragma once

#include <cstdint>

enum class ImageOption : std::uint8_t {
  RandomSpawnDirection = 0,   // spawned sprites take a random direction
  FallsFirstGravity = 1,      // the kind moves and falls with the first gravity constant
  FallsSecondGravity = 2,     // the kind moves and falls with the second gravity constant
  FootprintFromSize = 3,      // footprint made from the size when none is stored; written into the height grid
  ServeEveryFrame = 4,        // command lists and animation spawns served on every frame step
  KeepsDepth = 5,             // footprint written into the height grid; frame-set images keep depth data
  InCellLists = 6,            // sprites join the collector's cell lists
  AnimatesParent = 7,         // a child with it makes its parent a changing picture
  SquareBox = 8,              // width and height both the larger of the two; elongated collision boxes
  ZeroZ = 9,                  // placed on the ground when made; the third draw-pass switch pair
  RandomStartSpeed = 10,      // a sprite starts with a random speed below `speed`
  NoScreenGamma = 11,         // the renderer's screen colour offset is not added
  CastsShadows = 12,          // light images cast shadows; other images are shadow casters
  FixedDirectionVariant = 13, // frames stay on one direction variant
  HurtWhenPushed = 14,        // a pushed sprite takes damage
  AlwaysTop = 15,             // drawn on top; the second draw-pass switch pair
  Bobs = 16,                  // bobs up and down by `bobAmplitude`
  InterfaceFrame = 17,        // with layer mask 32 and the menu class: an interface frame
  SpawnOnLastFrame = 18,      // animation spawns run on the last frame
  FacesMotion = 19,           // a free-rotating image turns to its direction of motion
  RandomStart = 20,           // position, scale and start frame randomised when made
  Trail = 21,                 // drawn with the trail of its extension block
  RandomVerticalSpeed = 22,   // a sprite starts with a random vertical speed
  SharesScale = 23,           // sprites made by or linked to the kind take its scale
  NoRandomStartFrame = 24,    // set by default
  FixedLinks = 25,            // links are not turned with the sprite; spawns get direction 0
  RadialDeathDamage = 26,     // end-of-life damage pushes radially
  Guided = 27,                // guided projectiles; others keep their vertical speed at flight height
  Bounces = 28,               // projectiles bounce; also marks a mirrored clone
  FreeRotation = 29,          // drawn rotated by the sprite's angle, no direction snapping
  Ground = 30,                // the first draw-pass switch pair: ground images
  SparesOwnArmy = 31,         // end-of-life damage skips the own army; clear: damage correction applies
};

enum class ImageState : std::uint8_t {
  Active = 0,        // sprites need their tact
  Changing = 1,      // not a plain static picture
  IntKeys = 2,       // the weapon record's integer keys are not all 0
  ScaleKeys = 3,     // its scale keys are not all (1, 1, 1)
  OffsetKeys = 4,    // its offset keys are not all (0, 0, 0)
  ScaledOffsets = 5, // offset keys scale with the drawing scale (texture twins)
  ByteKeys = 6,      // its byte keys are not all 0
  FloatKeys = 7,     // its float keys are not all 0
  FrameTimeKeys = 8, // its frame-time keys are not all 0
  Substituted = 9,   // a region of the current map substitutes sprites of this image
  MultiFrame = 10,   // animations of more than one frame (set by default)
  Armed = 11,        // child 8 set and a weapon number
  BuiltTerrain = 12, // the built-terrain class
  Empty = 13,        // nothing is drawn
  Dynamic = 14,      // cached result of the dynamic test
  DynamicTestRunning = 15,
  NoSpawn = 16,            // set by a level script: neither spawned nor linked
  SkipLinks = 17,          // the map skips link resolution
  DefaultOn = 18,          // set by default, read by nothing
  Broken = 19,             // failed to load; disabled
  Speed2Was888888 = 20,    // `speed2` was stored as 888888.0: flies along its vector
  Speed2Was777777 = 21,    // `speed2` was stored as 777777.0: no obstacle
  ArrivalRadius = 22,      // arrives within `arrivalRadius` of the goal
  DeathDamageEvent = 23,   // end-of-life damage raises the victim event
  PrerenderedGround = 24,  // the map skips link resolution (prerendered ground)
  ReachesAbove = 25,       // set by default: attacks targets far above
  PerFrameValues = 26,     // hardware images' per-frame values
  AdvancedAim = 27,        // spawned projectiles use the advanced aim
  TookOverData = 28,       // took over another image's data at the level script's request
  TextRendering = 29,      // set while a text sprite renders into it
  HalvedDeathFalloff = 30, // end-of-life damage falls off by half
  AbilityEnabled = 31,     // units of the kind get their ability; cleared by the parameters
};

constexpr std::uint32_t imageBit(ImageOption bit) { return 1u << unsigned(bit); }
constexpr std::uint32_t imageBit(ImageState bit) { return 1u << unsigned(bit); }

// Bit numbers of the third option word (`VID::options2`, read from the parameters). Some bits mean
// different things to different sprite classes; each reader has its own name.
enum class ImageOption2 : std::uint8_t {
  KeepsCpuCopy = 0,         // frame-set images keep their CPU copy and write depth
  FrameBlending = 1,        // frame-set blending choice
  TextureFiltering = 2,     // frame-set texture filtering choice
  ScriptBit3 = 3,           // only read and written by level scripts
  NoHitReaction = 4,        // damage by the kind's sprites changes health without a hit reaction
  OffsetPath = 4,           // menu sprites follow the weapon record's offset keys
  TakesNotClickable = 5,    // a spawn takes the spawner's not-clickable flag
  OffsetPathScaled = 5,     // menu sprites scale that path
  TakesTag = 6,             // a spawn takes the spawner's tag
  OwnColourOffset = 7,      // a spawn keeps its own colour offset instead of the spawner's
  LinksSpawn = 8,           // links take part in spawning
  ClassByRenderer = 9,      // the class becomes built terrain or unit by the renderer's capability
  NoHitEffect = 10,         // hits by the kind's sprites make no hit effect
  NoShot = 11,              // the attack makes no shot
  ExplodesAtWall = 12,      // a cannon shot explodes at a wall
  EmptyFont = 13,           // a text's picture images are empty
  FireRateRule = 14,        // fire-rate frame rule
  NoForeshortening = 15,    // part of the foreshortening test of rotated quads
  KeepsAttack = 16,         // a cannon shot keeps its attack animation
  SharedFrameClock = 17,    // one frame clock for all sprites of the image
  TakesVectorSpeed = 18,    // a spawn takes the context's vector speed; menu items take it too
  ShotAtSelf = 18,          // a cannon's impact effects play at the shot itself
  LocalizedFrameFile = 18,  // a menu frame loads its file from the localized path
  ImpactKills = 19,         // a cannon shot dies at its impact
  FrameSetLayer8 = 20,      // frame-set layer 8
  NotAutoAimed = 21,        // auto-aim skips the kind
  RandomKeyPhase = 22,      // sprites start at a random point of the weapon-key cycle
  RandomWeaponDelay = 23,   // randomised weapon delay
  TurnsIntoChild15 = 24,    // the sprite turns into child 15 instead of dying
  GammaMatching = 25,       // colour-offset matching of shared images
  NetDamageCorrection = 26, // hits go through the replication's damage correction
  NetworkRule = 27,         // network rule of the sprite construction
  ClippedDrawing = 29,      // drawn clipped to the screen clip rectangle
  LiftsAimPoint = 29,       // guns aim at half the height of such targets
  FrameSetSizeRule = 30,    // frame-set size rule
  KeepsData = 31,           // the pixel data is never released
};

constexpr std::uint32_t imageBit(ImageOption2 bit) { return 1u << unsigned(bit); }

// The state bits that say the weapon record's key tracks hold values.
constexpr std::uint32_t WeaponKeyStateBits = imageBit(ImageState::IntKeys) | imageBit(ImageState::ScaleKeys) |
                                             imageBit(ImageState::OffsetKeys) | imageBit(ImageState::ByteKeys) |
                                             imageBit(ImageState::FloatKeys) | imageBit(ImageState::FrameTimeKeys);
// Those a texture twin takes over from its software image.
constexpr std::uint32_t DrawnKeyStateBits =
    imageBit(ImageState::ScaleKeys) | imageBit(ImageState::OffsetKeys) | imageBit(ImageState::ByteKeys);
