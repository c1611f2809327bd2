// The certificate authorities the program trusts, carried inside it as PEM
// text in parts (made at build time from the bundle named by the CMake cache
// variable UPDATER_CA_BUNDLE).
#pragma once

#include <cstddef>

namespace Vintrel::Engine {

extern const char* const kTrustedAuthorityParts[];
extern const std::size_t kTrustedAuthorityPartCount;

}  // namespace Vintrel::Engine
