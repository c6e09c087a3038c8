// MAP: the world container: the level being played, its tact, posted tasks, clocks and random numbers.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/angle.h"
#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/performance.h"
#include "core/utils.h"
#include "core/vector.h"
#include "core/weak_holder.h"
#include "graph/render_world.h"
#include "input/game_input.h"
#include "multiplayer/world_port.h"
#include "script/builtin_dispatcher.h"
#include "script/game_loop_tasks.h"
#include "sound/world.h"
#include "world/sprite/sprite_list.h"
#include "world/sprite/sprite_load_record.h"
#include "vid/vid_world.h"

class ANGLE;
class BaseStream;
class GRAPH;
class MENU;
class MapLoader;
class PLAYER;
class RESOURCE;
class SCRIPT;
class SPRITE;
class SPRITE_COLLECTOR;
class UIPointer;
class VID;
struct CONSTANT;
struct WeaponRecord;
namespace opengles {
class OverlaySource;
}
namespace script {
class ScriptRunner;
class StackObject;
struct ScriptObject;
} // namespace script

class MAP : public core::AutoSingleton<MAP>,
            public RenderWorld,
            public VidWorld,
            public sound::SoundWorld,
            public script::BuiltinDispatcher,
            public script::GameLoopTaskSink,
            public multiplayer::WorldPort {
public:
  static constexpr int VidTableSize = 4096;
  // Entry 4095 holds the hardware ground image; passes over every image stop before it.
  static constexpr int GroundVidEntry = 4095;
  static constexpr std::uint32_t LoadPending = 1;

  explicit MAP(GRAPH *renderer);
  ~MAP() override;
  MAP(const MAP &) = delete;
  MAP &operator=(const MAP &) = delete;

  // Queues the runner for the start of the next tact; any thread.
  void postTask(std::shared_ptr<script::ScriptRunner> task) override;
  // The clocks the session moves when a network game starts.
  std::uint32_t sharedGameTime() const override { return sharedGameTime_.load(std::memory_order_relaxed); }
  multiplayer::GameClock clocks() const override;
  void setClocks(const multiplayer::GameClock &clock) override;
  // The session's script commands: a participant's sprite by position (none outside 0 to 255) and
  // the damage correction switch.
  SPRITE *participantSprite(std::int32_t position) override {
    return position < 0 || position > 255 ? nullptr : getParticipantSprite(std::uint8_t(position));
  }
  void setNetDamageCorrection(bool enabled) override { netDamageFlag = enabled; }
  void pause();
  void resume();
  // Uniform 0 .. n inclusive.
  int random(int n);
  void onLowMemory();
  int getEngineVersion() const { return engineVersion_; }
  float getTimeCoeff() const { return timeCoeff; }
  void setTimeCoeff(float coefficient) { timeCoeff = coefficient; }
  STRING &getMapName() { return mapName; }
  float getWidth() const { return width; }
  float getHeight() const { return height; }
  int GetTactCount() const { return tactCount; }
  std::uint32_t GetScrollMode() const { return scrollMode; }
  MENU *getMenu() { return menu.get(); }
  input::GameInput &getControls() { return gameInput_; }
  input::GameInput &gameInput() { return gameInput_; }
  bool isVidLoaded(int number) const;
  std::uint32_t getAverageFps() const;
  bool isMapLoaded() const;
  void requestLoad(const STRING &name);
  // Reads the weapon table from the container's 'WEAP' items and attaches every image to it again.
  void LoadWeapon(RESOURCE *res);
  // The record of the weapon number, record 0 when out of range, the fallback without a table.
  WeaponRecord *weaponFor(int weaponNo);

  // The sprite-image table (map_vids.cpp).
  static constexpr int VidPassBudgetMs = 75;
  // Creates the images of the container's 'OBJ ' items: the required ones, a time slice of all, or
  // a map's own. True when the pass is complete.
  bool loadVids(RESOURCE *res, bool requiredOnly, bool mapImages);
  // One image from the rest of an 'OBJ ' item (res stands after its number); null on failure.
  VID *CreateVid(RESOURCE *res, int nVid);
  static VID *createVidOfType(int type);
  VID *replaceVid(int nVid, int type);
  void swapVids(VID *a, VID *b);
  void ReloadVid();
  // The image of the number; the default image outside the table or for an empty entry.
  VID *getVid(int n) const;
  VID *popVid(const char *command);
  void CreateEmptyHardwareGround();
  void onMapLoaded();
  // The plain image every failed look-up yields; never in the table.
  static VID *defaultVid();
  // The image number that makes the progress-bar sprite instead of an image's sprite.
  static constexpr int ProgressSpriteNumber = -100;
  // The decoding buffers of a loading pass: texture uploads and the hardware image loader.
  static constexpr std::size_t UploadScratchSize = 262144;
  static constexpr std::size_t HardwareScratchSize = 131080;
  static std::uint8_t *hardwareScratch();

  // The level script of the map (map_script.cpp).
  void loadScript();
  void processScriptFunctions(unsigned index, const STRING &name, const script::ScriptObject &object);

  // The sprite factory (sprite_factory.cpp).
  SPRITE *CreateSprite(VID *image, const VECTOR &position, const ANGLE &direction, SPRITE *uplink, bool noNetCheck);
  SPRITE *CreateSprite(VID *image, float x, float y, float z, const ANGLE &direction, SPRITE *uplink);
  SPRITE *CreateSprite(int number, const VECTOR &position, const ANGLE &direction, SPRITE *uplink);
  static bool isInterfaceFrameVid(const VID *image);

  // Height grids and small map queries (map_grid.cpp).
  static constexpr std::uint32_t ArmorRuleValue = 1u << 2;
  static constexpr std::uint32_t ArmorRuleRead = 1u << 3;
  void createHeightGrids();
  // The cell index of a world point, clamped to the grid.
  int gridCellOf(float x, float y) const;
  float getGridZ(const VECTOR &point) const;
  float getMaxGridZ(const VECTOR &point) const;
  bool isBelowGround(const VECTOR &point) const;
  float getFootprintMaxZ(VID *v, const VECTOR &point, ANGLE d) const;
  bool fitsHeightGrid(VID *v, const VECTOR &point, ANGLE d) const;
  bool isPathBlocked(const VECTOR &from, const VECTOR &to, VID *v, ANGLE d) const;
  SPRITE *findSupportSprite(const VECTOR &point, SPRITE *self);
  VECTOR &getGroundPointUnder(VECTOR &out, const VECTOR &point, SPRITE *s);
  static bool isGameModeMap(const STRING &name);
  bool showBuiltTerrainShadows() const;
  bool armorPreventsHpDamage();

  // Map files (map_file.cpp). The record readers give listEnd() after the last record and null for a
  // record that made no sprite.
  static SPRITE *listEnd() { return reinterpret_cast<SPRITE *>(~std::uintptr_t(0)); }
  // Reads a whole map without a 'GRPH' section; false (reading nothing) for a map with one.
  bool loadOldTypeMap(RESOURCE *res);
  // Renderer settings and head of a map with 'GRPH'; false when the head is missing or unusable.
  bool startLoadMap(RESOURCE *res);
  bool chunk_startLoadMap(RESOURCE *res);
  void loadGridZ(RESOURCE *res);
  SPRITE *LoadSprite(BaseStream *stream, int version);
  SPRITE *OldLoadSprite(BaseStream *stream);
  void registerLoadedSprite(int id, SPRITE *sprite);
  // False at the id -1; otherwise true with the sprite of the id, or null when unknown or gone.
  bool readLoadedSprite(BaseStream *stream, SPRITE *&sprite);
  // Gives each item of the 'SPRD' sections to its sprite as command `code`; several sections
  // only when `acrossSections`. The container must stand on an 'SPRD' section it found.
  void loadSpriteData(RESOURCE *res, int code, bool acrossSections);

  // A new sprite registry for the map's size, in place of the old one.
  void createSpriteCollector();

  // Camera and view (camera.cpp).
  void setViewCenter(const VECTOR2 &point, int mode, const VECTOR2 &margins, float scale);
  void setViewBounds(float left, float top, float right, float bottom);
  void setMode(std::uint32_t mode);
  float toViewX(float x) const { return x - cameraX; }
  float toShiftedViewX(float x) const;
  float toShiftedViewY(float y) const;
  float fromShiftedViewX(float x) const;
  float fromShiftedViewY(float y) const;
  VECTOR2 pointToScreen(const VECTOR2 &point) const;
  // The per-tact camera step: scroll velocity, following the local hero, the move.
  void cameraStep();

  // Players, participants and small services (map_players.cpp).
  void forgetSprite(SPRITE *sprite);
  bool setPlayerHero(std::uint8_t number, SPRITE *hero);
  void setParticipantSprite(std::uint8_t index, SPRITE *sprite);
  SPRITE *getParticipantSprite(std::uint8_t slot);
  void updateParticipantPositions();
  bool isNearPlayer(int x, int y, int radius);
  bool isNearParticipant(int x, int y, int unused);
  void selectHeroWeapon(int weapon);
  void switchHeroWeapon(int step);
  std::pair<const std::int32_t, std::int32_t> &emplaceIntPair(int key, int value);
  SPRITE *localHero() const;
  bool heroViewPosition(VECTOR2 &at) const override;
  // The local player (entry 0 of the player table); null before the players exist.
  PLAYER *getPlayer() const { return players[0]; }

  // Tears the level down; `shutdown` only when the application ends.
  void release(bool shutdown);
  // Sprites outside the grid that a level's release leaves: menu sprites (the menu's own release takes
  // them) and the pointer's chain.
  bool keepsAcrossLevels(const SPRITE *sprite) const;
  // The one-time load of what every map shares; true once done (at once after that).
  bool loadResources();
  // The main resource file as a rewound memory stream; null when it cannot be read.
  std::shared_ptr<BaseStream> openResourceFile();
  // One pass of the deferred image loading; true when nothing is left.
  bool finishResourcesLoad();
  // Map names come from scripts: only relative names inside the data folder (no drive, no "..").
  static bool isValidMapName(const STRING &name);
  // Releases the level and loads the named map file.
  void load(const STRING &name);
  // Loads a map file with 'GRPH' into the current level as a chunk; other files give their images.
  void loadChunk(const STRING &name);
  // The world's per-frame step.
  void Tact();

  // Built-in commands of the level script (script_exec.cpp). The id table names what each id runs;
  // any other id is reported and touches nothing.
  void ExecFunc(int id);
  void execFunc(SCRIPT &caller, int id) override;
  // Pops and pushes on the level script's operand stack.
  int popInt();
  const STRING &popString();
  script::StackObject *popStackObject();
  void pushInt(int number);
  void pushString(const STRING &text);
  // Reads a u32 sprite id of the map file: false when the stream ends; ended is set for the end
  // marks 0xFFFFFFFF and 0xFFFFFFFE; otherwise sprite is the sprite of that id (null when unknown).
  bool readSpriteRef(BaseStream &stream, SPRITE *&sprite, bool &ended);
  // The text the built-ins reuse for popped texts a callee keeps by reference.
  static STRING &scratchText();

  // What the renderer's passes read of the world (map_render_world.cpp).
  bool isLoaded() const override;
  bool isGameplayActive() const override;
  bool isPaused() const override;
  int engineVersion() const override;
  VECTOR2 camera() const override;
  void setViewCenter(int mode, float x, float y) override;
  void setViewRect(float left, float top, float right, float bottom) override;
  VECTOR2 worldToScreen(const VECTOR &point) const override;
  std::uint32_t gameTime() const override;
  std::uint32_t frameGameTime() const override;
  std::uint32_t tactClock() const override;
  std::uint32_t drawnTacts() const override;
  std::uint32_t framesPerSecond() const override;
  PerformanceProfiler *frameProfiler() override;
  void collectVisible(int layer, const VECTOR2 &topLeft, const VECTOR2 &bottomRight, bool sorted) override;
  void collectLightSources(const VECTOR &point, const VECTOR2 &radius, bool near) override;
  std::vector<RenderSprite *> menuLayerSprites() override;
  std::vector<RenderSprite *> pointerSprites() override;
  void drawProgressSprite() override;
  void menuScaleChanged(float oldScaleX) override;
  void releaseImageGpuData() override;

  // What the sprite images read of the world (map_vid_world.cpp).
  VID *imageAt(int number) const override;
  void forEachSprite(VID *image, int army, const std::function<void(SPRITE *)> &visit) override;
  SpriteFacts describe(const SPRITE *sprite) const override;
  float maxGridZ(const VECTOR &at) const override { return getMaxGridZ(at); }
  void setSpriteHealth(SPRITE *sprite, float health) override;
  bool recordFootprintFrame(const SPRITE *sprite, int frame) override;
  HeightGrid footprintGrid() override;
  float healthFactor() const override;
  bool isValidSoundEffect(int id) const override;
  LightOwner *lightOwner(SPRITE *sprite) override;

  // Process-wide values that belong with the map.
  inline static GRAPH *graph = nullptr;
  inline static CONSTANT *constants = nullptr;
  inline static SPRITE_COLLECTOR *collector = nullptr;
  // What createSpriteCollector builds the registry with; null builds the plain one.
  inline static SPRITE_COLLECTOR *(*collectorMaker)(const VECTOR2 &worldSize) = nullptr;
  inline static std::uint32_t gameClock = 0;
  inline static std::uint32_t previousGameClock = 0;
  inline static std::uint32_t tickClock = 0;
  inline static std::uint32_t previousTick = 0;
  inline static std::uint32_t pauseTime = 0;
  // The clock and sleep the tact uses; tests put in their own.
  inline static std::uint32_t (*clockSource)() = &utils::timeFromStartup;
  inline static void (*sleepMilliseconds)(std::uint32_t) = nullptr;

  using Profilers = std::map<STRING, std::unique_ptr<PerformanceProfiler>>;
  // A sprite of the map file: its holder and its script handle, given back when the entry goes.
  struct LoadedSprite {
    LoadedSprite() = default;
    LoadedSprite(std::shared_ptr<core::WeakHolder<SPRITE>> h, int n) : holder(std::move(h)), handle(n) {}
    LoadedSprite(LoadedSprite &&other) noexcept : holder(std::move(other.holder)), handle(other.handle) {
      other.handle = -1;
    }
    LoadedSprite &operator=(LoadedSprite &&other) noexcept;
    LoadedSprite(const LoadedSprite &) = delete;
    LoadedSprite &operator=(const LoadedSprite &) = delete;
    ~LoadedSprite();

    std::shared_ptr<core::WeakHolder<SPRITE>> holder;
    int handle = -1;
  };

  float lookAheadDistance = 300.0f;
  utils::FastRandom randomGenerator{3};
  std::int32_t fps = 0;
  std::int32_t framesThisSecond = 0;
  Profilers profilers;
  bool resourcesLoaded = false;
  std::int32_t groundState = 0;
  std::uint32_t debugFlags = 0;
  bool breakOnMissingVid = true;
  bool logLoadingMenuFrames = false;
  // While clear, the game loop drops input messages and the tact stops after its input step.
  bool active = false;
  bool paused = false;
  bool loading = false;
  std::uint32_t stateFlags = 0;
  bool drawPending = false;
  bool presentPending = false;
  float timeCoeff = 1.0f;
  STRING mapName;
  STRING pendingMapName;
  STRING previousMapName;
  std::int32_t tactCount = 0;
  std::uint32_t startTime = 0;
  float width = 1024.0f;
  float height = 768.0f;
  std::uint32_t scrollMode = 1;
  float viewRect[4] = {};
  float followFactor = 1.0f;
  float viewBounds[4] = {};
  float scrollVelocity[2] = {};
  float cameraX = 0.0f;
  float cameraY = 1.0f;
  std::unique_ptr<SCRIPT> script;
  std::unordered_map<std::int32_t, LoadedSprite> loadedSprites;
  std::vector<std::int16_t> heightGrid;
  std::vector<std::int16_t> maxHeightGrid;
  std::int32_t gridColumns = 0;
  std::int32_t gridRows = 0;
  std::int32_t gridLastCell = 0;
  PLAYER *players[8] = {};
  std::map<std::uint8_t, std::shared_ptr<core::WeakHolder<SPRITE>>> participantSprites;
  std::unique_ptr<MENU> menu;
  WeaponRecord *weapons = nullptr;
  std::int32_t weaponCount = 0;
  // What images point at while there is no weapon table: nothing to attack with, no weight.
  std::unique_ptr<WeaponRecord> fallbackWeapon;
  std::int32_t vidCount = 0;
  VID *vids[VidTableSize] = {};
  std::shared_ptr<BaseStream> resourceStream;
  bool radialDamageFix = false;
  bool pathFinding = false;
  bool netSyncActive = false;
  std::vector<std::uint8_t> participantIndexes;
  std::vector<VECTOR> participantPositions;
  bool netDamageFlag = false;
  // While not 0, unit abilities look for no targets (the same gate as the keyboard's reading of keys).
  std::int32_t abilitySearchGate = 0;
  std::int32_t mapVersion = 0;
  // The version of the map file being read: the level's, or a chunk's own.
  std::int32_t fileVersion = 0;
  std::uint32_t loadStartTime = 0;
  std::map<std::int32_t, std::int32_t> intPairs;
  // The game clock as other threads may read it, stored by the tact.
  std::atomic<std::uint32_t> sharedGameTime_{0};
  script::GameLoopTaskQueue tasks;
  bool chunkMode = false;
  float chunkSize[2] = {};
  std::int32_t chunkRect[4] = {};
  float chunkShift[2] = {};
  std::unique_ptr<MapLoader> mapLoader;
  std::unique_ptr<RESOURCE> deferredResource;
  bool deferredVidsPending = true;
  // Items of the main container that made no image; the game cannot start on such a container.
  std::vector<std::int32_t> failedMainVids;
  bool mainContainerDamaged = false;
  std::atomic<std::thread::id> gameThreadId{};
  std::unique_ptr<SPRITE> pointerSprite;
  std::shared_ptr<core::WeakHolder<SPRITE>> pointerHolder;
  // The current pointer sprite while the weak reference to it holds; null otherwise.
  UIPointer *livePointer() const;
  // The head of the ring of the map's sprite groups; it has no members.
  Group groups;

private:
  // Runs a level-script event by name on the game-loop thread.
  void runScriptEvent(const STRING &event);
  void postScriptEvent(const STRING &event);
  void onPause();
  void onResume();
  void onGainFocus();
  void onLostFocus();
  void onLowMemoryEvent();
  void heroHighlight(bool on);
  void tactSprites();
  // The upkeep step of every image once a second.
  void imageUpkeep();

  int engineVersion_ = 10;
  input::GameInput gameInput_;
  // What the game input asks of the map (map_input.cpp).
  std::unique_ptr<input::GameWorld> inputWorld_;
  // What the renderer's touch overlays read of this map.
  std::unique_ptr<opengles::OverlaySource> overlaySource_;
  std::uint32_t lastSecondStart_ = 0;
  bool lastSecondStarted_ = false;
  std::uint32_t lastUpkeepStart_ = 0;
  bool lastUpkeepStarted_ = false;
  // The renderer's clocks of drawn tacts (map_render_world.cpp).
  std::uint32_t drawnTacts_ = 0;
};

// The map's answers to its game input.
std::unique_ptr<input::GameWorld> makeMapInputWorld(MAP &map);
std::unique_ptr<opengles::OverlaySource> makeMapOverlaySource(MAP &map);

// Script events the map raises from the application's events.
extern const STRING applicationPausedEvent;
extern const STRING applicationResumedEvent;
extern const STRING applicationLostFocusEvent;
extern const STRING applicationGainFocusEvent;
