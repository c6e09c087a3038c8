// The sprite registry: its grid of cells, registration, moves, the delete queue and damage reports.
#include "world/sprite/sprite_collector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/log.h"
#include "settings/registry.h"
#include "equipment/base_equipment.h"
#include "equipment/game_item.h"
#include "equipment/storage.h"
#include "world/man/man.h"
#include "world/map/map.h"
#include "multiplayer/session.h"
#include "world/sprite/sprite.h"
#include "world/unit/unit.h"
#include "vid/weapon_record.h"
#include "vid/unit_rpg_parameters.h"
#include "vid/vid.h"

namespace {

// What the registry reads of a VID, by the names the registry's rules use.
std::uint32_t firstOptions(const VID *vid) { return vid->options; }
std::uint32_t secondOptions(const VID *vid) { return vid->state; }
std::uint32_t kindBits(const VID *vid) { return std::uint32_t(vid->layerMask); }
std::uint32_t modeBits(const VID *vid) { return vid->imageFlags; }

// Both adding to and removing from a cell ask this, so these bits have to stay the same while a
// sprite is in a cell; otherwise its second entry and reference would no longer match.
bool isStencilVid(const VID *vid) {
  return (firstOptions(vid) & 0x1000) && (modeBits(vid) & 0x40) && !(modeBits(vid) & 0x80);
}

bool isActiveVid(const VID *vid) {
  return (secondOptions(vid) & 0x400) ||
         ((firstOptions(vid) & 0x20000) && kindBits(vid) == 32 && vid->spriteClass == image_class::Menu);
}

bool isArmyListed(const VID *vid) { return (kindBits(vid) & 0x18) != 0; }

// The static empty string lets callers keep a reference even when the sprite has no extension
// data.
const STRING &tagOf(const SPRITE *sprite) {
  static const STRING empty;
  return sprite->extData ? sprite->extData->tag : empty;
}

// Both settings have to be 1. The second defaults to 0, so these shadows are off unless switched
// on, and also when there is no registry.
bool builtTerrainShadowsShown() {
  core::Registry *store = core::Registry::instancePtr();
  return store && store->getInt("show.shadows", 1) == 1 && store->getInt("show.builded.terrain.shadows", 0) == 1;
}

// The second VID of a VID that has one (second option bit 28); null when it names no VID.
VID *secondVidOf(const VID *vid) {
  if (!(secondOptions(vid) & (1u << 28)))
    return nullptr;
  MAP *map = MAP::instancePtr();
  return map ? map->imageAt(vid->sourceVidNo) : nullptr;
}

int vidNumberOf(const SPRITE *sprite) { return sprite ? sprite->vidNumber() : -1; }

// Just the low byte of a stored command is compared, so 0x105 matches command 5. All four lists
// are searched.
bool hasCommand(const SpriteExtData *ext, int cmd) {
  for (const core::List<ACT> &list : ext->lists)
    for (const ACT &act : list)
      if ((act.cmd & 0xFF) == cmd)
        return true;
  return false;
}

bool hasPendingCommands(const SpriteExtData *ext) {
  for (const core::List<ACT> &list : ext->lists)
    if (!list.isEmpty())
      return true;
  return false;
}

} // namespace

SPRITE_COLLECTOR::Cell::~Cell() {
  collision.clear();
  for (BaseSpriteList<1> &list : layers)
    list.clear();
}

// Holds one reference per list entry: a stencil sprite is listed twice in the cell and so takes
// two.
void SPRITE_COLLECTOR::Cell::AddSprite(SPRITE *sprite) {
  sprite->AddRef();
  layers[sprite->vid->layer].add(sprite);
  if (isStencilVid(sprite->vid)) {
    sprite->AddRef();
    layers[StencilLayer].add(sprite);
  }
}

bool SPRITE_COLLECTOR::Cell::RemoveSprite(SPRITE *sprite) {
  return RemoveSprite(sprite, sprite ? sprite->vid : nullptr);
}

// Returns true when an entry was missing, not when the removal worked; ChangeCoor depends on this.
// Passing the image separately lets a sprite also be removed from the layer of its second image.
bool SPRITE_COLLECTOR::Cell::RemoveSprite(SPRITE *sprite, VID *vid) {
  if (!sprite || !vid || vid->layer >= LayerCount)
    return true;
  bool missing = !layers[vid->layer].removeRelease(sprite);
  // The stencil removal stands before the `||` so that it runs even if the first list lacked the
  // sprite.
  if (isStencilVid(vid))
    missing = !layers[StencilLayer].removeRelease(sprite) || missing;
  return missing;
}

SPRITE_COLLECTOR::SPRITE_COLLECTOR(const VECTOR2 &worldSize) : multiplayer::NetSpriteCollector(this) {
  // Two spare rows are added before the fraction is cut: a quotient of 7.8 gives 10.8 and so 10
  // rows.
  rows = int(std::trunc((worldSize.y - 1.0f) / CellSize + 1.0f + 2.0f));
  rows = std::max(rows, 1);
  const float needed = (worldSize.x - 1.0f) / CellSize + 1.0f;
  // The column count is rounded up to a power of two so that a cell index is (row << shift) +
  // column. If 10.5 columns are needed, shift becomes 4 and there are 16.
  shift = 0;
  while (needed > float(1 << shift) && shift < 24)
    ++shift;
  columns = 1 << shift;
  cells = new Cell[std::size_t(columns) * std::size_t(rows)];
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      Cell &cell = cells[(row << shift) + column];
      cell.centreX = float(column) * CellSize + 64.0f;
      cell.centreY = float(row) * CellSize + 64.0f;
    }
  }
  // A collector built when the room has already started calls both session handlers itself, since
  // that start came before it existed.
  if (multiplayer::Session *session = multiplayer::Session::instancePtr();
      session && session->roomState() == multiplayer::detail::RoomState::Started) {
    onSessionCreated(1);
    onSessionOpened(true);
  }
  registerPacketHandlers();
}

// The order matters: queued sprites go first, then the ground and the deferred list, then the grid
// while its cells still exist, and last the sprites outside the grid.
SPRITE_COLLECTOR::~SPRITE_COLLECTOR() {
  FlushDeleteQueue();
  if (SPRITE *ground = groundSprite) {
    // Cleared before the delete, so that nothing reached from the sprite's destruction finds it as
    // the ground.
    groundSprite = nullptr;
    delete ground;
  }
  // While this is set, RemoveSprite and RemoveEverywhere leave deferredList alone, so a sprite
  // that dies during the call does not change the list under it.
  destroyingDeferred = true;
  deferredList.removeDuplicates();
  destroyingDeferred = false;
  DeleteAll();
  // The pointer is cleared first, so code that runs while the cells are torn down sees no grid
  // instead of half-destroyed cells.
  Cell *doomed = cells;
  cells = nullptr;
  delete[] doomed;
  // Sprites outside the grid go with the map as well; each leaves the list as it dies.
  while (nonGrid.size() > 0) {
    SPRITE *sprite = nonGrid[nonGrid.size() - 1];
    if (!sprite) {
      nonGrid.removeSwapAt(nonGrid.size() - 1);
      continue;
    }
    delete sprite;
    // Compares the address alone. If the entry is still there after the delete it is dropped, as
    // the next pass would otherwise delete the same sprite again.
    if (nonGrid.size() > 0 && nonGrid[nonGrid.size() - 1] == sprite)
      nonGrid.removeSwapAt(nonGrid.size() - 1);
  }
  nonGrid.clear();
  for (BaseSpriteList<1> &list : armyLists)
    list.clear();
}

int SPRITE_COLLECTOR::ColumnOf(float x) const {
  // Places outside the world fall into the border cells. The negated test also turns a NaN into 0,
  // and the upper limit is checked in float before the conversion to int, where a huge value would
  // not fit.
  const float value = std::trunc(x * cellScaleX);
  if (!(value > 0.0f))
    return 0;
  return value >= float(columns) ? columns - 1 : int(value);
}

int SPRITE_COLLECTOR::RowOf(float y) const {
  // Clamped as the columns are: with 10 rows a value of 12 gives row 9.
  const float value = std::trunc(y * cellScaleY);
  if (!(value > 0.0f))
    return 0;
  return value >= float(rows) ? rows - 1 : int(value);
}

// Says whether the sprite may have an entry in the collision lists, on account of its own image or
// its second one. F_NO_GRID rules it out in both cases.
bool SPRITE_COLLECTOR::takesRoom(SPRITE *sprite) const {
  if (!cells || (sprite->flags & SPRITE::F_NO_GRID))
    return false;
  if (firstOptions(sprite->vid) & 0x40)
    return true;
  VID *second = secondVidOf(sprite->vid);
  return second && (firstOptions(second) & 0x40);
}

// Sorts a sprite into the lists its image calls for. The cell layers, collision lists, army lists
// and deferred list hold references; the tagged and active lists and the ground pointer are filled
// without one.
void SPRITE_COLLECTOR::AddSprite(SPRITE *sprite) {
  if (!sprite || !sprite->vid)
    return;
  VID *vid = sprite->vid;
  if (vid->layer >= LayerCount) {
    KLOG_ERROR << "AddSprite: layer " << int(vid->layer) << " of nVid " << vid->nVid << " is out of range";
    return;
  }
  // Such sprites go to the deferred list and nowhere else. F2_DEFERRED tells RemoveSprite and
  // ChangeCoor that there is no cell to look in.
  if ((secondOptions(vid) & 0x1000) && !(firstOptions(vid) & 0x40) &&
      !((firstOptions(vid) & 0x1000) && builtTerrainShadowsShown())) {
    sprite->AddRef();
    deferredList.append(sprite);
    sprite->flags2 |= F2_DEFERRED;
    return;
  }
  if (!tagOf(sprite).isEmpty())
    taggedList.append(sprite);
  // The ground is a single pointer, replaced by the latest sprite on layer 0; it enters neither a
  // cell nor the active and army lists.
  if (vid->layer == 0) {
    groundSprite = sprite;
    return;
  }
  // This list is kept in order of height, which is why ChangeCoor takes a sprite out and inserts
  // it again when its z changes.
  if (vid->layer == NonGridLayer)
    nonGrid.insertByHeight(sprite, sprite->GetZ());
  else if (cells) {
    noteHeight(sprite->GetZ());
    // Layers are filed under y - z, collision entries further down under plain y. A sprite at y
    // 500 and z 200 is in the layer cell for 300 and the collision cell for 500. Removing and
    // moving must use the same two formulas.
    cells[CellOf(sprite->GetX(), sprite->GetY() - sprite->GetZ())].AddSprite(sprite);
  }
  // The indexOf test keeps a sprite from being listed, and so processed, twice.
  if (isActiveVid(vid) && activeList.indexOf(sprite) < 0)
    activeList.add(sprite);
  if (cells && (firstOptions(vid) & 0x40) && !(sprite->flags & SPRITE::F_NO_GRID)) {
    sprite->AddRef();
    cells[CellOf(sprite->GetX(), sprite->GetY())].collision.add(sprite);
  }
  if (isArmyListed(vid)) {
    sprite->AddRef();
    armyLists[sprite->army()].add(sprite);
  }
}

// Finds the entries again from the sprite's current position, army and image, so it has to run
// before any of these change. RemoveEverywhere is the slow way that does not depend on them.
void SPRITE_COLLECTOR::RemoveSprite(SPRITE *sprite) {
  if (!sprite)
    return;
  // During destruction of the deferred list the entry is left to the code that is walking it.
  if (sprite->flags2 & F2_DEFERRED) {
    if (!destroyingDeferred)
      deferredList.removeRelease(sprite);
    return;
  }
  VID *vid = sprite->vid;
  // The list is searched as well, because the tag may have been emptied after the sprite was
  // listed.
  if (!tagOf(sprite).isEmpty() || taggedList.indexOf(sprite) >= 0)
    taggedList.removeSwap(sprite);
  if (!vid)
    return;
  // The sprite may have been filed under its second image, so that image's layer is cleared too.
  VID *second = secondVidOf(vid);
  if (vid->layer == NonGridLayer) {
    nonGrid.removeShift(sprite);
  } else if (cells && vid->layer != 0) {
    const int cell = CellOf(sprite->GetX(), sprite->GetY() - sprite->GetZ());
    cells[cell].RemoveSprite(sprite);
    if (second && second->layer != 0 && second->layer != NonGridLayer)
      cells[cell].RemoveSprite(sprite, second);
  }
  if (second && second->layer == NonGridLayer)
    nonGrid.removeShift(sprite);
  RemoveFromActiveList(sprite);
  if (takesRoom(sprite)) {
    const int cell = CellOf(sprite->GetX(), sprite->GetY());
    BaseSpriteList<1> &list = cells[cell].collision;
    // A running area search keeps the index of its next entry. If it stands at 3 and entry 2 is
    // removed, it steps back to 2 so as not to miss the entry that takes the place.
    if (area.cell == cell && area.position > 0 && area.position < list.size() && list[area.position - 1] == sprite)
      --area.position;
    list.removeRelease(sprite);
  }
  // The early break covers a second image equal to the first: without it the army list would be
  // asked to release the same sprite twice.
  for (VID *kind : {vid, second}) {
    if (kind && isArmyListed(kind))
      armyLists[sprite->army()].removeRelease(sprite);
    if (kind == second)
      break;
  }
  if (vid->layer == 0 && groundSprite == sprite)
    groundSprite = nullptr;
  // Flag bit 27 marks sprites to take out of the network registry, and this happens during a tact
  // or while the map synchronizes.
  if ((sprite->flags & (1u << 27)) && (inTactStarted || (MAP::instancePtr() && MAP::instancePtr()->netSyncActive)))
    unregisterSprite(sprite);
}

// Runs backwards and clamps the index to the current size, so `visit` may remove sprites from
// these lists.
void SPRITE_COLLECTOR::ForEachInKindLists(const std::function<void(SPRITE *)> &visit) {
  for (BaseSpriteList<1> &list : armyLists)
    for (int i = list.size() - 1; i >= 0; i = std::min(i, list.size()) - 1)
      if (SPRITE *sprite = list[i])
        visit(sprite);
}

// Scans whole lists instead of working out places, so it also finds entries left under an old
// position, army or image, and repeated ones. It releases a reference for each counted entry and
// still reads the sprite afterwards, so the caller should hold a reference of its own.
void SPRITE_COLLECTOR::RemoveEverywhere(SPRITE *sprite) {
  if (!sprite)
    return;
  if (cells) {
    for (int c = 0; c < columns * rows; ++c) {
      for (BaseSpriteList<1> &list : cells[c].layers)
        while (list.removeRelease(sprite)) {
        }
      while (cells[c].collision.removeRelease(sprite)) {
      }
    }
  }
  for (BaseSpriteList<1> &list : armyLists)
    while (list.removeRelease(sprite)) {
    }
  if (!destroyingDeferred)
    while (deferredList.removeRelease(sprite)) {
    }
  while (nonGrid.indexOf(sprite) >= 0)
    nonGrid.removeShift(sprite);
  while (taggedList.indexOf(sprite) >= 0)
    taggedList.removeSwap(sprite);
  RemoveFromActiveList(sprite);
  if (groundSprite == sprite)
    groundSprite = nullptr;
}

// Starts a backward walk that GetPrevOnLayer continues. The place is kept in the collector, so two
// such walks cannot run at the same time.
SPRITE *SPRITE_COLLECTOR::GetLastOnLayer(int layer) {
  backCell = cells ? columns * rows - 1 : -1;
  backPosition = std::numeric_limits<int>::max();
  return GetPrevOnLayer(layer);
}

SPRITE *SPRITE_COLLECTOR::GetPrevOnLayer(int layer) {
  if (layer < 0 || layer >= LayerCount || !cells)
    return nullptr;
  // The largest int stands for the end of a cell's list: with five entries it is clamped to 5 and
  // the first one looked at is 4. Clamping on each call also copes with a list that shrank between
  // calls.
  for (; backCell >= 0; --backCell, backPosition = std::numeric_limits<int>::max()) {
    BaseSpriteList<1> &list = cells[backCell].layers[layer];
    backPosition = std::min(backPosition, list.size());
    while (--backPosition >= 0)
      if (SPRITE *sprite = list[backPosition])
        return sprite;
  }
  return nullptr;
}

// Matches are appended, so whatever `found` already holds stays in it.
void SPRITE_COLLECTOR::FindAll(int filter, std::vector<SPRITE *> &found) {
  BaseSpriteList<0> matches;
  CollectMatching(std::uint32_t(filter), &matches);
  for (int i = 0; i < matches.size(); ++i)
    found.push_back(matches[i]);
  // Registered sprites keep their own references, so dropping the list's frees none of them.
  matches.clear();
}

SPRITE *SPRITE_COLLECTOR::FindInRadius(int filter, const VECTOR &point, float radius) {
  // A radius of 0 or less asks for the sprite at the point itself instead of the nearest one
  // around it.
  if (radius <= 0.0f)
    return FindAtPoint(std::uint32_t(filter), nullptr, point.x, point.y);
  return FindNearest(std::uint32_t(filter), &point, nullptr, radius);
}

bool SPRITE_COLLECTOR::RemoveFromCell(SPRITE *sprite) {
  if (!cells || !sprite)
    return false;
  // The cell comes from the current position, so this has to be called before the sprite is moved.
  const int cell = CellOf(sprite->GetX(), sprite->GetY());
  BaseSpriteList<1> &list = cells[cell].collision;
  const int at = list.indexOf(sprite);
  if (at < 0)
    return false;
  // A running area search just past this entry steps back so that it skips nothing.
  if (area.cell == cell && area.position > 0 && area.position < list.size() && list[area.position - 1] == sprite)
    --area.position;
  return list.removeAt(at);
}

// Adds no reference of its own, unlike AddSprite, and uses the current position, so after a move
// it files the sprite under the new cell.
void SPRITE_COLLECTOR::AddToCell(SPRITE *sprite) {
  if (cells && sprite)
    cells[CellOf(sprite->GetX(), sprite->GetY())].collision.add(sprite);
}

// Empties the slot instead of closing the gap, so a walk over the active list keeps its positions.
// The slot is noted for CompactActiveList, which closes it later.
void SPRITE_COLLECTOR::RemoveFromActiveList(SPRITE *sprite) {
  if (!sprite->vid || !isActiveVid(sprite->vid))
    return;
  const int position = activeList.indexOf(sprite);
  if (position < 0 || activeList[position] != sprite)
    return;
  // The index entry goes before the slot is emptied, while the list can still be searched for the
  // sprite.
  activeList.eraseIndex(sprite);
  activeList[position] = nullptr;
  freedActiveSlots.insert(position);
}

// Has to be called while the sprite still has its old coordinates, as the old cells are worked out
// from them; the sprite's position itself is not changed here.
void SPRITE_COLLECTOR::ChangeCoor(SPRITE *sprite, const VECTOR &to) {
  if (!sprite || !sprite->vid || (sprite->flags2 & F2_DEFERRED))
    return;
  VID *vid = sprite->vid;
  if (vid->layer == 1 || vid->layer == 2)
    KLOG_ERROR << "ChangeCoor for builded sprite " << vid->nVid;
  if (vid->layer == NonGridLayer) {
    // A sprite taken out of the registry stays out.
    if (to.z != sprite->GetZ() && nonGrid.indexOf(sprite) >= 0) {
      // The temporary reference keeps the sprite alive between leaving one list and entering the
      // next; the branches below do the same.
      sprite->AddRef();
      nonGrid.removeShift(sprite);
      nonGrid.insertByHeight(sprite, to.z);
      sprite->Release();
    }
  } else if (cells && vid->layer != 0 && vid->layer < LayerCount) {
    const int from = CellOf(sprite->GetX(), sprite->GetY() - sprite->GetZ());
    const int into = CellOf(to.x, to.y - to.z);
    // Recorded even if the cell stays the same, since the height can change within a cell.
    noteHeight(to.z);
    if (from != into) {
      sprite->AddRef();
      // RemoveSprite returns true for a missing entry, so a sprite that was not in its old cell is
      // not slipped into the new one.
      if (!cells[from].RemoveSprite(sprite))
        cells[into].AddSprite(sprite);
      sprite->Release();
    }
  }
  // Collision is handled apart because its cell ignores height: a change of z alone can move the
  // layer entry while the collision entry stays.
  if (takesRoom(sprite)) {
    const int from = CellOf(sprite->GetX(), sprite->GetY());
    const int into = CellOf(to.x, to.y);
    if (from != into) {
      sprite->AddRef();
      // The removal releases the old entry's reference, so a new one is taken for the entry in the
      // new cell. Nothing is added if there was no old entry.
      if (cells[from].collision.removeRelease(sprite)) {
        sprite->AddRef();
        cells[into].collision.add(sprite);
      }
      sprite->Release();
    }
  }
}

// Deletes the sprites themselves, whatever their reference count. Cells are taken from last to
// first, and the clamped index allows for a deletion that takes other sprites out of the same
// list.
void SPRITE_COLLECTOR::DeleteAll() {
  if (!cells)
    return;
  deletingAll = true;
  const int cellCount = columns * rows;
  for (int c = cellCount - 1; c >= 0; --c) {
    for (int layer = 0; layer < LayerCount; ++layer) {
      BaseSpriteList<1> &list = cells[c].layers[layer];
      for (int i = list.size() - 1; i >= 0 && list[i]; i = std::min(i, list.size()) - 1) {
        SPRITE *sprite = list[i];
        // For sprites with layer bit 0, a waiting or building command still in a list is logged
        // and all four lists are emptied before the delete. The first blocking command found is
        // enough, hence the break.
        if (sprite->vid && (kindBits(sprite->vid) & 0x01) && sprite->extData && hasPendingCommands(sprite->extData)) {
          static constexpr SpriteCommand blocking[] = {ACT_WHILE_NOT_QUEST, ACT_WHILE_NOT_SCRIPT_VAR, ACT_BUILD_UNIT};
          for (const SpriteCommand cmd : blocking) {
            if (hasCommand(sprite->extData, cmd)) {
              KLOG_DEBUG << "[SPRITE] non executed command " << findSpriteCommand(cmd)->name
                         << " in stack for nVid = " << vidNumberOf(sprite);
              for (core::List<ACT> &pending : sprite->extData->lists)
                pending.clear();
              break;
            }
          }
        }
        delete sprite;
      }
    }
  }
  deletingAll = false;
  // A second pass once everything should be gone: it logs the last entry of any layer list that
  // still has one.
  for (int c = cellCount - 1; c >= 0; --c) {
    for (BaseSpriteList<1> &list : cells[c].layers) {
      if (list.size() > 0 && list[list.size() - 1])
        KLOG_ERROR << "Sprite " << c << " exists after delete. nVid == " << vidNumberOf(list[list.size() - 1]);
    }
  }
}

// Sprites are destroyed at once and not through the delete queue, so the caller must not hold on
// to any that `keep` rejects.
void SPRITE_COLLECTOR::DeleteNonGrid(const std::function<bool(const SPRITE *)> &keep) {
  // A sprite takes the sprites linked to it along, and each leaves the list as it dies: the walk goes on
  // from wherever the list now ends, until a whole pass destroys nothing.
  for (bool destroyed = true; destroyed;) {
    destroyed = false;
    for (int i = nonGrid.size() - 1; i >= 0; i = std::min(i, nonGrid.size()) - 1) {
      SPRITE *sprite = nonGrid[i];
      if (!sprite || keep(sprite))
        continue;
      delete sprite;
      destroyed = true;
    }
  }
}

void SPRITE_COLLECTOR::DeleteAllWithVid(VID *vid) {
  if (!vid)
    return;
  // The index needs no clamp here, because removal from the active list empties a slot and leaves
  // the size alone. Sprites that are not in the active list are not found.
  for (int i = activeList.size() - 1; i >= 0; --i) {
    SPRITE *sprite = activeList[i];
    if (!sprite || sprite->vid != vid)
      continue;
    // Out of every list at once; freed at the end of the tact, when no sprite code holds it.
    sprite->AddRef();
    RemoveSprite(sprite);
    QueueDelete(sprite);
  }
}

// Fills each freed slot with the last entry. For [A, null, C, null] with slots 1 and 3 freed in
// that order, the trailing null goes, C moves to 1 and the list is [A, C]; slot 3 is then past the
// end and skipped. Nothing should be walking the active list meanwhile, as entries change place.
void SPRITE_COLLECTOR::CompactActiveList() {
  for (int position : freedActiveSlots) {
    // Freed slots at the end go first, so that no emptied entry is moved into an earlier gap.
    while (activeList.size() > position + 1 && !activeList[activeList.size() - 1])
      activeList.dropLast();
    if (position >= activeList.size())
      continue;
    const int last = activeList.size() - 1;
    if (SPRITE *gone = activeList[position]; gone && activeList.indexOf(gone) == position)
      activeList.eraseIndex(gone);
    SPRITE *moved = activeList[last];
    activeList[position] = moved;
    activeList.dropLast();
    // The moved sprite's index entry still names its old place, and indexOf would answer wrongly
    // without this.
    if (moved && position != last)
      activeList.reindex(moved, position);
  }
  freedActiveSlots.clear();
  // Keeps RemoveSprite away from deferredList during the call, as in the destructor.
  destroyingDeferred = true;
  deferredList.removeDuplicates();
  destroyingDeferred = false;
}

// The sprite stays alive until FlushDeleteQueue. A sprite with flag bit 27 but not bit 28 also
// sends a network event now, ahead of the actual delete.
void SPRITE_COLLECTOR::QueueDelete(SPRITE *sprite) {
  deleteQueue.insert(sprite);
  if (sprite && (sprite->flags & (1u << 27)) && !(sprite->flags & (1u << 28)))
    pushSpriteEvent(sprite, 4, -1, 1);
}

void SPRITE_COLLECTOR::FlushDeleteQueue() {
  flushingQueue = true;
  // Takes the first entry afresh each time and erases it before the delete, so sprites queued by a
  // destructor are handled in the same run and no iterator is left dangling.
  while (!deleteQueue.empty()) {
    SPRITE *sprite = *deleteQueue.begin();
    deleteQueue.erase(deleteQueue.begin());
    delete sprite;
  }
  flushingQueue = false;
}

// Looks at the cell layers alone, so the ground, deferred sprites and those outside the grid are
// not counted. A sprite with an uplink counts as part of its carrier.
int SPRITE_COLLECTOR::CountRootSprites() {
  int count = 0;
  if (!cells)
    return 0;
  for (int c = 0; c < columns * rows; ++c)
    for (BaseSpriteList<1> &list : cells[c].layers)
      for (int i = 0; i < list.size(); ++i)
        if (list[i] && !list[i]->uplink)
          ++count;
  return count;
}

// For a target registered on the network, stores a pending record under its owner and a fresh
// handle, and returns the corrected damage. Any other target gets its damage back unchanged and
// nothing is stored.
float SPRITE_COLLECTOR::reportDamage(SPRITE *target, SPRITE *attacker, float damage, int extra) {
  if (!target)
    return damage;
  auto found = spriteInfos.find(target);
  if (found == spriteInfos.end())
    return damage;
  // A copy, so the values stay good even if the table of sprites changes before they are used.
  const multiplayer::NetSpriteInfo info = found->second;
  const std::uint32_t damageHandle = damageHandles.acquireHandle();
  multiplayer::PendingDamage record;
  record.targetHandle = info.handle;
  record.damage = multiplayer::netDamageCorrection(target, attacker, damage);
  std::uint32_t power = 0;
  // The damage type and power are filled in just for attackers with ricochets; otherwise the type
  // keeps its default and the power is 0.
  if (attacker && attacker->rpgParameters && attacker->rpgParameters->ricochets > 0) {
    record.damageType = std::uint8_t(attacker->rpgParameters->damageType);
    power = std::uint32_t(attacker->rpgParameters->byteValue5);
  }
  // `extra` is added on top of the power: a power of 7 is stored as 7 by ReportDamage and as 263
  // by ReportSecondDamage.
  record.lastingPower = power + std::uint32_t(extra);
  pendingDamages[{info.owner, damageHandle}] = record;
  return record.damage;
}

float SPRITE_COLLECTOR::ReportDamage(SPRITE *target, SPRITE *attacker, float damage) {
  return reportDamage(target, attacker, damage, 0);
}

float SPRITE_COLLECTOR::ReportSecondDamage(SPRITE *target, SPRITE *attacker, float damage) {
  return reportDamage(target, attacker, damage, 256);
}

// Outside a tact and without synchronization the registry entry is left in place.
void SPRITE_COLLECTOR::ForgetNetSprite(SPRITE *sprite) {
  MAP *map = MAP::instancePtr();
  if (inTactStarted || (map && map->netSyncActive))
    unregisterSprite(sprite);
}

bool SPRITE_COLLECTOR::multiplayerActive() {
  MAP *map = MAP::instancePtr();
  return map && map->netSyncActive;
}

std::uint32_t SPRITE_COLLECTOR::tickCounter() { return MAP::tickClock; }

// The map keeps ownership of the script; the pointer is good for as long as the map holds it.
SCRIPT *SPRITE_COLLECTOR::levelScript() {
  MAP *map = MAP::instancePtr();
  return map ? map->script.get() : nullptr;
}

multiplayer::NetSpriteState SPRITE_COLLECTOR::spriteState(SPRITE *sprite) {
  multiplayer::NetSpriteState state;
  if (!sprite)
    return state;
  state.x = sprite->position.x;
  state.y = sprite->position.y;
  state.z = sprite->position.z;
  state.direction = sprite->direction.value;
  // -1 means no link, which no real direction can be confused with, as those run from 0 to 255.
  state.linkDirection = sprite->link ? std::int32_t(sprite->link->direction.value) : -1;
  state.speed = sprite->speed;
  state.zspeed = sprite->verticalSpeed;
  state.animation = sprite->GetAnimation();
  state.targetable = sprite->IsTargetable();
  state.health = sprite->health;
  state.armor = sprite->GetArmor();
  state.impulseX = sprite->pushVelocity.x;
  state.impulseY = sprite->pushVelocity.y;
  state.impulseZ = sprite->pushVelocity.z;
  return state;
}

multiplayer::NetImageInfo SPRITE_COLLECTOR::spriteImage(SPRITE *sprite) {
  return imageInfo(sprite ? sprite->vid : nullptr);
}

// For a null image `present` keeps its default and the other fields are not filled.
multiplayer::NetImageInfo SPRITE_COLLECTOR::imageInfo(VID *image) {
  multiplayer::NetImageInfo info;
  if (!image)
    return info;
  info.present = true;
  info.behaviour1 = image->options2;
  info.behaviour2 = std::uint32_t(image->param5);
  info.aims = image->weapon && (image->weapon->options & 0x1000u);
  info.classNumber = image->spriteClass;
  info.netKind = image->netKind;
  return info;
}

void SPRITE_COLLECTOR::stopForHandover(SPRITE *sprite) {
  if (!sprite)
    return;
  // StopMove leaves net-created sprites alone; a handover stops them too.
  const std::uint32_t netCreated = sprite->flags & SPRITE::F_NET_CREATED;
  sprite->flags &= ~SPRITE::F_NET_CREATED;
  sprite->StopMove();
  // Puts back just the one bit that was taken off, so other flags changed by StopMove remain
  // changed.
  sprite->flags |= netCreated;
}

SPRITE *SPRITE_COLLECTOR::participantSprite(std::uint8_t participant) {
  // By participant index, not by place in the participant list.
  MAP *const map = MAP::instancePtr();
  if (!map)
    return nullptr;
  const auto found = map->participantSprites.find(participant);
  return found == map->participantSprites.end() || !found->second ? nullptr : found->second->sprite;
}

// -1 stands for a sprite that is not a unit or has no kept target; otherwise the direction is
// worked out from the present positions.
std::int32_t SPRITE_COLLECTOR::targetDirection(SPRITE *sprite) {
  auto *unit = dynamic_cast<UNIT *>(sprite);
  if (!unit || !unit->keptTarget)
    return -1;
  return unit->GetDirectionTo(unit->keptTarget).value;
}

std::uint32_t SPRITE_COLLECTOR::spriteFlags(SPRITE *sprite) { return sprite ? sprite->flags : 0; }

void SPRITE_COLLECTOR::setSpriteFlags(SPRITE *sprite, std::uint32_t flags) {
  if (sprite)
    sprite->flags = flags;
}

void SPRITE_COLLECTOR::retainSprite(SPRITE *sprite) { sprite->AddRef(); }

void SPRITE_COLLECTOR::releaseSprite(SPRITE *sprite) { sprite->Release(); }

std::uint32_t SPRITE_COLLECTOR::setNetSynchronized(SPRITE *sprite, bool on) {
  return std::uint32_t(sprite->SetNetSynchronized(on));
}

void SPRITE_COLLECTOR::setInvulnerable(SPRITE *sprite, bool on) { sprite->SetInvulnerable(on ? 1 : 0); }

void SPRITE_COLLECTOR::restoreExtensionValue(SPRITE *sprite) {
  if (sprite->extData && sprite->vid)
    sprite->extData->lifetime = sprite->vid->param4;
}

SPRITE *SPRITE_COLLECTOR::createNetSprite(VID *image, const VECTOR &position, std::uint8_t direction,
                                          std::uint32_t flagWord) {
  MAP *map = MAP::instancePtr();
  if (!map)
    return nullptr;
  // Switched off around the creation so that a sprite made on behalf of the network is not
  // synchronized automatically as a new local one. It has to be on again before anything else is
  // created.
  autoSynchronize = false;
  SPRITE *sprite = map->CreateSprite(image, position, ANGLE(direction), nullptr, true);
  autoSynchronize = true;
  // The low three bits of the flag word are the army: 0x1A gives 2. SetArmy is skipped when the
  // sprite already has it.
  if (sprite && sprite->army() != int(flagWord & 7u))
    sprite->SetArmy(int(flagWord & 7u));
  return sprite;
}

void SPRITE_COLLECTOR::registerNetSprite(SPRITE *sprite, std::uint32_t handle, std::uint8_t owner) {
  sprite->RegisterNetSprite(int(handle), owner);
}

void SPRITE_COLLECTOR::spriteAction(SPRITE *sprite, Command command, int p1, int p2, int p3) {
  switch (command) {
  case Command::TargetGround: sprite->Action(ACT_TARGET_GROUND, p1, p2, p3); return;
  case Command::SetLifetime: sprite->Action(ACT_SET_LIFETIME, p1, p2, p3); return;
  case Command::RepeatActions: sprite->Action(ACT_REPEAT_ACTIONS, p1, p2, p3); return;
  }
}

bool SPRITE_COLLECTOR::mapExists() { return MAP::instancePtr() != nullptr; }

std::uint32_t SPRITE_COLLECTOR::gameTime() {
  MAP *map = MAP::instancePtr();
  return map ? map->gameTime() : 0;
}

SPRITE *SPRITE_COLLECTOR::localMan() {
  MAP *map = MAP::instancePtr();
  return map ? map->localHero() : nullptr;
}

bool SPRITE_COLLECTOR::lastKnownPosition(std::uint8_t participant, VECTOR &at) {
  MAP *map = MAP::instancePtr();
  if (!map)
    return false;
  // The two participant lists run in parallel: the place of the index in one is the place of the
  // position in the other. A missing or shorter position list gives false and leaves `at`
  // unchanged.
  const auto found = std::find(map->participantIndexes.begin(), map->participantIndexes.end(), participant);
  const auto position = std::size_t(found - map->participantIndexes.begin());
  if (found == map->participantIndexes.end() || position >= map->participantPositions.size())
    return false;
  at = map->participantPositions[position];
  return true;
}

std::uint32_t SPRITE_COLLECTOR::random(std::uint32_t max) {
  MAP *map = MAP::instancePtr();
  return map ? map->randomGenerator.next(max) : 0;
}

std::int32_t SPRITE_COLLECTOR::imageNumber(SPRITE *sprite) { return sprite && sprite->vid ? sprite->vid->nVid : -1; }

SPRITE *SPRITE_COLLECTOR::targetSprite(SPRITE *sprite) {
  auto *unit = dynamic_cast<UNIT *>(sprite);
  return unit ? unit->keptTarget : nullptr;
}

// A sprite that is not a MAN gives the default values.
multiplayer::NetManInfo SPRITE_COLLECTOR::manInfo(SPRITE *sprite) {
  multiplayer::NetManInfo info;
  auto *man = dynamic_cast<MAN *>(sprite);
  if (!man)
    return info;
  // An empty slot or an item without a record is reported as hash 0.
  const auto hashOf = [](const MAN::ItemPtr &item) { return item && item->record ? item->record->hash() : 0; };
  info.weaponSlot = man->weaponSlot;
  if (const MAN::RecordPtr character = man->getCharacterRecord())
    info.characterHash = character->hash();
  // The legs are the man's own sprite; the upper body is its link.
  info.legsAnimation = man->GetAnimation();
  for (int slot = 0; slot < 4; ++slot)
    info.slotItemIds[std::size_t(slot)] = man->getSlotItemId(slot);
  info.armorHash = hashOf(man->findItem(2, man->armorSlot));
  info.helmHash = hashOf(man->findItem(28, man->helmetSlot));
  info.droneHash = hashOf(man->findItem(6, man->droneSlot));
  return info;
}

bool SPRITE_COLLECTOR::isDying(SPRITE *sprite) { return sprite && sprite->IsDying(); }

bool SPRITE_COLLECTOR::isInvulnerable(SPRITE *sprite) { return sprite && sprite->IsInvulnerable(); }

void SPRITE_COLLECTOR::changeAnimation(SPRITE *sprite, int animation) {
  if (sprite)
    sprite->ChangeAnimation(animation, false, true);
}

std::int32_t SPRITE_COLLECTOR::imageCount() {
  MAP *map = MAP::instancePtr();
  return map ? map->vidCount : 0;
}

// Null for an image that is not loaded or resolves to the default one, so callers can tell that it
// is missing. imageOrDefault hands out a usable image instead.
VID *SPRITE_COLLECTOR::imageAt(std::int32_t number) {
  MAP *map = MAP::instancePtr();
  if (!map || !map->isVidLoaded(number))
    return nullptr;
  VID *image = map->getVid(number);
  return image == MAP::defaultVid() ? nullptr : image;
}

// Numbers of 0 or below find nothing; the mask keeps other bits of the number from acting as
// filter options.
void SPRITE_COLLECTOR::spritesOfImage(std::int32_t number, std::vector<SPRITE *> &out) {
  if (number > 0)
    FindAll(number & std::int32_t(FILTER_NUMBER), out);
}

// Counts list 0 alone; commands waiting in the other three lists are not included.
std::int32_t SPRITE_COLLECTOR::pendingActionCount(SPRITE *sprite) {
  return sprite && sprite->extData ? sprite->extData->lists[0].size() : 0;
}

void SPRITE_COLLECTOR::setPosition(SPRITE *sprite, const VECTOR &at) { sprite->SetCoor(at, false); }

void SPRITE_COLLECTOR::setSpeeds(SPRITE *sprite, float speed, float zspeed) {
  sprite->speed = speed;
  sprite->verticalSpeed = zspeed;
}

void SPRITE_COLLECTOR::setDirection(SPRITE *sprite, std::uint8_t direction) {
  sprite->SetDirection(ANGLE(direction), false);
}

void SPRITE_COLLECTOR::setLinkDirection(SPRITE *sprite, std::uint8_t direction) {
  if (sprite->link)
    sprite->link->SetDirection(ANGLE(direction), false);
}

void SPRITE_COLLECTOR::setTargetPoint(SPRITE *sprite, std::uint8_t direction, float distance) {
  // Only units keep a target; a point for any other sprite would have no owner.
  auto *unit = dynamic_cast<UNIT *>(sprite);
  if (!unit)
    return;
  // Direction 0 points towards smaller y: at distance 100 the point is (x, y - 100). A quarter
  // turn, direction 64, gives (x + 100, y).
  const ANGLE d(direction);
  const VECTOR at{sprite->position.x + d.sin() * distance, sprite->position.y - d.cos() * distance, sprite->position.z};
  unit->SetTarget(new SPRITE(at, ANGLE(0), nullptr));
  // A timer of 0 is below the reload mark, so AttackTact does not wait before shooting at the new
  // point.
  sprite->timer = 0;
}

void SPRITE_COLLECTOR::moveStep(SPRITE *sprite) { sprite->Move(); }

void SPRITE_COLLECTOR::setImpulse(SPRITE *sprite, const VECTOR &impulse) { sprite->pushVelocity = impulse; }

void SPRITE_COLLECTOR::setHealth(SPRITE *sprite, float health) { sprite->SetHealth(health); }

void SPRITE_COLLECTOR::setArmor(SPRITE *sprite, float armor) { sprite->SetArmor(armor); }

// The attacker is a participant index; widening it from 8 to 16 bits keeps it at 0 to 255, so it
// cannot turn negative.
void SPRITE_COLLECTOR::damage(SPRITE *sprite, float amount, int whole, std::uint8_t attacker) {
  sprite->Damage(amount, 0, whole, false, false, std::int16_t(attacker));
}

void SPRITE_COLLECTOR::setOwnMaxHealth(SPRITE *sprite, int health) { sprite->SetMaxHealth(health); }

void SPRITE_COLLECTOR::prepareForNet(SPRITE *sprite) { sprite->PrepareForNet(); }

// Goes through the queue, so the pointer stays usable until the queue is flushed.
void SPRITE_COLLECTOR::deleteSprite(SPRITE *sprite) { QueueDelete(sprite); }

VID *SPRITE_COLLECTOR::imageOrDefault(std::int32_t number) {
  MAP *map = MAP::instancePtr();
  return map ? map->getVid(number) : MAP::defaultVid();
}

SPRITE *SPRITE_COLLECTOR::createSprite(VID *image, const VECTOR &at, std::uint8_t direction) {
  MAP *map = MAP::instancePtr();
  return map && image ? map->CreateSprite(image, at, ANGLE(direction), nullptr, false) : nullptr;
}

void SPRITE_COLLECTOR::setParticipantSprite(std::uint8_t participant, SPRITE *sprite) {
  if (MAP *map = MAP::instancePtr())
    map->setParticipantSprite(participant, sprite);
}

// The kind is stored in the image, so the change reaches every sprite that shares it.
void SPRITE_COLLECTOR::setImageNetKind(SPRITE *sprite, std::uint8_t kind) {
  if (sprite->vid)
    sprite->vid->netKind = kind;
}

// Slots run from 0 to 9; another number, or a sprite that is not a MAN, gives -1.
std::int32_t SPRITE_COLLECTOR::manItemId(SPRITE *man, std::int32_t slot) {
  auto *m = dynamic_cast<MAN *>(man);
  return m && slot >= 0 && slot < 10 ? m->itemSlots[std::size_t(slot)] : -1;
}

void SPRITE_COLLECTOR::equipItemInSlot(SPRITE *man, std::int32_t slot) {
  if (auto *m = dynamic_cast<MAN *>(man))
    m->equipItemInSlot(slot);
}

// Without a storage the answer is -1, which recordField in turn treats as no record.
std::int32_t SPRITE_COLLECTOR::recordIndex(std::int32_t category, std::int32_t hash) {
  equipment::Storage *store = equipment::Storage::instancePtr();
  return store ? store->getIndexByHash(category, hash) : -1;
}

std::int32_t SPRITE_COLLECTOR::recordField(std::int32_t category, std::int32_t index, std::int32_t key,
                                           std::int32_t num, bool /*own*/) {
  equipment::Storage *store = equipment::Storage::instancePtr();
  if (!store || index < 0)
    return -1;
  // The record class answers the keys the base leaves to it, so one getter serves both.
  const auto record = store->getItem(category, index);
  return record ? record->getField(key, num) : -1;
}

// The health is set on the image and so touches other sprites with the same one. The man is then
// marked as a network character with no weapon slot chosen.
void SPRITE_COLLECTOR::setupRemoteMan(SPRITE *man, std::int32_t characterIndex, std::int32_t health) {
  if (man->vid)
    man->vid->SetHealth(health, true);
  if (auto *m = dynamic_cast<MAN *>(man)) {
    m->networkCharacterIndex = characterIndex;
    m->networkCharacter = true;
    m->weaponSlot = -1;
  }
}

void SPRITE_COLLECTOR::attachRecord(SPRITE *man, std::int32_t attachment, std::int32_t category, std::int32_t index) {
  auto *m = dynamic_cast<MAN *>(man);
  equipment::Storage *store = equipment::Storage::instancePtr();
  if (!m || !store)
    return;
  const MAN::RecordPtr record = store->getItem(category, index);
  if (!record)
    return;
  // Numbers other than 0, 1, 2 and 4 are ignored, even if the record exists.
  switch (attachment) {
  case 0: m->createAttachedSprite0(record); break;
  case 1: m->createAttachedSprite1(record); break;
  case 2: m->createAttachedSprite2(record); break;
  case 4: m->createAttachedSprite4(record); break;
  default: break;
  }
}

// Changes the image of the armour part already worn, or creates a part on the man's first link if
// none is found. The image number is remembered at the end, because the next call recognizes the
// part by it.
void SPRITE_COLLECTOR::dressArmour(SPRITE *man, std::int32_t image) {
  auto *m = dynamic_cast<MAN *>(man);
  MAP *map = MAP::instancePtr();
  if (!m || !map)
    return;
  SPRITE *match = nullptr;
  // The walk does not stop at the first match, so with several parts of that image the last one in
  // the chain is changed.
  for (SPRITE *part = m->link; part; part = part->link)
    if (part->vid && part->vid->nVid == m->armorPartVid)
      match = part;
  if (match) {
    match->Action(ACT_CHANGE_VID, image, -1, -1);
  } else if (SPRITE *first = m->link) {
    if (SPRITE *part = map->CreateSprite(map->getVid(image), first->position, first->direction, first, false))
      part->Action(ACT_SET_HEALTH, 0, 0, 0);
  }
  m->armorPartVid = image;
}

bool SPRITE_COLLECTOR::updateImageFromWeapon(SPRITE *man, std::int32_t value) {
  // A network man takes his image from his character's field 432 at the value.
  auto *m = dynamic_cast<MAN *>(man);
  return m && m->updateVidFromCharacter(value);
}

// Overwrites the first four item slots and leaves the later ones as they are.
void SPRITE_COLLECTOR::setWeaponItemIds(SPRITE *man, const std::array<std::int32_t, 4> &ids) {
  if (auto *m = dynamic_cast<MAN *>(man))
    for (std::size_t slot = 0; slot < ids.size(); ++slot)
      m->itemSlots[slot] = ids[slot];
}

// Prefers the sprite of the map's pointer holder. Otherwise one substitute is made on first use
// and kept for later calls; the collector owns it, so callers must not delete the result.
SPRITE *SPRITE_COLLECTOR::groundBlocker() {
  MAP *map = MAP::instancePtr();
  if (map && map->pointerHolder && map->pointerHolder->sprite)
    return map->pointerHolder->sprite;
  if (!groundBlocker_)
    groundBlocker_ = std::make_unique<SPRITE>(nullptr, VECTOR{}, ANGLE(), nullptr);
  return groundBlocker_.get();
}
