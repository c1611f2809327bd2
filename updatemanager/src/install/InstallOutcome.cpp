/*
 * Sorts an installer's exit code into the few outcomes the install code acts on.
 */
#include "install/InstallOutcome.h"

namespace Vintrel::Engine {

InstallOutcome OutcomeOfExitCode(int exit_code) {
  switch (exit_code) {
    case 0:
      return InstallOutcome::Installed;
    case 3010:  // ERROR_SUCCESS_REBOOT_REQUIRED
    case 1641:  // ERROR_SUCCESS_REBOOT_INITIATED
      return InstallOutcome::RestartRequired;
    case 1618:  // ERROR_INSTALL_ALREADY_RUNNING
      return InstallOutcome::Busy;
    case 1602:  // ERROR_INSTALL_USEREXIT
    case 1223:  // ERROR_CANCELLED
      return InstallOutcome::Cancelled;
    default:
      return InstallOutcome::Failed;
  }
}

bool Installed(InstallOutcome outcome) {
  // A pending restart counts as installed, so exit code 3010 passes here just as 0 does, while
  // 1618 does not.
  return outcome == InstallOutcome::Installed || outcome == InstallOutcome::RestartRequired;
}

}  // namespace Vintrel::Engine
