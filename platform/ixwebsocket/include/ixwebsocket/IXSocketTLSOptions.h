// TLS settings of a wss:// connection.
#pragma once

#include <string>

namespace ix {

struct SocketTLSOptions {
  // Client certificate chain and its private key (PEM files); both empty for none.
  std::string certFile;
  std::string keyFile;
  // PEM file of the trusted certificate authorities; "SYSTEM" or empty uses the system store.
  // The server's chain and its host name (or IP address) are always verified.
  std::string caFile = "SYSTEM";
  // OpenSSL cipher list for TLS 1.2 and older.
  std::string ciphers = "DEFAULT";
};

} // namespace ix
