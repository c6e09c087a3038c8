// Shared by the settings fuzz targets: fixed key material and a store over a memory back end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <cryptopp/crc.h>

#include "core/byte_stream.h"
#include "core/crypto/aes256.h"
#include "core/crypto/crypt_engine.h"

#include "core/crypto/key_material.h"
#include "core/game_thread.h"
#include "core/log.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"

namespace fuzz {

// Once per process: the ciphers are keyed from fixed material (no key file is made), logging is quiet
// and this thread is the game-loop thread, as where dumps are restored.
inline void settingsOnce() {
  static const bool ready = [] {
    core::Logger::setDefaultLevel(core::LOG_NONE);
    core::setGameThread();
    return core::crypto::configureKeyMaterial(
        "0A0B0C0D:11:00112233445566778899AABBCCDDEEFF:FFEEDDCCBBAA99887766554433221100:"
        "0123456789ABCDEF0123456789ABCDEF:FEDCBA9876543210FEDCBA9876543210");
  }();
  (void)ready;
}

inline std::unique_ptr<core::Registry> memoryStore() {
  settingsOnce();
  return std::make_unique<core::Registry>(
      [](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); });
}

// The bytes with the trailer the format wants, enciphered as the store writes dumps.
inline std::shared_ptr<ByteStream> sealedDump(const std::uint8_t *data, std::size_t size, const STRING &dumpKey) {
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

} // namespace fuzz
