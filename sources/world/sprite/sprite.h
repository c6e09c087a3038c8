// SPRITE: the base of every world object, its extension block, and the simple animated PRIMITIVE.
#pragma once

#include <cstdint>
#include <memory>

#include "core/angle.h"
#include "core/bytestring.h"
#include "core/enum_string.h"
#include "core/list.h"
#include "core/vector.h"
#include "core/weak_holder.h"
#include "graph/gamma.h"
#include "world/sprite/sprite_load_record.h"
#include "world/sprite/sprite_saved_state.h"
#include "vid/unit_rpg_parameters.h"

class VID;
class SPRITE;
class SPRITE_COLLECTOR;
struct WeaponRecord;

// The description of one hit handed to the damage operations.
struct HitInfo {
  SPRITE *attacker = nullptr;
};

// The extension block a sprite makes when an operation first needs it.
struct SpriteExtData {
  core::List<int> intList;
  core::List<ACT> lists[4];
  VECTOR lastPosition;
  VECTOR scale{1.0f, 1.0f, 1.0f};
  Gamma gamma;
  STRING tag;
  std::uint32_t lastPositionTime = 0;
  std::int32_t lifetime = 999999;
  std::uint32_t spawnInterval = 1;
  std::uint32_t chargeStart = 0;
  float delayLevel = 0.0f;
  float speed = 0.0f;
  std::int32_t weaponState = 0;
  std::int32_t scriptSlot = -1;
  std::int16_t frameDirection = 0;
  std::int16_t gridFrame = -1;
  std::uint8_t currentList = 0;
};

class SPRITE : public core::AbstractWeakController<SPRITE> {
public:
  // Bits of `flags`.
  static constexpr std::uint32_t F_ARMY = 7u;
  static constexpr std::uint32_t F_ARRIVED_X = 1u << 4;
  static constexpr std::uint32_t F_ARRIVED_Y = 1u << 5;
  static constexpr std::uint32_t F_ARRIVED = F_ARRIVED_X | F_ARRIVED_Y;
  static constexpr std::uint32_t F_NOT_CLICKABLE = 1u << 6;
  static constexpr std::uint32_t F_NO_GRID = 1u << 7;
  static constexpr std::uint32_t F_TIMED_WAIT_TEST = 1u << 8;
  static constexpr std::uint32_t F_DESTROYING = 1u << 12;
  static constexpr std::uint32_t F_NO_TARGET_CHOICE = 1u << 15;
  static constexpr std::uint32_t F_MOVING = 1u << 24;
  static constexpr std::uint32_t F_BLOCKED = 1u << 25;
  static constexpr std::uint32_t F_EXACT_STOP = 1u << 26;
  static constexpr int ATTACK_STATE_SHIFT = 21;
  static constexpr std::uint32_t F_ATTACK_STATE = 7u << ATTACK_STATE_SHIFT;
  static constexpr std::uint32_t F_NET_SYNC = 1u << 27;
  static constexpr std::uint32_t F_NET_CREATED = 1u << 28;
  static constexpr int MOVE_MODE_SHIFT = 16;
  static constexpr std::uint32_t F_MOVE_MODE = 31u << MOVE_MODE_SHIFT;
  static constexpr std::uint32_t F_TARGETABLE = 1u << 29;
  static constexpr std::uint32_t F_SPAWNING = 1u << 30;
  static constexpr std::uint32_t F_NO_ATTACK = 1u << 31;
  // Bits of `flags2`.
  static constexpr std::uint32_t F2_MIRRORED = 1u << 0;
  static constexpr std::uint32_t F2_SOUND_PLAYED = 1u << 1;
  static constexpr std::uint32_t F2_SOUND_PENDING = 1u << 2;
  static constexpr std::uint32_t F2_SHOT_MADE = 1u << 3;
  static constexpr std::uint32_t F2_EXTRA_SHOT = 1u << 4;
  static constexpr std::uint32_t F2_EXTRA_ON_BURST_END = 1u << 5;
  static constexpr std::uint32_t F2_HERO_PART = 1u << 6;
  static constexpr std::uint32_t F2_PROBE = 1u << 7;
  static constexpr std::uint32_t F2_TURN_TO_ATTACKER = 1u << 9;
  static constexpr std::uint32_t F2_TYPED_DAMAGE = 1u << 10;
  static constexpr std::uint32_t F2_RPG_OFFSET = 1u << 12;
  static constexpr std::uint32_t F2_LINK_DELETE = 1u << 14;

  // A world object made by `creator` (may be null), which lends its army, push and frame variant.
  SPRITE(VID *image, const VECTOR &point, ANGLE dir, SPRITE *creator);
  // A probe: a bare point with a direction that is never registered (null image = the default image).
  SPRITE(const VECTOR &point, ANGLE dir, VID *image);
  SPRITE(const SPRITE &) = delete;
  SPRITE &operator=(const SPRITE &) = delete;

  // The virtual operations every sprite class shares, in slot order.
  std::shared_ptr<core::WeakHolder<SPRITE>> getWeakHolder() override;
  virtual void SetTarget(SPRITE * /*target*/) {}
  // The per-tact attack step; the attack state it leaves in `flags` (sprite_attack.cpp).
  virtual int AttackTact();
  virtual void SetUnitNumber(int /*number*/) {}
  virtual int GetUnitNumber() { return 0; }
  virtual int GetCollisionClass();
  virtual void OnDamageDealt(float /*amount*/, const HitInfo * /*hit*/) {}
  virtual std::uint32_t GetRandomizedDelay(std::uint32_t delay) { return delay; }
  // Tells the level script ("on_weapon_RELOADED").
  virtual void OnWeaponReloaded();
  ~SPRITE() override;
  virtual int PartAction(SPRITE * /*part*/, int /*cmd*/, int /*p1*/, int /*p2*/, int /*p3*/) { return 0; }
  // The one command entry point; only the low byte of cmd selects the command (sprite_commands.cpp).
  virtual int Action(int cmd, int p1, int p2, int p3);
  virtual bool Virtual12() { return false; }
  virtual void Damage(float /*amount*/, const HitInfo * /*hit*/) {}
  // The per-frame update (sprite_tact.cpp).
  virtual void Tact();
  // One movement step: ground, goal, placement test and the move of the whole chain (sprite_movement.cpp).
  virtual void Move();
  virtual bool IsUIFrame() { return false; }
  virtual void RemoveReference(SPRITE *gone);
  virtual void Draw();
  // Raises the detection event unless the sprite is dying or being created.
  virtual void Think();
  virtual void SetMultiplier(float /*value*/) {}
  virtual float GetMultiplier() { return 1.0f; }
  virtual void SetRect(int /*x1*/, int /*y1*/, int /*x2*/, int /*y2*/) {}
  virtual bool HasRect() { return false; }
  virtual bool IsOutsideRect() { return false; }
  virtual ANGLE GetDirection() { return direction; }
  virtual void CopyRectFrom(SPRITE * /*other*/) {}
  virtual int GetRectLeft() { return 0; }
  virtual int GetRectRight() { return 0; }
  virtual int GetRectTop() { return 0; }
  virtual int GetRectBottom() { return 0; }
  virtual float GetArmor() { return 0.0f; }
  virtual void SetArmor(float /*value*/) {}
  virtual bool IsBetterTarget(SPRITE *best, SPRITE *candidate);
  virtual bool IsMarked() { return false; }
  // The frame shift after the camera moved by offset with the zoom factor.
  virtual void ShiftBy(const VECTOR2 & /*offset*/, float /*factor*/) {}
  virtual bool IsEnabled() { return true; }
  virtual int GetAnimation() { return animation; }
  // Converts the shooter's new shot (extra-shot rules of the unit classes).
  virtual void Convert(SPRITE * /*shot*/, SPRITE * /*shooter*/) {}
  virtual bool CanConvert(SPRITE * /*shooter*/) { return false; }
  virtual bool IsTargetable() { return (flags & F_TARGETABLE) != 0; }
  virtual float GetMaxHealth();
  virtual float GetDestructibility();
  virtual void SetMaxHealth(int /*value*/) {}
  virtual bool IsDying() { return animation >= 15; }
  virtual float GetSpeed();
  // Switches the animation and its frame range; toLinks passes it down the chain (sprite_direction.cpp).
  virtual void ChangeAnimation(int anim, bool soundFlag, bool toLinks);
  // Starts a movement towards the goal, or a free one; false when it cannot (sprite_placement.cpp).
  virtual bool StartMove();
  virtual void StopMove();
  // Sets the tag; an "m<digit>" head sets the script slot (sprite_layout_tags.cpp).
  virtual void SetParameters(const STRING &text);
  virtual void SetInvulnerable(int /*value*/) {}
  virtual bool IsInvulnerable() { return false; }
  virtual bool IsCooldownOver() { return true; }
  virtual void StartCooldown() {}
  virtual void Refresh() {}
  virtual void PrepareForNet() {}

  // The lists that hold the sprite count their references: one more, or one less with the sprite
  // destroyed when none is left (returns the references left).
  void AddRef() { ++noRef; }
  int Release();

  float GetX() const { return position.x; }
  float GetY() const { return position.y; }
  float GetZ() const { return position.z; }
  ANGLE &GetDirectionRef() { return direction; }
  VECTOR GetScale() const;
  Gamma GetStoredGamma() const;
  int GetScriptSlot() const;
  int GetIntListSize() const;
  bool IsActionListIdle(int n) const;
  void Wait(std::uint32_t ms);
  // The extension block, made with its defaults on first use.
  SpriteExtData *GetExtData();
  // Calls the level-script function bound to the image event; true when it answers non-zero.
  bool RaiseVidEvent(int event, SPRITE *other, int value);

  // The image of sprites made without one; never in the map's table, never deleted.
  static VID *defaultVid();
  // What the sprite factory makes a link sprite with; null leaves sprites without their own link.
  inline static SPRITE *(*linkMaker)(VID *image, const VECTOR &point, ANGLE dir) = nullptr;

  void MarkNotClickable();
  bool MarksHeightGrid() const;
  bool IsProbe() const { return (flags2 & F2_PROBE) != 0; }
  // True when the first link is of the image's link image and that image fires shots.
  bool HasOwnArmedLink() const;
  // Turns the sprite and moves its frame range onto the frames of the new direction.
  void SetDirection(ANGLE dir, bool pivotLinks);
  void applyDirection(ANGLE dir);
  // Sets the movement mode and goal (holding one reference of it); true when the mode was cleared.
  bool SetMoveMode(int mode, SPRITE *newGoal);
  // Heads for a point: a probe stands in as the goal (mode 4).
  void MoveTowardsPoint(int unused, const VECTOR &point);
  // Joins or leaves the replication; the handle it was registered under, or 0.
  int SetNetSynchronized(bool on);
  // Makes the own link sprite of the image's link image when it is missing.
  void CreateLink();
  // Puts s at the head of the link chain; 1 when refused.
  int AttachLink(SPRITE *s);
  void PlaySFX(int sound);
  // An animation's sound and script event without changing the animation; the spawned sprite or null.
  SPRITE *PlayAnimationEffects(int anim, SPRITE *context);

  void SetTargetable(bool on) { flags = on ? (flags | F_TARGETABLE) : (flags & ~F_TARGETABLE); }
  bool isAtFirstFrame() const { return frame == firstFrame; }

  // Marks the sprite as running its tact, a command or a script event for the scope's life. A sprite
  // that runs, or one whose link chain holds a running sprite, must not be destroyed at once.
  class RunningScope {
  public:
    explicit RunningScope(SPRITE *sprite);
    ~RunningScope();
    RunningScope(const RunningScope &) = delete;
    RunningScope &operator=(const RunningScope &) = delete;
  };
  // True when the sprite or a sprite hanging below it in its link chain is running now.
  static bool IsRunning(const SPRITE *sprite);

  int army() const { return int(flags & F_ARMY); }
  // The image number for records; -1 without an image.
  int vidNumber() const;
  int attackState() const { return int((flags & F_ATTACK_STATE) >> ATTACK_STATE_SHIFT); }
  void setAttackState(int state) {
    flags = (flags & ~F_ATTACK_STATE) | ((std::uint32_t(state) & 7u) << ATTACK_STATE_SHIFT);
  }
  int moveMode() const { return int((flags & F_MOVE_MODE) >> MOVE_MODE_SHIFT); }
  void setMoveMode(int mode) { flags = (flags & ~F_MOVE_MODE) | ((std::uint32_t(mode) & 31u) << MOVE_MODE_SHIFT); }

  VID *vid = nullptr;
  SPRITE *goal = nullptr;
  SPRITE *link = nullptr;
  SPRITE *uplink = nullptr;
  SpriteExtData *extData = nullptr;
  std::shared_ptr<UnitRPGParameters> rpgParameters;
  // Owned; deleted with the sprite.
  struct OwnedObject {
    virtual ~OwnedObject() = default;
  } *ownedObject = nullptr;
  std::int32_t commandValue = 0;
  VECTOR position;
  VECTOR pushVelocity;
  VECTOR vectorSpeed;
  std::uint32_t timer = 0;
  std::int32_t noRef = 0;
  std::int32_t animation = 0;
  float health = 0.0f;
  std::int32_t firstFrame = 0;
  std::int32_t frame = 0;
  std::int32_t lastFrame = 0;
  std::uint32_t frameTime = 0;
  std::uint32_t frameHoldTime = 0;
  std::uint32_t birthTime = 0;
  float speed = 0.0f;
  float verticalSpeed = 0.0f;
  std::int32_t paramValue = 0;
  ANGLE direction;
  std::uint32_t flags = F_TARGETABLE | F_SPAWNING;
  std::uint32_t flags2 = F2_TURN_TO_ATTACKER;

  // Command lists and saved text forms (sprite_actions.cpp). List indexes outside 0..3 do nothing.
  void PushAction(int list, int cmd, int p1, int p2, int p3);
  void InsertActionAtFront(int cmd, int p1, int p2, int p3);
  void InsertActionAfterMarker(int cmd, int p1, int p2, int p3);
  bool HasPendingAction(int cmd) const;
  // Without a block (or for an index outside 0..3), a shared empty list; callers only read it.
  const core::List<ACT> &GetActionList(int n) const;
  STRING getActionStackText() const;
  void setActionStackText(const STRING &text);
  void AddIntListItem(int v);
  bool AddIntListItemUnique(int v);
  int GetIntListItem(int n) const;
  bool IntListContains(int v) const;
  STRING getIntListText() const;
  void setIntListText(const STRING &text);
  void CopyStateFrom(SPRITE *source);

  // The tact's step over the command lists; false when the sprite was handed to deletion and its
  // tact must end at once (sprite_commands.cpp).
  bool TakeListedActions();
  // The queries and accessors of the command table that the dispatch does not answer itself.
  int AccessorAction(int cmd, int p1, int p2, int p3);

  // Layout tags (sprite_layout_tags.cpp).
  STRING getTagText() const;
  bool tagContains(const STRING &s) const;
  STRING getTagValue(const STRING &prefix) const;
  STRING getTagName() const;
  STRING getTagTag() const;
  void SetScriptSlot(int v);
  struct TagKeys;
  static upal::EnumString<TagKeys> proportionalAllignKey();
  static upal::EnumString<TagKeys> sliderKey();
  bool isMaxXAllign() const;
  bool isAllignLeft() const;
  bool isAllignRight() const;
  bool isAllignTop() const;
  bool isAllignBottom() const;
  bool isMaxXScale() const;
  bool isMaxScale() const;
  bool isAllignScaleAll() const;
  bool isAllignScaleX() const;
  bool isAllignScaleY() const;
  bool isAutoScaleAll() const;
  bool isAutoScaleX() const;
  bool isAutoScaleY() const;
  bool isSlider() const;
  bool isSliderElement() const;

  // Operations the commands call; TurnToDirection's body lives in sprite_pending_ops.cpp until its own
  // work fills it.
  void TurnToDirection(ANGLE dir);
  std::uint32_t GetFrameStepTime();
  void SetDelayLevel(int perMille);
  // The sprite an animation's spawned children take their context from, set only around a spawn.
  inline static SPRITE *spawnContext = nullptr;

  // Goals, directions and distances (sprite_goals.cpp).
  // SetMoveMode for this sprite alone: links keep their modes. True when the mode was cleared.
  bool SetMoveModeOwn(int mode, SPRITE *target);
  void SetMoveGoal(SPRITE *target);
  // Heads for a point: a probe stands in as the goal.
  void MoveToPoint(const VECTOR &point);
  void MoveToPoint(float x, float y, float z) { MoveToPoint(VECTOR{x, y, z}); }
  // Direction to the point seen on the screen (heights lift the y coordinate).
  ANGLE GetDirectionTo3D(const VECTOR &point) const;
  // The larger axis distance plus half the smaller.
  float GetDistanceTo(float x, float y) const;
  float GetDistanceToSprite(const SPRITE *other) const;
  int GetDirectionIndex() const;
  int GetDrawDirectionIndex() const;

  // Attack basics the tact and the shots share (sprite_attack_basics.cpp).
  // Relation of army a to army b: 2 same side, 1 enemies, 0 neutral.
  static const std::uint8_t armyRelations[8][8];
  std::uint8_t GetArmyRelation(std::uint8_t otherArmy) const;
  // The first link is of the image's link image and that image fires shots.
  bool HasArmedLink() const;
  // The weapon's firing range; the armed link's when the own weapon has none.
  float GetFiringRange() const;
  // Level-script hooks; a missing function does nothing.
  SPRITE *GetRicochetTarget();
  void RaiseCriticalHit(SPRITE *other, float amount);
  static void RaiseInvulnerableHit(SPRITE *hit, SPRITE *shot);
  static void RaiseOutOfRangeHit(SPRITE *hit, SPRITE *shot);
  float GetAdvancedAim(float value);
  void ApplyShootRecoil();
  // Draws with the image's generator: the replicated one for images with state bit 14.
  int RandomInt(int n);
  float RandomFloat(float x);
  // Animation timing shared by the tact and the shots.
  bool UsesFireRateRule();
  std::uint32_t GetAnimationFrameTime();

  // Drawing, view positions, replication and role-playing records (sprite_draw.cpp).
  struct ViewRect {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
  };
  VECTOR2 GetViewPosition() const;
  VECTOR2 GetScreenPosition() const;
  ViewRect GetViewRect() const;
  std::uint32_t HasLayer(std::uint32_t mask) const;
  bool IsOptions2Bit29() const;
  // For sprites made from a network message.
  void RegisterNetSprite(int handle, int owner);
  // A private record with the defaults when the sprite has none.
  void getRPGParameters();
  // Shares the image's record when the sprite has none.
  void inheritRPGParameters();

  // The tact's end of a dying animation: the death damage around the sprite (sprite_end_of_life.cpp).
  void EndOfLife(SPRITE *spawned);

  // Movement (sprite_movement.cpp).
  // Where the sprite would be after this tact's frame time; updates speeds and arrival flags.
  VECTOR calculateNewCoordinates();
  // Puts the sprite at the point and moves its link chain by the same offset.
  void SetCoor(const VECTOR &point, bool keepFootprint);
  // Moves this sprite alone to x, y; links stay.
  void SetCoorXY(const VECTOR2 &point);
  void StepOntoGoal();

  // Placement tests and collisions (sprite_placement.cpp); the ground marker stands for the ground.
  SPRITE *FindCollidingSprite(const VECTOR &p);
  SPRITE *FindPlacementBlocker(const VECTOR &p);
  SPRITE *CollideAt(const VECTOR &p);
  // Adjusts a wanted move to p (in and out) and returns what blocked it.
  SPRITE *ResolveMove(VECTOR &p, bool fineStep);
  // The first obstacle on the straight line to p; p receives the hit point.
  SPRITE *FindObstacleOnLine(VECTOR &p, bool precise);
  ANGLE SteerAroundCorner(ANGLE d);
  void TurnAroundCorner(ANGLE d, std::uint32_t time);
  static SPRITE *groundMarker();

  // Looks (sprite_direction.cpp).
  void SetScale(const VECTOR &scale);
  void SetGamma(const Gamma &gamma);
  void AddGamma(const Gamma &gamma);
  Gamma GetGamma() const;
  void SetArmy(int army);

  // Damage (sprite_damage.cpp): 1 when a heal meets full health, else 0. Origin -1 is a local hit.
  virtual int Damage(float damage, int attacker, int armorDamage, bool hitReaction, bool force, std::int16_t origin);

  // Health, links and clickability (sprite_health.cpp).
  void SetHealth(float value);
  // Destroys the first chain sprite of the image; 1 when one was found.
  int DeleteLink(VID *image);
  bool HasOwnLink() const;
  void Unlink();
  SPRITE *GetRootUplink();
  void MarkClickable();
  bool IsClickable();

  // Turning, directions and shape overlap (sprite_turning.cpp).
  // One turning step; the angle still to turn, 0 when the turn is complete.
  ANGLE TurnTowards(ANGLE target, std::uint32_t elapsed);
  ANGLE TurnTowardsGoal(std::uint32_t elapsed);
  ANGLE GetDirectionTo(const SPRITE *s) const;
  ANGLE GetDirectionTo(const VECTOR &p) const;
  ANGLE GetDirectionAndDistance(const VECTOR &p, float *distance) const;
  // The first sprite on the straight line to point (in: target, out: where the line stopped).
  SPRITE *TraceMoveLine(VECTOR &point);
  bool OverlapsVidAt(VID *image, const VECTOR &point, ANGLE dir) const;
  bool OverlapsVidPrecise(VID *image, const VECTOR &point, ANGLE dir) const;
  bool OverlapsVidAt3D(VID *image, const VECTOR &point, ANGLE dir) const;
  void UpdateMoveAnimation();

  // Attack, targets, shot paths and hits (sprite_attack.cpp).
  void SetAttackTarget(SPRITE *target);
  SPRITE *FindTarget(bool askUplink);
  int AttackPoint(const VECTOR &point);
  bool HasLineOfFire(SPRITE *target, VID *projectile);
  bool IsShotClear(const VECTOR &point);
  // The image fires shots: its attack animation spawns a projectile and it has a weapon.
  bool HasWeapon() const;
  // The weapon record of the link image when that one fires shots, else the own image's.
  const WeaponRecord *GetAimWeapon() const;
  int GetAimWeaponReference() const;
  float GetIsoDistanceTo(const SPRITE *other) const;
  bool OverlapsSprite(const SPRITE *other) const;
  bool IsHitAt(const VID *image, float x, float y, float z);
  float processRPGDamageParameters(SPRITE *other, float damage);
  float FilterArmorDamage(SPRITE *attacker, float armorDamage);

  // Animation spawns and shots (sprite_spawns.cpp). SpawnAnimationSprites gives the sprite made by
  // the last pass, or null.
  SPRITE *SpawnAnimationSprites();
  SPRITE *FindMuzzleObstacle(const VECTOR &from, const VECTOR &to, VID *projectile);

private:
  // Steps of the tact (sprite_tact.cpp).
  void tactWeaponKeys();
  void tactChildEmission(std::uint32_t dt);
  void tactTimer(std::uint32_t dt);
  bool tactFrameDue(int a0);
  void rewriteOldThinkPeriods();
  // The closing step after a blocked list entry or the end of a timed cycle.
  void closeListStep();
  // The closing step of the attack tact for a weapon carried by another sprite.
  void closeAttackStep(bool aimed);
  // Command bodies with several steps (sprite_commands.cpp).
  int buildUnit(int p1, int p2, int p3);
  int changeVid(int p1, int p2, int p3);
  int loadState(int p1, int p2);
  int setExcluded(int p1, int p2, int p3);
  int setUplink(int p1, int p2);
  int destroyUnit(int p1, int p2, int p3);
  int copyLists(int p1, int p2);

  // The destructor's part that takes the sprite out of the collector and everything that points at it.
  void leaveWorld(SPRITE_COLLECTOR &collector);
};

// A script handle of a sprite held for the life of the object.
struct SpriteHandle {
  explicit SpriteHandle(SPRITE *s);
  ~SpriteHandle();
  SpriteHandle(const SpriteHandle &) = delete;
  SpriteHandle &operator=(const SpriteHandle &) = delete;
  int handle = -1;
  SPRITE *sprite = nullptr;
};

// The simple animated sprite: steps its frames and nothing else.
class PRIMITIVE : public SPRITE {
public:
  using SPRITE::SPRITE;
  void Tact() override;
  void Move() override {}
  void RemoveReference(SPRITE * /*gone*/) override {}
  void Draw() override;
  void Think() override {}
};
