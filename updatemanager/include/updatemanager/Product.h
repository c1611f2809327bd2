// What the library knows of one product: the installed and the latest
// version, where its update stands, and why the last step failed.
#pragma once

#include <cstdint>
#include <string>

#include <updatemanager/Failure.h>

namespace Vintrel::Updates {

enum class State {
  // Not checked yet.
  Unknown = 0,
  // The installed version is the latest one offered to this installation.
  UpToDate,
  // A newer release exists; Download fetches it.
  UpdateAvailable,
  Downloading,
  // A download stopped short (a broken connection, a busy server): Download
  // goes on from where it stopped.
  Paused,
  // The installer is downloaded and verified; Install runs it.
  ReadyToInstall,
  Installing,
  // The installer ran and reported success.
  Installed,
  // The last step failed; the product's `failure` says why.
  Failed,
};

// The state as a short phrase ("update available"); "unknown" for Unknown.
const char* StateText(State state);

struct Product {
  std::string sku;
  // As the caller gave it to Check.
  std::string installed_version;
  // Empty until a check found a release.
  std::string latest_version;
  // The product's name as the latest release gives it (the SKU until a
  // check found one).
  std::string name;
  // Where the latest release's notes are: a file:// URL of the notes the
  // release carries, written to the updater's own folder, or the https URL
  // the release names; empty when it has none.
  std::string release_notes;
  // The product's web page, as the release names it; may be empty.
  std::string site_link;
  // The latest release's installer, in bytes.
  std::int64_t size = 0;
  // Where its installer is downloaded: the Downloads folder, "Updater", the
  // SKU, the installer's file name. Empty until a check found a release.
  std::string installer_path;
  State state = State::Unknown;
  // Why the state is Failed or Paused; None otherwise.
  Failure failure = Failure::None;
  // How much of the installer is there, from 0 to 1; below 0 while the
  // server sends it without announcing its length.
  double progress = 0;
};

}  // namespace Vintrel::Updates
