// Map loading: the one-time shared resources, loading and chunk loading of map files, and the level's release.
#include <cctype>
#include <cstdlib>
#include <string>

#include "analytics/analytics.h"
#include "world/map/constant.h"
#include "core/application_events.h"
#include "core/byte_stream.h"
#include "core/fstream.h"
#include "core/log.h"
#include "script/pointer_storage.h"
#include "core/resource.h"
#include "core/utils.h"
#include "graph/graph.h"
#include "rpg/processor.h"
#include "world/map/map.h"
#include "world/map/map_tags.h"
#include "world/map/map_loader.h"
#include "world/menu/menu.h"
#include "world/player/player.h"
#include "script/script.h"
#include "script/world_lock.h"
#include "sound/engine.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "world/menu/ui_pointer.h"
#include "vid/vid.h"

namespace {

using namespace map_tags;

const char *const resourceFileName = "game.res";
constexpr std::uint32_t levelImageBit = 1u << 17;
constexpr int levelImageLayer = 17;

} // namespace

bool MAP::isValidMapName(const STRING &name) {
  std::string path(name.c_str());
  for (char &c : path)
    if (c == '\\')
      c = '/';
  if (path.empty() || path[0] == '/')
    return false;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.compare(start, end - start, "..") == 0 && end - start == 2)
      return false;
    start = end + 1;
  }
  return true;
}

namespace {

// Opens a map container; false (with the error record) for an unsafe name or a file that is no map.
bool openMap(RESOURCE &res, const STRING &name, const char *caller) {
  if (!MAP::isValidMapName(name) || !res.openFile(name, resourceTag("MAP "), false)) {
    KLOG_ERROR << caller << ": Invalid map file: " << name;
    return false;
  }
  // A damaged first section hides every section behind it: such a file would give an empty world.
  if (res.findFirstChunk(RESOURCE::ANY) != 0) {
    KLOG_ERROR << caller << ": Invalid map file: " << name << " (no section can be read)";
    res.close();
    return false;
  }
  return true;
}

} // namespace

std::shared_ptr<BaseStream> MAP::openResourceFile() {
  if (!resourceStream) {
    FSTREAM file(utils::localizedPath(resourceFileName, true), "rb");
    if (file.isOpen()) {
      auto memory = std::make_shared<ByteStream>(file.size(), 65536);
      if (memory->loadFrom(file))
        resourceStream = memory;
      else
        KLOG_ERROR << "Can't open resource file: " << resourceFileName;
    } else {
      KLOG_ERROR << "Can't open resource file: " << resourceFileName;
    }
    file.close();
  } else {
    resourceStream->seek(0);
  }
  return resourceStream;
}

bool MAP::loadResources() {
  if (resourcesLoaded)
    return true;
  deferredResource = std::make_unique<RESOURCE>();
  deferredVidsPending = true;
  // Without the main container the game cannot start: the failed open has named the file, and the
  // game ends (each frame trying again would only repeat the record).
  std::shared_ptr<BaseStream> stream = openResourceFile();
  if (!stream || !deferredResource->open(stream, RESOURCE::OPEN_READ, resourceTag("DATA"))) {
    if (stream)
      KLOG_ERROR << "Invalid resource file: " << resourceFileName;
    if (auto *application = core::ApplicationEventsAnnouncer::running())
      application->fail();
    return false;
  }
  if (SPRITE *old = pointerSprite.get()) {
    // Loaded again. As at the map's end the registry goes first, taking the sprites linked to the old
    // pointer with it; the pointer never was one of its sprites, so it must go with no registry to leave.
    // The images and the scripts stay, so its live count and a script's handle of it are let go here.
    delete collector;
    collector = nullptr;
    if (old->vid)
      old->vid->DecreaseArmyCount(old->army());
    if (auto *storage = core::PointerStorage::instancePtr())
      storage->erase(old);
    pointerHolder.reset();
    pointerSprite.reset();
  }
  const float screenWidth = graph ? graph->screenWidth : 0.0f;
  const float screenHeight = graph ? graph->screenHeight : 0.0f;
  if (auto *sound = sound::Engine::instancePtr())
    sound->setListener(screenWidth / 2.0f, screenHeight / 2.0f);

  delete constants;
  constants = new CONSTANT(deferredResource.get(), engineVersion_);
  constants->words[10] = 0;

  LoadWeapon(deferredResource.get());
  loadVids(deferredResource.get(), true, false);
  createSpriteCollector();
  // From now on a sprite's own link comes from the factory, like every other sprite of the world.
  SPRITE::linkMaker = [](VID *image, const VECTOR &point, ANGLE direction) -> SPRITE * {
    MAP *const map = MAP::instancePtr();
    return map ? map->CreateSprite(image, point, direction, nullptr, false) : nullptr;
  };

  if (menu)
    menu->setScreenRect(0, 0, int(screenWidth), int(screenHeight));

  SPRITE *pointer = UIPointer::make(vidCount > 0 ? vids[0] : nullptr,
                                    VECTOR{screenWidth / 2.0f, screenHeight / 2.0f + 3000.0f, 3000.0f});
  ++pointer->noRef;
  pointerSprite.reset(pointer);
  pointer->Action(ACT_CHANGE_VID, 1, -1, 0);
  pointerHolder = pointer->getWeakHolder();
  gameInput_.pointerHolder = pointerHolder;
  if (graph)
    graph->pointerHolder = pointerHolder;
  gameInput_.init();

  for (PLAYER *&player : players) {
    delete player;
    player = engineVersion_ <= 15 ? new PLAYER_ARCADE(4, screenWidth - 242.0f, screenHeight - 92.0f)
                                  : new PLAYER_ARCADE(5, screenWidth - 442.0f, screenHeight - 120.0f);
  }
  setViewBounds(0.0f, 0.0f, width, height);
  resourcesLoaded = true;
  return true;
}

bool MAP::finishResourcesLoad() {
  // The menus and levels are built of these images: with some missing the game would wait for ever.
  if (mainContainerDamaged)
    return false;
  if (!deferredResource) {
    KLOG_DEBUG << "MAP::finishResourcesLoad() - loaded earlier";
    return true;
  }
  if (deferredVidsPending) {
    if (auto *sound = sound::Engine::instancePtr())
      sound->loadEffectTable(deferredResource.get());
    if (deferredResource->isOpen())
      deferredResource->findFirstChunk(resourceTag("OBJ "));
    deferredVidsPending = false;
  }
  if (!loadVids(deferredResource.get(), false, false))
    return false;
  if (!failedMainVids.empty()) {
    std::string numbers;
    for (std::size_t i = 0; i < failedMainVids.size(); ++i)
      numbers += (i ? ", " : "") + std::to_string(failedMainVids[i]);
    KLOG_ERROR << "Resource file " << resourceFileName << " is damaged: no image for item " << numbers.c_str()
               << "; the game can't start and ends";
    mainContainerDamaged = true;
    deferredResource.reset();
    if (auto *application = core::ApplicationEventsAnnouncer::running())
      application->fail();
    return false;
  }
  KLOG_DEBUG << "MAP::finishResourcesLoad() - done";
  deferredResource.reset();
  return true;
}

void MAP::load(const STRING &name) {
  if (graph)
    graph->clearScreen();
  loading = true;
  if (name.isEmpty())
    return;
  KLOG_INFO << "MAP::load " << name;
  mapLoader->loadStarting(name);
  // The level goes: nothing more of a load in progress may reach it.
  mapLoader->reset();
  if (width != 0.0f || height != 0.0f)
    release(false);
  auto res = std::make_shared<RESOURCE>();
  if (!openMap(*res, name, "MAP::load")) {
    mapLoader->loadFailed(name, mapName);
    return;
  }
  if (pointerHolder && pointerHolder->sprite)
    pointerHolder->sprite->flags |= SPRITE::F_DESTROYING;
  previousMapName = mapName;
  mapName = name;
  loadStartTime = utils::timeFromStartup();
  std::srand(loadStartTime);
  loadVids(res.get(), false, true);
  if (loadOldTypeMap(res.get())) {
    // The old-type reader places the whole map at once.
    mapLoader->loaded = true;
    return;
  }
  mapLoader->start(false, res);
}

void MAP::loadChunk(const STRING &name) {
  if (graph)
    graph->clearScreen();
  loading = true;
  if (name.isEmpty())
    return;
  auto res = std::make_shared<RESOURCE>();
  if (!openMap(*res, name, "MAP::loadChunk"))
    return;
  loadVids(res.get(), false, true);
  if (res->isOpen() && res->findFirstChunk(tagGRPH) == 0) {
    mapLoader->start(true, res);
    return;
  }
  // A file without 'GRPH' gives its images only.
  loading = false;
}

bool MAP::keepsAcrossLevels(const SPRITE *sprite) const {
  if (sprite->vid && (sprite->vid->layerMask & 0x20))
    return true;
  if (menu && menu->indexOf(const_cast<SPRITE *>(sprite)) >= 0)
    return true;
  for (const SPRITE *s = pointerSprite.get(); s; s = s->link)
    if (s == sprite)
      return true;
  return false;
}

void MAP::release(bool shutdown) {
  // An asynchronous call's built-ins change the sprites deleted here: they wait until the level is
  // gone. The script's unload below stops a built-in still waiting for the lock, so this cannot
  // wait for the call while the call waits for it.
  std::lock_guard<script::WorldLock> world(script::worldLock());
  if (auto *tracker = analytics::Analytics::instancePtr())
    tracker->onLevelEnd();
  // While the level's script and sprites are still there to answer the quest events.
  if (auto *rules = rpg::Processor::instancePtr())
    rules->endLevel();

  loadedSprites.clear();
  timeCoeff = 1.0f;
  fps = 0;
  framesThisSecond = 0;
  scrollVelocity[0] = scrollVelocity[1] = 0.0f;
  if (!shutdown && graph) {
    graph->lightLength = 0.025f;
    graph->lightAngle = 200;
    graph->updateShadowVector();
    graph->viewRotation = 0;
    graph->SetScale(VECTOR{1.0f, 1.0f, 1.0f});
    graph->drawFlags = 0;
  }
  setMode(1);

  KLOG_DEBUG << "Player release";
  for (PLAYER *player : players)
    if (player)
      player->reset();

  if (auto *storage = core::PointerStorage::instancePtr())
    storage->clear();

  if (collector) {
    KLOG_DEBUG << "Sprite release, utils::timeFromStartup() = " << utils::timeFromStartup()
               << ", spritesBeforeDelete = " << collector->activeList.size();
    collector->DeleteAll();
    // Sprites of layer 15 stand outside the grid (every PNG image from engine version 15 on): those of
    // the level go with it too, now, while its script still answers their game items' last events.
    // Menu sprites go with the menu below; the pointer stays with the map.
    collector->DeleteNonGrid([this](const SPRITE *sprite) { return keepsAcrossLevels(sprite); });
  }
  if (groups.next != &groups)
    KLOG_ERROR << "Incorrect delete groups in DeleteAll()";

  KLOG_DEBUG << "Menu release";
  if (menu) {
    // Menu sprites on the menu layer are not the grid's, so deleting every sprite leaves them: a
    // level that leaves with its menu still up has forgotten to take it down, but the game ending
    // with a menu on screen has not.
    if (menu->size() > 0 && !shutdown)
      KLOG_ERROR << "Menu sprite exist after delete";
    menu->Clear();
  }
  KLOG_INFO << "Average fps = " << getAverageFps();

  KLOG_DEBUG << "Script release";
  if (script)
    script->Unload();
  tactCount = 0;

  if (auto *sound = sound::Engine::instancePtr())
    sound->stopPlayingSources();

  if (collector) {
    // Sprites of images made for this level at run time go with their images.
    int index = 0;
    for (SPRITE *sprite = collector->GetLastSprite(index); sprite; sprite = collector->GetPrevSprite(index))
      if (sprite->vid && sprite->vid->layer == levelImageLayer && (sprite->vid->state & levelImageBit)) {
        delete sprite;
      }
    // The ground sprite stands in no list: it goes before the ground image it draws.
    if (SPRITE *ground = collector->groundSprite; ground && ground->vid && (ground->vid->state & levelImageBit)) {
      collector->groundSprite = nullptr;
      delete ground;
    }
    for (int i = vidCount - 1; i >= 0; --i)
      if (vids[i] && (vids[i]->state & levelImageBit)) {
        delete vids[i];
        vids[i] = nullptr;
      }
  }
  // A weapon change points an image's link at another image for the level it plays in; an image that
  // outlives the level takes back the link it was loaded with (a map without images of its own
  // resolves no links again, and a changed link may even lead back to its own image).
  for (int i = 0; i < vidCount; ++i)
    if (VID *image = vids[i]) {
      image->ResetMapState();
      image->linkVid = image->LinkVid != 0 && image->LinkVid != image->nVid ? imageAt(image->LinkVid) : nullptr;
    }
}
