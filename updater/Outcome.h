// How a run of the updater ended, and the exit code each ending gives, in
// one table for every mode. The run ends with an outcome; the process ends
// in one place (finishProcess), with the outcome's code.
#pragma once

#include <string>

namespace Vintrel::Updater {

enum class Outcome {
  // Up to date, or updated.
  Done,
  // Nothing could be asked or downloaded: the command line, the server, the
  // release or the keys could not be used.
  CannotStart,
  // The download failed, was refused by verification, or the server stayed
  // busy.
  DownloadFailed,
  // The installer failed or was cancelled.
  InstallFailed,
  // --check: the latest release is newer and offered to this installation.
  NewerReleased,
  // --check: it is not.
  NoNewerRelease,
};

// How a run ended, handed to the end of the process.
struct RunEnd {
  Outcome outcome = Outcome::Done;
  // Whether the product starts again: the update completed or found nothing
  // to install, or, with --relaunch-on-failure, it failed before any
  // installer ran.
  bool relaunch = false;
  // What the relaunched product finds in UPDATER_RESULT: "updated",
  // "up-to-date", "failed" or "cancelled".
  std::string result;
  // With "failed" or "cancelled", the one word that says why, which the
  // relaunched product finds in UPDATER_FAILURE; empty when the run failed
  // before it asked anything (a command line or a key file it could not
  // use).
  std::string failure;
};

// The exit code of `outcome` in a run without a window (`headless`) or with
// one; a window keeps 1 for a run that cannot start and 0 for the rest.
int ExitCodeOf(Outcome outcome, bool headless);

}  // namespace Vintrel::Updater
