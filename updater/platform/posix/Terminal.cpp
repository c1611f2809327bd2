/*
 * True only while descriptor 2 is a terminal, not when redirected.
 */
#include "platform/Terminal.h"

#include <unistd.h>

namespace Vintrel::Updater::Platform {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace Vintrel::Updater::Platform
