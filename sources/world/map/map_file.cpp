// Map files: the head and renderer settings, the height grid, sprite records and sprite data.
#include <algorithm>
#include <bit>
#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include "core/log.h"
#include "script/pointer_storage.h"
#include "core/resource.h"
#include "graph/graph.h"
#include "world/map/map.h"
#include "world/map/map_tags.h"
#include "world/map/map_stream.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"

namespace {

using namespace map_tags;

// Caps what loadGridZ and createHeightGrids must allocate: at 32768 units a side the grid has 4096
// by 4096 cells of 8 units, whose count still fits a 32-bit integer.
constexpr float maxWorldSize = 32768.0f;

// NaN and infinity fail the finite test, so a corrupt head cannot reach the float-to-integer
// conversions that size the grids.
bool usableWorldSize(float value) { return std::isfinite(value) && value >= 1.0f && value <= maxWorldSize; }

// Whether a finite coordinate has a whole part that a 32-bit integer holds.
bool fitsInt32(float value) { return value >= -2147483648.0f && value < 2147483648.0f; }

// A stop for a developer at a missing image: only when a debugger is attached, never ending the game.
bool debuggerAttached() {
  // On Linux this file has a "TracerPid:" line holding the tracing process's id, 0 when there is
  // none. The label is ten characters long, hence substr(10), and stoi skips the whitespace after
  // it. If the file cannot be opened the loop never runs and the answer is no debugger.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("TracerPid:", 0) == 0)
      return std::stoi(line.substr(10)) != 0;
  return false;
}

void missingVidStop(bool wanted) {
  // SIGTRAP ends an untraced process by default, so the debugger check must come before the raise.
  // Testing the flag first also spares the file read when no stop is wanted.
  if (wanted && debuggerAttached())
    std::raise(SIGTRAP);
}

// The sprite and the sprites linked below it move to the army.
void applyArmy(SPRITE *sprite, std::uint32_t army) {
  // The chain may end in null or close on the sprite it started from; the inner test stops the
  // second kind from looping forever.
  for (SPRITE *s = sprite; s; s = s->link) {
    // Only the F_ARMY bits are replaced, so stray bits in the file's army value cannot alter other
    // flags.
    s->flags = (s->flags & ~SPRITE::F_ARMY) | (army & SPRITE::F_ARMY);
    if (s->link == sprite)
      break;
  }
}

} // namespace

// The result tells whether this loader dealt with the file, not whether it succeeded. False comes
// back only when a GRPH chunk exists, which marks a map for another loader; a missing head, SPR or
// SPRD section is logged and still returns true.
bool MAP::loadOldTypeMap(RESOURCE *res) {
  const bool open = res && res->isOpen();
  if (open && res->findFirstChunk(tagGRPH) == 0)
    return false;
  if (!open || res->findFirstChunk(tagHEAD) != 0) {
    KLOG_ERROR << "MAP::loadOldTypeMap: Can't read HEAD section";
    return true;
  }
  mapstream::ItemReader head(*res);
  std::int32_t fileWidth = 0, fileHeight = 0, version = 0, packedGamma = 0;
  std::int16_t fileCameraX = 0, fileCameraY = 0, lightLength = 0;
  std::uint32_t clock = 0, drawFlags = 0;
  std::uint8_t lightAngle = 0;
  // The chain reads the fields in file order and stops at the first short read, so reordering the
  // calls would shift each later value.
  const bool complete = head.get(fileWidth) && head.get(fileHeight) && head.get(fileCameraX) && head.get(fileCameraY) &&
                        head.get(clock) && head.get(version) && head.get(drawFlags) && head.get(packedGamma) &&
                        head.get(lightAngle) && head.get(lightLength);
  // Checked before any member is written, so a refused head leaves the map's size, camera and
  // clocks as they were.
  if (!complete || !usableWorldSize(float(fileWidth)) || !usableWorldSize(float(fileHeight))) {
    KLOG_ERROR << "MAP::loadOldTypeMap: Invalid map head: " << fileWidth << " x " << fileHeight
               << (complete ? "" : " (section too short)");
    return true;
  }
  width = float(fileWidth);
  height = float(fileHeight);
  cameraX = float(fileCameraX);
  cameraY = float(fileCameraY);
  // All three clocks start from the same value, so the map begins with no elapsed time between the
  // previous and current clock.
  gameClock = clock;
  previousGameClock = clock;
  startTime = clock;
  mapVersion = version;
  fileVersion = version;
  if (graph) {
    graph->drawFlags = drawFlags;
    graph->SetGamma(Gamma(packedGamma));
    graph->lightAngle = lightAngle;
    // The file stores the length in thousandths: 1500 becomes 1.5. The shadow vector is updated
    // only after both angle and length are in place.
    graph->lightLength = float(lightLength) / 1000.0f;
    graph->updateShadowVector();
  }
  // Must come first of these three calls: it may raise width and height to the screen's size, and
  // the view bounds and height grids are built from the result.
  createSpriteCollector();
  setViewBounds(0.0f, 0.0f, width, height);
  createHeightGrids();

  // A map without a GRID chunk is not an error; it keeps the zero heights that createHeightGrids
  // has just made.
  if (res->findFirstChunk(tagGRID) == 0)
    loadGridZ(res);
  else
    res->findFirstChunk(RESOURCE::ANY);

  if (res->findFirstChunk(tagSPR) != 0) {
    KLOG_ERROR << "MAP::loadOldTypeMap: Can't found SPR section";
    return true;
  }
  mapstream::ItemReader records(*res);
  // OldLoadSprite creates and registers each sprite itself, so the body is empty. A null result
  // means one record was skipped and does not end the loop; only the listEnd() marker does.
  while (OldLoadSprite(&records) != listEnd()) {
  }

  if (res->findFirstChunk(tagSPRD) != 0) {
    KLOG_ERROR << "MAP::loadOldTypeMap: Can't found SPRD section";
    return true;
  }
  // Runs after all sprite records are read, because the data items name their sprites by the ids
  // collected in loadedSprites.
  loadSpriteData(res, 200, false);

  loading = false;
  // The ids have meaning only while the data section is matched to its sprites, so the table is
  // emptied before the script starts.
  loadedSprites.clear();
  loadScript();
  onMapLoaded();
  return true;
}

// The caller must have placed res at the light settings, since they are read from the current
// position before HEAD is sought. Without a graph it returns true with nothing read. Height grids
// and sprites are not touched here; loadGridZ and LoadSprite handle them.
bool MAP::startLoadMap(RESOURCE *res) {
  // Fingers on the old map's joysticks do not steer on the new one.
  gameInput_.releaseTouchJoysticks();
  if (!graph)
    return true;
  {
    mapstream::ItemReader settings(*res);
    graph->LoadLightParameters(settings);
  }
  if (res->findFirstChunk(tagHEAD) != 0) {
    KLOG_ERROR << "MAP::startLoadMap: Can't find HEAD section in map.";
    return false;
  }
  mapstream::ItemReader head(*res);
  // Kept as raw bits because the version that tells how to interpret them comes later in the head.
  std::uint32_t fields[4] = {};
  std::uint32_t clock = 0;
  std::int32_t version = 0;
  const bool complete = head.get(fields[0]) && head.get(fields[1]) && head.get(fields[2]) && head.get(fields[3]) &&
                        head.get(clock) && head.get(version);
  float values[4];
  for (int i = 0; i < 4; ++i)
    values[i] = version > 9 ? std::bit_cast<float>(fields[i]) : float(std::int32_t(fields[i]));
  if (!complete || !usableWorldSize(values[0]) || !usableWorldSize(values[1])) {
    KLOG_ERROR << "MAP::startLoadMap: Invalid map head: " << values[0] << " x " << values[1]
               << (complete ? "" : " (section too short)");
    return false;
  }
  width = values[0];
  height = values[1];
  // A damaged camera position falls back to 0 instead of refusing the map, as a damaged size does.
  cameraX = std::isfinite(values[2]) ? values[2] : 0.0f;
  cameraY = std::isfinite(values[3]) ? values[3] : 0.0f;
  mapVersion = version;
  fileVersion = version;
  // The head's clock is read only to reach the version behind it. These fixed values make the
  // first difference between current and previous clock 9.
  gameClock = 10;
  startTime = 10;
  previousGameClock = 1;
  KLOG_INFO << "Found map v. " << version;
  // The chunk's size replaces the file's before the collector and view bounds are made, since both
  // take width and height.
  if (chunkMode) {
    width = chunkSize[0];
    height = chunkSize[1];
    cameraX = 0.0f;
    cameraY = 0.0f;
  }
  createSpriteCollector();
  setViewBounds(0.0f, 0.0f, width, height);
  // The camera is the view's top left corner while setViewCenter wants the middle, so half the
  // screen is added: 800 wide with camera x 100 gives 500.
  setViewCenter(VECTOR2{graph->screenWidth * 0.5f + cameraX, graph->screenHeight * 0.5f + cameraY}, 0, graph->shift,
                graph->scale.x);
  return true;
}

// Prepares a chunk to be added to a level already in place: size, camera, clocks and mapVersion
// stay, and only the map gamma and fileVersion change.
bool MAP::chunk_startLoadMap(RESOURCE *res) {
  gameInput_.releaseTouchJoysticks();
  {
    mapstream::ItemReader settings(*res);
    std::uint32_t flags = 0, subtract = 0, add = 0, angle = 0;
    float length = 0.0f;
    // All five settings must be readable before the gamma is replaced, though angle and length are
    // not used afterwards.
    if (settings.get(flags) && settings.get(subtract) && settings.get(add) && settings.get(angle) &&
        settings.get(length) && graph)
      graph->mapGamma = Gamma(subtract, add);
  }
  if (res->findFirstChunk(tagHEAD) != 0) {
    KLOG_ERROR << "MAP::chunk_startLoadMap: Can't find HEAD section in map.";
    return false;
  }
  mapstream::ItemReader head(*res);
  std::uint32_t fields[5] = {};
  std::int32_t version = 0;
  // Steps over width, height, both camera values and the clock to reach the version.
  for (std::uint32_t &field : fields)
    head.get(field);
  head.get(version);
  // The chunk's records and data are read in the chunk's own layout; the level keeps its version.
  fileVersion = version;
  KLOG_INFO << "Found map v. " << version;
  return true;
}

void MAP::loadGridZ(RESOURCE *res) {
  // In chunk mode the heights are not read; only the resource's position is moved.
  if (chunkMode) {
    if (res->findFirstChunk(tagGRID) != 0)
      res->findFirstChunk(RESOURCE::ANY);
    return;
  }
  createHeightGrids();
  if (res->findFirstChunk(tagGRID) != 0) {
    res->findFirstChunk(RESOURCE::ANY);
    return;
  }
  const std::size_t columns = std::size_t(int(width + 7.0f) / 8);
  const std::size_t rows = std::size_t(int(height + 7.0f) / 8);
  // Two bytes for each cell, with sides rounded up to whole cells: 1024 by 768 gives 128 by 96
  // cells and 24576 bytes.
  const std::size_t expected = 2 * columns * rows;
  mapstream::ItemReader grid(*res);
  const std::uint32_t size = grid.length();
  if (size != expected || heightGrid.size() != columns * rows) {
    KLOG_ERROR << "MAP::loadGridZ: Invalid grid: " << size;
    createHeightGrids();
    return;
  }
  for (std::int16_t &cell : heightGrid)
    if (!grid.get(cell)) {
      KLOG_ERROR << "MAP::loadGridZ: Invalid grid: " << size;
      // A read that fails part way leaves real heights mixed with zeros, so the grids are made
      // flat again.
      createHeightGrids();
      return;
    }
}

// Three results must be told apart: listEnd() when the list ends or a record is cut short, null
// when one complete record is refused or lies outside the chunk, otherwise the new sprite. After
// null the stream stands at the next record, so the caller can go on.
SPRITE *MAP::LoadSprite(BaseStream *stream, int version) {
  std::int32_t id = 0;
  if (!mapstream::get(*stream, id) || id == -1)
    return listEnd();
  std::int32_t number = 0, direction = 0;
  std::uint32_t coordinates[3] = {};
  SpriteLoadRecord record;
  const bool complete =
      mapstream::get(*stream, number) && mapstream::get(*stream, coordinates[0]) &&
      mapstream::get(*stream, coordinates[1]) && mapstream::get(*stream, coordinates[2]) &&
      mapstream::get(*stream, direction) && mapstream::get(*stream, record.army) &&
      (version < 16 || (mapstream::get(*stream, record.reserved1) && mapstream::get(*stream, record.reserved2) &&
                        mapstream::get(*stream, record.scale.x) && mapstream::get(*stream, record.scale.y) &&
                        mapstream::get(*stream, record.scale.z)));
  if (!complete) {
    KLOG_ERROR << "MAP::LoadSprite: sprite record " << id << " ends early";
    return listEnd();
  }
  float position[3];
  for (int i = 0; i < 3; ++i)
    position[i] = version > 9 ? std::bit_cast<float>(coordinates[i]) : float(std::int32_t(coordinates[i]));
  // A position that is not a number would reach every whole-number conversion of the sprite's life.
  if (!std::isfinite(position[0]) || !std::isfinite(position[1]) || !std::isfinite(position[2])) {
    KLOG_ERROR << "MAP::LoadSprite: sprite record " << id << " (image " << number
               << ") refused: its position is not a finite number";
    return nullptr;
  }
  // Nor may one lie where no 32-bit integer reaches: drawing and culling take whole numbers of it.
  if (!std::all_of(std::begin(position), std::end(position), fitsInt32)) {
    KLOG_ERROR << "MAP::LoadSprite: sprite record " << id << " (image " << number << ") refused: its position lies outside the 32-bit integer range";
    return nullptr;
  }

  // Points a member at a local variable so it can be reached during CreateSprite. Every exit below
  // must set it back to null, or it would dangle.
  spriteLoadRecord = &record;
  if (number < 0 || number >= vidCount || !vids[number]) {
    KLOG_ERROR << "MAP::LoadSprite: Can't create sprite for vid: " << number << "  noVid : " << vidCount;
    missingVidStop(breakOnMissingVid);
    spriteLoadRecord = nullptr;
    return nullptr;
  }
  VID *image = vids[number];
  if (chunkMode) {
    const VECTOR imageScale = image->getScale();
    const float halfWidth = image->halfSize[0] * imageScale.x * record.scale.x;
    const float halfHeight = image->halfSize[1] * imageScale.y * record.scale.y;
    const float depth = image->size.z * imageScale.z * record.scale.z;
    const float leftF = position[0] - halfWidth;
    // Height moves a sprite up the screen, so z is subtracted from y. With y 200, z 50, half
    // height 20 and depth 30, the box runs from 130 to 170 and its highest edge is 100.
    const float topF = (position[1] - position[2]) - halfHeight;
    // Truncated as whole units; a box far outside the range cannot touch any chunk.
    auto whole = [](float v) { return std::isfinite(v) ? std::int64_t(std::fmax(std::fmin(v, 1e15f), -1e15f)) : 0; };
    const std::int64_t left = whole(leftF);
    const std::int64_t right = whole(leftF + 2.0f * halfWidth);
    const std::int64_t bottom = whole(topF + 2.0f * halfHeight);
    const std::int64_t highest = whole(topF - depth);
    // chunkRect is x, y, w, h as scripts give it.
    const std::int64_t rectLeft = chunkRect[0];
    const std::int64_t rectTop = chunkRect[1];
    // Widened before adding, so x plus width cannot overflow 32 bits.
    const std::int64_t rectRight = std::int64_t(chunkRect[0]) + chunkRect[2];
    const std::int64_t rectBottom = std::int64_t(chunkRect[1]) + chunkRect[3];
    // Strict comparisons keep a sprite whose box merely touches the rectangle's edge.
    if (rectLeft > right || rectRight < left || rectBottom < highest || rectTop > bottom) {
      spriteLoadRecord = nullptr;
      return nullptr;
    }
    // Moves the sprite from source to target coordinates: x 1040 in a rectangle starting at 1000,
    // with a shift of 200, lands at 240.
    position[0] += chunkShift[0] - float(rectLeft);
    position[1] += chunkShift[1] - float(rectTop);
  }
  SPRITE *sprite = CreateSprite(image, position[0], position[1], position[2], ANGLE(std::uint8_t(direction)), nullptr);
  registerLoadedSprite(id, sprite);
  spriteLoadRecord = nullptr;
  if (sprite)
    applyArmy(sprite, record.army);
  return sprite;
}

// The older record holds 16-bit whole numbers, so positions need no finite or range check, and it
// carries no army or scale. Results follow the same three-way rule as LoadSprite.
SPRITE *MAP::OldLoadSprite(BaseStream *stream) {
  std::int32_t id = 0;
  if (!mapstream::get(*stream, id) || id == -1)
    return listEnd();
  std::int16_t number = 0, x = 0, y = 0, z = 0;
  std::uint8_t direction = 0, reserved = 0;
  if (!(mapstream::get(*stream, number) && mapstream::get(*stream, x) && mapstream::get(*stream, y) &&
        mapstream::get(*stream, z) && mapstream::get(*stream, direction) && mapstream::get(*stream, reserved))) {
    KLOG_ERROR << "MAP::OldLoadSprite: sprite record " << id << " ends early";
    return listEnd();
  }
  if (number < 0 || number >= vidCount || !vids[number]) {
    KLOG_ERROR << "MAP::OldLoadSprite: Can't create sprite for vid: " << number;
    missingVidStop(breakOnMissingVid);
    return nullptr;
  }
  SPRITE *sprite = CreateSprite(vids[number], float(x), float(y), float(z), ANGLE(direction), nullptr);
  registerLoadedSprite(id, sprite);
  return sprite;
}

// Id 0 means that no data item refers to the sprite. If an id occurs twice, the later sprite
// replaces the earlier one.
void MAP::registerLoadedSprite(int id, SPRITE *sprite) {
  if (id == 0 || !sprite)
    return;
  int handle = -1;
  if (auto *storage = core::PointerStorage::instancePtr())
    handle = storage->acquire(sprite);
  // Held weakly, so the table does not keep a sprite alive that goes away before its data is read.
  loadedSprites[id] = LoadedSprite(sprite->getWeakHolder(), handle);
}

// False ends the data list. True with a null sprite means the id is unknown or its sprite is gone,
// and the caller should pass on to the next item.
bool MAP::readLoadedSprite(BaseStream *stream, SPRITE *&sprite) {
  sprite = nullptr;
  std::int32_t id = 0;
  if (!mapstream::get(*stream, id) || id == -1)
    return false;
  auto found = loadedSprites.find(id);
  if (found != loadedSprites.end() && found->second.holder)
    sprite = found->second.holder->sprite;
  return true;
}

// The caller must already have found an SPRD chunk; at any other position nothing is read.
void MAP::loadSpriteData(RESOURCE *res, int code, bool acrossSections) {
  if (!res->isOpen() || res->chunkTag != tagSPRD)
    return;
  mapstream::ItemReader item(*res);
  int handle = -1;
  core::PointerStorage *storage = core::PointerStorage::instancePtr();
  // Sprites receive the reader as a handle number through Action. The reader is local, so the
  // handle is released before returning.
  if (storage)
    handle = storage->acquire<BaseStream>(&item);
  for (;;) {
    item.reset();
    SPRITE *sprite = nullptr;
    if (!readLoadedSprite(&item, sprite))
      break;
    if (sprite)
      sprite->Action(code, handle, fileVersion, 0);
    // Remembered because nextItem may move on into another SPRD section; a changed position ends
    // the loop unless acrossSections is set.
    const std::uint32_t section = res->chunkPos;
    if (res->nextItem(tagSPRD) != 0 || (!acrossSections && res->chunkPos != section))
      break;
  }
  if (storage && handle != -1)
    storage->release(handle);
}
