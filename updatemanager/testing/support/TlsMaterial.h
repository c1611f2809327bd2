// Test certificate authorities and server certificates, made at run time
// with the openssl command in a folder of the test's.
#pragma once

#include <string>

#include "support/TestServer.h"

namespace Vintrel::Engine::Testing {

class TestCa {
 public:
  // Makes a new authority in `folder`, named `name`.
  TestCa(const std::string& folder, const std::string& name);

  const std::string& CertificateFile() const { return certificate_; }
  // A server certificate for `host_name` (a name, or an IPv4 address), signed
  // by this authority.
  TlsFiles IssueServerCertificate(const std::string& host_name) const;

 private:
  std::string folder_;
  std::string name_;
  std::string key_;
  std::string certificate_;
};

}  // namespace Vintrel::Engine::Testing
