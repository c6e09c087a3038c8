// VID: the base of every sprite image: shared per-kind parameters, links, children, army values and frame quads.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <vector>

#include "core/angle.h"
#include "core/bytestring.h"
#include "core/vector.h"
#include "graph/float_rect.h"
#include "graph/gamma.h"
#include "vid/image_bits.h"
#include "vid/image_class.h"
#include "vid/weapon_record.h"

namespace core {
class ClaimableTask;
}

class RESOURCE;
class SPRITE;
class TEXTURE;
class BaseStream;
struct SpriteInfo;
struct VID_TEXCOOR;
struct UnitRPGParameters;

// Joins every background draw task in list order, then empties the list.
void waitAll(std::list<std::future<void>> &tasks);
void waitAll(std::list<std::future<int>> &tasks);
// Runs here the tasks no worker has started.
void waitAll(std::list<core::ClaimableTask> &tasks);

class VID {
public:
  static constexpr int AnimCount = 17;
  static constexpr int ArmyCount = 8;
  static constexpr int EventCount = 23;

  // Kind numbers of getType.
  enum Type {
    TYPE_VID = 0,
    TYPE_BASE_SOFTWARE = 1,
    TYPE_SOFTWARE = 2,
    TYPE_SOFTWARE_PNG = 3,
    TYPE_FONT = 4,
    TYPE_SURFACE = 5,
    TYPE_SURFACE_SOFTWARE = 6,
    TYPE_HARD_SOFTWARE = 7,
    TYPE_HARDWARE_Z = 8,
    TYPE_LIGHT = 9,
    TYPE_SOFTWARE16 = 10,
    TYPE_HARDWARE = 11,
  };

  VID();
  VID(const VID &) = delete;
  VID &operator=(const VID &) = delete;

  // The virtual operations, in slot order.
  virtual int getType() const { return TYPE_VID; }
  virtual void rememberPositionInRes(RESOURCE *resource);
  virtual void reloadFromResource();
  virtual VID *clone();
  virtual bool hasFileName() const { return false; }
  virtual bool hasData() const { return true; }
  virtual void ensureData() {}
  virtual void tactUpkeep() {}
  virtual float frameValue(int /*frame*/, float a, float /*b*/) { return a; }
  virtual void copyDrawState(VID * /*other*/) {}
  virtual void CopyFrom(VID *other);
  virtual void preparePoints() {}
  virtual ~VID();
  virtual void hookA(void * /*unused*/) {}
  virtual VECTOR2 getFrameBox() const { return {float(frameBox[0]), float(frameBox[1])}; }
  virtual void hookB(SPRITE * /*sprite*/, const VECTOR2 & /*size*/) {}
  virtual void Draw(SPRITE * /*sprite*/) {}
  virtual void hookC(SPRITE * /*sprite*/, const VECTOR2 & /*shadow*/) {}
  virtual void DrawToVid(const SpriteInfo & /*info*/, const VID_TEXCOOR * /*record*/, TEXTURE * /*colour*/,
                         TEXTURE * /*depth*/) {}
  virtual void Load(RESOURCE * /*resource*/) {}
  virtual void acquireData() {}
  virtual void releaseData() {}
  virtual void reload(RESOURCE *resource);
  virtual void SetReColorForArmy(std::uint32_t /*colour*/) {}
  virtual void SetGamma(const Gamma &value, unsigned army);
  virtual void recolorPalette(std::uint32_t palette[256], const Gamma &value);
  virtual int firstFrameRecordCount() const { return 0; }
  virtual void updateLayer() { layer = 16; }
  virtual void readFrameHeader(BaseStream &stream);
  virtual void hookD(SPRITE * /*sprite*/) {}
  virtual void resampleImpl(int /*width*/, int /*height*/) {}
  virtual VECTOR2 getSize2D() const { return {size.x, size.y}; }
  virtual VECTOR getScale() const { return scale; }
  virtual bool releaseIfUnused(std::uint32_t time);
  // Takes over the source's images mirrored; the image classes that hold pixels mirror them.
  virtual void cloneMirroredFrom(VID *source) { CopyFrom(source); }
  // Whether the image may hold GPU-side data the renderer must have freed before its context goes.
  virtual bool isLoaded() const { return false; }
  // Frees the image's textures and other GPU-side data; the next draw brings them back.
  virtual void releaseGpuData() {}

  // Reads the parameter block at the container's position and lays out the animations' frames.
  void LoadParameters(RESOURCE *resource);
  // A footprint of points every 8 units over the image's base, at its full height; none (an error
  // record) for a side above MaxFootprintSide.
  void makeDefaultPoints();
  static constexpr float MaxFootprintSide = 8192.0f;
  // Widens the footprint's bounds (pointsMinX ...) to take in the points.
  void growPointBounds(const std::vector<VECTOR> &footprint);
  // The other image's footprint points and bounds, as a copy of this image's own.
  void copyPointsOf(const VID &other);
  // fileName with its first "00." numbered n, for numbered image sequences.
  STRING frameFileName(int n) const;

  void ResetMapState();
  void CreateRPGParameters();
  void SetChildAndLink();
  bool IsDynamic();
  // The frame direction variant; the by-value form adds the renderer's view rotation for free-rotating images.
  int GetDirectionIndex(ANGLE direction) const;
  int GetDirectionIndex(const ANGLE *direction) const;
  ANGLE SnapAngle(ANGLE direction) const;
  void SetGridZ(const SPRITE *sprite);
  void ResetGridZ(const SPRITE *sprite);
  void flagBroken();
  void SetEmpty(bool empty);
  void SetEmptyWithLinks(bool empty);
  void SetBaseHealth(int value);
  void SetHealth(int value, bool proportional);
  void SetArmyHealth(int army, int value);
  void SetArmyHealthPercent(int army, int percent);
  void SetExtraParameter(int value) { extraParameter = value; }
  void SetChildParameter(unsigned index, int value);
  int GetReferenceValue() const;
  int getArmyValue(int army) const { return armyMaxHealth[army & 7]; }
  int GetArmyCount(int index) const;
  int GetArmyCountSigned(int army) const;
  void DecreaseArmyCount(int index);
  void DecreaseArmyCountSigned(int army);
  int GetArmiesCount() const;
  bool isHiddenInPass() const;
  bool isIndestructible() const { return maxHealth == 0 || (loadFlags & 8) != 0; }
  bool hasDrawData() const { return child[8] != nullptr && weaponNo != 0; }
  bool isOptionFlag7() const { return optionBit(ImageOption::AnimatesParent); }
  bool isOptionClear31() const { return !optionBit(ImageOption::SparesOwnArmy); }
  bool isOptionFlag13() const { return stateBit(ImageState::Empty); }
  bool isOptionFlag0() const { return stateBit(ImageState::NoSpawn); }
  bool isOptionFlag10() const { return (options2 & imageBit(ImageOption2::NoHitEffect)) != 0; }
  static bool isOptionFlag4(const WeaponRecord &record) { return (record.options & (1u << 4)) != 0; }
  VID *findDataOwner();
  static void InterpolateCadrPoint(const WeaponRecord &record, VECTOR &out, const VECTOR track[8], float phase);
  // Draws one frame quad of the sprite in the given blend mode: plain, or turned for free-rotating images.
  void drawFrameQuad(const SPRITE *sprite, TEXTURE *texture, float depth, const FLOAT_RECT &screen,
                     const FLOAT_RECT &frame, const Gamma &colour, int blendMode = 0) {
    drawFrameQuad(sprite, texture, depth, depth, screen, frame, colour, blendMode);
  }
  // The same with the depths of the top and bottom edges (a turned quad takes their mean).
  void drawFrameQuad(const SPRITE *sprite, TEXTURE *texture, float topDepth, float bottomDepth,
                     const FLOAT_RECT &screen, const FLOAT_RECT &frame, const Gamma &colour, int blendMode = 0);
  // Draws the frame rectangle turned by `angle` around the screen point.
  void drawRotatedQuad(ANGLE angle, TEXTURE *texture, float depth, const FLOAT_RECT &frame, const VECTOR2 &point,
                       const FLOAT_RECT &screen, const Gamma &colour, int blendMode = 0);

  bool stateBit(ImageState bit) const { return (state & imageBit(bit)) != 0; }
  bool optionBit(ImageOption bit) const { return (options & imageBit(bit)) != 0; }

  STRING fileName;
  STRING name;
  VID *linkVid = nullptr;
  // One per frame; owned by the images of the data ring together.
  std::shared_ptr<std::vector<VECTOR>> frameLinkPoints;
  WeaponRecord *weapon = nullptr;
  VID *dataNext = this;
  VID *current = this;
  std::shared_ptr<UnitRPGParameters> rpgParameters;
  std::int32_t nVid = -1;
  std::int32_t layerMask = 0;
  std::int32_t spriteClass = image_class::Primitive;
  // The replication's kind of the image's sprites (flames, bullets, drones of a weapon slot): 0 unless a
  // level-script image parameter sets it; 32 marks a drone.
  std::uint8_t netKind = 0;
  std::uint32_t options = imageBit(ImageOption::NoRandomStartFrame);
  std::int32_t subKind = 0;
  VECTOR size{24.0f, 16.0f, 20.0f};
  VECTOR scale{1.0f, 1.0f, 1.0f};
  Gamma gamma;
  std::int32_t maxHealth = 0;
  std::int32_t extraParameter = 0;
  float speed = 0.0f;
  float speedMax = 0.0f;
  float speed2 = 0.0f;
  float speed2Max = 0.0f;
  float accel = 0.0f;
  float accel2 = 0.0f;
  float turnRate = 0.0256f;
  std::int32_t weaponNo = 0;
  float range = 0.0f;
  float death_DamageMin = 0.0f;
  float death_DamageMax = 0.0f;
  float deathTime = 0.0f;
  float deathRadius = 0.0f;
  VECTOR linkPoint;
  std::int32_t LinkVid = 0;
  float bobAmplitude = 0.0f;
  float param2 = 0.0f;
  float param3 = 0.0f;
  std::int32_t param4 = 0;
  std::uint32_t options2 = 0;
  std::int32_t param5 = 0;
  std::int32_t SFX[AnimCount] = {};
  std::int32_t animTime[AnimCount] = {};
  std::uint32_t animParamA[AnimCount] = {};
  std::uint32_t animParamB[AnimCount] = {};
  std::uint32_t animParamC[AnimCount] = {};
  std::int32_t animParamD[AnimCount] = {};
  VID *child[AnimCount] = {};
  std::uint32_t reverseMask = 0;
  float halfSize[2] = {12.0f, 8.0f};
  VECTOR fileSize{24.0f, 16.0f, 20.0f};
  std::int32_t armyCount[ArmyCount] = {};
  std::int32_t armyMaxHealth[ArmyCount] = {};
  Gamma armyGamma[ArmyCount];
  std::int32_t scriptEvents[EventCount] = {};
  float pointsMinX = 0.0f;
  float pointsMaxX = 0.0f;
  float pointsMinY = 0.0f;
  float pointsMaxY = 0.0f;
  std::int32_t pointCount = 0;
  // Footprint points and each frame's first point; owned by the images of the data ring together.
  std::shared_ptr<std::vector<VECTOR>> points;
  std::shared_ptr<std::vector<std::int32_t>> framePointStart;
  std::int32_t scaledMaxHealth = 0;
  float arrivalRadius = 0.0f;
  std::uint32_t positionInRes = 0;
  // Stamped by drawing on pool workers too.
  std::atomic<std::uint32_t> lastUse{0};
  std::int16_t childVid[AnimCount] = {};
  std::int16_t noAnimCadr[AnimCount] = {};
  std::int16_t animFirstCadr[AnimCount] = {};
  std::int16_t animCadrCount[AnimCount] = {};
  std::uint16_t imageFlags = 0;
  std::int16_t defaultAnimTime = 71;
  std::int16_t noDir = 1;
  std::int16_t noCadr = 1;
  std::int16_t dirOffset = 0;
  std::int32_t frameBox[2] = {};
  std::int16_t sourceVidNo = -1;
  std::uint16_t armorPiercing = 0;
  std::uint8_t layer = 16;
  std::uint8_t armorMode = 0;
  std::uint32_t state =
      imageBit(ImageState::MultiFrame) | imageBit(ImageState::DefaultOn) | imageBit(ImageState::ReachesAbove);
  std::uint8_t loadFlags = 1;
  // What a building needs to make a unit of this kind (milliseconds), and whether the building shows
  // its working animation meanwhile (not 0).
  std::int32_t buildTime = 0;
  std::int32_t buildAnimation = 0;
  // Kind values that level scripts set and read for the sprite classes.
  std::int32_t scriptInts[5] = {};
  float scriptFloats[2] = {};
  std::uint8_t scriptBytes[2] = {};
  std::int16_t scriptShort = 0;
  // The image this one is a mirrored copy of; -1 for none.
  std::int32_t mirrorSource = -1;
  // Unit values of the kind: the armor a unit starts with, the distance at which an escort stops, and the
  // turret coupling (non-zero: body and turret turn separately). Neither the stored image parameters nor
  // the weapon records carry them, so they stay 0 unless code sets them. A unit's ammunition capacity is
  // its weapon record's reference value, not an image field.
  std::int32_t armorValue = 0;
  float escortStopDistance = 0.0f;
  std::int16_t turretCoupling = 0;

protected:
  // Joins the data ring of original and takes the frame layout it shares (layer, image flags, frame
  // count and time, frame box).
  void joinDataRing(VID *original);
  // Leaves the data ring; the ring's other members keep the shared data.
  void leaveRing();

private:
  // Cuts the animations from the last one down until the needed frames fit.
  void cutAnimationsToFrames(std::int64_t needed);
  void layOutAnimations();
  void applyArmyHealth(int army, int newMaximum, int oldMaximum);
  // The footprint points of the recorded frame; empty range when none.
  void frameFootprint(int frame, int &first, int &last) const;
};
