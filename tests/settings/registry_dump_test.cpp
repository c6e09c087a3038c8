// Tests of the settings store's save-game dump: layout, round trip, checks before restore, queued writes.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/byte_stream.h"
#include "core/crypto/aes256.h"
#include "core/crypto/crypt_engine.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "support/log_capture.h"
#include "support/settings_support.h"

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

// A memory back end that runs a hook when the dump lists the stored names.
class ListingHookBackEnd : public core::MemoryRegistryPrivate {
public:
  using MemoryRegistryPrivate::MemoryRegistryPrivate;
  // The hook fires before the names are collected. What it does therefore happens in the middle of
  // generateDump, after the lock is taken and before the list of names exists.
  void keys(std::list<STRING> &names) override {
    if (hook)
      hook();
    MemoryRegistryPrivate::keys(names);
  }
  std::function<void()> hook;
};

// Writes the low byte first whatever the host's byte order. 0x2144DF1C comes out as 1C DF 44 21,
// the checksum bytes in the empty-dump test.
void putU32(std::string &out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>(value >> (8 * i));
}

// The count is written as given and never compared with the number of records, so a test can make
// a body that lies about itself, as body(3, {one record}) does. Names and values carry a length in
// front and no terminator.
std::string body(std::uint32_t count, const Records &records) {
  std::string out;
  putU32(out, count);
  for (const auto &[name, value] : records) {
    putU32(out, static_cast<std::uint32_t>(name.size()));
    out += name;
    putU32(out, static_cast<std::uint32_t>(value.size()));
    out += value;
  }
  return out;
}

// The trailer as the format describes it, with zlib's CRC-32 as the reference.
std::string withTrailer(const std::string &data, char version = 1) {
  std::string out = data;
  // The checksum covers the body alone. The version byte and the magic come after it, which lets a
  // row change the version and still carry a matching checksum.
  putU32(out, static_cast<std::uint32_t>(
                  crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size()))));
  out += version;
  out += "DUMP";
  return out;
}

std::vector<unsigned char> cipherKey(const char *dumpKey) {
  auto key = core::crypto::CryptEngine::instance()->deriveKey(STRING(dumpKey));
  // Sixteen bytes are the 128 bits named in the Chipher instantiations below. Both directions take
  // their key from here, so the helpers cannot drift apart.
  key.resize(16);
  return key;
}

// `lead` goes out unenciphered ahead of the cipher text and stands for data that a caller keeps
// before the dump. The returned stream is positioned just after it, where the store has to start
// reading.
std::shared_ptr<BaseStream> encipher(const std::string &plain, const char *dumpKey, const std::string &lead = "") {
  ByteStream in(0, 4096);
  in.write(plain.data(), static_cast<std::uint32_t>(plain.size()));
  in.seek(0);
  auto out = std::make_shared<ByteStream>(0, 4096);
  out->write(lead.data(), static_cast<std::uint32_t>(lead.size()));
  EXPECT_TRUE((core::crypto::Chipher<1, 128>().porcess(in, *out, cipherKey(dumpKey))));
  out->seek(static_cast<std::uint32_t>(lead.size()));
  return out;
}

// Always starts at byte 0, so it suits streams without a lead, and it moves the position of `in`.
// A test that hands the same stream to the store afterwards has to seek back first.
std::string decipher(BaseStream &in, const char *dumpKey) {
  ByteStream out(0, 4096);
  in.seek(0);
  EXPECT_TRUE((core::crypto::Chipher<0, 128>().porcess(in, out, cipherKey(dumpKey))));
  std::string bytes(out.size(), '\0');
  out.seek(0);
  out.read(bytes.data(), out.size());
  return bytes;
}

// The records of a plain dump, by name.
std::map<std::string, std::string> parse(const std::string &plain) {
  std::map<std::string, std::string> records;
  std::size_t at = 0;
  auto u32 = [&] {
    std::uint32_t v = 0;
    // The cast to unsigned char keeps a byte such as 0xDF from being sign-extended into the higher
    // bits. at() throws past the end, so a short dump fails the test instead of reading foreign
    // memory.
    for (int i = 0; i < 4; ++i)
      v |= std::uint32_t{static_cast<unsigned char>(plain.at(at++))} << (8 * i);
    return v;
  };
  const std::uint32_t count = u32();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t length = u32();
    std::string name = plain.substr(at, length);
    at += length;
    const std::uint32_t n = u32();
    records[name] = plain.substr(at, n);
    at += n;
  }
  // Nine bytes must remain after the last record: four of checksum, one of version and four of
  // magic. Any other remainder means that the count or a length was wrong.
  EXPECT_EQ(at + 9, plain.size());
  return records;
}

class RegistryDump : public ::testing::Test {
protected:
  void SetUp() override {
    core::Logger::setDefaultLevel(core::LOG_DEBUG);
    test_support::useTestKeyMaterial();
    // The store owns the back end and the fixture keeps a plain pointer to it. The pointer stays
    // good when the unique_ptr is moved out, and is valid for as long as this store lives.
    store = std::make_unique<core::Registry>([this](core::Registry *owner) {
      auto made = std::make_unique<ListingHookBackEnd>(owner);
      backEnd = made.get();
      return made;
    });
    store->dumpKey = "player-7";
    store->dumpCallback = core::method1(this, &RegistryDump::onDump);
  }

  // Counts calls apart from keeping the stream, because the callback can also be called with a
  // null stream, which leaves `dump` empty but still counts.
  void onDump(const std::shared_ptr<BaseStream> &stream) {
    ++dumps;
    dump = stream;
  }

  // A dump made by the store; fails the test when the callback got none.
  std::shared_ptr<BaseStream> makeDump() {
    // Forgetting the previous stream makes the check below prove that this very call delivered
    // one. The result 0 does not prove it, since generateDump also returns 0 when it refuses.
    dump.reset();
    EXPECT_EQ(store->generateDump(), 0);
    EXPECT_TRUE(dump);
    return dump;
  }

  // Asks the back end directly and so ignores queued operations, while store->contains would take
  // them into account. The name has to be encoded first, as the back end knows entries by their
  // encoded names.
  bool stored(const char *key) { return backEnd->contains(store->encodeName(key)); }

  // Declared before the store, so it is destroyed after it and the game-thread scope still holds
  // while the store shuts down.
  test_support::GameThreadScope game;
  std::unique_ptr<core::Registry> store;
  ListingHookBackEnd *backEnd = nullptr;
  std::shared_ptr<BaseStream> dump;
  int dumps = 0;
};

TEST_F(RegistryDump, EmptyStoreGivesTheThirteenBytePlainDump) {
  makeDump();
  // The length 13 is passed because the text begins with zero bytes, where a plain C string would
  // end. It is made of 4 bytes of count, 4 of checksum, 1 of version and 4 of magic.
  const std::string expected("\x00\x00\x00\x00\x1C\xDF\x44\x21\x01\x44\x55\x4D\x50", 13);
  EXPECT_EQ(decipher(*dump, "player-7"), expected);
  // Ties the helpers to the fixed bytes, so the dumps that other tests build with them have the
  // layout the store itself writes.
  EXPECT_EQ(withTrailer(body(0, {})), expected);

  // Without a callback a dump is made and dropped.
  store->dumpCallback = {};
  EXPECT_EQ(store->generateDump(), 0);
  EXPECT_EQ(dumps, 1);
}

TEST_F(RegistryDump, RoundTripRestoresPersistedValuesAndLeavesOtherKeysAlone) {
  test::LogCapture log;
  store->setInt("score", 12);
  store->setString("name", "hero");
  store->setString("temp.session", "memory");
  store->setString("local", "mine");
  store->localKeys.insert("local");
  // Written past the store under an unencoded name. The dump must not list it and the restore must
  // not remove it.
  backEnd->setString("foreign", "raw");
  store->lazyMigration = true;

  makeDump();
  auto records = parse(decipher(*dump, "player-7"));
  // Two of the five entries qualify: the memory key, the local key and the foreign entry stay out.
  // The integer 12 travels as the text "12".
  EXPECT_EQ(records, (std::map<std::string, std::string>{{"name", "hero"}, {"score", "12"}}));

  // These changes separate what a restore undoes from what it leaves. The score and the name come
  // back and "later" disappears, while the local and the memory key keep their new values.
  store->setInt("score", 99);
  store->remove("name");
  store->setInt("later", 1);
  store->setString("local", "changed");
  store->setString("temp.session", "still");
  dump->seek(0);
  store->loadDump(dump);

  EXPECT_TRUE(log.has("REG: loaded 2 values from dump", core::LOG_DEBUG));
  EXPECT_EQ(store->getInt("score", 0), 12);
  EXPECT_EQ(store->getString("name", ""), "hero");
  EXPECT_FALSE(store->contains("later"));
  EXPECT_EQ(store->getString("local", ""), "changed");
  EXPECT_EQ(backEnd->getString("foreign", ""), "raw");
  EXPECT_EQ(store->getString("temp.session", ""), "still");
  // The restore turns the older-name lookup off for good and asks the next frame to drop the cache.
  EXPECT_FALSE(store->lazyMigration.load());
  EXPECT_EQ(store->getInt("disable.lazymigration", 0), 1);
  EXPECT_TRUE(store->isNeedClearCache.load());
  store->afterTact();
  EXPECT_FALSE(store->isNeedClearCache.load());
}

TEST_F(RegistryDump, LocalKeysInAnOlderDumpKeepTheirCurrentValue) {
  store->setString("local", "old");
  makeDump();
  // The key becomes local after the dump was made, so the dump does hold a record for it with
  // "old". The restore has to check local keys itself and cannot rely on the dump having left them
  // out.
  store->localKeys.insert("local");
  store->setString("local", "new");
  store->loadDump(dump);
  EXPECT_EQ(store->getString("local", ""), "new");
}

TEST_F(RegistryDump, DumpIsReadFromTheStreamPosition) {
  const auto stream = encipher(withTrailer(body(2, {{"a", "1"}, {"b", "two"}})), "player-7", "slot-meta");
  EXPECT_EQ(store->loadValueFromDump(stream, "b"), "two");
  // The lead "slot-meta" is nine bytes long. Going back there before each further read keeps the
  // test independent of where the previous read left the stream.
  stream->seek(9);
  EXPECT_EQ(store->loadValueFromDump(stream, "missing"), "");
  stream->seek(9);
  store->loadDump(stream);
  EXPECT_EQ(store->getString("b", ""), "two");
}

TEST_F(RegistryDump, CheckTellsWholeDumpsFromDamagedOnesAndKeepsThePosition) {
  struct Case {
    const char *what;
    std::string plain;
    const char *key;
    bool whole;
  } cases[] = {
      {"whole", withTrailer(body(1, {{"a", "1"}})), "player-7", true},
      {"other owner", withTrailer(body(1, {{"a", "1"}})), "player-8", false},
      {"count too high", withTrailer(body(2, {{"a", "1"}})), "player-7", false},
      {"other version", withTrailer(body(1, {{"a", "1"}}), 2), "player-7", false},
  };
  for (const Case &c : cases) {
    // The lead is three bytes including a zero, hence the explicit length. The check must return
    // the stream to position 3, not to 0, so that a caller can load from it straight afterwards.
    const auto stream = encipher(c.plain, c.key, std::string("id\0", 3));
    EXPECT_EQ(store->checkDump(stream), c.whole) << c.what;
    EXPECT_EQ(stream->tell(), 3u) << c.what;
  }
  const auto cut = encipher(withTrailer(body(1, {{"a", "1"}})), "player-7");
  auto shorter = std::make_shared<ByteStream>(0, 4096);
  // Five bytes are less than one 16-byte AES block, so the cut falls inside a block and leaves
  // cipher text that cannot be deciphered whole.
  std::string bytes(cut->size() - 5, '\0');
  cut->read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  shorter->write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  shorter->seek(0);
  EXPECT_FALSE(store->checkDump(shorter));
  EXPECT_FALSE(store->checkDump(nullptr));
  EXPECT_TRUE(store->checkDump(makeDump()));
}

TEST_F(RegistryDump, SingleValueReadTakesNoLockAndChangesNothing) {
  test::LogCapture log;
  store->setString("a", "1");
  const auto stream = encipher(withTrailer(body(2, {{"a", "5"}, {"a", "6"}})), "player-7");
  EXPECT_EQ(store->loadValueFromDump(stream, "a"), "5"); // the first record of the name
  // Taking the lock logs this text, so its absence shows that a single read works without it.
  EXPECT_FALSE(log.has("REG: registry locked"));
  EXPECT_EQ(store->getString("a", ""), "1");
}

TEST_F(RegistryDump, RecordsWithEmptyNameOrValueAreSkipped) {
  test::LogCapture log;
  store->setString("empty", "before");
  store->loadDump(encipher(withTrailer(body(3, {{"a", "5"}, {"empty", ""}, {"", "x"}})), "player-7"));
  // The number logged is that of the records in the dump, skipped ones included: 3, although "a"
  // alone is written.
  EXPECT_TRUE(log.has("REG: loaded 3 values from dump"));
  EXPECT_EQ(store->getInt("a", 0), 5);
  // The key had a value before. The restore removes it and the skipped record does not bring it
  // back.
  EXPECT_FALSE(store->contains("empty"));
}

// `make` is a function for two reasons: each test needs a fresh stream twice, and the table is
// built before SetUp has installed the key material. A null `message` means that either of two
// errors may appear.
struct BadDump {
  const char *name;
  std::function<std::shared_ptr<BaseStream>()> make;
  const char *message;
};

// googletest finds this by argument-dependent lookup and prints the case's name. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const BadDump &dump, std::ostream *out) { *out << dump.name; }

std::string flipped(std::string bytes, std::size_t at) {
  // Flips one bit, so the length stays the same. Offset 10 of the good dump lies in the first
  // name, after 4 bytes of count and 4 of length, and turns "score" into "scOre".
  bytes.at(at) ^= 0x20;
  return bytes;
}

// Thirty-one bytes: 4 of count, 14 for the first record and 13 for the second. Cutting three bytes
// off therefore ends the data inside the length of the last value.
const std::string GOOD_BODY = body(2, {{"score", "1"}, {"name", "x"}});

// The enciphered good dump with its bytes changed by `damage`.
std::shared_ptr<BaseStream> damagedCipher(const std::function<void(std::string &)> &damage) {
  const auto good = encipher(withTrailer(GOOD_BODY), "player-7");
  std::string bytes(good->size(), '\0');
  good->read(bytes.data(), good->size());
  damage(bytes);
  auto out = std::make_shared<ByteStream>(0, 4096);
  out->write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  out->seek(0);
  return out;
}

// The rows fail at successive stages: no stream, deciphering, trailer, records. Those that wrap a
// faulty body in withTrailer have a matching checksum, so nothing but the walk over the records
// can refuse them.
const BadDump BAD_DUMPS[] = {
    {"NullStream", [] { return std::shared_ptr<BaseStream>(); }, "REG: Invalid stream for read dump from."},
    {"NothingToDecipher", [] { return std::shared_ptr<BaseStream>(std::make_shared<ByteStream>(0, 16)); },
     "REG: Failed to decrypt dump data."},
    {"WrongKey", [] { return encipher(withTrailer(GOOD_BODY), "someone-else"); }, nullptr},
    {"CipherCutShort", [] { return damagedCipher([](std::string &b) { b.resize(b.size() - 5); }); },
     "REG: Failed to decrypt dump data."},
    {"FlippedCipherByte", [] { return damagedCipher([](std::string &b) { b.at(3) ^= 1; }); }, nullptr},
    {"EmptyPlainDump", [] { return encipher("", "player-7"); }, "REG: Dump is empty - load stoped."},
    {"FlippedBodyByte", [] { return encipher(flipped(withTrailer(GOOD_BODY), 10), "player-7"); },
     "REG: Dump is corrupted..."},
    {"FlippedChecksumByte", [] { return encipher(flipped(withTrailer(GOOD_BODY), GOOD_BODY.size() + 1), "player-7"); },
     "REG: Dump is corrupted..."},
    {"NoTrailer", [] { return encipher(GOOD_BODY, "player-7"); }, "REG: Dump is corrupted..."},
    {"OtherVersion", [] { return encipher(withTrailer(GOOD_BODY, 2), "player-7"); }, "REG: Dump is corrupted..."},
    {"OnlyMagic", [] { return encipher("DUMP", "player-7"); }, "REG: Dump is corrupted..."},
    {"ShorterThanTrailer", [] { return encipher(std::string("\x01\x02\x03\x04", 4) + "DUMP", "player-7"); },
     "REG: Dump is corrupted..."},
    {"TrailerWithoutCount", [] { return encipher(withTrailer(""), "player-7"); }, "REG: Dump is corrupted..."},
    {"TruncatedMidRecord", [] { return encipher(withTrailer(GOOD_BODY.substr(0, GOOD_BODY.size() - 3)), "player-7"); },
     "REG: Dump is corrupted..."},
    {"LengthBeyondData",
     [] {
       std::string data;
       putU32(data, 1);
       // The largest length catches a bounds check that adds in 32 bits. The name starts at offset
       // 8, and 8 + 0xFFFFFFFF wraps to 7, which would look as if it lay within the data.
       putU32(data, 0xFFFFFFFFu);
       data += "score";
       return encipher(withTrailer(data), "player-7");
     },
     "REG: Dump is corrupted..."},
    {"CountAboveRecords",
     [] {
       return encipher(withTrailer(body(3, {{"score", "1"}})), "player-7");
     },
     "REG: Dump is corrupted..."},
    {"BytesAfterRecords", [] { return encipher(withTrailer(GOOD_BODY + "zz"), "player-7"); },
     "REG: Dump is corrupted..."},
};

class RegistryBadDump : public RegistryDump, public ::testing::WithParamInterface<BadDump> {};

TEST_P(RegistryBadDump, IsRefusedWithItsMessageAndChangesNothing) {
  store->setString("score", "9");
  store->setString("kept", "yes");
  // Taken after the setup writes and compared after the load, so a partial restore or a removal
  // before the refusal would show up.
  const auto before = backEnd->snapshot();
  test::LogCapture log;

  store->loadDump(GetParam().make());
  if (GetParam().message) {
    EXPECT_EQ(log.count(GetParam().message, core::LOG_ERROR), 1) << testing::PrintToString(log.lines());
  } else {
    // A wrong key or a changed byte shows as a deciphering failure, or as a bad checksum when the
    // padding happens to fit.
    EXPECT_EQ(log.count("REG: Failed to decrypt dump data.") + log.count("REG: Dump is corrupted..."), 1);
  }
  // The dump is judged before the lock is taken, so a bad one never blocks other threads' writes.
  EXPECT_FALSE(log.has("REG: registry locked"));
  EXPECT_EQ(backEnd->snapshot(), before);
  EXPECT_FALSE(store->isNeedClearCache.load());

  log.clear();
  // The good body holds "1" and the store "9" for this name. An empty answer shows that neither
  // the damaged dump nor the current value was used.
  EXPECT_EQ(store->loadValueFromDump(GetParam().make(), "score"), "");
  if (GetParam().message) {
    EXPECT_EQ(log.count(GetParam().message, core::LOG_ERROR), 1);
  }
}

// The names become part of the test names, where googletest accepts letters, digits and
// underscores, so a new row needs a name of that form.
INSTANTIATE_TEST_SUITE_P(Cases, RegistryBadDump, ::testing::ValuesIn(BAD_DUMPS),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RegistryDump, ErrorRecordsCarryTheSourceSuffix) {
  test::LogCapture log;
  store->loadDump(nullptr);
  // An ASSERT, because the lines below index the first record and must not run when there is none.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("REG: Invalid stream for read dump from. in '"), std::string::npos);
  EXPECT_NE(log.lines()[0].find("registry_dump.cpp"), std::string::npos);
}

TEST_F(RegistryDump, WriteDuringTheDumpIsQueuedAndLandsAfterTheUnlock) {
  store->setInt("early", 1);
  backEnd->hook = [this] {
    // Another thread writes while the dump holds the lock.
    std::thread([this] { store->setInt("late", 7); }).join();
  };
  makeDump();
  backEnd->hook = nullptr;
  // Releasing the lock does not store the queue. That happens in afterTact further down.
  EXPECT_FALSE(stored("late"));
  EXPECT_EQ(store->getInt("late", 0), 7); // reads see the queue

  dump->seek(0);
  EXPECT_EQ(store->loadValueFromDump(dump, "early"), "1");
  dump->seek(0);
  EXPECT_EQ(store->loadValueFromDump(dump, "late"), "");

  store->afterTact();
  EXPECT_TRUE(stored("late"));
  EXPECT_EQ(store->getInt("late", 0), 7);
}

TEST_F(RegistryDump, UnreadableStoredValueIsLeftOutWithAWarningThatNamesOnlyItsLength) {
  test::LogCapture log;
  store->setString("good", "1");
  // The name is encoded properly and the value is plain text, so the entry is listed but cannot be
  // deciphered. The text is 23 characters long, which is the length the warning must give.
  backEnd->setString(store->encodeName("broken"), "not-an-enciphered-value");
  makeDump();
  EXPECT_EQ(log.count("REG: Failed to load key '" + std::string(store->encodeName("broken").c_str()) +
                          "' (broken) with a value of 23 bytes",
                      core::LOG_WARNING),
            1);
  // Stored values never reach a log.
  EXPECT_EQ(log.count("not-an-enciphered-value"), 0);
  EXPECT_EQ(parse(decipher(*dump, "player-7")), (std::map<std::string, std::string>{{"good", "1"}}));
}

TEST_F(RegistryDump, ThreadHoldingTheDumpLockGetsNoDumpInsteadOfWaitingForItself) {
  test::LogCapture log;
  store->setInt("score", 3);
  ASSERT_TRUE(store->dumpMutex.try_lock());
  // Set to a real stream beforehand, so an empty `dump` afterwards shows that the callback was
  // called with null and not merely left out.
  dump = std::make_shared<ByteStream>(0, 16);
  EXPECT_EQ(store->generateDump(), 0);
  EXPECT_EQ(dumps, 1);
  EXPECT_FALSE(dump);
  // A well-formed dump under the right key, which leaves the held mutex as the one reason for
  // loadDump to refuse it.
  const auto valid = encipher(withTrailer(body(1, {{"score", "8"}})), "player-7");
  store->loadDump(valid);
  // One record comes from generateDump and one from loadDump.
  EXPECT_EQ(log.count("holds the dump lock", core::LOG_ERROR), 2);
  store->dumpMutex.unlock();
  EXPECT_EQ(store->getInt("score", 0), 3);
}

TEST_F(RegistryDump, EmptyDumpKeyStillRoundTrips) {
  store->dumpKey = "";
  store->setString("offline", "yes");
  makeDump();
  EXPECT_EQ(parse(decipher(*dump, "")), (std::map<std::string, std::string>{{"offline", "yes"}}));
  // With a different key set, the same stream must give nothing, which shows that the key of the
  // moment is used and not the one the dump was made with.
  store->dumpKey = "player-7";
  dump->seek(0);
  EXPECT_EQ(store->loadValueFromDump(dump, "offline"), "");
}

} // namespace
