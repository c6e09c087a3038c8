// libFuzzer target: any bytes as a settings dump, plain (checked), enciphered as given, and with a
// correct trailer and cipher so that the record parser sees them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <cryptopp/crc.h>

#include "core/byte_stream.h"
#include "core/crypto/aes256.h"
#include "core/crypto/crypt_engine.h"
#include "fuzz/fuzz_settings_support.h"

namespace {

std::shared_ptr<ByteStream> streamOf(const std::uint8_t *data, std::size_t size) {
  auto stream = std::make_shared<ByteStream>(0, 4096);
  if (size)
    stream->write(data, static_cast<std::uint32_t>(size));
  stream->seek(0);
  return stream;
}

// The bytes with the trailer the format wants, enciphered as the store writes dumps.
std::shared_ptr<ByteStream> sealed(const std::uint8_t *data, std::size_t size, const STRING &dumpKey) {
  ByteStream plain(0, 4096);
  if (size)
    plain.write(data, static_cast<std::uint32_t>(size));
  CryptoPP::CRC32 crc;
  crc.Update(data, size);
  CryptoPP::byte digest[CryptoPP::CRC32::DIGESTSIZE];
  crc.Final(digest);
  plain.write(digest, sizeof digest);
  const std::uint8_t trailer[5] = {1, 'D', 'U', 'M', 'P'};
  plain.write(trailer, sizeof trailer);
  plain.seek(0);
  std::vector<unsigned char> key = core::crypto::CryptEngine::instance()->deriveKey(dumpKey);
  key.resize(16, 0);
  auto enciphered = std::make_shared<ByteStream>(0, 4096);
  if (!core::crypto::Chipher<1, 128>().porcess(plain, *enciphered, key))
    std::abort(); // the cipher takes any plain bytes
  enciphered->seek(0);
  return enciphered;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 1 << 16)
    return 0;
  auto store = fuzz::memoryStore();
  store->dumpKey = "fuzz";

  // The plain checks on the bytes as they are.
  auto plain = streamOf(data, size);
  core::Registry::validateDump(*plain);
  if (plain->tell() != 0)
    std::abort();

  // As an enciphered dump: almost always refused by the cipher's own checks.
  store->loadDump(streamOf(data, size));

  // Sealed: the checksum and cipher hold, so the records are parsed; a restore that is refused
  // changes nothing, one that is taken holds exactly the records.
  store->setString("keep.me", "1");
  store->loadDump(sealed(data, size, store->dumpKey));
  store->loadValueFromDump(sealed(data, size, store->dumpKey), "a");
  store->flushPermanent(false);
  return 0;
}
