// Self-signed certificate per process and the DTLS 1.2 context that checks peer fingerprints.
#include "tls.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <mutex>

#include "impl.hpp"
#include "log.hpp"

namespace rtc::impl {
namespace {

// Gives the process one self-signed P-256 certificate and one DTLS context built on it, both made
// on first use and then shared by callers. Asking for the context makes the certificate first; a
// failure in either logs the OpenSSL errors and aborts. During a handshake the context's verify
// callback finds the owning connection through an ex-data slot on the SSL object and lets that
// connection judge the peer's certificate by fingerprint. The two fingerprint helpers convert
// between digest bytes and colon-separated hex text.
ProcessCertificate makeCertificate() {
  EVP_PKEY *key = EVP_EC_gen("P-256");
  X509 *cert = X509_new();
  X509_NAME *name = X509_NAME_new();
  ASN1_INTEGER *serial = ASN1_INTEGER_new();
  unsigned char serialBytes[8];
  bool ok = key && cert && name && serial && RAND_bytes(serialBytes, sizeof serialBytes) == 1;
  if (ok) {
    // Clearing the top bit (0xFF becomes 0x7F) keeps the serial's DER form within 8 bytes, with no
    // leading zero to mark it positive.
    serialBytes[0] &= 0x7f;
    BIGNUM *bn = BN_bin2bn(serialBytes, sizeof serialBytes, nullptr);
    ok = bn && BN_to_ASN1_INTEGER(bn, serial) && X509_set_serialNumber(cert, serial);
    BN_free(bn);
  }
  // Version 2 encodes X.509 v3. Validity starts an hour back to tolerate a peer whose clock runs
  // behind. Signing comes last because the signature covers all the fields set before it.
  ok = ok && X509_set_version(cert, 2) &&
       X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("korvane-rtc"), -1,
                                  -1, 0) &&
       X509_set_subject_name(cert, name) && X509_set_issuer_name(cert, name) &&
       X509_gmtime_adj(X509_getm_notBefore(cert), -3600) &&
       X509_gmtime_adj(X509_getm_notAfter(cert), 365L * 24 * 3600) && X509_set_pubkey(cert, key) &&
       X509_sign(cert, key, EVP_sha256()) > 0;
  // The certificate holds its own copies of the name and serial, so both are freed on success and
  // failure alike.
  X509_NAME_free(name);
  ASN1_INTEGER_free(serial);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ok = ok && X509_digest(cert, EVP_sha256(), digest, &length) == 1;
  if (!ok) {
    RTC_FATAL << "Cannot make the DTLS certificate: " << opensslErrors();
    std::abort();
  }
  return {cert, key, formatFingerprint(digest, length)};
}

// Returns 1 to accept. A missing SSL object, connection or certificate rejects the peer, just as a
// fingerprint mismatch does.
int verifyCertificate(X509_STORE_CTX *store, void *) {
  auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto *pc = ssl ? static_cast<PeerConnection *>(SSL_get_ex_data(ssl, sslConnectionIndex())) : nullptr;
  X509 *cert = X509_STORE_CTX_get0_cert(store);
  if (pc && cert && pc->verifyFingerprint(cert))
    return 1;
  X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
  return 0;
}

} // namespace

std::string formatFingerprint(const unsigned char *digest, size_t length) {
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    if (i)
      text += ':';
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

std::optional<std::array<unsigned char, 32>> parseFingerprint(const std::string &text) {
  std::array<unsigned char, 32> out{};
  // 32 pairs with 31 colons make exactly 95 characters, which also bounds every index read below.
  if (text.size() != 32 * 3 - 1)
    return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < 32; ++i) {
    int hi = nibble(text[i * 3]), lo = nibble(text[i * 3 + 1]);
    // The last pair has no colon after it, so that check stops at i = 30.
    if (hi < 0 || lo < 0 || (i < 31 && text[i * 3 + 2] != ':'))
      return std::nullopt;
    out[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return out;
}

const ProcessCertificate &processCertificate() {
  static const ProcessCertificate certificate = makeCertificate();
  return certificate;
}

// The code that stores the connection in an SSL object must use this same index, or
// verifyCertificate finds none and rejects.
int sslConnectionIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

SSL_CTX *dtlsContext() {
  static SSL_CTX *const context = [] {
    const auto &cert = processCertificate();
    SSL_CTX *ctx = SSL_CTX_new(DTLS_method());
    // Equal minimum and maximum pin DTLS 1.2. The ECDSA suites fit our own P-256 key; the RSA ones
    // serve peers with RSA certificates.
    bool ok = ctx && SSL_CTX_set_min_proto_version(ctx, DTLS1_2_VERSION) &&
              SSL_CTX_set_max_proto_version(ctx, DTLS1_2_VERSION) &&
              SSL_CTX_set_cipher_list(ctx, "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
                                           "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-AES128-GCM-SHA256:"
                                           "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305") &&
              SSL_CTX_use_certificate(ctx, cert.certificate) == 1 && SSL_CTX_use_PrivateKey(ctx, cert.key) == 1 &&
              SSL_CTX_check_private_key(ctx) == 1;
    if (!ok) {
      RTC_FATAL << "Cannot set up DTLS: " << opensslErrors();
      std::abort();
    }
    SSL_CTX_set_options(ctx, SSL_OP_NO_QUERY_MTU | SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_quiet_shutdown(ctx, 0);
    // Peers present self-signed certificates; the fingerprint from the signalling decides.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    // This callback replaces OpenSSL's own chain check entirely, so no CA store is consulted.
    SSL_CTX_set_cert_verify_callback(ctx, &verifyCertificate, nullptr);
    return ctx;
  }();
  return context;
}

} // namespace rtc::impl
