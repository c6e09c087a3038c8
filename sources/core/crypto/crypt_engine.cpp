// Key derivation, the enciphered setting-value format and hash helpers.
#include "core/crypto/crypt_engine.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <cryptopp/argnames.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/md5.h>
#include <cryptopp/sha.h>
#include <openssl/evp.h>

#include "core/configuration.h"
#include "core/crypto/aes256.h"
#include "core/log.h"
#include "winapi/crt.h"

namespace core::crypto {

namespace {

// Keeps one process-wide engine whose key material is settled once, and uses it to turn setting
// values into enciphered Base64 text and back. The material comes from configured text, else from
// the installation's folder, else from random bytes, and is frozen when the engine is first
// requested. From it a SHA-256 chain derives the identity and then the value key. Enciphering puts
// a guard word before the text, and deciphering accepts a result only if that word reappears. The
// mutex covers the choice, while the atomic pointer lets later callers skip the lock.
struct EngineChoice {
  std::mutex mutex;
  // Set once the material was chosen through configureKeyMaterial.
  bool decided = false;
  std::optional<KeyMaterial> configured;
  std::shared_ptr<CryptEngine> engine;
  std::atomic<CryptEngine *> ready{nullptr};
};

EngineChoice &choice() {
  static EngineChoice state;
  return state;
}

// Random material is the last resort: the program still runs, but values enciphered with it can't
// be read after a restart.
KeyMaterial chooseMaterial(const std::optional<KeyMaterial> &configured) {
  if (configured)
    return *configured;
  KeyMaterial material;
  if (loadInstallationKeyMaterial(installationKeyFolder(), material))
    return material;
  KLOG_ERROR << "The settings key can't be kept; settings written in this run won't be readable in the next";
  return randomKeyMaterial();
}

// Counts 4 guard bytes and the closing NUL, then rounds up to a multiple of 64: a text of 59 needs
// 64 and gets 64, while one of 60 needs 65 and gets 128.
std::size_t plaintextLength(std::size_t textLength) {
  const std::size_t needed = textLength + 5;
  return needed <= 64 ? 64 : (needed + 63) / 64 * 64;
}

// Under the choice's mutex. The text itself is never logged.
void takeConfiguredText(EngineChoice &state, const STRING &text) {
  // Set even for empty or invalid text, so instance() won't consult the configuration file
  // afterwards.
  state.decided = true;
  state.configured.reset();
  if (text.isEmpty())
    return;
  KeyMaterial material;
  if (parseKeyMaterial(text, material)) {
    state.configured = material;
  } else {
    KLOG_ERROR << "[" << keyMaterialSection() << "] \"" << keyMaterialKey()
               << "\" is not valid key material; the installation's own key is used";
  }
}

} // namespace

// Must run before the first instance() call. True means the choice was accepted in time, not that
// the text was valid: bad text is logged and the installation's key is used. Until the engine
// exists, a later call replaces an earlier one.
bool configureKeyMaterial(const STRING &configuredText) {
  EngineChoice &state = choice();
  std::lock_guard<std::mutex> guard(state.mutex);
  if (state.engine) {
    KLOG_ERROR << "The settings key is already in use and can't change";
    return false;
  }
  takeConfiguredText(state, configuredText);
  return true;
}

CryptEngine::CryptEngine(const KeyMaterial &material) : material(material) {}

CryptEngine *CryptEngine::instance() {
  EngineChoice &state = choice();
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the finished engine.
  if (CryptEngine *engine = state.ready.load(std::memory_order_acquire))
    return engine;
  // Held while the material is chosen and the engine built; the mutex isn't recursive, so nothing
  // called from here may come back to instance() or configureKeyMaterial.
  std::lock_guard<std::mutex> guard(state.mutex);
  if (!state.engine) {
    // The configuration component is made before any settings are touched.
    if (!state.decided) {
      if (const Configuration *configuration = Configuration::instancePtr())
        takeConfiguredText(state, configuration->getString(keyMaterialSection(), keyMaterialKey(), STRING()));
    }
    state.engine = std::make_shared<CryptEngine>(chooseMaterial(state.configured));
    state.ready.store(state.engine.get(), std::memory_order_release);
  }
  return state.engine.get();
}

// The material enters twice: once inside the identity and again after it in deriveKey. The
// digest's 32 bytes are exactly the key length that the 256-bit cipher demands.
std::vector<unsigned char> CryptEngine::valueKey() const { return deriveKey(identity()); }

STRING CryptEngine::identity() const {
  CryptoPP::SHA256 hash;
  const std::vector<unsigned char> platform = platformBytes();
  if (!platform.empty())
    hash.Update(platform.data(), platform.size());
  feedKeyMaterial(hash);
  std::vector<unsigned char> digest(CryptoPP::SHA256::DIGESTSIZE);
  hash.Final(digest.data());
  return toHexString(digest);
}

// Empty, as on Windows: the installation is told apart by its own key material instead, and data
// written under configured material stays readable on every platform.
std::vector<unsigned char> CryptEngine::platformBytes() const { return {}; }

// The identity is part of the hashed text, so the same setting name maps to another result under
// other key material.
STRING CryptEngine::legacyName(const STRING &name) const {
  const STRING text = identity() + name;
  return md5Hex(reinterpret_cast<const unsigned char *>(text.c_str()), text.length());
}

STRING CryptEngine::userName() const { return STRING("Unnamed"); }

// Each string restarts the running byte at startByte plus its index, modulo 256, and every input
// byte is XORed into it. With startByte 16, a first string of bytes 3 and 5 feeds 19 and 22, and
// the second string starts from 17. The order of the strings therefore affects every key.
void CryptEngine::feedKeyMaterial(CryptoPP::HashTransformation &hash) const {
  // The running bytes go to the hash in blocks: the digest is the same as byte by byte.
  unsigned char fed[256];
  std::size_t count = 0;
  for (std::size_t i = 0; i < material.strings.size(); ++i) {
    unsigned char running = static_cast<unsigned char>(material.startByte + i);
    for (unsigned char byte : material.strings[i]) {
      running ^= byte;
      fed[count++] = running;
      if (count == sizeof(fed)) {
        hash.Update(fed, count);
        count = 0;
      }
    }
  }
  if (count > 0)
    hash.Update(fed, count);
}

std::vector<unsigned char> CryptEngine::deriveKey(const STRING &text) const {
  CryptoPP::SHA256 hash;
  // The terminating NUL is hashed too, marking where the text ends and the material begins. Empty
  // text adds nothing, not even the NUL.
  if (!text.isEmpty())
    hash.Update(reinterpret_cast<const CryptoPP::byte *>(text.c_str()), text.length() + 1);
  feedKeyMaterial(hash);
  std::vector<unsigned char> digest(CryptoPP::SHA256::DIGESTSIZE);
  hash.Final(digest.data());
  return digest;
}

bool encipherValue(const STRING &text, STRING &out) {
  CryptEngine *engine = CryptEngine::instance();
  // Measured to the first zero byte, because deciphering stops there as well; anything after it in
  // the STRING isn't stored.
  const std::size_t textLength = std::strlen(text.c_str());
  std::vector<unsigned char> plain(plaintextLength(textLength));
  const auto &guard = engine->guardWord();
  std::copy(guard.begin(), guard.end(), plain.begin());
  std::memcpy(plain.data() + 4, text.c_str(), textLength);
  plain[4 + textLength] = 0;
  // Filler up to the rounded length. It sits behind the NUL, so it never reaches the deciphered
  // text. A text of 10 fills bytes 4 to 13, has its NUL at 14 and filler from 15 to 63; the cipher
  // makes that 80 bytes and Base64 108 characters.
  for (std::size_t i = textLength + 5; i < plain.size(); ++i)
    plain[i] = static_cast<unsigned char>(winapi::rand() % 255);

  std::vector<unsigned char> cipher;
  if (!Chipher<1, 256>().porcess(plain, cipher, engine->valueKey()))
    return false;
  out = base64Text(cipher.data(), cipher.size());
  return true;
}

// The key is a parameter, so values written under another key can be tried too, but the guard word
// is taken from the current engine. `out` changes only on success, and an enciphered empty text
// succeeds with an empty result.
bool decipherValue(const STRING &stored, STRING &out, const std::vector<unsigned char> &key) {
  if (stored.isEmpty())
    return false;
  std::string decoded;
  CryptoPP::StringSource(reinterpret_cast<const CryptoPP::byte *>(stored.c_str()), stored.length(), true,
                         new CryptoPP::Base64Decoder(new CryptoPP::StringSink(decoded)));
  if (decoded.empty())
    return false;
  std::vector<unsigned char> cipher(decoded.begin(), decoded.end());
  std::vector<unsigned char> plain;
  if (!Chipher<0, 256>().porcess(cipher, plain, key))
    return false;
  const auto &guard = CryptEngine::instance()->guardWord();
  // A wrong key can by chance leave padding that looks valid, so passing the cipher isn't proof
  // enough; the guard word must match as well.
  if (plain.size() < 4 || !std::equal(guard.begin(), guard.end(), plain.begin()))
    return false;
  std::size_t end = 4;
  while (end < plain.size() && plain[end] != 0)
    ++end;
  out = STRING(reinterpret_cast<const char *>(plain.data() + 4), static_cast<unsigned int>(end - 4));
  return true;
}

STRING base64Text(const unsigned char *data, std::size_t length) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  STRING text;
  if (!data || length == 0)
    return text;
  // Every started group of 3 bytes takes 4 characters: 1 byte gives 4, 4 bytes give 8.
  const std::size_t total = (length + 2) / 3 * 4;
  if (total > 0xFFFFFFEFu)
    throw std::length_error("base64Text: text too long");
  // Written piece by piece into a block taken once for the whole text.
  text.allocate(static_cast<unsigned int>(total));
  char piece[4096];
  std::size_t used = 0;
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const std::uint32_t v = std::uint32_t{data[i]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i + 2];
    piece[used++] = alphabet[v >> 18];
    piece[used++] = alphabet[(v >> 12) & 63];
    piece[used++] = alphabet[(v >> 6) & 63];
    piece[used++] = alphabet[v & 63];
    // The buffer size is a multiple of 4, so it fills exactly at a group's end and always has room
    // left for the final group.
    if (used == sizeof(piece)) {
      text.append(piece, static_cast<unsigned int>(used));
      used = 0;
    }
  }
  // One or two bytes remain and '=' completes the group: the single byte 0x4D gives indexes 19 and
  // 16, hence "TQ==".
  if (i < length) {
    const bool two = i + 1 < length;
    const std::uint32_t v = std::uint32_t{data[i]} << 16 | (two ? std::uint32_t{data[i + 1]} << 8 : 0u);
    piece[used++] = alphabet[v >> 18];
    piece[used++] = alphabet[(v >> 12) & 63];
    piece[used++] = two ? alphabet[(v >> 6) & 63] : '=';
    piece[used++] = '=';
  }
  text.append(piece, static_cast<unsigned int>(used));
  return text;
}

STRING md5Hex(const unsigned char *data, std::size_t length) {
  if (!data || length == 0)
    return STRING();
  std::vector<unsigned char> digest(CryptoPP::Weak::MD5::DIGESTSIZE);
  CryptoPP::Weak::MD5().CalculateDigest(digest.data(), data, length);
  return toHexString(digest);
}

// Empty input gives an empty vector, the same as a failure, and not the digest of zero bytes. The
// buffer starts at OpenSSL's largest digest size and shrinks to the real one.
std::vector<unsigned char> sha256Digest(const unsigned char *data, std::size_t length) {
  if (!data || length == 0)
    return {};
  std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_Digest(data, length, digest.data(), &size, EVP_sha256(), nullptr) != 1)
    return {};
  digest.resize(size);
  return digest;
}

STRING toHexString(const std::vector<unsigned char> &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return STRING(text);
}

// Returning 0 tells Crypto++ that no bytes were left unprocessed. An empty target goes straight to
// append.
size_t AsStringSink::Put2(const CryptoPP::byte *bytes, size_t length, int, bool) {
  if (length == 0)
    return 0;
  const char *text = reinterpret_cast<const char *>(bytes);
  const std::uint64_t needed = std::uint64_t{target->length()} + length + 1;
  // Grows by at least half so that many small pieces don't each copy the whole text: with capacity
  // 100, length 90 and 20 more bytes, 111 are needed and 150 requested.
  if (target->capacity() < needed && !target->isEmpty()) {
    // STRING refuses what it cannot hold; the room asked for stays within that.
    const std::uint64_t room = std::min<std::uint64_t>(std::max(needed, std::uint64_t{target->capacity()} * 3 / 2),
                                                       std::uint64_t{0xFFFFFFEFu});
    STRING grown;
    grown.allocate(static_cast<unsigned int>(std::max(room, needed - 1)));
    grown.append(target->c_str(), target->length());
    grown.append(text, static_cast<unsigned int>(length));
    *target = std::move(grown);
    return 0;
  }
  target->append(text, static_cast<unsigned int>(length));
  return 0;
}

// Put2 uses `target` without a check, so a missing parameter has to stop the set-up here.
void AsStringSink::IsolatedInitialize(const CryptoPP::NameValuePairs &parameters) {
  if (!parameters.GetValue("OutputAsStringPointer", target))
    throw CryptoPP::InvalidArgument("AsStringSink: OutputAsStringPointer not specified");
}

} // namespace core::crypto
