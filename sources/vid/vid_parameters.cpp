// VID parameter block: the stored kind values by engine version, rates, frame layout and default footprint.
#include <algorithm>
#include <cstdint>

#include "core/log.h"
#include "core/resource.h"
#include "core/utils.h"
#include "opengles/render_state.h"
#include "vid/parameter_block.h"
#include "vid/vid.h"
#include "vid/vid_world.h"

namespace {

// Turns the stored parameter block of an image into its live fields and lays out its animations.
// LoadParameters reads and converts the values, then makes the frame and direction counts agree
// with each other. Only then may layOutAnimations run, because it multiplies the counts by noDir
// to place each animation. A block cut short, or a kind without directions, flags the image as
// broken and ends the load early. The default footprint comes last, when the size is final.
constexpr float None = 999999.0f;

// None passes through undivided so that it can still be recognised afterwards. With a divisor of
// 1000, a speed of 50 becomes 0.05.
float perMillisecond(float value, float divisor) { return value == None ? value : value / divisor; }

// The scaled health of the kind, kept within what an int32 holds.
std::int32_t scaledHealth(std::int32_t health, float factor) {
  const double scaled = double(health) * double(factor);
  // Only NaN differs from itself. It would pass through the clamp, and converting it to an integer
  // is undefined, so the unscaled health is returned.
  if (!(scaled == scaled))
    return health;
  return std::int32_t(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

} // namespace

// Puts a two-digit number in place of "00.", so unit00.png with n = 3 gives unit03.png.
// LoadParameters takes an unchanged name as the end of its search.
STRING VID::frameFileName(int n) const {
  STRING name = fileName;
  name.replace("00.", utils::format("%.2d.", n).c_str());
  return name;
}

// Lays points every 8 units, centred on the origin, and closes the right and bottom edges at
// exactly half the size. A size of 16 x 8 gives x of -8, 0 and 8 and y of -4 and 4, six points in
// all.
void VID::makeDefaultPoints() {
  const float w = size.x;
  const float h = size.y;
  const float d = size.z;
  // Sizes come from the file: a huge one would ask for billions of points, and past 2^24 a step of 8
  // no longer moves a float, so the grid is refused instead.
  if (!(w <= MaxFootprintSide && h <= MaxFootprintSide)) {
    // The negated comparison also brings a NaN side here, which a plain "greater than" test would
    // let through.
    KLOG_ERROR << "VID: footprint size out of range: " << w << " x " << h << ", nVid = " << nVid;
    return;
  }
  auto made = std::make_shared<std::vector<VECTOR>>();
  for (float y = 0.0f; y < h; y += 8.0f) {
    for (float x = 0.0f; x < w; x += 8.0f)
      made->push_back({x - w / 2, y - h / 2, d});
    made->push_back({w / 2, y - h / 2, d});
  }
  for (float x = 0.0f; x < w; x += 8.0f)
    made->push_back({x - w / 2, h / 2, d});
  made->push_back({w / 2, h / 2, d});
  pointsMinX = pointsMaxX = pointsMinY = pointsMaxY = 0.0f;
  growPointBounds(*made);
  pointCount = int(made->size());
  points = std::move(made);
}

// Only widens the present bounds. A caller that wants the old extent forgotten must zero them
// first, as makeDefaultPoints does.
void VID::growPointBounds(const std::vector<VECTOR> &footprint) {
  for (const VECTOR &p : footprint) {
    pointsMinX = std::min(pointsMinX, p.x);
    pointsMaxX = std::max(pointsMaxX, p.x);
    pointsMinY = std::min(pointsMinY, p.y);
    pointsMaxY = std::max(pointsMaxY, p.y);
  }
}

// The points are copied rather than shared, so each image can change its footprint alone.
void VID::copyPointsOf(const VID &other) {
  pointsMinX = other.pointsMinX;
  pointsMaxX = other.pointsMaxX;
  pointsMinY = other.pointsMinY;
  pointsMaxY = other.pointsMaxY;
  pointCount = other.pointCount;
  points = other.points ? std::make_shared<std::vector<VECTOR>>(*other.points) : nullptr;
}

void VID::LoadParameters(RESOURCE *resource) {
  VidWorld *world = VidWorld::current();
  const int version = world ? world->engineVersion() : 10;
  const std::size_t stored = parameterBlockSize(version);
  // Nothing is read past the item that holds the block.
  std::uint8_t block[704] = {};
  std::size_t delivered = 0;
  if (resource && resource->isOpen()) {
    // itemSize does not count the four bytes at itemPos: an item at 100 with size 200 ends at 304.
    const std::uint64_t itemEnd = std::uint64_t(resource->itemPos) + 4 + resource->itemSize;
    const std::uint64_t position = resource->tell();
    const std::size_t available = itemEnd > position ? std::size_t(itemEnd - position) : 0;
    // The block is read whole or not at all, so a short item leaves delivered at 0 and the image
    // is flagged as broken below.
    if (available >= stored)
      delivered = resource->read(block, std::uint32_t(stored));
  }
  if (delivered < stored) {
    KLOG_ERROR << "[VID] Parameter block cut short for vid " << nVid << ", name == " << name;
    flagBroken();
    return;
  }

  const ParameterBlock p = decodeParameterBlock(block, version);
  layerMask = p.layerMask;
  // Older masks sit one bit lower, except 512 and 1024: a stored 16 becomes 32. Later tests
  // against 32 rely on this having been done. The unsigned product avoids signed overflow.
  if (version < 20 && layerMask != 512 && layerMask != 1024)
    layerMask = std::int32_t(std::uint32_t(layerMask) * 2u);
  spriteClass = p.spriteClass;
  options = p.options;
  if (nVid == 0)
    options |= imageBit(ImageOption::NoRandomStartFrame);
  subKind = p.subKind;
  if (loadFlags & 1)
    size = p.size;
  maxHealth = p.maxHealth;
  std::fill(std::begin(armyMaxHealth), std::end(armyMaxHealth), maxHealth);
  speed = p.speed;
  speedMax = p.speedMax;
  speed2 = p.speed2;
  speed2Max = p.speed2Max;
  accel = p.accel;
  accel2 = p.accel2;
  turnRate = p.turnRate;
  weaponNo = p.weaponNo;
  range = p.range;
  death_DamageMin = p.deathDamageMin;
  death_DamageMax = p.hasDeathDamageMax ? p.deathDamageMax : p.deathDamageMin;
  if (p.hasDeathRadius)
    deathRadius = p.deathRadius / 50.0f;
  linkPoint = {p.linkPoint.x, -p.linkPoint.y, p.linkPoint.z};
  LinkVid = p.linkVid;
  bobAmplitude = p.bobAmplitude;
  param2 = p.param2;
  param3 = p.param3;
  param4 = p.param4;
  options2 = version < 15 ? 0 : p.options2;
  param5 = version < 15 ? 0 : p.param5;
  noDir = static_cast<std::int16_t>(p.noDir);
  for (int i = 0; i < AnimCount; ++i) {
    noAnimCadr[i] = static_cast<std::int16_t>(p.noAnimCadr[i]);
    SFX[i] = p.sfx[i];
    animTime[i] = p.animTime[i];
    animParamA[i] = p.animParamA[i];
    animParamB[i] = p.animParamB[i];
    animParamC[i] = p.animParamC[i];
    childVid[i] = static_cast<std::int16_t>(p.childVid[i]);
    animParamD[i] = p.animParamD[i];
  }
  gamma = Gamma(p.gamma[3], p.gamma[0], p.gamma[1], p.gamma[2]);
  if (layerMask != 32)
    std::fill(std::begin(armyGamma), std::end(armyGamma), gamma);
  scale = p.scale;

  scaledMaxHealth = version >= 15 && world ? scaledHealth(maxHealth, world->healthFactor()) : maxHealth;
  if (version >= 15 && (options2 & imageBit(ImageOption2::ClassByRenderer)))
    spriteClass = opengles::renderState().packedDepthStencilSupported ? image_class::BuiltTerrain : image_class::Unit;
  // These two speeds are markers. Each is recorded as a state bit and replaced by 0, and this must
  // happen before the division by 1000, after which the comparison would no longer match.
  if (speed2 == 888888.0f) {
    state |= imageBit(ImageState::Speed2Was888888);
    speed2 = 0.0f;
  } else if (speed2 == 777777.0f) {
    state |= imageBit(ImageState::Speed2Was777777);
    speed2 = 0.0f;
  }
  if (death_DamageMax < death_DamageMin) {
    death_DamageMax = death_DamageMin;
    KLOG_WARNING << "VID: death_DamageMax < death_DamageMin, nVid == " << nVid << ", name == " << name;
  }
  for (int i = 0; i < AnimCount; ++i) {
    // A negative time sets the animation's bit in reverseMask and is stored as positive, so -40
    // becomes 40. INT32_MIN has no positive counterpart and becomes INT32_MAX.
    if (animTime[i] < 0) {
      reverseMask |= 1u << i;
      animTime[i] = animTime[i] == INT32_MIN ? INT32_MAX : -animTime[i];
    }
  }
  state &= ~imageBit(ImageState::AbilityEnabled);
  if ((imageFlags & 4) && (imageFlags & 32))
    scale = {1.0f, 1.0f, 1.0f};
  // The rate is turned into its reciprocal over 256 steps: 64 becomes 4. Zero cannot be divided
  // by, so 0 and None trade places.
  if (turnRate == None)
    turnRate = 0.0f;
  else if (turnRate == 0.0f)
    turnRate = None;
  else
    turnRate = 256.0f / turnRate;
  speed = perMillisecond(speed, 1000.0f);
  speedMax = perMillisecond(speedMax, 1000.0f);
  speed2 = perMillisecond(speed2, 1000.0f);
  speed2Max = perMillisecond(speed2Max, 1000.0f);
  accel = perMillisecond(accel, 1000000.0f);
  accel2 = perMillisecond(accel2, 1000000.0f);

  // Fonts leave here, before the frame checks and the animation layout.
  if (fileName.contains(".ttf") || fileName.contains(".otf"))
    return;

  if (speed != 0.0f || speedMax != 0.0f || speed2 != 0.0f || speed2Max != 0.0f ||
      optionBit(ImageOption::FallsFirstGravity) || optionBit(ImageOption::FallsSecondGravity))
    state |= 1u;
  else
    state &= ~1u;

  // noDir divides 128 further down, so zero must not get past this point.
  if (noDir <= 0) {
    // A kind without directions cannot be drawn; the rest of the game goes on without it.
    KLOG_ERROR << "[VID] Invalid NoDir for vid " << nVid;
    flagBroken();
    return;
  }
  for (std::int32_t &time : animTime)
    if (time == 0)
      time = defaultAnimTime;
  if (loadFlags & 1) {
    // fileSize keeps the dimensions from before squaring: 30 x 50 stays there, while size becomes
    // 50 x 50 and both halves 25.
    fileSize = size;
    if (optionBit(ImageOption::SquareBox))
      size.x = size.y = std::max(size.x, size.y);
    halfSize[0] = size.x / 2;
    halfSize[1] = size.y / 2;
  }

  const bool png = fileName.contains(".png");
  const bool interfaceFrame =
      optionBit(ImageOption::InterfaceFrame) && layerMask == 32 && spriteClass == image_class::Menu;
  if (noCadr == 0) {
    KLOG_ERROR << "[VID] Invalid noCadr for vid " << nVid;
  }
  // A PNG or an interface frame counts as a single frame here. Other images give up directions
  // instead: 3 frames with 8 directions leave 3 directions.
  if (noCadr < noDir) {
    if (png || interfaceFrame) {
      noCadr = 1;
    } else {
      KLOG_ERROR << "[VID] noCadr (" << noCadr << ") < noDir (" << noDir << ") for vid " << nVid;
      noDir = std::max<std::int16_t>(noCadr, 1);
    }
  }

  // Summed wide: seventeen products of two 16-bit values overflow 32 bits.
  auto neededFrames = [this] {
    std::int64_t sum = 0;
    for (std::int16_t count : noAnimCadr)
      sum += std::int64_t(count) * noDir;
    return std::int32_t(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
  };
  std::int32_t needed = neededFrames();
  // A PNG may spread its frames over numbered files. They are counted from 01 up to the first gap,
  // and the base file adds one: 5 found files make 6 frames, or fewer if fewer are needed.
  if (needed > noCadr && png) {
    int found = 0;
    for (int n = 1; n <= 99; ++n) {
      const STRING numbered = frameFileName(n);
      // A name without "00." would stay the same and be counted over and over, so an unchanged
      // name ends the search.
      if (numbered == fileName || !utils::fileExists(utils::localizedPath(numbered, true)))
        break;
      ++found;
    }
    noCadr = static_cast<std::int16_t>(std::max(1, std::min(found + 1, needed)));
    if (noDir > noCadr)
      noDir = noCadr;
    // noDir may just have shrunk, so the demand is summed again.
    needed = neededFrames();
  }
  if (needed > noCadr) {
    KLOG_ERROR << "[VID] Missing noCadr for noAnimCadr and noDir for vid " << nVid;
    cutAnimationsToFrames(needed);
  }

  if (version < 12 && layerMask == 32 && spriteClass == image_class::Text)
    noDir = 255;
  // Half of one direction's share of a 256-step turn: 8 directions give 16.
  dirOffset = static_cast<std::int16_t>(128 / noDir);
  if ((layerMask == 32 || spriteClass == image_class::Menu) && subKind == 0 && weaponNo == 0 &&
      spriteClass != image_class::Text)
    state &= ~imageBit(ImageState::MultiFrame);

  for (int i = 0; i < AnimCount; ++i) {
    // Without a world no effect can be checked, so all are cleared. For a negative nVid this
    // happens without a log entry.
    if (SFX[i] != 0 && !(world && world->isValidSoundEffect(SFX[i]))) {
      if (nVid >= 0) {
        KLOG_ERROR << "VID: Invalid SFX == " << SFX[i] << " for vid == " << nVid;
      }
      SFX[i] = 0;
    }
  }
  layOutAnimations();
  if (spriteClass == image_class::BuiltTerrain)
    state |= imageBit(ImageState::BuiltTerrain);
  if (optionBit(ImageOption::FootprintFromSize) && pointCount == 0)
    makeDefaultPoints();
}

// Takes frames from the last animations first. With 10 frames, 2 directions and counts 3, 4, 2,
// the demand is 18: clearing the last leaves 14, and the middle one then drops from 4 to 2, which
// makes 10.
void VID::cutAnimationsToFrames(std::int64_t needed) {
  for (int i = AnimCount - 1; i >= 0; --i) {
    const std::int64_t frames = std::int64_t(noAnimCadr[i]) * noDir;
    if (frames == 0)
      continue;
    if (needed - frames > noCadr) {
      needed -= frames;
      noAnimCadr[i] = 0;
      continue;
    }
    noAnimCadr[i] = static_cast<std::int16_t>(noAnimCadr[i] - (needed - noCadr) / std::max<std::int16_t>(noDir, 1));
    break;
  }
}

// Stored animations follow one another, each taking noDir times its count. With 8 directions and
// counts 2, 0, 3 the first starts at frame 0 and the third at 16. The empty one borrows the first
// stored animation, which starts at 0.
void VID::layOutAnimations() {
  std::int64_t f = 0;
  int first = -1;
  for (int i = 0; i < AnimCount; ++i) {
    if (noAnimCadr[i] != 0) {
      if (noAnimCadr[i] != 1)
        state |= imageBit(ImageState::MultiFrame);
      animFirstCadr[i] = static_cast<std::int16_t>(f);
      animCadrCount[i] = noAnimCadr[i];
      if (first < 0) {
        first = i;
        // Empty animations before the first stored one were given a count of 0, as there was
        // nothing to borrow yet. They receive it now, and their start is already 0.
        for (int j = 0; j < i; ++j)
          if (animCadrCount[j] == 0)
            animCadrCount[j] = animCadrCount[i];
      }
    } else if (spriteClass == image_class::Menu && i < 8 && (i & 1) && first >= 0 && first + 1 < AnimCount &&
               noAnimCadr[first + 1] != 0) {
      // In a menu, empty odd animations below 8 borrow from the one after the first: with 0 and 1
      // stored, 3, 5 and 7 show animation 1. That one has a lower index, so it is already laid
      // out.
      animFirstCadr[i] = animFirstCadr[first + 1];
      animCadrCount[i] = animCadrCount[first + 1];
    } else {
      animFirstCadr[i] = 0;
      animCadrCount[i] = first >= 0 ? animCadrCount[first] : 0;
    }
    // Only stored frames take room; an animation borrowing another's frames adds none.
    f += std::int64_t(noDir) * noAnimCadr[i];
    if (f > noCadr) {
      KLOG_ERROR << "[VID] Missing noCadr for noAnimCadr and noDir for vid " << nVid;
      // f is not wound back, so every later animation falls back to the first stored one as well.
      animFirstCadr[i] = 0;
      animCadrCount[i] = first >= 0 ? animCadrCount[first] : 0;
    }
  }
}
