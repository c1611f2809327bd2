// The certificate authorities the system trusts, where OpenSSL does not find
// them by itself: on Windows the "ROOT" store, where a company puts the
// authority of the proxy that inspects its traffic. Part of the platform
// layer.
#pragma once

#include <string>
#include <vector>

namespace Vintrel::Engine::Platform {

// Each authority's certificate as DER bytes. None on POSIX, where OpenSSL's
// default locations are the system's own store.
std::vector<std::string> SystemAuthorities();

}  // namespace Vintrel::Engine::Platform
