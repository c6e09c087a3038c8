// MAP construction with its configuration, destruction, application events, posted tasks, pause and random numbers.
#include "world/map/map.h"

#include <random>

#include "world/map/constant.h"
#include "core/application_events.h"
#include "core/configuration.h"
#include "core/log.h"
#include "script/pointer_storage.h"
#include "settings/registry.h"
#include "core/resource.h"
#include "equipment/game_item.h"
#include "graph/graph.h"
#include "world/map/map_loader.h"
#include "world/menu/menu.h"
#include "opengles/touch_overlays.h"
#include "world/player/player.h"
#include "script/script.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"
#include "web_backend/backend_client.h"

const STRING applicationPausedEvent("application_paused");
const STRING applicationResumedEvent("application_resumed");
const STRING applicationLostFocusEvent("application_lost_focus");
const STRING applicationGainFocusEvent("application_gain_focus");

namespace {

// The low-memory clean-up, run as a posted task so that image data is freed on the game-loop thread.
class LowMemoryTask : public script::ScriptRunner {
public:
  LowMemoryTask() : ScriptRunner(STRING()) {}
  int run(SCRIPT &) override {
    if (MAP *map = MAP::instancePtr())
      map->onLowMemory();
    return 0;
  }
};

} // namespace

MAP::MAP(GRAPH *renderer) {
  startTime = clockSource();
  graph = renderer;
  script = std::make_unique<SCRIPT>();
  script->setDispatcher(this);
  // Services below the world post their script events here.
  script::setGameLoopTaskSink(this);
  fallbackWeapon = std::make_unique<WeaponRecord>();
  fallbackWeapon->mass = 999999.0f;
  menu = std::make_unique<MENU>();
  mapLoader = std::make_unique<MapLoader>(*this);
  inputWorld_ = makeMapInputWorld(*this);
  gameInput_.setGameWorld(inputWorld_.get());
  overlaySource_ = makeMapOverlaySource(*this);
  opengles::TouchOverlays::setSource(overlaySource_.get());
  // Game items reach the level script of whichever map lives.
  equipment::worldHooks.levelScript = [] {
    MAP *const map = MAP::instancePtr();
    return map ? map->script.get() : nullptr;
  };
  // Records name images by number and check direction indexes against the image the map gives.
  equipment::worldHooks.image = [](int number) {
    MAP *const map = MAP::instancePtr();
    const VID *image = map ? map->getVid(number) : nullptr;
    return image ? equipment::ImageFacts{image->nVid, image->noDir} : equipment::ImageFacts{};
  };
  // Timed values of men count their deadlines in game time.
  equipment::worldHooks.gameTime = [] { return MAP::gameClock; };
  // Quest dialogs are spoken by the local player's hero.
  equipment::worldHooks.localHero = []() -> std::shared_ptr<core::WeakHolder<SPRITE>> {
    MAP *const map = MAP::instancePtr();
    SPRITE *const hero = map ? map->localHero() : nullptr;
    return hero ? hero->getWeakHolder() : nullptr;
  };
  equipment::worldHooks.spriteImage = [](const SPRITE *sprite) -> std::optional<int> {
    if (sprite && sprite->vid)
      return sprite->vid->nVid;
    return std::nullopt;
  };

  // Coupon answers come from pool workers; the task queue hands them to the game loop.
  web_backend::BackendClient::setTaskSink(
      [this](std::shared_ptr<script::ScriptRunner> task) { postTask(std::move(task)); });

  std::random_device device;
  randomGenerator.state = std::uint64_t(device() | 3u);

  if (auto *app = core::ApplicationEventsAnnouncer::running()) {
    app->addListener(core::LowMemory, core::method0(this, &MAP::onLowMemoryEvent));
    app->addListener(core::LostFocus, core::method0(this, &MAP::onLostFocus));
    app->addListener(core::GainFocus, core::method0(this, &MAP::onGainFocus));
    app->addListener(core::Pause, core::method0(this, &MAP::onPause));
    app->addListener(core::Resume, core::method0(this, &MAP::onResume));
  }

  tickClock = startTime;
  previousTick = startTime - 10;
  collector = nullptr;
  createHeightGrids();

  pendingMapName = "maps\\logo.map";
  if (auto *config = core::Configuration::instancePtr()) {
    engineVersion_ = config->getInt("game", "EngineVersion", 10);
    radialDamageFix = config->getInt("game", "RadialDamageFix", 0) == 1;
    pathFinding = config->getInt("game", "PathFinding", 0) == 1;
    breakOnMissingVid = config->getInt("debug", "breakOnMissingVid", 1) == 1;
    logLoadingMenuFrames = config->getInt("debug", "logLoadingMenuFrames", 0) == 1;
    pendingMapName = config->getString("game", "StartMap", pendingMapName);
  }
  if (engineVersion_ >= 21)
    radialDamageFix = true;
  if (graph && graph->offscreenMode != (engineVersion_ >= 20))
    graph->offscreenMode = engineVersion_ >= 20;

  VidWorld::setCurrent(this);
  sound::SoundWorld::setCurrent(this);
  GRAPH::setWorld(this);
  // Session events reach the level script through the map from now on.
  multiplayer::setWorldPort(this);
}

MAP::~MAP() {
  KLOG_INFO << "Destroy MAP.";
  // First of all: an event arriving now on another thread is dropped, never posted to a dying map.
  multiplayer::setWorldPort(nullptr);
  script::setGameLoopTaskSink(nullptr);
  web_backend::BackendClient::setTaskSink({});
  SPRITE::linkMaker = nullptr;
  // The map's answers go before the game input: nothing may reach them from the timer thread then.
  gameInput_.setGameWorld(nullptr);
  if (opengles::TouchOverlays::source() == overlaySource_.get())
    opengles::TouchOverlays::setSource(nullptr);
  if (auto *app = core::ApplicationEventsAnnouncer::running()) {
    app->removeListener(core::LowMemory, core::method0(this, &MAP::onLowMemoryEvent));
    app->removeListener(core::LostFocus, core::method0(this, &MAP::onLostFocus));
    app->removeListener(core::GainFocus, core::method0(this, &MAP::onGainFocus));
    app->removeListener(core::Pause, core::method0(this, &MAP::onPause));
    app->removeListener(core::Resume, core::method0(this, &MAP::onResume));
  }
  if (GRAPH::world() == this)
    GRAPH::setWorld(nullptr);

  for (PLAYER *&player : players) {
    delete player;
    player = nullptr;
  }
  delete collector;
  collector = nullptr;
  // Groups still in the ring once their sprites are gone.
  while (groups.next != &groups)
    delete groups.next;
  delete constants;
  constants = nullptr;

  for (int i = vidCount - 1; i >= 0; --i) {
    delete vids[i];
    vids[i] = nullptr;
  }
  vidCount = 0;
  KLOG_INFO << "Vid release.";
  if (VidWorld::current() == this)
    VidWorld::setCurrent(nullptr);

  heightGrid.clear();
  maxHeightGrid.clear();
  delete[] weapons;
  weapons = nullptr;
  weaponCount = 0;

  // The pointer goes after the registry: it never was one of the registry's sprites, and with no
  // registry its end is only its own memory.
  pointerHolder.reset();
  pointerSprite.reset();
  deferredResource.reset();
  graph = nullptr;
}

void MAP::runScriptEvent(const STRING &event) {
  script::ScriptRunner runner(event);
  runner.silent = true;
  runner.run(*script);
}

void MAP::postScriptEvent(const STRING &event) {
  auto runner = std::make_shared<script::ScriptRunner>(event);
  runner->silent = true;
  postTask(runner);
}

// The application announces its events on whatever thread it likes; scripts and image data belong
// to the game-loop thread, so every handler only posts.
void MAP::onPause() { postScriptEvent(applicationPausedEvent); }
void MAP::onResume() { postScriptEvent(applicationResumedEvent); }
void MAP::onGainFocus() { postScriptEvent(applicationGainFocusEvent); }
void MAP::onLostFocus() { postScriptEvent(applicationLostFocusEvent); }
void MAP::onLowMemoryEvent() { postTask(std::make_shared<LowMemoryTask>()); }

void MAP::onLowMemory() {
  KLOG_ERROR << "MAP::onLowMemory"
             << ": cleanupUnused Immediate.";
  const std::uint32_t threshold = tickClock < 1000 ? 0 : tickClock - 1000;
  for (int i = 0; i < GroundVidEntry; ++i)
    if (vids[i])
      vids[i]->releaseIfUnused(threshold);
}

multiplayer::GameClock MAP::clocks() const {
  return multiplayer::GameClock{gameClock, previousGameClock, tickClock, previousTick, pauseTime};
}

void MAP::setClocks(const multiplayer::GameClock &clock) {
  gameClock = clock.gameTime;
  previousGameClock = clock.previousGameTime;
  tickClock = clock.tick;
  previousTick = clock.previousTick;
  pauseTime = clock.pauseTime;
  sharedGameTime_ = gameClock;
}

void MAP::postTask(std::shared_ptr<script::ScriptRunner> task) { tasks.post(std::move(task)); }

void MAP::pause() {
  if (paused)
    return;
  paused = true;
  pauseTime = gameClock;
  if (auto *registry = core::Registry::instancePtr())
    if (registry->getInt("temp.enable.graphics.pause", 1) == 1 && graph)
      graph->graphicsPaused = paused;
}

void MAP::resume() {
  if (!paused)
    return;
  if (collector) {
    int index = 0;
    for (SPRITE *sprite = collector->GetLastSprite(index); sprite; sprite = collector->GetPrevSprite(index))
      sprite->frameTime = pauseTime;
  }
  gameClock = pauseTime;
  previousGameClock = pauseTime - 10;
  tickClock = clockSource();
  previousTick = tickClock - 10;
  paused = false;
  if (auto *registry = core::Registry::instancePtr())
    if (registry->getInt("temp.enable.graphics.pause", 1) == 1 && graph)
      graph->graphicsPaused = false;
}

int MAP::random(int n) { return int(randomGenerator.next(std::uint32_t(n))); }

bool MAP::isVidLoaded(int number) const { return number >= 0 && number < vidCount && vids[number] != nullptr; }

std::uint32_t MAP::getAverageFps() const {
  const std::uint32_t span = gameClock - startTime;
  if (span == 0)
    return 0;
  return std::uint32_t(std::uint64_t(std::uint32_t(tactCount)) * 1000 / span);
}

bool MAP::isMapLoaded() const { return mapLoader && mapLoader->loaded && (stateFlags & LoadPending) == 0; }

void MAP::requestLoad(const STRING &name) {
  pendingMapName = name;
  stateFlags |= LoadPending;
}

MAP::LoadedSprite &MAP::LoadedSprite::operator=(LoadedSprite &&other) noexcept {
  if (this != &other) {
    LoadedSprite gone(std::move(*this));
    holder = std::move(other.holder);
    handle = other.handle;
    other.handle = -1;
  }
  return *this;
}

MAP::LoadedSprite::~LoadedSprite() {
  if (handle != -1)
    if (auto *storage = core::PointerStorage::instancePtr())
      storage->release(handle);
  holder.reset();
}
