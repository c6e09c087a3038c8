// AES-CBC with PKCS #7 padding over OpenSSL: 256-bit keys on byte vectors, 128-bit keys stream to stream.
#pragma once

#include <vector>

#include <openssl/types.h>

class BaseStream;

namespace core::crypto {

// direction 0 deciphers, 1 enciphers. One object serves one `porcess` call.
template <int direction, int bits>
class Chipher;

template <int direction>
class Chipher<direction, 256> {
public:
  Chipher();
  ~Chipher();
  Chipher(const Chipher &) = delete;
  Chipher &operator=(const Chipher &) = delete;

  // True when `out` holds the whole result; on failure one error record and `out` unspecified.
  bool porcess(const std::vector<unsigned char> &in, std::vector<unsigned char> &out,
               const std::vector<unsigned char> &key);

private:
  EVP_CIPHER_CTX *context;
};

template <int direction>
class Chipher<direction, 128> {
public:
  Chipher();
  ~Chipher();
  Chipher(const Chipher &) = delete;
  Chipher &operator=(const Chipher &) = delete;

  // Reads `in` from its position to its end and writes the result to `out` at its position.
  bool porcess(BaseStream &in, BaseStream &out, const std::vector<unsigned char> &key);

private:
  EVP_CIPHER_CTX *context;
};

extern template class Chipher<0, 256>;
extern template class Chipher<1, 256>;
extern template class Chipher<0, 128>;
extern template class Chipher<1, 128>;

} // namespace core::crypto
