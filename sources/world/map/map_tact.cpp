// MAP::Tact: the world's per-frame step in its fixed order.
#include <system_error>

#include "world/map/constant.h"
#include "core/log.h"
#include "settings/registry.h"
#include "graph/graph.h"
#include "world/map/map.h"
#include "world/map/map_loader.h"
#include "world/menu/menu.h"
#include "multiplayer/session.h"
#include "world/sprite/auto_aim.h"
#include "world/player/player.h"
#include "script/script.h"
#include "script/world_lock.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

namespace {

// True when the dump lock was taken; a failure other than "busy" counts as busy.
bool tryDumpLock(core::DumpMutex &mutex) {
  try {
    return mutex.try_lock();
  } catch (const std::system_error &error) {
    KLOG_ERROR << "Settings dump lock: " << error.what();
    return false;
  }
}

bool isGameModeName(const STRING &name) {
  return name.contains("survive") || name.contains("addon") || name.contains("level") || name.contains("tutorial");
}

} // namespace

void MAP::heroHighlight(bool on) {
  PLAYER *local = players[0];
  SPRITE *hero = local ? local->hero : nullptr;
  if (!hero || hero->army() != 0 || !constants || constants->heroGamma == 0)
    return;
  // The colour offset of the hero's own record; the hero's image keeps its own.
  const Gamma colour = on ? Gamma(constants->heroGamma) : Gamma();
  hero->GetExtData()->gamma = colour;
  // The linked sprite is tinted only when its uplink leads back to the hero, so a sprite attached
  // elsewhere keeps its colour.
  if (hero->link && hero->link->uplink == hero)
    hero->link->GetExtData()->gamma = colour;
}

void MAP::imageUpkeep() {
  // Stops at 0 because the clock is unsigned and would wrap early on; at tick 150000 the threshold
  // is 30000.
  const std::uint32_t threshold = tickClock < 120000 ? 0 : tickClock - 120000;
  for (int i = 0; i < GroundVidEntry; ++i)
    if (vids[i])
      vids[i]->releaseIfUnused(threshold);
  for (int i = 0; i < GroundVidEntry; ++i)
    if (vids[i])
      vids[i]->tactUpkeep();
}

void MAP::tactSprites() {
  if (paused) {
    if (collector)
      collector->CompactActiveList();
    // Walks backwards and checks the size again on each turn, because an item's Tact may shrink
    // the menu.
    for (int i = menu->size() - 1; i >= 0; --i)
      if (i < menu->size() && (*menu)[i])
        (*menu)[i]->Tact();
    if (collector)
      collector->FlushDeleteQueue();
    return;
  }
  if (!isMapLoaded())
    return;
  std::unique_ptr<PerformanceProfiler> &profiler = profilers["Sprite::Tact"];
  if (!profiler)
    profiler = std::make_unique<PerformanceProfiler>("Sprite::Tact");
  PerformanceProfiler::ScopedTimer timer(profiler.get(), "Sprite::Tact");
  if (collector) {
    // The list is compacted before the walk and the delete queue flushed only after both walks
    // below, so neither happens while sprites are being visited.
    collector->CompactActiveList();
    int index = 0;
    for (SPRITE *sprite = collector->GetLastSprite(index); sprite; sprite = collector->GetPrevSprite(index)) {
      SPRITE::RunningScope running(sprite);
      sprite->Tact();
    }
  }
  if (pointerHolder) {
    for (SPRITE *sprite = pointerHolder->sprite; sprite; sprite = sprite->link)
      if ((sprite->flags & SPRITE::F_NOT_CLICKABLE) == 0)
        sprite->Tact();
  }
  if (collector)
    collector->FlushDeleteQueue();
}

// Runs one frame: clocks, a pending map load, network state, input, script and menu, drawing, and
// finally the sprites and the player. Several early returns cut the frame short, so a step placed
// after one of them does not run on every call.
void MAP::Tact() {
  // The built-ins of an asynchronous script call wait for it: they change the same sprites and
  // state as the tact. Recursive for this thread, and a call that is being stopped gives up waiting.
  std::lock_guard<script::WorldLock> world(script::worldLock());
  gameThreadId.exchange(std::this_thread::get_id());
  tasks.run(*script);

  previousTick = tickClock;
  tickClock = clockSource();
  std::uint32_t delta = tickClock - previousTick;
  // Time must advance on each call, so a clock that has not moved is pushed on by one tick after a
  // short sleep.
  if (delta == 0) {
    tickClock = previousTick + 1;
    delta = 1;
    if (sleepMilliseconds)
      sleepMilliseconds(1);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Limits only the game clock's step. After a stall of 2500 ticks the game moves on by 100 *
  // timeCoeff, while tickClock keeps the full time.
  if (delta > 100)
    delta = 100;
  previousGameClock = gameClock;
  gameClock += std::uint32_t(float(delta) * timeCoeff);
  sharedGameTime_ = gameClock;

  if (!lastSecondStarted_) {
    lastSecondStart_ = tickClock;
    lastSecondStarted_ = true;
  }
  ++framesThisSecond;
  // Adding 1000 instead of taking the current tick carries the remainder over: a start of 5000 at
  // tick 6016 becomes 6000.
  if (tickClock - lastSecondStart_ >= 1000) {
    lastSecondStart_ += 1000;
    fps = framesThisSecond;
    framesThisSecond = 0;
  }

  if (stateFlags & LoadPending) {
    // Cleared before load(), so that a request raised during the load would stay set for the next
    // frame.
    stateFlags &= ~LoadPending;
    load(pendingMapName);
  }

  if (!constants || !graph)
    return;

  multiplayer::Session *session = multiplayer::Session::instancePtr();
  netSyncActive = session && session->tact();
  if (netSyncActive)
    participantIndexes = session->getParticipantIndexes();
  else
    participantIndexes.clear();

  if (!active || graph->paused) {
    // Takes back this frame's step, so no game time passes while the map is inactive or the graph
    // paused, although tickClock runs on.
    gameClock = previousGameClock;
    sharedGameTime_ = gameClock;
    return;
  }
  drawPending = true;
  presentPending = true;
  if (graph->frameFlags & GRAPH::FrameOpen)
    return;
  gameInput_.update();
  ++tactCount;
  mapLoader->tick();
  updateParticipantPositions();

  if (isMapLoaded() && collector)
    collector->inTact();

  // Without a settings store there is no dump to wait for.
  core::Registry *registry = core::Registry::instancePtr();
  // When the dump lock is busy, the script and menu miss this frame instead of making the game
  // wait; drawing and sprites still go on.
  if (!registry || tryDumpLock(registry->dumpMutex)) {
    if (script->hasCode()) {
      const int index = script->getFunctionIndex("showWait", true);
      if (index >= 0)
        script->callFunction(index, script::StackObject(), script::StackObject(), script::StackObject());
    }
    menu->Tact(gameInput_);
    if (isMapLoaded()) {
      script->Tact();
    } else {
      KLOG_DEBUG << "Wait for load map...";
    }
    if (registry)
      registry->dumpMutex.unlock();
  }

  if (registry) {
    if (registry->getInt("show.shadows", 1) & 1)
      graph->frameFlags |= GRAPH::StencilAllowed;
    else
      graph->frameFlags &= ~GRAPH::StencilAllowed;
  }

  // The tint is meant for the two draw passes only and is taken off right after them.
  heroHighlight(true);

  if (!lastUpkeepStarted_) {
    lastUpkeepStart_ = tickClock;
    lastUpkeepStarted_ = true;
  }
  if (tickClock - lastUpkeepStart_ >= 1000) {
    lastUpkeepStart_ += 1000;
    imageUpkeep();
  }

  if (drawPending) {
    if (!graph->preTact())
      return;
  }
  ++drawnTacts_;
  graph->DrawSoftwarePass(drawPending);
  graph->DrawHardwarePass(drawPending);
  heroHighlight(false);

  // Sprites act after the draw, so what they change here is first seen in the next frame.
  tactSprites();

  if (isMapLoaded()) {
    if (AutoAim *aim = AutoAim::instancePtr())
      aim->tact();
    gameInput_.updateAimOrigin();
    cameraStep();
    if (!paused && script->hasCode() && players[0])
      players[0]->Tact(gameInput_);
  }

  if (isGameModeName(mapName) && (isMapLoaded() || (stateFlags & LoadPending)) && collector)
    collector->outTact();

  if (presentPending)
    graph->postTact(1);

  if (isMapLoaded() && graph->joystickDrawState == 1)
    graph->joystickDrawState = 0;
  // Comes last so that everything in the frame can see the triggered actions.
  gameInput_.actionStates().clearTriggered();
}
