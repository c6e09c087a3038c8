// Throw-away certificate authorities and server certificates for the TLS tests, made with OpenSSL.
#include "testca/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testing_ca {
namespace {

// Turns a failed OpenSSL result into an exception. Only the name of the call is reported;
// OpenSSL's own error queue is neither read nor cleared.
void check(bool ok, const char *what) {
  if (!ok)
    throw std::runtime_error(std::string("OpenSSL: ") + what);
}

std::string toPem(X509 *cert) {
  BIO *bio = BIO_new(BIO_s_mem());
  check(PEM_write_bio_X509(bio, cert) == 1, "PEM_write_bio_X509");
  char *data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  // The data pointer leads into the BIO's own buffer, which has no terminating zero, so the text
  // is copied by length before BIO_free releases it.
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  return pem;
}

std::string toPem(EVP_PKEY *key) {
  BIO *bio = BIO_new(BIO_s_mem());
  // With no cipher and no passphrase the private key is written unencrypted.
  check(PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM_write_bio_PrivateKey");
  char *data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  return pem;
}

void addExtension(X509 *cert, X509 *issuer, int nid, const std::string &value) {
  X509V3_CTX ctx;
  // The context lets computed values find their source: "hash" digests the public key of `cert`,
  // and "keyid" copies the subject key identifier of `issuer`. Both must therefore be in place
  // before the call.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "X509V3_EXT_conf_nid");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate without an issuer; the caller sets the issuer name, adds
// extensions, signs and frees it. The two times are offsets in seconds from now, negative for the
// past.
X509 *newCertificate(EVP_PKEY *key, const std::string &commonName, long notBefore, long notAfter) {
  // Shared by all authorities in the process, so certificates made under the same issuer name
  // still get different serial numbers.
  static std::atomic<long> serial{1000};
  X509 *cert = X509_new();
  // The field counts from zero: 2 means X.509 v3, the version that permits extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), notBefore);
  X509_gmtime_adj(X509_getm_notAfter(cert), notAfter);
  X509_set_pubkey(cert, key);
  X509_NAME *name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName.c_str()), -1,
                             -1, 0);
  return cert;
}

} // namespace

struct Authority::Key {
  EVP_PKEY *key = nullptr;
  X509 *cert = nullptr;
  ~Key() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

Authority::Authority(const std::string &commonName) : key_(std::make_unique<Key>()), name_(commonName) {
  key_->key = EVP_EC_gen("P-256");
  check(key_->key != nullptr, "EVP_EC_gen");
  X509 *cert = newCertificate(key_->key, commonName, -3600, 7 * 24 * 3600);
  // Handed to key_ at once, so that a throw from a later step still frees the certificate.
  key_->cert = cert;
  // Issuer and subject are the same name, and the signature below uses the certificate's own key:
  // this is a self-signed root.
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  // issue() depends on this identifier, since its "keyid:always" fails when the issuer has none.
  addExtension(cert, cert, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers the names, dates and extensions. X509_sign
  // returns the signature's length, hence the test for more than 0.
  check(X509_sign(cert, key_->key, EVP_sha256()) > 0, "X509_sign");
  certPem_ = toPem(cert);
}

// Defined here, where Key is complete, because unique_ptr needs the full type to delete it.
Authority::~Authority() = default;

Issued Authority::issue(const Names &names, bool expired) const {
  EVP_PKEY *key = EVP_EC_gen("P-256");
  check(key != nullptr, "EVP_EC_gen");
  std::string cn = !names.dns.empty() ? names.dns.front() : (!names.ips.empty() ? names.ips.front() : "server");
  // The expired window runs from three days ago to two days ago; the normal one from an hour ago
  // to seven days ahead.
  X509 *cert =
      expired ? newCertificate(key, cn, -3 * 24 * 3600, -2 * 24 * 3600) : newCertificate(key, cn, -3600, 7 * 24 * 3600);
  X509_set_issuer_name(cert, X509_get_subject_name(key_->cert));
  std::string san;
  for (const auto &d : names.dns)
    san.append(san.empty() ? "" : ",").append("DNS:").append(d);
  for (const auto &ip : names.ips)
    san.append(san.empty() ? "" : ",").append("IP:").append(ip);
  addExtension(cert, key_->cert, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert, key_->cert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  addExtension(cert, key_->cert, NID_ext_key_usage, "serverAuth");
  if (!san.empty())
    addExtension(cert, key_->cert, NID_subject_alt_name, san);
  addExtension(cert, key_->cert, NID_authority_key_identifier, "keyid:always");
  // Signed with the authority's key, not the new one, so the certificate verifies against
  // certPem().
  check(X509_sign(cert, key_->key, EVP_sha256()) > 0, "X509_sign");
  Issued issued{toPem(cert), toPem(key)};
  X509_free(cert);
  EVP_PKEY_free(key);
  return issued;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvane-ws-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and it creates the folder
  // itself.
  char *made = mkdtemp(pattern.data());
  if (!made)
    throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal in `ec`, which is ignored, rather than
  // throwing out of a destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string &name, const std::string &content) const {
  std::string file = path_ + "/" + name;
  std::ofstream out(file, std::ios::binary);
  out << content;
  if (!out)
    throw std::runtime_error("cannot write " + file);
  return file;
}

} // namespace testing_ca
