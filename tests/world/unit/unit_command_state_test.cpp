// The unit's part of stored sprite records: saved-state tails of several versions and old map records.
#include "core/stream.h"
#include "world/unit/unit_rules_fixture.h"
#include "worldwriter/unit_state_writer.h"
#include "worldwriter/world_writer.h"

namespace unit_test {
namespace {

// A stream over fixed bytes.
class Bytes : public BaseStream {
public:
  explicit Bytes(std::vector<std::uint8_t> b) : data(std::move(b)) {}
  std::uint32_t read(void *buffer, std::uint32_t count) override {
    // A read past the end is cut to the bytes left and returns that smaller count. The subtraction
    // can't go below zero because seek() never lets the position pass the size.
    const std::uint32_t n = std::min<std::uint32_t>(count, std::uint32_t(data.size()) - at);
    std::copy_n(data.begin() + at, n, static_cast<std::uint8_t *>(buffer));
    at += n;
    return n;
  }
  std::uint32_t write(const void *, std::uint32_t) override { return 0; }
  std::uint32_t tell() const override { return at; }
  std::uint32_t size() const override { return std::uint32_t(data.size()); }
  std::uint32_t seek(std::uint32_t position) override { return at = std::min<std::uint32_t>(position, size()); }
  std::uint32_t skip(std::int32_t distance) override { return seek(std::uint32_t(std::int64_t(at) + distance)); }
  void close() override {}
  bool isOpen() const override { return true; }
  bool isWritable() const override { return false; }
  std::vector<std::uint8_t> data;
  std::uint32_t at = 0;
};

class UnitRecords : public UnitWorld {
protected:
  UnitRecords() { unitImage = image(10); }
  // Command `cmd` with a stream of the bytes; the stream afterwards.
  std::unique_ptr<Bytes> give(TestUnit *u, int cmd, std::vector<std::uint8_t> bytes, int version) {
    auto stream = std::make_unique<Bytes>(std::move(bytes));
    // The stream is acquired as BaseStream, not as Bytes, since the handle's type id must match
    // the type the command looks up. The handle lives only for this one command, while the stream
    // goes back to the caller so its position can be checked.
    const int handle = storage.acquire<BaseStream>(stream.get());
    EXPECT_EQ(u->Action(cmd, handle, version, 0), 0);
    storage.release(handle);
    return stream;
  }
  static std::vector<std::uint8_t> join(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b) {
    std::vector<std::uint8_t> out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
  }
  std::vector<int> intList(SPRITE *s) {
    std::vector<int> out;
    for (int i = 0; i < s->GetIntListSize(); ++i)
      out.push_back(s->GetIntListItem(i));
    return out;
  }
  VID *unitImage = nullptr;
};

// The flagsAfter field is the unit's paramValue after loading, and listAfter its whole integer
// list.
struct StateCase {
  const char *name;
  int version;
  std::int32_t flagsAfter;
  std::vector<int> listAfter;
};

class SavedTail : public UnitRecords, public ::testing::WithParamInterface<StateCase> {};

TEST_P(SavedTail, ReadsWhatItsVersionCarries) {
  const StateCase &c = GetParam();
  TestUnit *u = make(unitImage, 100.0f, 100.0f);
  // A starting value that differs from every expected one shows whether loading really replaced
  // it.
  u->paramValue = 0x55;
  worldwriter::StoredUnitState tail;
  // A recognisable filler for the byte that version 13 skips. Taken as data, it would spoil the
  // flags or the final position.
  tail.skipped = 0xEE;
  tail.behaviourFlags = 0x2A;
  tail.intList = {4, -9};
  // Unit images keep a parameter line from version 13 on.
  worldwriter::StoredSpriteState sprite;
  if (c.version >= 13)
    sprite.parameterLine = "p";
  // The sprite's own state comes first and the unit's tail follows it, the order in which the load
  // reads them.
  const auto bytes =
      join(worldwriter::savedSpriteState(sprite, c.version), worldwriter::unitStateTail(tail, c.version));
  const auto stream = give(u, 81, bytes, c.version);
  EXPECT_EQ(u->paramValue, c.flagsAfter);
  EXPECT_EQ(intList(u), c.listAfter);
  EXPECT_EQ(stream->tell(), stream->size()) << "the record is read to its end";
  EXPECT_FALSE(log.has("UNIT:", core::LOG_ERROR)) << log.find("UNIT:");
}

// The list is taken at version 11 only. Up to version 13 the tail's 0x2A replaces the flags, while
// at version 19 the result is 0, neither the old 0x55 nor the tail's value.
INSTANTIATE_TEST_SUITE_P(Versions, SavedTail,
                         ::testing::Values(StateCase{"V11AppendsTheList", 11, 0x2A, {4, -9}},
                                           StateCase{"V12FlagsOnly", 12, 0x2A, {}},
                                           StateCase{"V13SkipsAByte", 13, 0x2A, {}},
                                           StateCase{"V19KeepsTheSpritesFlags", 19, 0, {}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UnitRecords, AListLongerThanItsRecordStopsWithAnError) {
  TestUnit *u = make(unitImage, 100.0f, 100.0f);
  worldwriter::StoredUnitState tail;
  tail.intList = {1, 2};
  // The record claims a million entries but holds two. Loading must stop at the end of the data,
  // keep the two it got and report the shortfall.
  tail.declaredCount = 1000000;
  give(u, 81,
       join(worldwriter::savedSpriteState(worldwriter::StoredSpriteState{}, 11), worldwriter::unitStateTail(tail, 11)),
       11);
  EXPECT_EQ(intList(u), (std::vector<int>{1, 2}));
  EXPECT_TRUE(log.has("holds only 2", core::LOG_ERROR));
}

TEST_F(UnitRecords, ABadHandleReadsNothing) {
  TestUnit *u = make(unitImage, 100.0f, 100.0f);
  for (int cmd : {ACT_LOAD_STATE, ACT_CLASS_QUERY_200}) {
    EXPECT_EQ(u->Action(cmd, -1, 13, 0), 0);
    // This handle is valid but belongs to a sprite, so the type check has to refuse it as a
    // stream. Two commands with two bad handles each make the four errors counted below.
    EXPECT_EQ(u->Action(cmd, handleOf(u), 13, 0), 0) << "a handle of another kind";
  }
  EXPECT_EQ(log.count("Incorrect pointer index!!!", core::LOG_ERROR), 4);
}

struct MapRecordCase {
  const char *name;
  int version;
  int armyAfter;
};

class OldMapRecord : public UnitRecords, public ::testing::WithParamInterface<MapRecordCase> {};

TEST_P(OldMapRecord, ArmyOnlyBelowSeven) {
  const MapRecordCase &c = GetParam();
  TestUnit *u = make(unitImage, 100.0f, 100.0f, 1);
  // The high bits of 0x1200 must survive: the record's 0x21 is merged in to give 0x1221, whereas
  // the saved state above replaces the whole value.
  u->paramValue = 0x1200;
  worldwriter::StoredUnitRecord record;
  record.army = 3;
  record.behaviourFlags = 0x21;
  const auto stream = give(u, 200, worldwriter::unitMapRecord(record, c.version), c.version);
  EXPECT_EQ(u->army(), c.armyAfter);
  EXPECT_EQ(u->paramValue, 0x1221);
  EXPECT_EQ(stream->tell(), stream->size());
}

// The unit is made in army 1 and the record says 3. Only version 6 applies it; from version 7 on
// the unit stays in army 1. Version 8 also widens the terrain field, which the check of the final
// stream position covers.
INSTANTIATE_TEST_SUITE_P(Versions, OldMapRecord,
                         ::testing::Values(MapRecordCase{"V6SetsTheArmy", 6, 3}, MapRecordCase{"V7KeepsIt", 7, 1},
                                           MapRecordCase{"V8TerrainHasTwoBytes", 8, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace unit_test
