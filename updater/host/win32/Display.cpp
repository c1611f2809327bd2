#include "host/Display.h"

namespace Vintrel::Updater::Host {

// Every Windows session that can start the program has a desktop to show
// its window on.
std::optional<std::string> DisplayProblem() { return std::nullopt; }

}  // namespace Vintrel::Updater::Host
