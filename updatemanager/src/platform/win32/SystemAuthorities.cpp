#include "platform/SystemAuthorities.h"

#include <windows.h>

// This builds on windows.h.
#include <wincrypt.h>

namespace Vintrel::Engine::Platform {

// The user's view of the store holds the machine's authorities too.
std::vector<std::string> SystemAuthorities() {
  std::vector<std::string> certificates;
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) return certificates;
  for (PCCERT_CONTEXT certificate = CertEnumCertificatesInStore(store, nullptr); certificate != nullptr;
       certificate = CertEnumCertificatesInStore(store, certificate)) {
    if (certificate->dwCertEncodingType & X509_ASN_ENCODING) {
      certificates.emplace_back(reinterpret_cast<const char*>(certificate->pbCertEncoded), certificate->cbCertEncoded);
    }
  }
  CertCloseStore(store, 0);
  return certificates;
}

}  // namespace Vintrel::Engine::Platform
