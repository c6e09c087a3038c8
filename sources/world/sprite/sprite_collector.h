// SPRITE_COLLECTOR: the registry of the map's live sprites, its grid of cells and its searches.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/angle.h"
#include "core/bytestring.h"
#include "core/list.h"
#include "core/vector.h"
#include "multiplayer/net_sprite_collector.h"
#include "world/sprite/sprite_list.h"

class SPRITE;
class VID;

// The port comes first among the bases: the collector's constructor keeps a pointer to it.
class SPRITE_COLLECTOR : public multiplayer::NetSpritePort, public multiplayer::NetSpriteCollector {
public:
  static constexpr int LayerCount = 18;
  static constexpr int NonGridLayer = 15;
  static constexpr int StencilLayer = 17;
  static constexpr float CellSize = 128.0f;
  static constexpr std::uint32_t F2_DEFERRED = 0x2000;

  // Filter word bits of the searches.
  static constexpr std::uint32_t FILTER_NUMBER = 0xfff;
  static constexpr std::uint32_t FILTER_TAKES_ROOM = 1u << 28;
  static constexpr std::uint32_t FILTER_CLASS = 1u << 29;
  static constexpr std::uint32_t FILTER_LINKED = 1u << 30;
  static constexpr std::uint32_t FILTER_NOT_MOVING = 1u << 31;

  struct Cell {
    float centreX = 0.0f;
    float centreY = 0.0f;
    BaseSpriteList<1> layers[LayerCount];
    BaseSpriteList<1> collision;

    ~Cell();
    void AddSprite(SPRITE *sprite);
    // True when the sprite was missing from a list it should have been in.
    bool RemoveSprite(SPRITE *sprite);
    bool RemoveSprite(SPRITE *sprite, VID *vid);
  };

  // A caller's walk over the collision lists of a rectangle of cells.
  struct RectCursor {
    int firstColumn = 0;
    int rowBase = 0;
    int lastColumn = -1;
    int rowLastCell = -1;
    int lastRowBase = -1;
    int cell = 0;
    int position = 0;
  };

  // The decoded filter word of a search.
  struct Filter {
    std::uint32_t word = 0;
    std::uint32_t armyMask = 0xff;
    std::uint32_t kindMask = 0x6ff;
    VID *vid = nullptr; // the VID the number names (bit 29 clear, number not 0)
  };

  // Builds the grid for a world of the given size.
  explicit SPRITE_COLLECTOR(const VECTOR2 &worldSize);
  SPRITE_COLLECTOR(const SPRITE_COLLECTOR &) = delete;
  SPRITE_COLLECTOR &operator=(const SPRITE_COLLECTOR &) = delete;
  ~SPRITE_COLLECTOR() override;

  // Registration.
  virtual void AddSprite(SPRITE *sprite);
  virtual void RemoveSprite(SPRITE *sprite);
  // Visits every sprite of the eight army lists (the count is read at every step).
  virtual void ForEachInKindLists(const std::function<void(SPRITE *)> &visit);
  // Takes a sprite out of every list by force, releasing the references those lists held.
  void RemoveEverywhere(SPRITE *sprite);
  // Called before the sprite's position changes to newPosition.
  void ChangeCoor(SPRITE *sprite, const VECTOR &newPosition);
  void RemoveFromActiveList(SPRITE *sprite);
  // Destroys every sprite of the grid (map release).
  void DeleteAll();
  // Destroys, whatever their reference counts, the sprites outside the grid (layer 15) that `keep`
  // does not claim.
  void DeleteNonGrid(const std::function<bool(const SPRITE *)> &keep);
  // Takes every active sprite of the VID out of every list at once and queues it for deletion.
  void DeleteAllWithVid(VID *vid);
  // Compacts the active list and destroys the deferred sprites; before the tact walks the list.
  virtual void CompactActiveList();
  // Queues the sprite for deletion at the end of the tact (a sprite queued twice is deleted once).
  void QueueDelete(SPRITE *sprite);
  // Destroys the queued sprites; after every sprite had its tact.
  virtual void FlushDeleteQueue();
  // Forgets the sprite in the delete queue (its destructor runs by other means).
  void ForgetQueued(SPRITE *sprite) { deleteQueue.erase(sprite); }
  // True while DeleteAll destroys the map's sprites.
  bool IsDeletingAll() const { return deletingAll; }
  int CountRootSprites();
  float ReportDamage(SPRITE *target, SPRITE *attacker, float damage);
  float ReportSecondDamage(SPRITE *target, SPRITE *attacker, float damage);
  void ForgetNetSprite(SPRITE *sprite);
  // The replication's view of sprites, images and the map.
  bool multiplayerActive() override;
  std::uint32_t tickCounter() override;
  SCRIPT *levelScript() override;
  multiplayer::NetSpriteState spriteState(SPRITE *sprite) override;
  multiplayer::NetImageInfo spriteImage(SPRITE *sprite) override;
  multiplayer::NetImageInfo imageInfo(VID *image) override;
  void stopForHandover(SPRITE *sprite) override;
  SPRITE *participantSprite(std::uint8_t participant) override;
  std::int32_t targetDirection(SPRITE *sprite) override;
  std::uint32_t spriteFlags(SPRITE *sprite) override;
  void setSpriteFlags(SPRITE *sprite, std::uint32_t flags) override;
  void retainSprite(SPRITE *sprite) override;
  void releaseSprite(SPRITE *sprite) override;
  std::uint32_t setNetSynchronized(SPRITE *sprite, bool on) override;
  void setInvulnerable(SPRITE *sprite, bool on) override;
  void restoreExtensionValue(SPRITE *sprite) override;
  SPRITE *createNetSprite(VID *image, const VECTOR &position, std::uint8_t direction, std::uint32_t flagWord) override;
  void registerNetSprite(SPRITE *sprite, std::uint32_t handle, std::uint8_t owner) override;
  void spriteAction(SPRITE *sprite, Command command, int p1, int p2, int p3) override;
  bool mapExists() override;
  std::uint32_t gameTime() override;
  SPRITE *localMan() override;
  bool lastKnownPosition(std::uint8_t participant, VECTOR &at) override;
  std::uint32_t random(std::uint32_t max) override;
  std::int32_t imageNumber(SPRITE *sprite) override;
  SPRITE *targetSprite(SPRITE *sprite) override;
  multiplayer::NetManInfo manInfo(SPRITE *sprite) override;
  bool isDying(SPRITE *sprite) override;
  bool isInvulnerable(SPRITE *sprite) override;
  void changeAnimation(SPRITE *sprite, int animation) override;
  std::int32_t imageCount() override;
  VID *imageAt(std::int32_t number) override;
  void spritesOfImage(std::int32_t number, std::vector<SPRITE *> &out) override;
  std::int32_t pendingActionCount(SPRITE *sprite) override;
  void setPosition(SPRITE *sprite, const VECTOR &at) override;
  void setSpeeds(SPRITE *sprite, float speed, float zspeed) override;
  void setDirection(SPRITE *sprite, std::uint8_t direction) override;
  void setLinkDirection(SPRITE *sprite, std::uint8_t direction) override;
  void setTargetPoint(SPRITE *sprite, std::uint8_t direction, float distance) override;
  void moveStep(SPRITE *sprite) override;
  void setImpulse(SPRITE *sprite, const VECTOR &impulse) override;
  void setHealth(SPRITE *sprite, float health) override;
  void setArmor(SPRITE *sprite, float armor) override;
  void damage(SPRITE *sprite, float amount, int whole, std::uint8_t attacker) override;
  void setOwnMaxHealth(SPRITE *sprite, int health) override;
  void prepareForNet(SPRITE *sprite) override;
  void deleteSprite(SPRITE *sprite) override;
  VID *imageOrDefault(std::int32_t number) override;
  SPRITE *createSprite(VID *image, const VECTOR &at, std::uint8_t direction) override;
  void setParticipantSprite(std::uint8_t participant, SPRITE *sprite) override;
  void setImageNetKind(SPRITE *sprite, std::uint8_t kind) override;
  std::int32_t manItemId(SPRITE *man, std::int32_t slot) override;
  void equipItemInSlot(SPRITE *man, std::int32_t slot) override;
  std::int32_t recordIndex(std::int32_t category, std::int32_t hash) override;
  std::int32_t recordField(std::int32_t category, std::int32_t index, std::int32_t key, std::int32_t num,
                           bool own) override;
  void setupRemoteMan(SPRITE *man, std::int32_t characterIndex, std::int32_t health) override;
  void attachRecord(SPRITE *man, std::int32_t attachment, std::int32_t category, std::int32_t index) override;
  void dressArmour(SPRITE *man, std::int32_t image) override;
  bool updateImageFromWeapon(SPRITE *man, std::int32_t value) override;
  void setWeaponItemIds(SPRITE *man, const std::array<std::int32_t, 4> &ids) override;
  int ColumnOf(float x) const;
  int RowOf(float y) const;
  int CellOf(float x, float y) const { return (RowOf(y) << shift) + ColumnOf(x); }

  // Backward walk over the active list: the last sprite (index = count − 1, past empty entries).
  SPRITE *GetLastSprite(int &index) {
    index = activeList.size();
    return GetPrevSprite(index);
  }
  // The sprite before index, past empty entries; null at the start or when index is not below
  // the count (the count is read at every step).
  SPRITE *GetPrevSprite(int &index) {
    if (index > activeList.size())
      return nullptr;
    return activeList.getPrev(index);
  }

  // Searches.
  bool MatchesFilter(SPRITE *sprite, std::uint32_t filter) const;
  SPRITE *FindNearest(std::uint32_t filter, const VECTOR *point, SPRITE *after, float radius);
  // The searches in the form the sprite commands ask them: every match; a match at the point (radius
  // 0) or the nearest within the radius; the nearest within the radius.
  virtual void FindAll(int filter, std::vector<SPRITE *> &found);
  virtual SPRITE *FindInRadius(int filter, const VECTOR &point, float radius);
  virtual SPRITE *FindNearest(int filter, const VECTOR &point, float radius) {
    return FindNearest(std::uint32_t(filter), &point, nullptr, radius);
  }
  // The tagged list, joined when a sprite's tag stops being empty and left when it empties again.
  void AddTagged(SPRITE *sprite) {
    if (sprite && taggedList.indexOf(sprite) < 0)
      taggedList.append(sprite);
  }
  void RemoveTagged(SPRITE *sprite) {
    while (sprite && taggedList.indexOf(sprite) >= 0)
      taggedList.removeSwap(sprite);
  }
  // The collision list of the cell of a sprite's position, for sprites whose grid flag changes; the
  // caller keeps the reference count (RemoveFromCell is true when the sprite was there).
  bool HasCellGrid() const { return cells != nullptr; }
  bool RemoveFromCell(SPRITE *sprite);
  void AddToCell(SPRITE *sprite);
  SPRITE *FindNearest3D(std::uint32_t filter, const VECTOR *point, SPRITE *after, float radius);
  SPRITE *FindAtPoint(std::uint32_t filter, SPRITE *after, float x, float y);
  SPRITE *PickAtPoint(std::uint32_t filter, const VECTOR *point);
  void CollectMatching(std::uint32_t filter, BaseSpriteList<0> *out);
  SPRITE *FindByTag(const STRING &tag, int vidNumber);
  void ActionAllByTag(const STRING &tag, int cmd, int p1, int p2, int p3);
  // Null when a sprite of the VID may stand at the point; else what blocks it.
  virtual SPRITE *IsPlaceFree(VID *vid, const VECTOR &point, ANGLE direction);
  SPRITE *FindFirstInRect(float left, float top, float right, float bottom, RectCursor *cursor);
  SPRITE *FindNextInRect(RectCursor *cursor);
  // The sprites of the collision lists in the cells that a box around the centre touches, with a margin of one
  // cell for the sprites' own sizes; callers test the exact box. Collected first: callers may change the grid.
  void CollectInBox(float centreX, float centreY, float halfWidth, float halfHeight, std::vector<SPRITE *> &out);
  SPRITE *FindFirstInArea(float left, float top, float right, float bottom);
  SPRITE *FindNextInArea();
  // The walk over one layer's cell lists from the last sprite to the first; the cursor lives in the
  // collector, so these walks do not nest.
  SPRITE *GetLastOnLayer(int layer);
  SPRITE *GetPrevOnLayer(int layer);
  SPRITE *GetFirstOnLayer(int lastLayer);
  SPRITE *GetNextOnLayer(int lastLayer);
  SPRITE *GetFirstInLayer(int *cursor, int layer);
  SPRITE *GetNextInLayer(int *cursor, int layer);
  SPRITE *GetFirstInList(int *cursor, int list);
  SPRITE *GetNextInList(int *cursor);
  void CollectVisible(int layer, const VECTOR2 *topLeft, const VECTOR2 *bottomRight, bool byHeight);
  void WalkStencilLayer(const VECTOR *viewPoint, const VECTOR2 *extent, bool near);

  // Seams of the place test and the drawing that other parts of the world fill.
  // The ground's verdict on the VID's footprint at the point (true: the ground lets it stand).
  std::function<bool(VID *, const VECTOR &, ANGLE)> groundAllows;
  // Whether a sprite overlaps the footprint of the VID placed at the point.
  std::function<bool(SPRITE *, VID *, const VECTOR &, ANGLE)> overlapsPlacement;
  // The stencil draw of a sprite's VID from a view point.
  std::function<void(SPRITE *, const VECTOR &)> drawStencil;
  // What stands for "the ground blocks" when there is no mouse-pointer sprite.
  SPRITE *groundBlocker();

  Cell *cells = nullptr;
  BaseSpriteList<0> nonGrid;
  core::IndexedList<SPRITE *> activeList;
  BaseSpriteList<1> armyLists[8];
  core::List<SPRITE *> taggedList;
  std::set<SPRITE *> deleteQueue;
  SPRITE *groundSprite = nullptr;
  std::set<int> freedActiveSlots;
  BaseSpriteList<0> deferredList;
  bool destroyingDeferred = false;
  int columns = 1;
  int rows = 1;
  int shift = 0;
  float cellScaleX = 1.0f / CellSize;
  float cellScaleY = 1.0f / CellSize;
  float heightReach = 0.0f;
  RectCursor area;
  bool deletingAll = false;
  bool flushingQueue = false;
  // The level script's cursors (army list with its kind mask, active-list index), kept per map.
  int scriptArmyCursor = 0;
  std::uint32_t scriptArmyMask = 0;
  int scriptActiveIndex = 0;

private:
  Filter decode(std::uint32_t filter) const;
  bool isCandidate(SPRITE *sprite, const Filter &filter, bool linkedAllowed) const;
  SPRITE *findNearest(std::uint32_t filter, const VECTOR *point, SPRITE *after, float radius, bool threeD);
  SPRITE *nextLayerSprite(int lastLayer);
  // The candidate walks the searches share: the army lists `armyMask` names, the active list (both
  // from the end, a visit may remove sprites).
  template <class Visit>
  void walkArmyLists(std::uint32_t armyMask, Visit &visit);
  template <class Visit>
  void walkActiveList(Visit &visit);
  // The layer walk of a nearest search, limited to the cells that can hold a sprite within `radius`.
  template <class Visit>
  void walkLayersNear(const VECTOR &point, float radius, bool threeD, Visit &visit);
  // Grows to the largest height of a sprite put in a cell: how far from its cell's row a
  // sprite's ground position can be.
  void noteHeight(float z) {
    if (!(std::fabs(z) <= heightReach))
      heightReach = std::fabs(z);
  }
  SPRITE *nextSingleLayerSprite(int *cursor, int layer);
  float reportDamage(SPRITE *target, SPRITE *attacker, float damage, int extra);
  bool takesRoom(SPRITE *sprite) const;

  // Layer-walk cursor.
  int walkLayer = 0;
  int walkCell = 0;
  int walkPosition = 0;
  // Single-layer cursor.
  int layerCell = 0;
  int layerPosition = 0;
  // Backward layer-walk cursor.
  int backCell = -1;
  int backPosition = 0;
  std::unique_ptr<SPRITE> groundBlocker_;
};

// The collector's place test for a sprite of the image at {x, y, height}; null when free (or when there is no
// collector).
SPRITE *testSpritePosition(SPRITE_COLLECTOR *collector, VID *image, float x, float y, float height, ANGLE direction);
