// The process's DTLS certificate and the DTLS context built on it.
#pragma once

#include <openssl/ssl.h>

#include <array>
#include <optional>
#include <string>

namespace rtc::impl {

struct ProcessCertificate {
  X509 *certificate;
  EVP_PKEY *key;
  std::string fingerprint; // SHA-256, upper-case hex pairs joined by ':'
};

// Made on first use and kept for the life of the process.
const ProcessCertificate &processCertificate();
SSL_CTX *dtlsContext();

// Index of the SSL ex-data slot holding the owning impl::PeerConnection.
int sslConnectionIndex();

std::string formatFingerprint(const unsigned char *digest, size_t length);
std::optional<std::array<unsigned char, 32>> parseFingerprint(const std::string &text);

} // namespace rtc::impl
