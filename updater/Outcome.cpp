/*
 * Maps a run's outcome to the process's exit code through one table, with separate columns for
 * runs without and with a window.
 */
#include "Outcome.h"

namespace Vintrel::Updater {

namespace {

struct OutcomeCodes {
  Outcome outcome;
  int headless;
  int window;
};

constexpr OutcomeCodes kExitCodes[] = {
    {Outcome::Done, 0, 0},          {Outcome::CannotStart, 1, 1},   {Outcome::DownloadFailed, 2, 0},
    {Outcome::InstallFailed, 3, 0}, {Outcome::NewerReleased, 0, 0}, {Outcome::NoNewerRelease, 10, 10},
};

}  // namespace

int ExitCodeOf(Outcome outcome, bool headless) {
  for (const OutcomeCodes& codes : kExitCodes) {
    if (codes.outcome == outcome) return headless ? codes.headless : codes.window;
  }
  // An outcome without a row counts as a failure.
  return 1;
}

}  // namespace Vintrel::Updater
