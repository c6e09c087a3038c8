// VID base: construction, data ring, links and children, army values, direction index, footprints, frame quads.
#include "vid/vid.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/thread_pool.h"
#include "core/resource.h"
#include "core/stream.h"
#include "core/utils.h"
#include "graph/graph.h"
#include "opengles/helpers.h"
#include "opengles/sprite_batch.h"
#include "opengles/texture.h"
#include "vid/unit_rpg_parameters.h"
#include "vid/vid_world.h"

namespace {
// Not owned: setCurrent replaces the pointer without freeing the old world. It stays null until a
// world is set, so the methods below test it before use.
VidWorld *g_vidWorld = nullptr;

// Visits the height-grid cell (8 units a side) under each footprint point in [first, last) placed at
// the sprite, with the point's height clamped to a cell's range; points off the grid are passed over.
template <class Visit>
void forEachFootprintCell(const std::vector<VECTOR> &points, int first, int last, const SpriteFacts &facts,
                          const HeightGrid &grid, Visit visit) {
  // Guards only the upper end. The callers get first from frameFootprint, which has already
  // clamped it to at least 0.
  last = std::min(last, int(points.size()));
  for (int i = first; i < last; ++i) {
    const VECTOR &p = points[std::size_t(i)];
    const float x = p.x * facts.scale.x + facts.position.x;
    const float y = p.y * facts.scale.y + facts.position.y;
    const float z = p.z * facts.scale.z + facts.position.z;
    // The range is tested on the floats, before the division: int() truncates toward zero, so x =
    // -3 would otherwise land in column 0. The negated form also passes over NaN coordinates.
    if (!(x >= 0.0f && x < grid.worldWidth && y >= 0.0f && y < grid.worldHeight))
      continue;
    const int cx = int(x / 8.0f);
    const int cy = int(y / 8.0f);
    // The world size and the cell counts are separate values, so a point inside the world can
    // still miss the grid: with worldWidth 100 and width 12, x = 97 gives column 12, one past the
    // last.
    if (cx >= grid.width || cy >= grid.height)
      continue;
    // Cells are stored row by row: in a grid 100 wide, x = 20 and y = 17 give column 2, row 2,
    // cell 202.
    visit(grid.cells[cx + cy * grid.width], static_cast<std::int16_t>(std::clamp(int(z), -32768, 32767)));
  }
}

} // namespace

VidWorld *VidWorld::current() { return g_vidWorld; }
void VidWorld::setCurrent(VidWorld *world) { g_vidWorld = world; }

// Uses get() rather than wait(), so an exception stored by a task reaches the caller.
void waitAll(std::list<std::future<void>> &tasks) {
  for (std::future<void> &task : tasks)
    task.get();
  tasks.clear();
}

void waitAll(std::list<core::ClaimableTask> &tasks) {
  for (core::ClaimableTask &task : tasks)
    task.get();
  tasks.clear();
}

// The int results are dropped; only completion, or a task's exception, matters here.
void waitAll(std::list<std::future<int>> &tasks) {
  for (std::future<int> &task : tasks)
    task.get();
  tasks.clear();
}

// The member initialisers have run by now, so ResetMapState fills armyMaxHealth from a maxHealth
// of 0 and turns the zeroed scriptEvents into -1.
VID::VID() {
  for (std::int32_t &t : animTime)
    t = 71;
  lastUse = utils::timeFromStartup();
  ResetMapState();
}

// Sprites still counted are only logged; destruction goes on. Leaving the ring keeps the previous
// member's dataNext from pointing at a destroyed image.
VID::~VID() {
  const int live = GetArmiesCount();
  if (live != 0) {
    KLOG_ERROR << "[VID] Not all sprites (" << live << ") with this VID (" << nVid << ") deleted.";
  }
  // The shared pointers free the footprint and link points with the ring's last member.
  leaveRing();
}

// Inserts this image right after original: a ring A, B becomes A, this, B. The old dataNext is
// overwritten, so the image must be alone in its ring beforehand, or its former neighbours would
// still lead to it.
void VID::joinDataRing(VID *original) {
  dataNext = original->dataNext;
  original->dataNext = this;
  layer = original->layer;
  imageFlags = original->imageFlags;
  noCadr = original->noCadr;
  defaultAnimTime = original->defaultAnimTime;
  frameBox[0] = original->frameBox[0];
  frameBox[1] = original->frameBox[1];
}

// The ring is singly linked, so the predecessor is found by walking all the way round. For an
// image alone in its ring the walk ends at once and both assignments leave it pointing to itself.
void VID::leaveRing() {
  VID *previous = this;
  while (previous->dataNext != this)
    previous = previous->dataNext;
  previous->dataNext = dataNext;
  dataNext = this;
}

// Returns the per-map values to their start. The counts are zeroed without touching any sprite,
// and health set for single armies falls back to maxHealth; the army gammas stay as they are.
void VID::ResetMapState() {
  std::fill(std::begin(scriptEvents), std::end(scriptEvents), -1);
  std::fill(std::begin(armyCount), std::end(armyCount), 0);
  std::fill(std::begin(armyMaxHealth), std::end(armyMaxHealth), maxHealth);
  state &= ~imageBit(ImageState::Substituted);
}

// An existing object is kept, which lets CopyFrom call this first and then assign over the
// contents.
void VID::CreateRPGParameters() {
  if (!rpgParameters)
    rpgParameters = std::make_shared<UnitRPGParameters>();
}

// Position 0 doubles as "not recorded yet", so the first non-zero position wins and later calls
// change nothing.
void VID::rememberPositionInRes(RESOURCE *resource) {
  if (positionInRes == 0 && resource)
    positionInRes = resource->tell();
}

void VID::reloadFromResource() {
  // An image marked by flagBroken is not tried again.
  if (stateBit(ImageState::Broken))
    return;
  RESOURCE resource;
  if (resource.openFile(fileName, resourceTag("VID "), true) && resource.stream) {
    const std::uint32_t end = resource.stream->size();
    // The stored position may lie beyond the end of the opened stream, so it is held to the
    // stream's size.
    resource.stream->seek(std::min(positionInRes, end));
  }
  // Load runs even when the file could not be opened, so an override has to cope with a resource
  // that has no stream.
  Load(&resource);
}

// Makes a default image and copies nothing into it; the caller owns the result.
VID *VID::clone() { return new VID(); }

// The order matters: data that an override of Load brings in is released again, leaving the
// freshly read parameters.
void VID::reload(RESOURCE *resource) {
  Load(resource);
  releaseData();
}

// The header is four consecutive 16-bit values, eight bytes in all, taken in the machine's byte
// order. The array starts zeroed, so a value that the read does not fill becomes 0.
void VID::readFrameHeader(BaseStream &stream) {
  std::int16_t values[4] = {};
  stream.read(values, sizeof(values));
  defaultAnimTime = values[0];
  noCadr = values[1];
  frameBox[0] = values[2];
  frameBox[1] = values[3];
}

// Returns whether releaseData was called. The comparison is strict: with lastUse 5000, a time of
// 5000 keeps the data and 5001 releases it. Images without a file name keep theirs.
bool VID::releaseIfUnused(std::uint32_t time) {
  if ((options2 & imageBit(ImageOption2::KeepsData)) == 0 && hasFileName() && lastUse < time) {
    releaseData();
    return true;
  }
  return false;
}

// Army 8 stands for all: it sets the image's own gamma and the eight army entries. 0 to 7 change
// one army only. The parameter is unsigned, so a negative argument ends up in the error branch.
void VID::SetGamma(const Gamma &value, unsigned army) {
  if (army == 8) {
    gamma = value;
    std::fill(std::begin(armyGamma), std::end(armyGamma), value);
  } else if (army < 8) {
    armyGamma[army] = value;
  } else {
    KLOG_ERROR << "[VID] Invalid gamma (" << army << ") for vid " << nVid;
  }
}

void VID::recolorPalette(std::uint32_t palette[256], const Gamma &value) {
  if (!palette || value.isZero())
    return;
  const int negativeAlpha = int(value.negative >> 24);
  // Alpha is shifted, not scaled, and a non-zero negative part wins over the positive one: alpha
  // 255 with negative 64 gives 191, whatever the positive part holds.
  const int alphaChange = negativeAlpha != 0 ? -negativeAlpha : int(value.positive >> 24);
  // Each channel is held to 0..255 before it is shifted into place; an overflow would spill into
  // the neighbouring channel.
  auto clamp = [](int v) { return std::uint32_t(std::clamp(v, 0, 255)); };
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t entry = palette[i];
    std::uint32_t result = clamp(int(entry >> 24) + alphaChange) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
      const int c = int((entry >> shift) & 0xFF);
      const int negative = int((value.negative >> shift) & 0xFF);
      const int positive = int((value.positive >> shift) & 0xFF);
      // A colour channel is first dimmed, then raised: c = 200 with negative 128 and positive 10
      // gives 200 * 128 / 256 + 10 = 110.
      result |= clamp(c * (256 - negative) / 256 + positive) << shift;
    }
    palette[i] = result;
  }
}

// Turns this image into a member of other's data ring with the same parameters. Its own data is
// released and its old ring left before the new link is made, because joining overwrites dataNext.
// nVid, name, armyCount and the weapon pointer remain this image's own.
void VID::CopyFrom(VID *other) {
  if (!other)
    return;
  releaseData();
  leaveRing();
  dataNext = other->dataNext;
  other->dataNext = this;
  current = this;

  fileName = other->fileName;
  linkVid = other->linkVid;
  // Only the pointer is copied, so both images go on using the same link points, unlike the
  // footprint further down.
  frameLinkPoints = other->frameLinkPoints;
  layerMask = other->layerMask;
  spriteClass = other->spriteClass;
  options = other->options;
  subKind = other->subKind;
  size = other->size;
  scale = other->scale;
  gamma = other->gamma;
  maxHealth = other->maxHealth;
  extraParameter = other->extraParameter;
  speed = other->speed;
  speedMax = other->speedMax;
  speed2 = other->speed2;
  speed2Max = other->speed2Max;
  accel = other->accel;
  accel2 = other->accel2;
  turnRate = other->turnRate;
  weaponNo = other->weaponNo;
  range = other->range;
  death_DamageMin = other->death_DamageMin;
  death_DamageMax = other->death_DamageMax;
  deathTime = other->deathTime;
  deathRadius = other->deathRadius;
  linkPoint = other->linkPoint;
  LinkVid = other->LinkVid;
  bobAmplitude = other->bobAmplitude;
  param2 = other->param2;
  param3 = other->param3;
  param4 = other->param4;
  options2 = other->options2;
  param5 = other->param5;
  arrivalRadius = other->arrivalRadius;
  armorPiercing = other->armorPiercing;
  armorMode = other->armorMode;
  std::copy(std::begin(other->SFX), std::end(other->SFX), SFX);
  std::copy(std::begin(other->animTime), std::end(other->animTime), animTime);
  std::copy(std::begin(other->animParamA), std::end(other->animParamA), animParamA);
  std::copy(std::begin(other->animParamB), std::end(other->animParamB), animParamB);
  std::copy(std::begin(other->animParamC), std::end(other->animParamC), animParamC);
  std::copy(std::begin(other->animParamD), std::end(other->animParamD), animParamD);
  // The children are referred to, not cloned: both images then point at the same child images.
  std::copy(std::begin(other->child), std::end(other->child), child);
  std::copy(std::begin(other->childVid), std::end(other->childVid), childVid);
  std::copy(std::begin(other->noAnimCadr), std::end(other->noAnimCadr), noAnimCadr);
  std::copy(std::begin(other->animFirstCadr), std::end(other->animFirstCadr), animFirstCadr);
  std::copy(std::begin(other->animCadrCount), std::end(other->animCadrCount), animCadrCount);
  reverseMask = other->reverseMask;
  halfSize[0] = other->halfSize[0];
  halfSize[1] = other->halfSize[1];
  fileSize = other->fileSize;
  scaledMaxHealth = other->scaledMaxHealth;
  positionInRes = other->positionInRes;
  // An atomic cannot be assigned from another atomic, hence the explicit load.
  lastUse = other->lastUse.load();
  imageFlags = other->imageFlags;
  defaultAnimTime = other->defaultAnimTime;
  noDir = other->noDir;
  noCadr = other->noCadr;
  dirOffset = other->dirOffset;
  frameBox[0] = other->frameBox[0];
  frameBox[1] = other->frameBox[1];
  buildTime = other->buildTime;
  buildAnimation = other->buildAnimation;
  layer = other->layer;
  // Every state bit comes from other except PerFrameValues, which keeps this image's own setting.
  state = (other->state & ~imageBit(ImageState::PerFrameValues)) | (state & imageBit(ImageState::PerFrameValues));
  loadFlags = other->loadFlags;
  std::copy(std::begin(other->scriptInts), std::end(other->scriptInts), scriptInts);
  std::copy(std::begin(other->scriptFloats), std::end(other->scriptFloats), scriptFloats);
  std::copy(std::begin(other->scriptBytes), std::end(other->scriptBytes), scriptBytes);
  scriptShort = other->scriptShort;
  armorValue = other->armorValue;
  escortStopDistance = other->escortStopDistance;
  turretCoupling = other->turretCoupling;
  std::copy(std::begin(other->armyMaxHealth), std::end(other->armyMaxHealth), armyMaxHealth);
  std::copy(std::begin(other->armyGamma), std::end(other->armyGamma), armyGamma);
  std::copy(std::begin(other->scriptEvents), std::end(other->scriptEvents), scriptEvents);

  // The footprint becomes a copy of its own, so that changing one image's points spares the other.
  copyPointsOf(*other);
  if (other->framePointStart) {
    // Takes no more starts than there are frames: 12 starts with noCadr 8 copy 8, and a negative
    // noCadr copies none. It relies on noCadr having been copied above.
    const auto n = std::min<std::size_t>(other->framePointStart->size(), std::size_t(std::max<int>(noCadr, 0)));
    framePointStart = std::make_shared<std::vector<std::int32_t>>(other->framePointStart->begin(),
                                                                  other->framePointStart->begin() + long(n));
  } else {
    framePointStart = nullptr;
  }

  // The contents go into this image's own record and the pointer stays. If either image lacks a
  // record, or both use the same one, nothing is copied.
  if (weapon && other->weapon && weapon != other->weapon) {
    WeaponRecord &to = *weapon;
    const WeaponRecord &from = *other->weapon;
    // A lastKey of -1 means no keys, and the loop below then does not run. The clamp keeps a
    // larger value within the key arrays.
    const std::int32_t last = std::clamp(from.lastKey, -1, WeaponRecord::KeyCount - 1);
    // The fields from targetMask up to keyTime.
    to.targetMask = from.targetMask;
    to.options = from.options;
    to.word2 = from.word2;
    to.mass = from.mass;
    to.pushStrength = from.pushStrength;
    to.thinkPeriod = from.thinkPeriod;
    to.searchRange = from.searchRange;
    to.firingRange = from.firingRange;
    to.aimSpread = from.aimSpread;
    to.burstSize = from.burstSize;
    to.reference = from.reference;
    to.reloadTime = from.reloadTime;
    to.shotInterval = from.shotInterval;
    to.word13 = from.word13;
    to.army = from.army;
    to.spriteParam = from.spriteParam;
    std::copy(std::begin(from.words16to20), std::end(from.words16to20), to.words16to20);
    to.priority = from.priority;
    to.minRange = from.minRange;
    to.keyTime = from.keyTime;
    to.lastKey = from.lastKey;
    // Only bit 0 is taken from the source; the other flags of the target record survive.
    to.recordFlags = (to.recordFlags & ~1u) | (from.recordFlags & 1u);
    // Keys after last are not copied and keep their former values in the target.
    for (int i = 0; i <= last; ++i) {
      to.keyStarts[i] = from.keyStarts[i];
      for (int t = 0; t < 4; ++t)
        to.intKeys[t][i] = from.intKeys[t][i];
      to.scaleKeys[i] = from.scaleKeys[i];
      to.offsetKeys[i] = from.offsetKeys[i];
      for (int t = 0; t < 3; ++t)
        to.byteKeys[t][i] = from.byteKeys[t][i];
      to.frameTimeKeys[i] = from.frameTimeKeys[i];
      to.floatKeys[i] = from.floatKeys[i];
      to.timeKeys[i] = from.timeKeys[i];
    }
  }

  // The values are copied instead of sharing the pointer, so a later change to other's parameters
  // does not show here.
  if (other->rpgParameters) {
    CreateRPGParameters();
    *rpgParameters = *other->rpgParameters;
  } else {
    rpgParameters.reset();
  }
}

// Turns the stored image numbers into pointers and derives state bits from the result. The images
// referred to must already be in the world, and the weapon record must be filled, or links stay
// unset and key bits are missed.
void VID::SetChildAndLink() {
  VidWorld *world = VidWorld::current();
  if (LinkVid != 0) {
    VID *entry = world ? world->imageAt(LinkVid) : nullptr;
    if (LinkVid == nVid) {
      KLOG_ERROR << "[VID] LinkVid == nVid " << nVid;
    } else if (!entry) {
      KLOG_ERROR << "[VID] Invalid LinkVid (" << LinkVid << ") for vid " << nVid;
    } else {
      // The link goes to the entry's current image, which can be another object than the entry
      // itself.
      linkVid = entry->current;
    }
  }

  // Marks which key tracks hold something other than their neutral value, so that tracks without
  // effect can be told apart by one state bit. The bits are only set here, not cleared.
  if (weapon && weapon->lastKey >= 0) {
    const int last = std::min(weapon->lastKey, WeaponRecord::KeyCount - 1);
    for (int i = 0; i <= last; ++i) {
      for (int t = 0; t < 4; ++t)
        if (weapon->intKeys[t][i] != 0)
          state |= imageBit(ImageState::IntKeys);
      // The neutral scale is 1 on each axis, while the other tracks are neutral at 0.
      if (weapon->scaleKeys[i] != VECTOR{1.0f, 1.0f, 1.0f})
        state |= imageBit(ImageState::ScaleKeys);
      if (!weapon->offsetKeys[i].isZero())
        state |= imageBit(ImageState::OffsetKeys);
      if (weapon->floatKeys[i] != 0.0f)
        state |= imageBit(ImageState::FloatKeys);
      if (weapon->frameTimeKeys[i] != 0)
        state |= imageBit(ImageState::FrameTimeKeys);
      for (int t = 0; t < 3; ++t)
        if (weapon->byteKeys[t][i] != 0)
          state |= imageBit(ImageState::ByteKeys);
    }
  }

  // One exception is enough to make the image Changing. The key bits tested here are those set by
  // the loop above, so that loop has to come first.
  const bool still = param4 == 999999 && !optionBit(ImageOption::Trail) && speed == speedMax && pointCount == 0 &&
                     !optionBit(ImageOption::FixedDirectionVariant) && !optionBit(ImageOption::FacesMotion) &&
                     !optionBit(ImageOption::RandomStart) && (state & WeaponKeyStateBits) == 0 && !hasDrawData() &&
                     !optionBit(ImageOption::FootprintFromSize) && !optionBit(ImageOption::KeepsDepth);
  if (!still)
    state |= imageBit(ImageState::Changing);

  if (weapon && weapon->mass != 999999.0f)
    state |= 1u;
  // Runs after the bit is set above, so that it overrides it for subKind 31 in engine versions
  // below 15. With no world the version counts as 10, and the bit is cleared as well.
  if ((world ? world->engineVersion() : 10) < 15 && subKind == 31)
    state &= ~1u;

  for (int i = 0; i < AnimCount; ++i) {
    if (childVid[i] == 0)
      continue;
    // The sign of a child number plays no part in the lookup: -12 and 12 find the same entry. 0
    // means no child.
    const int number = std::abs(int(childVid[i]));
    VID *entry = world ? world->imageAt(number) : nullptr;
    if (!entry) {
      KLOG_ERROR << "[VID] Invalid child (" << childVid[i] << ") for vid " << nVid;
      continue;
    }
    child[i] = entry->current;
    // A child can make its parent Changing even when the parent passed the test above.
    if (child[i]->optionBit(ImageOption::AnimatesParent) || child[i]->optionBit(ImageOption::FacesMotion))
      state |= imageBit(ImageState::Changing);
  }

  // Comes after the children are resolved, because hasDrawData looks at child[8]. Unlike the bits
  // above, this one is also cleared, so a repeated call follows the present children.
  if (hasDrawData())
    state |= imageBit(ImageState::Armed);
  else
    state &= ~imageBit(ImageState::Armed);
}

// Decides from the image's own values first and asks its link and children only if those leave it
// open. A positive answer is remembered in the Dynamic bit; a negative one is worked out again on
// each call.
bool VID::IsDynamic() {
  if (stateBit(ImageState::Dynamic))
    return true;
  // Layer bit 5 and text images win over every reason below, including dynamic children.
  if ((layerMask & (1 << 5)) != 0 || spriteClass == image_class::Text) {
    state &= ~imageBit(ImageState::Dynamic);
    return false;
  }
  if (spriteClass == image_class::Unit || spriteClass == image_class::Building || spriteClass == image_class::Man ||
      (layerMask & ((1 << 3) | (1 << 4))) != 0 || death_DamageMin != 0.0f || death_DamageMax != 0.0f ||
      optionBit(ImageOption::FootprintFromSize) || optionBit(ImageOption::KeepsDepth) ||
      optionBit(ImageOption::InCellLists)) {
    state |= imageBit(ImageState::Dynamic);
    return true;
  }
  // Links and children may lead back here. An image whose test is already running answers false,
  // which ends the recursion; the outer call still goes through its remaining children.
  if (stateBit(ImageState::DynamicTestRunning))
    return false;
  state |= imageBit(ImageState::DynamicTestRunning);
  bool dynamic = linkVid && linkVid->IsDynamic();
  for (int i = 0; !dynamic && i < AnimCount; ++i)
    dynamic = child[i] && child[i]->IsDynamic();
  state &= ~imageBit(ImageState::DynamicTestRunning);
  if (dynamic)
    state |= imageBit(ImageState::Dynamic);
  return dynamic;
}

// A full turn is 256 units, split into noDir equal sectors after adding dirOffset. With noDir 8
// and dirOffset 16, direction 100 gives 116 * 8 / 256 = 3, and 250 wraps to 10 and gives 0. For a
// positive noDir the result lies in 0..noDir - 1.
int VID::GetDirectionIndex(ANGLE direction) const {
  unsigned d = direction.value;
  if (optionBit(ImageOption::FreeRotation))
    if (GRAPH *graph = GRAPH::current())
      d = (d + graph->viewRotation) & 255;
  return int((((d + unsigned(dirOffset)) & 255) * unsigned(noDir)) / 256);
}

int VID::GetDirectionIndex(const ANGLE *direction) const {
  const unsigned d = direction->value;
  return int((((d + unsigned(dirOffset)) & 255) * unsigned(noDir)) / 256);
}

ANGLE VID::SnapAngle(ANGLE direction) const {
  if (noDir > 1 && !optionBit(ImageOption::FreeRotation)) {
    // Clearing the low eight bits before dividing leaves the start of the sector. With noDir 8,
    // dirOffset 16 and direction 100: 116 * 8 = 928, cut to 768, divided by 8 gives 96, which is
    // sector 3 times 32 units.
    const unsigned sector = (((direction.value + unsigned(dirOffset)) & 255) * unsigned(noDir)) & ~255u;
    return ANGLE(static_cast<unsigned char>(sector / unsigned(noDir)));
  }
  return direction;
}

// Gives a half-open range. With starts 0, 4, 9, three frames and 12 points, frame 1 covers 4 to 9
// and frame 2 runs from 9 to the end, 12. Without a start table, or for a frame out of range, the
// whole footprint is used.
void VID::frameFootprint(int frame, int &first, int &last) const {
  first = 0;
  last = pointCount;
  if (!framePointStart || framePointStart->empty())
    return;
  const int frames = int(framePointStart->size());
  if (frame >= 0 && frame < noCadr && frame < frames)
    first = (*framePointStart)[std::size_t(frame)];
  if (frame >= 0 && frame < noCadr - 1 && frame + 1 < frames)
    last = (*framePointStart)[std::size_t(frame) + 1];
  // Whatever the table holds, the result satisfies 0 <= first <= last <= pointCount; the second
  // clamp depends on the first.
  first = std::clamp(first, 0, pointCount);
  last = std::clamp(last, first, pointCount);
}

// Raises the height grid under the sprite's current frame. It pairs with ResetGridZ, which takes
// the same heights out again.
void VID::SetGridZ(const SPRITE *sprite) {
  if (optionBit(ImageOption::FootprintFromSize) || optionBit(ImageOption::KeepsDepth)) {
    lastUse = utils::timeFromStartup();
    ensureData();
  }
  // Has to precede the pointCount test, since an override may only now create the points.
  preparePoints();
  VidWorld *world = VidWorld::current();
  if (!world || !sprite)
    return;
  const SpriteFacts facts = world->describe(sprite);
  if (facts.pointer || pointCount == 0 || !points)
    return;
  // Records which frame was written, because the sprite may show another one by the time
  // ResetGridZ has to undo it. If the frame cannot be recorded, the grid is left untouched.
  if (!world->recordFootprintFrame(sprite, facts.frame)) {
    KLOG_ERROR << "[VID] not exData for SetGrid";
    return;
  }
  HeightGrid grid = world->footprintGrid();
  if (!grid.cells)
    return;
  int first = 0;
  int last = 0;
  frameFootprint(facts.frame, first, last);
  // Overlapping footprints keep the greatest height, so the order in which sprites are entered
  // does not matter.
  forEachFootprintCell(*points, first, last, facts, grid, [](std::int16_t &cell, std::int16_t height) {
    if (cell < height)
      cell = height;
  });
}

// Must run while the sprite still has the position and scale it had in SetGridZ; otherwise other
// cells and heights are computed and the old ones stay behind.
void VID::ResetGridZ(const SPRITE *sprite) {
  VidWorld *world = VidWorld::current();
  if (!world || !sprite || pointCount == 0 || !points || spriteClass == image_class::BuiltTerrain)
    return;
  const SpriteFacts facts = world->describe(sprite);
  // A negative footprintFrame means there is nothing recorded to take out.
  if (facts.pointer || facts.footprintFrame < 0)
    return;
  lastUse = utils::timeFromStartup();
  ensureData();
  preparePoints();
  HeightGrid grid = world->footprintGrid();
  if (!grid.cells)
    return;
  int first = 0;
  int last = 0;
  frameFootprint(facts.footprintFrame, first, last);
  // Clears only cells that still hold the height this sprite gives: a point at height 20 leaves a
  // cell at 35 alone, since something taller set it.
  forEachFootprintCell(*points, first, last, facts, grid, [](std::int16_t &cell, std::int16_t height) {
    if (cell == height)
      cell = 0;
  });
}

// The flag makes reloadFromResource return at once. The two empty file names are flagged too, but
// without a log line.
void VID::flagBroken() {
  state |= imageBit(ImageState::Broken);
  if (!fileName.contains("empty.vid") && !fileName.contains("empty_fastest.vid")) {
    KLOG_DEBUG << "VID is detected to be broken and disabled!  nVid: " << nVid << "  file: " << fileName;
  }
}

void VID::SetEmpty(bool empty) {
  if (empty)
    state |= imageBit(ImageState::Empty);
  else
    state &= ~imageBit(ImageState::Empty);
}

void VID::SetEmptyWithLinks(bool empty) {
  // A link chain that loops back is walked once.
  VID *image = this;
  // The test against this ends a loop that returns to the start. The count also ends one that does
  // not, such as A, B, C, B.
  int guard = 4096;
  while (image && guard-- > 0) {
    image->SetEmpty(empty);
    image = image->linkVid;
    if (image == this)
      break;
  }
}

// Also overwrites values set for single armies.
void VID::SetBaseHealth(int value) {
  maxHealth = value;
  std::fill(std::begin(armyMaxHealth), std::end(armyMaxHealth), value);
}

void VID::SetHealth(int value, bool proportional) {
  if (value < 0)
    return;
  // The old maxima are saved before SetBaseHealth overwrites them, and held to at least 1 because
  // they become divisors below.
  int old[ArmyCount];
  for (int a = 0; a < ArmyCount; ++a)
    old[a] = std::max(1, armyMaxHealth[a]);
  SetBaseHealth(value);
  VidWorld *world = VidWorld::current();
  if (!world)
    return;
  world->forEachSprite(this, -1, [&](SPRITE *sprite) {
    const SpriteFacts facts = world->describe(sprite);
    float health = std::max(1.0f, float(value));
    // Keeps the sprite's share of health: 50 out of 200 becomes 75 when the new value is 300. A
    // sprite with health 0, or a call that is not proportional, gets the full value; the result is
    // at least 1.
    if (proportional && facts.health != 0.0f)
      health = std::max(1.0f, float(value) * facts.health / float(old[facts.army & 7]));
    world->setSpriteHealth(sprite, health);
  });
}

// Scales living sprites to the new maximum: health 40 with maxima 100 and 250 becomes 100.
// oldMaximum must not be 0, which both callers ensure by raising it to at least 1.
void VID::applyArmyHealth(int army, int newMaximum, int oldMaximum) {
  VidWorld *world = VidWorld::current();
  if (!world || maxHealth == 0)
    return;
  world->forEachSprite(this, army, [&](SPRITE *sprite) {
    const SpriteFacts facts = world->describe(sprite);
    world->setSpriteHealth(sprite, std::max(1.0f, float(newMaximum) * facts.health / float(oldMaximum)));
  });
}

void VID::SetArmyHealth(int army, int value) {
  if (value < 0)
    return;
  army &= 7;
  int guard = 4096;
  // The chain ends at the first image with maxHealth 0, so images linked behind it are not
  // reached. The guard bounds loops that do not come back to this image.
  for (VID *image = this; image && image->maxHealth != 0 && guard-- > 0; image = image->linkVid) {
    const int old = std::max(1, image->armyMaxHealth[army]);
    image->armyMaxHealth[army] = value;
    image->applyArmyHealth(army, value, old);
    if (image->linkVid == this)
      break;
  }
}

void VID::SetArmyHealthPercent(int army, int percent) {
  army &= 7;
  int guard = 4096;
  for (VID *image = this; image && image->maxHealth != 0 && guard-- > 0; image = image->linkVid) {
    const int old = std::max(1, image->armyMaxHealth[army]);
    // The percentage refers to maxHealth, not to the army's present value, so repeated calls do
    // not add up: 50 percent of 150 is 75 each time. A negative percent keeps the present value.
    // The 64-bit product avoids overflow.
    const int value = percent < 0 ? old : std::max(1, int(std::int64_t(image->maxHealth) * percent / 100));
    image->armyMaxHealth[army] = value;
    image->applyArmyHealth(army, value, old);
    if (image->linkVid == this)
      break;
  }
}

// The index is unsigned, so a negative argument also fails the range test and is ignored.
void VID::SetChildParameter(unsigned index, int value) {
  if (index < unsigned(AnimCount))
    SFX[index] = value;
}

// The linked image's weapon takes precedence if that image has child[8] and a weapon number;
// otherwise the image's own record counts, and 0 is returned without one.
int VID::GetReferenceValue() const {
  if (linkVid && linkVid->child[8] && linkVid->weaponNo != 0 && linkVid->weapon)
    return linkVid->weapon->reference;
  return weapon ? weapon->reference : 0;
}

int VID::GetArmyCount(int index) const { return index >= 0 && index < ArmyCount ? armyCount[index] : 0; }

// Signed armies map onto the same counters by adding 4: -4 reads entry 0 and 3 reads entry 7.
// Others give 0.
int VID::GetArmyCountSigned(int army) const { return army >= -4 && army <= 3 ? armyCount[army + 4] : 0; }

// Stops at 0, so a surplus call cannot make a count negative and distort the sum in
// GetArmiesCount.
void VID::DecreaseArmyCount(int index) {
  if (index >= 0 && index < ArmyCount && armyCount[index] > 0)
    --armyCount[index];
}

void VID::DecreaseArmyCountSigned(int army) {
  if (army >= -4 && army <= 3 && armyCount[army + 4] > 0)
    --armyCount[army + 4];
}

int VID::GetArmiesCount() const {
  int sum = 0;
  for (int a = 0; a < ArmyCount; ++a)
    sum += armyCount[a];
  return sum;
}

bool VID::isHiddenInPass() const { return isHiddenByDrawFilter(options); }

// Starts with the next ring member, so another image with data is preferred to this one. The
// result is never null, but when it is this image the caller still has to check hasData.
VID *VID::findDataOwner() {
  for (VID *image = dataNext; image != this; image = image->dataNext)
    if (image->hasData())
      return image;
  return this;
}

void VID::InterpolateCadrPoint(const WeaponRecord &record, VECTOR &out, const VECTOR track[8], float phase) {
  const int last = std::clamp(record.lastKey, 0, WeaponRecord::KeyCount - 1);
  // The whole part of phase picks the key and the fraction blends toward the next: 2.25 lies a
  // quarter of the way from track[2] to track[3].
  const int i = int(phase);
  // From the last key on the point stays there, which also keeps track[i + 1] within the keys in
  // use.
  if (i >= last || i < 0) {
    out = track[i < 0 ? 0 : last];
    return;
  }
  const float f = phase - float(i);
  out.x = track[i].x + (track[i + 1].x - track[i].x) * f;
  out.y = track[i].y + (track[i + 1].y - track[i].y) * f;
  out.z = track[i].z + (track[i + 1].z - track[i].z) * f;
}

void VID::drawFrameQuad(const SPRITE *sprite, TEXTURE *texture, float topDepth, float bottomDepth,
                        const FLOAT_RECT &screen, const FLOAT_RECT &frame, const Gamma &colour, int blendMode) {
  const float depth = (topDepth + bottomDepth) * 0.5f;
  GRAPH *graph = GRAPH::current();
  VidWorld *world = VidWorld::current();
  if (!graph || !texture || !sprite || !world)
    return;
  const SpriteFacts facts = world->describe(sprite);
  // The upright path serves images that do not rotate freely, and those at direction 0 without a
  // turn track. Only this path uses separate top and bottom depths.
  if (!optionBit(ImageOption::FreeRotation) || (facts.direction == 0 && !stateBit(ImageState::ByteKeys))) {
    const float *v = graph->viewport;
    // Skips quads wholly outside the viewport, whose four values are read as left, top, right and
    // bottom.
    if (!(v[0] <= screen.x2 && screen.x1 < v[2] && v[1] <= screen.y2 && screen.y1 < v[3]))
      return;
    if (colour.isZero() && (imageFlags & 2) != 0) {
      texture->Draw(topDepth, bottomDepth, &screen, &frame, blendMode);
    } else {
      const opengles::ColorKey key = opengles::splitGamma(colour, Gamma());
      texture->DrawColored(topDepth, bottomDepth, &screen, &frame, &key, blendMode, false);
    }
    return;
  }

  ANGLE a(facts.direction);
  if (optionBit(ImageOption::FacesMotion)) {
    // Motion as seen on the screen: height is subtracted from y, so a rising sprite moves up. The
    // third component is therefore 0.
    const VECTOR delta{facts.position.x - facts.lastPosition.x,
                       (facts.position.y - facts.position.z) - (facts.lastPosition.y - facts.lastPosition.z), 0.0f};
    if (facts.hasExtension && (delta.x != 0.0f || delta.y != 0.0f)) {
      a = ANGLE(delta);
    } else if (facts.verticalSpeed != 0.0f) {
      // With vertical speed but no usable displacement, engine versions below 20 draw nothing.
      if (world->engineVersion() < 20)
        return;
      // Builds the heading from speed instead. Screen y grows downward, hence the minus: at
      // direction 0 the vector is (0, -(speed + verticalSpeed)).
      a = ANGLE(facts.speed * ANGLE(facts.direction).sin(),
                -(facts.speed * ANGLE(facts.direction).cos() + facts.verticalSpeed));
    }
  } else if (!optionBit(ImageOption::FixedDirectionVariant) && noDir > 0) {
    // The chosen frame already faces its sector, so only the remainder is turned: direction 100
    // with variant 3 of 8 leaves 100 - 96 = 4. The cast wraps negative remainders into 0..255.
    a = ANGLE(static_cast<unsigned char>(a.value - facts.drawDirectionIndex * 256 / noDir));
  }
  // Adds a turn read from the third byte track at delayLevel: keys 10 and 20 at level 2.5 give 15
  // when they are keys 2 and 3. Levels outside the track take the last key.
  if (stateBit(ImageState::ByteKeys) && facts.hasExtension && weapon) {
    const int i = int(facts.delayLevel);
    int turn = 0;
    if (i >= 0 && i < 7)
      turn = int(weapon->byteKeys[2][i] +
                 float(weapon->byteKeys[2][i + 1] - weapon->byteKeys[2][i]) * (facts.delayLevel - float(i)));
    else
      turn = weapon->byteKeys[2][7];
    a = ANGLE(static_cast<unsigned char>(a.value + turn));
  }
  const VECTOR2 point{(screen.x1 + screen.x2) * 0.5f, (screen.y1 + screen.y2) * 0.5f};
  drawRotatedQuad(a, texture, depth, frame, point, screen, colour, blendMode);
}

void VID::drawRotatedQuad(ANGLE angle, TEXTURE *texture, float depth, const FLOAT_RECT &frame, const VECTOR2 &point,
                          const FLOAT_RECT &screen, const Gamma &colour, int blendMode) {
  GRAPH *graph = GRAPH::current();
  if (!graph || !texture)
    return;
  VidWorld *world = VidWorld::current();
  const int version = world ? world->engineVersion() : 10;
  // Images that do not rotate freely are foreshortened from version 20 on; freely rotating ones
  // only if neither option excludes it. Without a world the version counts as 10, so nothing is
  // foreshortened.
  const bool foreshorten =
      version >= 20 &&
      (!optionBit(ImageOption::FreeRotation) ||
       (!optionBit(ImageOption::AnimatesParent) && (options2 & imageBit(ImageOption2::NoForeshortening)) == 0));
  const float c = angle.cos();
  const float s = angle.sin();
  // Corners in the order the quads take them: top left, bottom left, bottom right, top right.
  const float corners[4][2] = {
      {screen.x1, screen.y1}, {screen.x1, screen.y2}, {screen.x2, screen.y2}, {screen.x2, screen.y1}};
  opengles::Point3 quad[4];
  float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f;
  for (int i = 0; i < 4; ++i) {
    const float dx = corners[i][0] - point.x;
    const float dy = corners[i][1] - point.y;
    float x = dx * c - dy * s;
    float y = dx * s + dy * c;
    // Turns the corner as if it lay on ground whose depth is drawn at 0.7: y is stretched by 1 /
    // 0.7, rotated and squeezed again. After a quarter turn a corner at (10, 0) comes to (0, 7)
    // instead of (0, 10).
    if (foreshorten) {
      x = dx * c - dy * s / 0.7f;
      y = dx * s * 0.7f + dy * c;
    }
    quad[i] = {point.x + x, point.y + y, depth};
    // The first corner seeds the bounds; starting from the zeros would stretch them to the screen
    // origin and weaken the viewport test below.
    minX = i == 0 ? quad[i].x : std::min(minX, quad[i].x);
    maxX = i == 0 ? quad[i].x : std::max(maxX, quad[i].x);
    minY = i == 0 ? quad[i].y : std::min(minY, quad[i].y);
    maxY = i == 0 ? quad[i].y : std::max(maxY, quad[i].y);
  }
  const float *v = graph->viewport;
  if (!(v[0] <= maxX && minX < v[2] && v[1] <= maxY && minY < v[3]))
    return;
  if (colour.isZero() && (imageFlags & 2) != 0) {
    if (texture->drawImmediately) {
      opengles::drawTexturedMesh(unsigned(texture->glName), texture->width, texture->height, quad, frame,
                                 opengles::ColorKey{}, true, false);
      return;
    }
    // A texture size of 0 is raised to 1 to avoid dividing by zero. Frame pixels become fractions
    // of the texture: 64 in a width of 256 gives 0.25.
    const float w = float(std::max(texture->width, 1));
    const float h = float(std::max(texture->height, 1));
    const float uv[4][2] = {{frame.x1 / w, frame.y1 / h},
                            {frame.x1 / w, frame.y2 / h},
                            {frame.x2 / w, frame.y2 / h},
                            {frame.x2 / w, frame.y1 / h}};
    // Five floats per corner: x, y, z, u, v. The uv rows must follow the same corner order as
    // quad, or the picture would appear mirrored or twisted.
    float floats[20];
    for (int i = 0; i < 4; ++i) {
      floats[i * 5] = quad[i].x;
      floats[i * 5 + 1] = quad[i].y;
      floats[i * 5 + 2] = quad[i].z;
      floats[i * 5 + 3] = uv[i][0];
      floats[i * 5 + 4] = uv[i][1];
    }
    opengles::spriteBatch().addQuad(floats, unsigned(texture->glName), blendMode);
    return;
  }
  // Coloured quads, and images without that flag, bypass the batch and are drawn through the
  // texture with the gamma split into a colour key.
  const opengles::ColorKey key = opengles::splitGamma(colour, Gamma());
  texture->DrawQuad(quad, &frame, &key, blendMode, false);
}
