/*
 * Asks isatty about descriptor 2, so redirected standard error answers false.
 */
#include "host/Terminal.h"

#include <unistd.h>

namespace Vintrel::Updater::Host {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace Vintrel::Updater::Host
