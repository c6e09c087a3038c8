// Doubles of the replication tests: sprites the port shows by address, a port over them and the map
// around them, a collector beside a session, and the packets the session sent, read back.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "script/pointer_storage.h"
#include "multiplayer/message.h"
#include "multiplayer/net_sprite_collector.h"
#include "multiplayer/protocol/game/ownership.pb.h"
#include "multiplayer/protocol/game/sync_joined.pb.h"
#include "multiplayer/protocol/game/sync_key_values.pb.h"
#include "multiplayer/protocol/game/tick.pb.h"
#include "script/script.h"
#include "scriptasm/script_asm.h"
#include "session_fixture.h"
#include "support/net_sprite_doubles.h"
#include "support/temp_dir.h"

namespace multiplayer_test {

// A sprite as the port shows it; the collector only ever sees its address.
struct FakeSprite : test::NetSpriteDouble {
  // The count before the collector takes its own reference. `retainSprite` and `releaseSprite` do
  // nothing but move it, so a leak or a double release shows as a wrong number.
  int references = 1;
  std::int32_t targetDirection = -1;
  std::int32_t imageNumber = 0;
  // Not owned. The other sprite has to outlive its use, and null means no target.
  FakeSprite *target = nullptr;
  multiplayer::NetManInfo man;
  bool invulnerable = false;
  std::int32_t pendingActions = 0;
  // Each animation asked for, in order, including repeats of the current one.
  std::vector<int> animations;
  // What the input did to it.
  int moves = 0, healthSets = 0, deletes = 0, maxHealth = -1;
  // Amount and `whole` of each hit. The fake's health is not lowered by it.
  std::vector<std::pair<float, int>> damages;
  // -1 means never set; a real direction comes in as an unsigned byte and cannot be negative.
  std::pair<int, float> targetPoint{-1, 0.0f};
  // One log shared by several setters, so a test can check the order between different calls and
  // not just their number.
  std::vector<std::string> calls;
};

// Stands in for the game: it turns an address back into its `FakeSprite`, answers questions from
// that object's fields and writes down the changes asked for. Tests set the public members below
// directly. An address that did not come from a `FakeSprite` must not be passed in, because the
// cast back would read foreign memory.
class FakeSpritePort : public test::NetSpriteDoublePort<FakeSprite> {
public:
  SCRIPT *levelScript() override { return script; }
  std::int32_t targetDirection(SPRITE *s) override { return of(s).targetDirection; }
  void retainSprite(SPRITE *s) override { ++of(s).references; }
  void releaseSprite(SPRITE *s) override { --of(s).references; }

  // Hands out the sprites of `pool` first and `made` once the pool is empty. A pooled sprite takes
  // over place, direction and image as a real creation would, while `made` is returned untouched
  // and may be null to play a failed creation.
  SPRITE *createNetSprite(VID *image, const VECTOR &position, std::uint8_t direction, std::uint32_t flagWord) override {
    // Recorded before the choice, so a test can also see what was asked for when the creation
    // fails.
    created = {image, position, direction, flagWord};
    if (!pool.empty()) {
      FakeSprite *next = pool.front();
      pool.pop_front();
      next->state.x = position.x;
      next->state.y = position.y;
      next->state.z = position.z;
      next->state.direction = direction;
      // An image address is itself that of a `FakeSprite`, so the cast leads back to its image
      // data. Null is not allowed here.
      next->image = reinterpret_cast<FakeSprite *>(image)->image;
      return sprite(*next);
    }
    return made;
  }
  // Flattened into integers, address first, so a whole action can be compared with one list.
  void spriteAction(SPRITE *s, Command command, int p1, int p2, int p3) override {
    actions.push_back({reinterpret_cast<std::intptr_t>(s), std::intptr_t(command), p1, p2, p3});
  }

  bool mapExists() override { return map; }
  std::uint32_t gameTime() override { return game; }
  SPRITE *localMan() override { return man; }
  // `at` is left alone when there is no entry, so a caller has to look at the result first.
  bool lastKnownPosition(std::uint8_t participant, VECTOR &at) override {
    auto found = lastKnown.find(participant);
    if (found == lastKnown.end())
      return false;
    at = found->second;
    return true;
  }
  SPRITE *participantSprite(std::uint8_t participant) override {
    auto found = avatars.find(participant);
    return found == avatars.end() ? nullptr : found->second;
  }
  // Without a `draw` function the answer is 0, which keeps tests repeatable.
  std::uint32_t random(std::uint32_t max) override { return draw ? draw(max) : 0; }
  std::int32_t imageNumber(SPRITE *s) override { return of(s).imageNumber; }
  SPRITE *targetSprite(SPRITE *s) override { return of(s).target ? sprite(*of(s).target) : nullptr; }
  multiplayer::NetManInfo manInfo(SPRITE *s) override { return of(s).man; }
  // Dying follows from the animation number, 15 and up, so a test sets the animation and not a
  // flag.
  bool isDying(SPRITE *s) override { return of(s).state.animation >= 15; }
  bool isInvulnerable(SPRITE *s) override { return of(s).invulnerable; }
  void changeAnimation(SPRITE *s, int animation) override {
    of(s).animations.push_back(animation);
    NetSpriteDoublePort::changeAnimation(s, animation);
  }
  // Counts empty places in `images` too, so a loop up to this count must expect null from
  // `imageAt`.
  std::int32_t imageCount() override { return std::int32_t(images.size()); }
  VID *imageAt(std::int32_t number) override {
    return number >= 0 && std::size_t(number) < images.size() && images[std::size_t(number)]
               ? image(*images[std::size_t(number)])
               : nullptr;
  }
  // Appends to `out` without clearing it. An unknown number adds nothing.
  void spritesOfImage(std::int32_t number, std::vector<SPRITE *> &out) override {
    for (FakeSprite *s : spritesByImage[number])
      out.push_back(sprite(*s));
  }
  std::int32_t pendingActionCount(SPRITE *s) override { return of(s).pendingActions; }

  void setPosition(SPRITE *s, const VECTOR &at) override {
    NetSpriteDoublePort::setPosition(s, at);
    of(s).calls.push_back("position");
  }
  void setLinkDirection(SPRITE *s, std::uint8_t direction) override { of(s).state.linkDirection = direction; }
  void setTargetPoint(SPRITE *s, std::uint8_t direction, float distance) override {
    of(s).targetPoint = {direction, distance};
  }
  // Moves nothing; it notes the game time at which the step was asked for, so catching up over
  // several steps can be followed. The time reads 0 without a world.
  void moveStep(SPRITE *s) override {
    ++of(s).moves;
    of(s).calls.push_back("move at " + std::to_string(world ? world->clocks().gameTime : 0));
  }
  // Counts the calls besides storing the value, so setting the same health again still shows.
  void setHealth(SPRITE *s, float health) override {
    NetSpriteDoublePort::setHealth(s, health);
    ++of(s).healthSets;
  }
  void setArmor(SPRITE *s, float armor) override { of(s).state.armor = armor; }
  void damage(SPRITE *s, float amount, int whole, std::uint8_t) override { of(s).damages.emplace_back(amount, whole); }
  void setOwnMaxHealth(SPRITE *s, int health) override { of(s).maxHealth = health; }
  // Counts the request and frees nothing, since the sprite belongs to the test and is still read
  // afterwards.
  void deleteSprite(SPRITE *s) override { ++of(s).deletes; }
  VID *imageOrDefault(std::int32_t number) override {
    VID *found = imageAt(number);
    return found ? found : image(defaultImage);
  }
  // Separate from `createNetSprite`: the request goes to `createdSprites` with flag word 0, and
  // the caller gets null.
  SPRITE *createSprite(VID *img, const VECTOR &at, std::uint8_t direction) override {
    createdSprites.push_back({img, at, direction, 0});
    return nullptr;
  }
  void setParticipantSprite(std::uint8_t participant, SPRITE *s) override { avatars[participant] = s; }
  // Derives the item from the slot, so slot 2 gives 502 and a mixed-up slot is visible in the id.
  std::int32_t manItemId(SPRITE *, std::int32_t slot) override { return 500 + slot; }
  // Stores the slot as well, so a later `manInfo` reports the weapon that was just equipped.
  void equipItemInSlot(SPRITE *s, std::int32_t slot) override {
    of(s).calls.push_back("equip " + std::to_string(slot));
    of(s).man.weaponSlot = slot;
  }
  // -1 stands for not found, because 0 is a valid index.
  std::int32_t recordIndex(std::int32_t category, std::int32_t hash) override {
    auto found = records.find({category, hash});
    return found == records.end() ? -1 : found->second;
  }
  std::int32_t recordField(std::int32_t category, std::int32_t index, std::int32_t key, std::int32_t num,
                           bool) override {
    auto found = fields.find({category, index, key, num});
    return found == fields.end() ? -1 : found->second;
  }
  void setupRemoteMan(SPRITE *s, std::int32_t character, std::int32_t health) override {
    of(s).calls.push_back("man " + std::to_string(character) + " " + std::to_string(health));
  }
  void attachRecord(SPRITE *s, std::int32_t attachment, std::int32_t category, std::int32_t index) override {
    of(s).calls.push_back("attach " + std::to_string(attachment) + " " + std::to_string(category) + " " +
                          std::to_string(index));
  }
  void dressArmour(SPRITE *s, std::int32_t img) override { of(s).calls.push_back("armour " + std::to_string(img)); }
  bool updateImageFromWeapon(SPRITE *s, std::int32_t value) override {
    of(s).calls.push_back("legs " + std::to_string(value));
    return true;
  }
  // Logs the first two of the four ids; the other two leave no trace.
  void setWeaponItemIds(SPRITE *s, const std::array<std::int32_t, 4> &ids) override {
    of(s).calls.push_back("weapons " + std::to_string(ids[0]) + " " + std::to_string(ids[1]));
  }

  struct Creation {
    VID *image;
    VECTOR position;
    std::uint8_t direction;
    std::uint32_t flagWord;
  } created{};
  // Null until a test sets it, so by default a creation fails.
  SPRITE *made = nullptr;
  // Sprites handed out by creations first, in order.
  std::deque<FakeSprite *> pool;
  FakeSprite defaultImage;
  std::vector<Creation> createdSprites;
  // Equipment records: (category, name hash) → index; (category, index, key, num) → field.
  std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> records;
  std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>, std::int32_t> fields;
  // Read by `moveStep` alone. `gameTime()` answers from `game` below, so the two times can differ.
  multiplayer::WorldPort *world = nullptr;
  std::vector<std::vector<std::intptr_t>> actions;
  SCRIPT *script = nullptr;
  bool map = true;
  std::uint32_t game = 3000;
  SPRITE *man = nullptr;
  std::map<std::uint8_t, VECTOR> lastKnown;
  // Written by `setParticipantSprite` as well as by tests. A null entry reads the same as a
  // missing one.
  std::map<std::uint8_t, SPRITE *> avatars;
  std::function<std::uint32_t(std::uint32_t)> draw;
  // Images by number (null: none), and the sprites each one finds.
  std::vector<FakeSprite *> images;
  std::map<std::int32_t, std::vector<FakeSprite *>> spritesByImage;
};

// A packet the session handed to the lobby, read back.
struct SentPacket {
  // The recipient's index.
  std::uint8_t to = 255;
  bool reliable = false;
  multiplayer::Packet packet;
  // The size of the frame as it was sent, so for a compressed packet it is the compressed size.
  std::size_t wireBytes = 0;

  std::uint64_t kind() const { return packet.kind(); }
  template <class Message>
  Message as() const {
    // If the payload is of another type, unpacking fails: the test is marked failed but runs on
    // with a message that cannot be relied on, so check `kind()` first.
    Message message;
    EXPECT_TRUE(packet.payload().UnpackTo(&message));
    return message;
  }
  multiplayer::game::Tick tick() const { return as<multiplayer::game::Tick>(); }
};

// The packet of a frame ("CMP1" frames inflated).
inline multiplayer::Packet packetOfFrame(const std::vector<std::uint8_t> &frame) {
  multiplayer::Packet packet;
  // The length is tested first because comparing the mark reads four bytes. A shorter frame is
  // parsed as it stands.
  if (frame.size() > 4 && std::string(frame.begin(), frame.begin() + 4) == "CMP1") {
    // Room for 1048576 inflated bytes. A larger packet does not fit, and the Z_OK check fails.
    std::string out(std::size_t(1) << 20, '\0');
    // Goes in as the room available and comes back as the bytes written.
    uLongf size = uLongf(out.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef *>(out.data()), &size, frame.data() + 4, uLong(frame.size() - 4)),
              Z_OK);
    // Parses `size` bytes and not the whole buffer, since the zero bytes behind them are no valid
    // message data.
    EXPECT_TRUE(packet.ParseFromArray(out.data(), int(size)));
  } else {
    EXPECT_TRUE(packet.ParseFromArray(frame.data(), int(frame.size())));
  }
  return packet;
}

// A collector beside a session whose local participant is `Local`, with replication switched on.
class NetSpriteTest : public SessionTest {
protected:
  // The local participant joins the session first; then the port learns its collector, index and
  // clocks. This runs after all members are built, so the addresses taken here are valid.
  NetSpriteTest() {
    session.onParticipantJoined({Local, false, true});
    port.collector = &collector;
    port.localIndex = Local;
    port.world = &world;
  }

  static SPRITE *sp(FakeSprite &f) { return FakeSpritePort::sprite(f); }

  // Replication on, with the connected participants.
  void replicate(std::vector<std::uint8_t> participants) {
    registry.setInt("multiplayer.session.active", 1);
    registry.setInt("temp.multiplayer.is.team.wipe", 0);
    // A mode other than 1, so armies go into flag words unchanged.
    collector.gameMode = 2;
    // Set directly, without any join, so the queues for joining participants stay as they were.
    collector.remoteParticipants = std::move(participants);
  }
  // One output call at the clock's time `now`.
  void outAt(std::uint32_t now) {
    // The clock has to move first, because the output call reads it.
    fakeNow = now;
    collector.outTact();
  }
  // Everything sent since the last call.
  std::vector<SentPacket> sent() {
    // Reading the lobby's list without this wait could miss packets still on their way, which
    // would then turn up in the next call.
    session.waitUntilSent();
    std::vector<SentPacket> out;
    // The list holds everything since the start, and `taken` marks how much was already returned:
    // after 3 packets, a list of 5 gives numbers 3 and 4.
    const auto all = network.lobby(0).sent();
    for (std::size_t i = taken; i < all.size(); ++i)
      out.push_back(SentPacket{all[i].index, all[i].mode == multiplayer::detail::Reliable, packetOfFrame(all[i].bytes),
                               all[i].bytes.size()});
    taken = all.size();
    return out;
  }
  // The Ticks sent since the last call, by recipient.
  std::map<std::uint8_t, multiplayer::game::Tick> ticks() {
    // Of several Ticks to one recipient the last one stays. The packets left out are used up as
    // well, so a later `sent()` no longer returns them; call that instead when both are needed.
    std::map<std::uint8_t, multiplayer::game::Tick> out;
    for (const SentPacket &p : sent())
      if (p.kind() == multiplayer::TickPacket && !p.reliable)
        out[p.to] = p.tick();
    return out;
  }

  // Writes and loads a level script (`body` adds its functions) and makes it the map's.
  void loadScript(const std::function<void(scriptasm::Assembler &)> &body) {
    scriptasm::Assembler as;
    body(as);
    const scriptasm::Bytes bytes = as.bytes();
    // A failed check leaves this function but not the test that called it, and the port then keeps
    // the script it had.
    ASSERT_TRUE(as.error().empty()) << as.error();
    // The counter gives each load its own file: level1.lgd, level2.lgd and so on.
    const auto path = folder.write("level" + std::to_string(++files) + ".lgd", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(script.Load(STRING(path.string().c_str())));
    port.script = &script;
  }

  // Tests play remote participants with other indexes, such as 5 or 7.
  static constexpr std::uint8_t Local = 2;
  multiplayer::Session session;
  FakeSpritePort port;
  // Declared after the port it points to, so it is destroyed first and never outlives it.
  multiplayer::NetSpriteCollector collector{&port};
  std::size_t taken = 0;
  test::TempDir folder;
  int files = 0;
  // Declared before the script, so it is there when the script is built and goes after it.
  core::PointerStorage storage;
  SCRIPT script;
};

} // namespace multiplayer_test
