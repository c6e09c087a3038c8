// Throw-away certificate authorities and server certificates for the TLS tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace testing_ca {

struct Issued {
  std::string certPem;
  std::string keyPem;
};

struct Names {
  std::vector<std::string> dns;
  std::vector<std::string> ips;
};

class Authority {
public:
  explicit Authority(const std::string &commonName);
  ~Authority();
  Authority(const Authority &) = delete;
  Authority &operator=(const Authority &) = delete;

  const std::string &certPem() const { return certPem_; }
  // A server certificate for the given names; expired when asked.
  Issued issue(const Names &names, bool expired = false) const;

private:
  struct Key;
  std::unique_ptr<Key> key_;
  std::string certPem_;
  std::string name_;
};

// A fresh folder under the system's temporary folder, removed by the destructor.
class TempDir {
public:
  TempDir();
  ~TempDir();
  const std::string &path() const { return path_; }
  std::string write(const std::string &name, const std::string &content) const;

private:
  std::string path_;
};

} // namespace testing_ca
