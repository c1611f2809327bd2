// The mirrors of a release the download may try: those whose address names
// a file the download can be saved as.
#pragma once

#include <string>
#include <vector>

namespace Vintrel::Engine {

// `mirrors` without those that name no usable file, each refused one logged.
std::vector<std::string> UsableMirrors(const std::vector<std::string>& mirrors);

}  // namespace Vintrel::Engine
