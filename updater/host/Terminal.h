// Whether standard error is a terminal, where a progress line can be drawn
// again in place, rather than a file or a pipe that keeps every line.
#pragma once

namespace Vintrel::Updater::Host {

bool StandardErrorIsTerminal();

}  // namespace Vintrel::Updater::Host
