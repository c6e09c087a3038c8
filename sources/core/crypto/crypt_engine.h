// Key derivation of the settings store, the enciphered setting-value format and small hash helpers.
#pragma once

#include <cstddef>
#include <vector>

#include <cryptopp/cryptlib.h>
#include <cryptopp/simple.h>

#include "core/bytestring.h"
#include "core/crypto/key_material.h"

namespace core::crypto {

class ICryptEngine {
public:
  virtual ~ICryptEngine() = default;
  virtual std::vector<unsigned char> valueKey() const = 0;
  virtual STRING identity() const = 0;
  virtual std::vector<unsigned char> platformBytes() const = 0;
  virtual STRING legacyName(const STRING &name) const = 0;
  virtual STRING userName() const = 0;
  virtual void feedKeyMaterial(CryptoPP::HashTransformation &hash) const = 0;
};

// Keys are derived at run time from the key material and kept nowhere.
class CryptEngine : public ICryptEngine {
public:
  explicit CryptEngine(const KeyMaterial &material);

  // The process-wide engine, made on the first call from the chosen material.
  static CryptEngine *instance();

  std::vector<unsigned char> valueKey() const override;
  // 64 upper-case hexadecimal digits of SHA-256 over platformBytes and the key material.
  STRING identity() const override;
  std::vector<unsigned char> platformBytes() const override;
  // The name of a setting in the previous naming scheme.
  STRING legacyName(const STRING &name) const override;
  STRING userName() const override;
  void feedKeyMaterial(CryptoPP::HashTransformation &hash) const override;

  // SHA-256 over the text with its terminating zero (nothing for an empty text), then the material.
  std::vector<unsigned char> deriveKey(const STRING &text) const;
  const std::array<unsigned char, 4> &guardWord() const { return material.guardWord; }

private:
  KeyMaterial material;
};

// The stored form of a setting's text under the process engine's value key.
bool encipherValue(const STRING &text, STRING &out);
// False, with `out` unchanged, when `stored` is not an enciphered value under `key`.
bool decipherValue(const STRING &stored, STRING &out, const std::vector<unsigned char> &key);

// The text form of stored values: standard base64 with padding, no line breaks.
STRING base64Text(const unsigned char *data, std::size_t length);

STRING md5Hex(const unsigned char *data, std::size_t length);
std::vector<unsigned char> sha256Digest(const unsigned char *data, std::size_t length);
STRING toHexString(const std::vector<unsigned char> &bytes);

// A Crypto++ sink that appends to a STRING. Encoders hand it a few bytes at a time, and a STRING
// grows only by what it needs: the sink grows it by half again, so a long text is not copied once
// per piece.
class AsStringSink : public CryptoPP::Bufferless<CryptoPP::Sink> {
public:
  explicit AsStringSink(STRING &target) : target(&target) {}
  ~AsStringSink() override = default;

  size_t Put2(const CryptoPP::byte *bytes, size_t length, int messageEnd, bool blocking) override;
  void IsolatedInitialize(const CryptoPP::NameValuePairs &parameters) override;

private:
  STRING *target;
};

} // namespace core::crypto
