// AES-CBC ciphers over OpenSSL's EVP interface.
#include "core/crypto/aes256.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include "core/log.h"
#include "core/stream.h"

namespace core::crypto {

namespace {

// Every stored value and dump is enciphered with this vector; it is not secret, only fixed.
const unsigned char FIXED_IV[16] = {0x4B, 0x6F, 0x72, 0x76, 0x61, 0x6E, 0x65, 0x2D,
                                    0x41, 0x45, 0x53, 0x2D, 0x49, 0x56, 0x30, 0x31};

// Takes the oldest entry off the calling thread's OpenSSL error queue, so a second call reports
// the next one. Longer text is cut to fit the buffer and stays NUL-terminated.
std::string openSslError() {
  char text[256];
  ERR_error_string_n(ERR_get_error(), text, sizeof(text));
  return text;
}

const EVP_CIPHER *cipherFor(int bits) { return bits == 256 ? EVP_aes_256_cbc() : EVP_aes_128_cbc(); }

// The cipher set up without a key, then the checks of its key and IV lengths.
bool prepare(EVP_CIPHER_CTX *context, int bits, int direction) {
  // With key and IV null this only selects cipher and direction, so the lengths can be compared
  // before porcess hands over key bytes. For 256 bits the expected key length is 256 / 8 = 32.
  EVP_CipherInit_ex(context, cipherFor(bits), nullptr, nullptr, nullptr, direction);
  if (EVP_CIPHER_CTX_key_length(context) != bits / 8) {
    KLOG_ERROR << "[AES] Wrong AES key length";
    return false;
  }
  if (EVP_CIPHER_CTX_iv_length(context) != 16) {
    KLOG_ERROR << "[AES] Wrong AES IV length";
    return false;
  }
  return true;
}

// A short write (a full disk) must not pass for a complete result.
bool writeAll(BaseStream &out, const unsigned char *bytes, int count) {
  if (out.write(bytes, static_cast<std::uint32_t>(count)) == static_cast<std::uint32_t>(count))
    return true;
  KLOG_ERROR << "[AES] Out stream write error.";
  return false;
}

} // namespace

template <int direction>
Chipher<direction, 256>::Chipher() : context(EVP_CIPHER_CTX_new()) {}

template <int direction>
Chipher<direction, 256>::~Chipher() {
  // The context belongs to this object alone; the deleted copy operations keep it from being freed
  // twice.
  EVP_CIPHER_CTX_free(context);
}

// `in` and `out` must be different vectors, because `out` is resized before `in` is read.
template <int direction>
bool Chipher<direction, 256>::porcess(const std::vector<unsigned char> &in, std::vector<unsigned char> &out,
                                      const std::vector<unsigned char> &key) {
  if (in.empty()) {
    KLOG_ERROR << "[AES] Empty data";
    return false;
  }
  if (key.size() != 32) {
    KLOG_ERROR << "[AES] Invalid key length";
    return false;
  }
  if (!prepare(context, 256, direction))
    return false;
  // The null cipher argument keeps the one prepare selected; this second call adds the key and IV.
  if (EVP_CipherInit_ex(context, nullptr, nullptr, key.data(), FIXED_IV, direction) != 1) {
    KLOG_ERROR << "[AES] error: " << openSslError();
    return false;
  }
  // Room for the input plus padding, rounded down to whole blocks: 5 bytes give 16, and 64 give
  // 80, since PKCS #7 adds a full block to input that is already aligned.
  out.resize((in.size() + 16) & ~static_cast<std::size_t>(15));
  int first = 0;
  if (EVP_CipherUpdate(context, out.data(), &first, in.data(), static_cast<int>(in.size())) != 1) {
    KLOG_ERROR << "[AES] error: " << openSslError();
    return false;
  }
  int second = 0;
  // Enciphering writes the last padded block here. Deciphering checks and strips the padding, so a
  // damaged text or a length that is no multiple of 16 fails at this call.
  if (EVP_CipherFinal_ex(context, out.data() + first, &second) != 1) {
    KLOG_ERROR << "[AES] error: " << openSslError();
    return false;
  }
  const std::size_t total = static_cast<std::size_t>(first) + static_cast<std::size_t>(second);
  // Deciphering yields less than the room reserved, so the unused tail is cut off.
  if (out.size() > total)
    out.resize(total);
  return true;
}

template <int direction>
Chipher<direction, 128>::Chipher() : context(EVP_CIPHER_CTX_new()) {}

template <int direction>
Chipher<direction, 128>::~Chipher() {
  EVP_CIPHER_CTX_free(context);
}

// Works in chunks, so memory use doesn't grow with the stream. A failure midway leaves the blocks
// already written in `out`.
template <int direction>
bool Chipher<direction, 128>::porcess(BaseStream &in, BaseStream &out, const std::vector<unsigned char> &key) {
  if (!in.isOpen()) {
    KLOG_ERROR << "[AES] Input stream is closed.";
    return false;
  }
  if (!out.isOpen()) {
    KLOG_ERROR << "[AES] Out stream is closed.";
    return false;
  }
  if (!out.isWritable()) {
    KLOG_ERROR << "[AES] Out stream is read-only.";
    return false;
  }
  if (key.size() != 16) {
    KLOG_ERROR << "[AES] Invalid key length";
    return false;
  }
  if (!prepare(context, 128, direction))
    return false;
  if (EVP_CipherInit_ex(context, nullptr, nullptr, key.data(), FIXED_IV, direction) != 1) {
    KLOG_ERROR << "[AES] CipherInit error: " << openSslError();
    return false;
  }
  constexpr int CHUNK = 4096;
  unsigned char input[CHUNK];
  // An update can emit up to one block more than it was given, held back from the previous chunk,
  // so the output buffer is larger than the input one.
  unsigned char output[CHUNK + 32];
  std::uint32_t got = in.read(input, CHUNK);
  while (got > 0) {
    int produced = 0;
    if (EVP_CipherUpdate(context, output, &produced, input, static_cast<int>(got)) != 1) {
      KLOG_ERROR << "[AES] CipherUpdate error: " << openSslError();
      return false;
    }
    if (!writeAll(out, output, produced))
      return false;
    got = in.read(input, CHUNK);
  }
  int produced = 0;
  if (EVP_CipherFinal_ex(context, output, &produced) != 1) {
    KLOG_ERROR << "[AES] CipherFinal error: " << openSslError();
    return false;
  }
  // Nothing remains when the last deciphered block was all padding, as with a 16-byte plaintext
  // stored as 32 bytes.
  return produced == 0 || writeAll(out, output, produced);
}

// The template bodies are visible only here and the header declares these instances extern, so a
// new direction or key size needs a line in both places.
template class Chipher<0, 256>;
template class Chipher<1, 256>;
template class Chipher<0, 128>;
template class Chipher<1, 128>;

} // namespace core::crypto
