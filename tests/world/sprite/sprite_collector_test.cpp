// The sprite registry: grid size, which lists hold a sprite, moves, deferral, the delete queue and map release.
#include <gtest/gtest.h>

#include "multiplayer/protocol/game/create_sprite.pb.h"
#include "multiplayer/session.h"
#include "support/fake_lobby.h"
#include "world/sprite/collector_fixture.h"

namespace world_test {
namespace {

// A cell is 128 units on a side, and the column count is a power of two so that it can be
// expressed as a shift. The table pins where the counts change: 897 units still give 8 columns
// while 898 give 16. Rows are not rounded to a power of two, as a height of 769 gives 9.
TEST(CollectorGrid, SizeFollowsTheWorld) {
  struct Row {
    const char *name;
    float width, height;
    int columns, rows;
  };
  for (const Row &row : {Row{"one unit wide", 1, 768, 1, 8}, Row{"897 wide", 897, 768, 8, 8},
                         Row{"898 wide rounds up", 898, 768, 16, 8}, Row{"1024 wide", 1024, 769, 16, 9}}) {
    SPRITE_COLLECTOR collector(VECTOR2{row.width, row.height});
    EXPECT_EQ(collector.columns, row.columns) << row.name;
    EXPECT_EQ(collector.rows, row.rows) << row.name;
    EXPECT_EQ(collector.columns, 1 << collector.shift) << row.name;
    // Cells are stored row by row. Cell 0 is centred at 64, half of 128, and the cell at index
    // `columns` is the first one of the second row, centred at 128 + 64 = 192.
    EXPECT_EQ(collector.cells[0].centreX, 64.0f) << row.name;
    EXPECT_EQ(collector.cells[collector.columns].centreY, 192.0f) << row.name;
  }
}

TEST(CollectorGrid, CoordinatesOutsideTheWorldAreClamped) {
  SPRITE_COLLECTOR collector(VECTOR2{1024, 768});
  EXPECT_EQ(collector.ColumnOf(-5.0f), 0);
  // A cell border belongs to the cell on its right: 127.9 is still column 0 and 128.0 starts
  // column 1.
  EXPECT_EQ(collector.ColumnOf(127.9f), 0);
  EXPECT_EQ(collector.ColumnOf(128.0f), 1);
  // A world 1024 wide has 16 columns, so 15 is the last valid index. Unclamped, 99999 / 128 would
  // give 781 and index far outside the row.
  EXPECT_EQ(collector.ColumnOf(99999.0f), 15);
  EXPECT_EQ(collector.RowOf(-1.0f), 0);
  EXPECT_EQ(collector.RowOf(1e9f), collector.rows - 1);
  // NaN fails every ordered comparison and has no defined conversion to an integer, so it needs an
  // answer before the cast; column 0 is the one expected.
  EXPECT_EQ(collector.ColumnOf(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(CollectorGrid, SessionInSetUpIsNotified) {
  // A one-member room started through the lobby double.
  test::FakeLobbyNetwork network(false);
  multiplayer::Session session;
  network.lobby(0).host = 0;
  session.onParticipantJoined({0, true, true});
  session.onCreate(1);
  session.localPlayerReady();
  // The calls above only prepare the room; it is checked for Started after this tact. The
  // assertion ends the test if that fails, because the comparisons below mean something only for a
  // running room.
  session.tact();
  ASSERT_EQ(session.roomState(), multiplayer::detail::RoomState::Started);
  // This participant joins after the start but before the collector exists, so the constructor has
  // to read the session's list as it stands at that moment.
  session.onParticipantJoined({3, false, false});
  SPRITE_COLLECTOR during(VECTOR2{256, 256});
  EXPECT_EQ(during.gameMode, std::int32_t(session.gameMode()));
  EXPECT_TRUE(during.packetHandlersPending) << "no map replicates";
  const std::vector<std::uint8_t> online = session.onlineRemoteIndexes();
  EXPECT_EQ(during.remoteParticipantsCopy(), online) << "the started room's participants were read";
  // The room has to close before the second collector is constructed, since the game mode is
  // picked up during construction. With no room running it reads 0.
  session.closeRoom();
  SPRITE_COLLECTOR after(VECTOR2{256, 256});
  EXPECT_EQ(after.gameMode, 0);
}

// The draw cell is found from y - z and the collision cell from y alone. At y = 300 and z = 200
// the sprite is drawn in row 100 / 128 = 0 but collides in row 300 / 128 = 2.
TEST_F(CollectorTest, HeightLiftsTheDrawCellButNotTheCollisionCell) {
  VID *kind = vid(1, {.options = imageBit(ImageOption::InCellLists), .kind = 0x08});
  ProbeSprite *s = sprite(kind, 300.0f, 300.0f, 200.0f);
  EXPECT_TRUE(inLayer(s, cellOf(300, 100), 16));
  EXPECT_FALSE(inLayer(s, cellOf(300, 300), 16));
  EXPECT_TRUE(inCollision(s, cellOf(300, 300)));
  EXPECT_EQ(collector().armyLists[0].indexOf(s), 0);
  EXPECT_EQ(collector().activeList.indexOf(s), 0) << "the plain VID is active";
  // The active list holds the sprite without counting a reference, which is why five holders add
  // up to only 4.
  EXPECT_EQ(s->noRef, 4) << "its creator, layer list, collision list, army list";

  // ChangeCoor receives the new place while the sprite still stores the old one, and the position
  // is written only afterwards. Keep this order: with the position overwritten first, the cell
  // being left could no longer be worked out from the sprite.
  collector().ChangeCoor(s, VECTOR{300.0f, 300.0f, 0.0f});
  s->position.z = 0.0f;
  EXPECT_TRUE(inLayer(s, cellOf(300, 300), 16)) << "only the layer entry moves";
  EXPECT_FALSE(inLayer(s, cellOf(300, 100), 16));
  EXPECT_TRUE(inCollision(s, cellOf(300, 300)));
  EXPECT_EQ(s->noRef, 4);

  // Moving from x = 300 to x = 700 goes from column 2 to column 5, so this time the collision
  // entry moves too. The count staying at 4 shows that each reference taken in the new cell is
  // matched by one given back in the old.
  collector().ChangeCoor(s, VECTOR{700.0f, 300.0f, 0.0f});
  s->position.x = 700.0f;
  EXPECT_TRUE(inCollision(s, cellOf(700, 300)));
  EXPECT_FALSE(inCollision(s, cellOf(300, 300)));
  EXPECT_EQ(s->noRef, 4);
}

// Each row gives an image description plus sprite flags and the number of entries expected in each
// kind of list. A shadow caster with mode bit 0x40 gets a second layer entry, bit 0x80 suppresses
// it, and a Menu frame sprite is active even though its state is 0.
TEST_F(CollectorTest, WhichListsHoldASprite) {
  struct Row {
    const char *name;
    VidSpec spec;
    std::uint32_t flags;
    int layerEntries, collision, army, active;
  };
  const Row rows[] = {
      {"plain kind", {.kind = 0x02}, 0, 1, 0, 0, 1},
      {"takes room", {.options = imageBit(ImageOption::InCellLists)}, 0, 1, 1, 0, 1},
      {"kept out of collision lists", {.options = imageBit(ImageOption::InCellLists)}, SPRITE::F_NO_GRID, 1, 0, 0, 1},
      {"army-listed unit kind", {.kind = 0x10}, 3, 1, 0, 1, 1},
      {"stencil list too", {.options = imageBit(ImageOption::CastsShadows), .modeBits = 0x40}, 0, 2, 0, 0, 1},
      {"stencil mode 0x80 keeps it out",
       {.options = imageBit(ImageOption::CastsShadows), .modeBits = 0xC0},
       0,
       1,
       0,
       0,
       1},
      {"not active", {.state = 0}, 0, 1, 0, 0, 0},
      {"frame sprite is active",
       {.options = imageBit(ImageOption::InterfaceFrame), .state = 0, .kind = 32, .spriteClass = image_class::Menu},
       0,
       1,
       0,
       0,
       1},
  };
  int number = 1;
  for (const Row &row : rows) {
    VID *kind = vid(number++, row.spec);
    ++kind->armyCount[0];
    // The sprite is built without an image and added by hand, so that its flags are in place
    // before AddSprite chooses the lists. The fixture's sprite() leaves no room for that, and the
    // army count above is raised by hand for the same reason.
    auto *s = new ProbeSprite(nullptr, VECTOR{200.0f, 200.0f, 0.0f});
    s->vid = kind;
    s->flags |= row.flags;
    collector().AddSprite(s);
    int layerEntries = 0;
    // Every layer is searched, not just the expected one, so a stencil entry is counted and a
    // stray entry in a wrong layer would show up.
    for (int layer = 0; layer < SPRITE_COLLECTOR::LayerCount; ++layer)
      layerEntries += inLayer(s, cellOf(200, 200), layer);
    EXPECT_EQ(layerEntries, row.layerEntries) << row.name;
    EXPECT_EQ(inCollision(s, cellOf(200, 200)), row.collision == 1) << row.name;
    EXPECT_EQ(collector().armyLists[s->army()].indexOf(s) >= 0, row.army == 1) << row.name;
    EXPECT_EQ(collector().activeList.indexOf(s) >= 0, row.active == 1) << row.name;
    // No creator's reference is included here, unlike for sprites made by the fixture. The shadow
    // caster, for example, has two layer entries and nothing else that counts, so its total is 2.
    EXPECT_EQ(s->noRef, row.layerEntries + row.collision + row.army) << row.name;
    delete s;
    EXPECT_EQ(collector().CountRootSprites(), 0) << row.name << ": the destructor leaves every list";
  }
}

// Layer 0 is a single slot instead of a list. A newcomer takes the slot over, and the sprite it
// replaces stays alive and remains its creator's to delete.
TEST_F(CollectorTest, GroundSlotHoldsTheLastLayerZeroSpriteWithoutAReference) {
  VID *ground = vid(2, {.layer = 0});
  int deaths = 0;
  ProbeSprite *first = sprite(ground, 0, 0, 0, &deaths);
  ProbeSprite *second = sprite(ground, 0, 0, 0, &deaths);
  EXPECT_EQ(collector().groundSprite, second);
  EXPECT_EQ(first->noRef, 1) << "only its creator's reference";
  EXPECT_EQ(deaths, 0) << "the replaced one is not destroyed";
  delete first;
  EXPECT_EQ(collector().groundSprite, second) << "another ground sprite leaving keeps the slot";
  // Of the two deaths expected below, one is the explicit delete of `first` and the other comes
  // from this destructor. The pointer is then cleared so that nothing later reaches the destroyed
  // collector.
  delete MAP::collector;
  MAP::collector = nullptr;
  EXPECT_EQ(deaths, 2) << "the collector destroys the ground sprite";
}

// Layer 15 sprites go into one list outside the grid, sorted by falling z: 30, 20, 10. Raising the
// last one from 10 to 40 must bring it to the front.
TEST_F(CollectorTest, NonGridListStaysInHeightOrderAcrossMoves) {
  VID *sky = vid(4, {.layer = 15});
  ProbeSprite *a = sprite(sky, 0, 0, 10.0f);
  ProbeSprite *b = sprite(sky, 0, 0, 30.0f);
  ProbeSprite *c = sprite(sky, 0, 0, 20.0f);
  ASSERT_EQ(collector().nonGrid.size(), 3);
  EXPECT_EQ(collector().nonGrid[0], b);
  EXPECT_EQ(collector().nonGrid[1], c);
  collector().ChangeCoor(a, VECTOR{0, 0, 40.0f});
  a->position.z = 40.0f;
  EXPECT_EQ(collector().nonGrid[0], a);
  // One reference is the creator's and one the list's, so re-sorting neither leaks a reference nor
  // drops one.
  EXPECT_EQ(a->noRef, 2);
}

// The refusal has to come before any list takes the sprite: its count stays at the creator's 1 and
// it is missing from the active list as well. Layer 17 is the highest one accepted.
TEST_F(CollectorTest, LayerAboveSeventeenIsRefused) {
  VID *wrong = vid(5, {.layer = 18});
  ProbeSprite *s = sprite(wrong, 10, 10);
  EXPECT_TRUE(log.has("AddSprite: layer 18 of nVid 5 is out of range", core::LOG_ERROR)) << log.text();
  EXPECT_EQ(s->noRef, 1);
  EXPECT_EQ(collector().activeList.indexOf(s), -1);
  delete s;
}

// Moving a layer 1 sprite is reported as an error but not refused. Callers therefore still have to
// store the new position, or the sprite and its cell would disagree.
TEST_F(CollectorTest, BuiltTerrainMoveIsLoggedAndCarriedOut) {
  VID *built = vid(5, {.layer = 1});
  ProbeSprite *s = sprite(built, 10, 10);
  collector().ChangeCoor(s, VECTOR{500, 10, 0});
  s->position.x = 500;
  EXPECT_TRUE(log.has("ChangeCoor for builded sprite 5", core::LOG_ERROR)) << log.text();
  EXPECT_TRUE(inLayer(s, cellOf(500, 10), 1));
}

// A deferred sprite is alive when its creation returns, so the pointer may be used until
// CompactActiveList destroys it. It must not be kept beyond that call.
TEST_F(CollectorTest, DeferredSpriteLivesUntilTheNextCompaction) {
  VID *shadow = vid(6, {.state = imageBit(ImageState::BuiltTerrain)});
  int deaths = 0;
  ProbeSprite *s = sprite(shadow, 100, 100, 0, &deaths);
  EXPECT_TRUE(s->flags2 & SPRITE_COLLECTOR::F2_DEFERRED);
  EXPECT_EQ(collector().deferredList.size(), 1);
  EXPECT_FALSE(inLayer(s, cellOf(100, 100), 16)) << "kept out of the grid";
  EXPECT_EQ(deaths, 0);
  collector().CompactActiveList();
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(collector().deferredList.size(), 0);
}

// Removal only nulls the slot, so the indexes of the other entries hold until compaction. Code
// walking the list during a tact must therefore expect null entries.
TEST_F(CollectorTest, ActiveListSlotsAreNulledThenCompacted) {
  VID *kind = vid(1);
  ProbeSprite *a = sprite(kind, 0, 0), *b = sprite(kind, 0, 0), *c = sprite(kind, 0, 0);
  delete a;
  EXPECT_EQ(collector().activeList.size(), 3) << "removal leaves a null entry during the tact";
  EXPECT_EQ(collector().activeList[0], nullptr);
  // Compaction fills a gap with the last entry instead of shifting the rest: null, b, c becomes c,
  // b. The order of the active list is thus not kept.
  collector().CompactActiveList();
  ASSERT_EQ(collector().activeList.size(), 2);
  EXPECT_EQ(collector().activeList[0], c);
  EXPECT_EQ(collector().activeList.indexOf(c), 0);
  EXPECT_EQ(collector().activeList.indexOf(b), 1);
  delete c;
  delete b;
  collector().CompactActiveList();
  EXPECT_EQ(collector().activeList.size(), 0) << "an emptied last entry is not moved into an earlier gap";
  ProbeSprite *d = sprite(kind, 0, 0);
  EXPECT_EQ(collector().activeList.indexOf(d), 0);
}

// Both sprites carry bit 27, but the replica has bit 28 as well, and queuing it records no event.
// The queue keeps a sprite once, while events are recorded per call, so three calls give two
// events and two deaths.
TEST_F(CollectorTest, QueuedTwiceDiesOnceAndReplicationHearsOfIt) {
  VID *kind = vid(1);
  int deaths = 0;
  ProbeSprite *synced = sprite(kind, 0, 0, 0, &deaths);
  ProbeSprite *replica = sprite(kind, 0, 0, 0, &deaths);
  synced->flags |= 1u << 27;
  replica->flags |= (1u << 27) | (1u << 28);
  collector().registerSprite(synced, 20, 1);
  collector().registerSprite(replica, 21, 3);
  collector().QueueDelete(synced);
  collector().QueueDelete(synced);
  collector().QueueDelete(replica);
  ASSERT_EQ(collector().spriteEvents.size(), 2u) << "one event per queuing of a synchronised original";
  // Both events are stored under the registered handle 20, so the container has to allow several
  // events for one key.
  for (const auto &[handle, event] : collector().spriteEvents) {
    EXPECT_EQ(handle, 20u);
    EXPECT_EQ(event.code, 4);
    EXPECT_EQ(event.target, -1);
    EXPECT_EQ(event.flag, 1);
  }
  collector().inTactStarted = true;
  collector().FlushDeleteQueue();
  EXPECT_TRUE(collector().spriteInfos.empty()) << "both left the registry as they went";
  EXPECT_EQ(deaths, 2);
  EXPECT_TRUE(collector().deleteQueue.empty());
}

// The last command appended is on top of the list. With 35 below 77 only the name of 77 is logged,
// so one sprite yields at most one line however many blocking commands it still holds.
TEST_F(CollectorTest, DeleteAllReportsTheFirstBlockingCommand) {
  struct Row {
    const char *name;
    std::vector<int> pending;
    const char *line;
  };
  const Row rows[] = {
      {"quest before build", {35, 77}, "ACT_WHILE_NOT_QUEST"},
      {"script variable before build", {35, 79}, "ACT_WHILE_NOT_SCRIPT_VAR"},
      {"build alone", {35}, "ACT_BUILD_UNIT"},
      {"nothing blocking", {40}, nullptr},
  };
  for (const Row &row : rows) {
    // Each row starts with a new collector and an empty log; otherwise lines and sprites of the
    // row before would be counted again.
    delete MAP::collector;
    MAP::collector = new SPRITE_COLLECTOR(VECTOR2{1024, 768});
    log.clear();
    VID *kind = vid(9, {.kind = 0x01});
    int deaths = 0;
    ProbeSprite *s = sprite(kind, 50, 50, 0, &deaths);
    for (int cmd : row.pending)
      s->GetExtData()->lists[0].append(ACT{cmd, 0, 0, 0});
    collector().DeleteAll();
    EXPECT_EQ(deaths, 1) << row.name;
    EXPECT_EQ(log.count("[SPRITE] non executed command"), row.line ? 1 : 0) << row.name << log.text();
    if (row.line) {
      EXPECT_TRUE(
          log.has(std::string("[SPRITE] non executed command ") + row.line + " in stack for nVid = 9", core::LOG_DEBUG))
          << row.name;
    }
    EXPECT_FALSE(log.has("exists after delete")) << row.name;
  }
}

TEST_F(CollectorTest, DeleteAllKillsSpritesWhoseDeathRemovesOthers) {
  // A sprite whose destructor destroys its neighbour in the same list.
  struct Pair : ProbeSprite {
    using ProbeSprite::ProbeSprite;
    // This runs before the base destructor, so the partner leaves the list while DeleteAll is
    // still busy with the owner. An iterator or index kept across a delete would then go wrong.
    ~Pair() override { delete partner; }
    ProbeSprite *partner = nullptr;
  };
  VID *kind = vid(1);
  int deaths = 0;
  ProbeSprite *partner = sprite(kind, 10, 10, 0, &deaths);
  for (int i = 0; i < 4; ++i)
    sprite(kind, 10, 10, 0, &deaths);
  ++kind->armyCount[0];
  auto *owner = new Pair(kind, VECTOR{10, 10, 0}, &deaths);
  // The pointer is raw and is not cleared if the partner dies first, so the test depends on
  // DeleteAll reaching the owner, created last, before the partner, created first.
  owner->partner = partner;
  collector().DeleteAll();
  // One partner, four plain sprites and the owner make six, each destroyed exactly once.
  EXPECT_EQ(deaths, 6);
  EXPECT_EQ(collector().CountRootSprites(), 0);
}

// Both report calls return the damage unchanged, whether or not it is recorded. Only a registered
// target leaves a pending entry, keyed by the participant it was registered for and a running
// damage handle: {2, 10}, then {2, 11}.
TEST_F(CollectorTest, DamageToAReplicatedTargetIsRecorded) {
  VID *kind = vid(1);
  ProbeSprite *target = sprite(kind, 0, 0);
  ProbeSprite *attacker = sprite(kind, 0, 0);
  EXPECT_EQ(collector().ReportDamage(target, attacker, 12.5f), 12.5f);
  EXPECT_TRUE(collector().pendingDamages.empty()) << "not replicated";
  collector().registerSprite(target, 77, 2);
  EXPECT_EQ(collector().ReportDamage(target, attacker, 12.5f), 12.5f);
  EXPECT_EQ(collector().ReportSecondDamage(target, nullptr, 3.0f), 3.0f);
  ASSERT_EQ(collector().pendingDamages.size(), 2u);
  const auto &first = collector().pendingDamages.at({2, 10});
  EXPECT_EQ(first.lastSent, 0u) << "not sent yet";
  EXPECT_EQ(first.targetHandle, 77u);
  EXPECT_EQ(first.damage, 12.5f);
  EXPECT_EQ(first.lastingPower, 0u);
  EXPECT_EQ(collector().pendingDamages.at({2, 11}).lastingPower, 256u) << "damage handles count on";
  // A null target is accepted and the amount handed back, just as a null attacker is above.
  EXPECT_EQ(collector().ReportDamage(nullptr, attacker, 4.0f), 4.0f);
}

TEST_F(CollectorTest, NetSynchronisedSpriteLeavesReplicationWithTheRegistry) {
  VID *kind = vid(1);
  ProbeSprite *s = sprite(kind, 0, 0);
  s->flags |= 1u << 27;
  collector().registerSprite(s, 12, 5);
  collector().pushSpriteEvent(s, 5, -1, 1);
  collector().inTactStarted = true;
  // Deleting directly adds no event of its own, unlike QueueDelete, so the count stays at the one
  // pushed above. That event is stored by handle and can outlive the sprite.
  delete s;
  EXPECT_TRUE(collector().spriteInfos.empty());
  EXPECT_TRUE(collector().spritesByKey.empty());
  EXPECT_EQ(collector().netSprites.size(), 0);
  EXPECT_EQ(collector().spriteEvents.size(), 1u) << "its last event still goes out";
}

// Dying with animation 15 records event 1 and leaves the registry within the same call; the
// collector's reference goes with it.
TEST_F(CollectorTest, ADyingSynchronisedSpriteRecordsItsEventAndLeaves) {
  VID *kind = vid(1);
  ProbeSprite *s = sprite(kind, 0, 0);
  s->flags |= 1u << 27;
  collector().registerSprite(s, 12, 5);
  collector().inTactStarted = true;
  // The count is read after registration so that it includes the collector's reference; read
  // earlier, the expected drop by one would not show.
  const int references = s->noRef;
  s->ChangeAnimation(15, false, false);
  ASSERT_EQ(collector().spriteEvents.count(12), 1u);
  EXPECT_EQ(collector().spriteEvents.find(12)->second.code, 1);
  EXPECT_TRUE(collector().spriteInfos.empty());
  EXPECT_EQ(collector().netSprites.indexOf(s), -1);
  EXPECT_EQ(s->noRef, references - 1);
}

// Another participant's sprite: made without synchronising itself, in the entry's army and place,
// registered once under its owner's handle and marked by its extension value.
TEST_F(CollectorTest, ARemoteSpriteIsMadeFromItsEntry) {
  VID *kind = vid(1);
  kind->options2 |= imageBit(ImageOption2::NetworkRule);
  // Network synchronisation is switched on so that a constructor left to itself would have reason
  // to register the sprite. createRemoteSprite has to hold that back and leave autoSynchronize on
  // again when it returns.
  map.netSyncActive = true;
  multiplayer::game::CreateSprite entry;
  multiplayer::game::BaseSprite *base = entry.mutable_detailed()->mutable_base();
  base->set_handle(44);
  base->set_x(100);
  base->set_y(120);
  // The direction sits in the low byte of a packed value: 64 + 200 * 256 = 51264, and 51264 % 256
  // gives back the 64 checked below.
  base->set_direction(64 + 200 * 256);
  entry.set_army(2);
  SPRITE *made = collector().createRemoteSprite(kind, entry, 5);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->position.x, 100.0f);
  EXPECT_EQ(made->position.y, 120.0f);
  EXPECT_EQ(made->direction.value, 64);
  EXPECT_EQ(made->army(), 2);
  EXPECT_NE(made->flags & SPRITE::F_NET_CREATED, 0u);
  EXPECT_NE(made->flags & SPRITE::F_NET_SYNC, 0u);
  EXPECT_EQ(collector().findRemoteSprite(44, 5), made);
  EXPECT_EQ(collector().spriteInfos.size(), 1u) << "the constructor registered nothing of its own";
  ASSERT_NE(made->extData, nullptr);
  EXPECT_EQ(made->extData->lifetime, 999999);
  EXPECT_TRUE(collector().autoSynchronize);
  map.netSyncActive = false;
}

// A handover stops a sprite even when it is net-created, and the port tells the image's class and
// net kind and the map's sprite of a participant.
TEST_F(CollectorTest, AHandoverStopsANetCreatedSprite) {
  VID *kind = vid(1);
  kind->spriteClass = image_class::Man;
  kind->netKind = 32;
  ProbeSprite *s = sprite(kind, 0, 0);
  ProbeSprite *target = sprite(kind, 50, 0);
  s->flags |= SPRITE::F_NET_CREATED | SPRITE::F_MOVING;
  s->goal = target;
  // The goal is assigned directly, so its reference is added by hand. stopForHandover gives one
  // back, and without this line the target's count would fall one too low.
  target->AddRef();
  const int targetReferences = target->noRef;
  collector().stopForHandover(s);
  EXPECT_EQ(s->goal, nullptr);
  EXPECT_EQ(target->noRef, targetReferences - 1) << "the goal is released";
  EXPECT_EQ(s->flags & SPRITE::F_MOVING, 0u);
  EXPECT_NE(s->flags & SPRITE::F_NET_CREATED, 0u) << "it stays another participant's sprite";

  const multiplayer::NetImageInfo image = collector().spriteImage(s);
  EXPECT_EQ(image.classNumber, 7);
  EXPECT_EQ(image.netKind, 32);
  // The map's record of participant 4's sprite (a probe sprite has no holder of its own).
  auto holder = std::make_shared<core::WeakHolder<SPRITE>>();
  holder->sprite = s;
  map.participantSprites[4] = holder;
  // Participant 4 stands at place 1 of this list. A lookup by place would therefore return the
  // sprite for 1, where null is expected.
  map.participantIndexes = {9, 4};
  EXPECT_EQ(collector().participantSprite(4), s) << "by participant index, not by place in the list";
  EXPECT_EQ(collector().participantSprite(1), nullptr);
  map.participantSprites.clear();
  map.participantIndexes.clear();
}

} // namespace
} // namespace world_test
