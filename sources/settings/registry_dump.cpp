// The settings store's save-game dump: writing, checking, restoring and single-value reads.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <cryptopp/crc.h>

#include "core/byte_stream.h"
#include "core/crypto/aes256.h"
#include "core/crypto/crypt_engine.h"
#include "core/log.h"
#include "settings/registry.h"

namespace core {

namespace {

constexpr std::uint32_t BLOCK_SIZE = 65536;
constexpr std::uint32_t FIRST_ROOM = 1024;
constexpr std::uint32_t CRC_PIECE = 512;
// CRC-32, version byte, magic.
constexpr std::uint32_t TRAILER_SIZE = 9;
constexpr std::uint8_t VERSION = 1;
const char MAGIC[4] = {'D', 'U', 'M', 'P'};

// The first 16 bytes of the key derived from the dump key.
std::vector<unsigned char> dumpCipherKey(const STRING &dumpKey) {
  std::vector<unsigned char> key = crypto::CryptEngine::instance()->deriveKey(dumpKey);
  key.resize(16, 0);
  return key;
}

void writeU32(BaseStream &stream, std::uint32_t value) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  stream.write(bytes, 4);
}

bool readU32(BaseStream &stream, std::uint32_t &value) {
  unsigned char bytes[4];
  if (stream.read(bytes, 4) != 4)
    return false;
  value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
          std::uint32_t{bytes[3]} << 24;
  return true;
}

void writeText(BaseStream &stream, const STRING &text) {
  writeU32(stream, text.length());
  stream.write(text.c_str(), text.length());
}

// CRC-32 of `count` bytes from the stream's position; false when fewer are there.
bool checksum(BaseStream &stream, std::uint32_t count, CryptoPP::byte digest[CryptoPP::CRC32::DIGESTSIZE]) {
  CryptoPP::CRC32 crc;
  CryptoPP::byte piece[CRC_PIECE];
  while (count > 0) {
    const std::uint32_t wanted = count < CRC_PIECE ? count : CRC_PIECE;
    if (stream.read(piece, wanted) != wanted)
      return false;
    crc.Update(piece, wanted);
    count -= wanted;
  }
  crc.Final(digest);
  return true;
}

// Reads one length-prefixed text ending at or before `end`; the length is checked before any room
// is taken for it.
bool readText(BaseStream &stream, std::uint32_t end, STRING &text) {
  std::uint32_t length = 0;
  if (end - stream.tell() < 4 || !readU32(stream, length))
    return false;
  if (length > end - stream.tell())
    return false;
  text.clear();
  if (length == 0)
    return true;
  std::vector<char> bytes(length);
  if (stream.read(bytes.data(), length) != length)
    return false;
  text.assign(bytes.data(), length);
  return true;
}

// Walks the records of a checked plain dump from its start. False when the body does not hold
// exactly the stated count of whole records.
bool walkRecords(BaseStream &plain, std::int32_t &count,
                 const std::function<void(const STRING &, const STRING &)> &visit) {
  const std::uint32_t size = plain.size();
  if (size < TRAILER_SIZE + 4)
    return false;
  const std::uint32_t end = size - TRAILER_SIZE;
  plain.seek(0);
  std::uint32_t header = 0;
  if (!readU32(plain, header))
    return false;
  count = static_cast<std::int32_t>(header);
  STRING name;
  STRING value;
  for (std::int32_t i = 0; i < count; ++i) {
    if (!readText(plain, end, name) || !readText(plain, end, value))
      return false;
    visit(name, value);
  }
  return plain.tell() == end;
}

// Steps shared by restores and single reads: decipher from the stream's position and check the
// result. The plain dump, or null after the error record.
std::unique_ptr<ByteStream> openDump(const std::shared_ptr<BaseStream> &stream, const STRING &dumpKey) {
  if (!stream || !stream->isOpen()) {
    KLOG_ERROR << "REG: Invalid stream for read dump from.";
    return nullptr;
  }
  auto plain = std::make_unique<ByteStream>(FIRST_ROOM, BLOCK_SIZE);
  if (!crypto::Chipher<0, 128>().porcess(*stream, *plain, dumpCipherKey(dumpKey))) {
    KLOG_ERROR << "REG: Failed to decrypt dump data.";
    return nullptr;
  }
  if (plain->size() == 0) {
    KLOG_ERROR << "REG: Dump is empty - load stoped.";
    return nullptr;
  }
  if (!Registry::validateDump(*plain)) {
    KLOG_ERROR << "REG: Dump is corrupted...";
    return nullptr;
  }
  return plain;
}

} // namespace

int Registry::generateDump() {
  std::shared_ptr<BaseStream> result;
  if (dumpMutex.heldByThisThread()) {
    // This thread's scripted tact holds the lock: waiting for it would never end.
    KLOG_ERROR << "REG: Can't make a dump on a thread that holds the dump lock.";
  } else {
    lock();
    std::list<STRING> names;
    backEnd->keys(names);
    ByteStream plain(FIRST_ROOM, BLOCK_SIZE);
    writeU32(plain, 0);
    std::uint32_t count = 0;
    for (const STRING &name : names) {
      const STRING key = decodeName(name);
      if (key == name || localKeys.count(key))
        continue;
      const STRING value = readEnciphered(name, fakeDefault());
      if (value == fakeDefault()) {
        if (backEnd->contains(name)) {
          // The stored text may be a secret: only its length is told.
          KLOG_WARNING << "REG: Failed to load key '" << name << "'"
                       << " (" << key << ")"
                       << " with a value of " << backEnd->getString(name, STRING()).length() << " bytes";
        }
        continue;
      }
      writeText(plain, key);
      writeText(plain, value);
      ++count;
    }
    plain.seek(0);
    writeU32(plain, count);

    plain.seek(0);
    CryptoPP::byte digest[CryptoPP::CRC32::DIGESTSIZE];
    checksum(plain, plain.size(), digest);
    plain.write(digest, sizeof(digest));
    plain.write(&VERSION, 1);
    plain.write(MAGIC, sizeof(MAGIC));
    plain.seek(0);

    auto enciphered = std::make_shared<ByteStream>(plain.size(), BLOCK_SIZE);
    if (crypto::Chipher<1, 128>().porcess(plain, *enciphered, dumpCipherKey(dumpKey))) {
      enciphered->seek(0);
      result = enciphered;
    } else {
      KLOG_ERROR << "REG: Can't write encrypt dunp.";
    }
    unlock();
  }
  if (dumpCallback.object())
    dumpCallback(&result);
  return 0;
}

bool Registry::validateDump(BaseStream &plainDump) {
  const std::uint32_t size = plainDump.size();
  bool valid = false;
  if (size >= TRAILER_SIZE) {
    // A dump without its trailer or of another version is refused: it can't be checked.
    unsigned char trailer[TRAILER_SIZE];
    plainDump.seek(size - TRAILER_SIZE);
    if (plainDump.read(trailer, TRAILER_SIZE) == TRAILER_SIZE && trailer[4] == VERSION &&
        std::memcmp(trailer + 5, MAGIC, sizeof(MAGIC)) == 0) {
      CryptoPP::byte digest[CryptoPP::CRC32::DIGESTSIZE];
      plainDump.seek(0);
      valid = checksum(plainDump, size - TRAILER_SIZE, digest) && std::memcmp(digest, trailer, sizeof(digest)) == 0;
    }
  }
  plainDump.seek(0);
  return valid;
}

void Registry::loadDump(const std::shared_ptr<BaseStream> &stream) {
  std::unique_ptr<ByteStream> plain = openDump(stream, dumpKey);
  if (!plain)
    return;
  // Every record is read and checked before anything changes: a bad dump leaves the store as it was.
  std::vector<std::pair<STRING, STRING>> records;
  std::int32_t count = 0;
  const bool whole = walkRecords(
      *plain, count, [&records](const STRING &name, const STRING &value) { records.emplace_back(name, value); });
  plain.reset();
  if (!whole) {
    KLOG_ERROR << "REG: Dump is corrupted...";
    return;
  }
  if (dumpMutex.heldByThisThread()) {
    KLOG_ERROR << "REG: Can't restore a dump on a thread that holds the dump lock.";
    return;
  }

  {
    // No way out leaves the store locked or the back end's batch open.
    std::lock_guard<Registry> locker(*this);
    BaseRegistryPrivate::BatchScope batch(*backEnd);
    BaseRegistryPrivate::DirectWritesScope direct(*backEnd);
    removePersisted();
    for (const auto &[name, value] : records) {
      // Local keys keep their current values; in-memory keys never belong in a dump.
      if (name.isEmpty() || value.isEmpty() || localKeys.count(name) || isMemoryKey(name))
        continue;
      writeEnciphered(encodeName(name), value);
    }
  }

  KLOG_DEBUG << "REG: loaded " << count << " values from dump";
  isNeedClearCache.store(true);
  if (lazyMigration.load()) {
    setInt("disable.lazymigration", 1);
    lazyMigration.store(false);
  }
}

STRING Registry::loadValueFromDump(const std::shared_ptr<BaseStream> &stream, const STRING &key) {
  std::unique_ptr<ByteStream> plain = openDump(stream, dumpKey);
  if (!plain)
    return STRING();
  STRING found;
  bool matched = false;
  std::int32_t count = 0;
  const bool whole = walkRecords(*plain, count, [&](const STRING &name, const STRING &value) {
    if (!matched && name.length() == key.length() && std::memcmp(name.c_str(), key.c_str(), key.length()) == 0) {
      found = value;
      matched = true;
    }
  });
  if (!whole) {
    KLOG_ERROR << "REG: Dump is corrupted...";
    return STRING();
  }
  return found;
}

bool Registry::checkDump(const std::shared_ptr<BaseStream> &stream) {
  if (!stream)
    return false;
  const std::uint32_t start = stream->tell();
  std::unique_ptr<ByteStream> plain = openDump(stream, dumpKey);
  stream->seek(start);
  std::int32_t count = 0;
  return plain && walkRecords(*plain, count, [](const STRING &, const STRING &) {});
}

} // namespace core
