// Whether this process can put a window on screen. The application's one
// piece of platform code: the window system is its concern alone.
#pragma once

#include <optional>
#include <string>

namespace Vintrel::Updater::Host {

// Nothing when a display can be opened; otherwise why not, in a few words
// ("cannot open display ':99'").
std::optional<std::string> DisplayProblem();

}  // namespace Vintrel::Updater::Host
