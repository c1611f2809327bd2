#include "platform/Display.h"

namespace Vintrel::Updater::Platform {

// Every Windows session that can start the program has a desktop to show
// its window on.
std::optional<std::string> DisplayProblem() { return std::nullopt; }

}  // namespace Vintrel::Updater::Platform
