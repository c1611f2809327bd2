/*
 * Runs openssl to make a self-signed authority and then server certificates signed with its key.
 * The steps hand keys, requests and certificates to each other as files in the folder, which must
 * therefore outlive the TestCa.
 */
#include "support/TlsMaterial.h"

#include <stdexcept>
#include <vector>

#include "support/OpensslCommand.h"
#include "support/TempDir.h"

namespace Vintrel::Engine::Testing {

TestCa::TestCa(const std::string& folder, const std::string& name)
    : folder_(folder), name_(name), key_(folder + "/" + name + ".key"), certificate_(folder + "/" + name + ".pem") {
  OpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key_,
           "-out", certificate_, "-days", "2", "-subj", "/CN=" + name, "-batch"});
}

TlsFiles TestCa::IssueServerCertificate(const std::string& host_name) const {
  const std::string base = folder_ + "/" + name_ + "-" + host_name;
  TlsFiles files{base + ".pem", base + ".key", ""};
  const bool is_address = host_name.find_first_not_of("0123456789.") == std::string::npos;
  WriteFile(base + ".ext",
            "subjectAltName=" + std::string(is_address ? "IP:" : "DNS:") + host_name + "\nextendedKeyUsage=serverAuth\n");
  OpenSsl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", files.key, "-out",
           base + ".csr", "-subj", "/CN=" + host_name, "-batch"});
  OpenSsl({"x509", "-req", "-in", base + ".csr", "-CA", certificate_, "-CAkey", key_, "-CAcreateserial", "-out",
           files.certificate, "-days", "2", "-extfile", base + ".ext"});
  return files;
}

}  // namespace Vintrel::Engine::Testing
