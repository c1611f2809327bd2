// How an UpdateManager is set up: the server it asks, where it downloads,
// and where the library's log goes. Every field but `server` has a default:
// the one the updater program itself uses.
#pragma once

#include <optional>
#include <string>

namespace Vintrel::Updates {

enum class LogLevel { Debug = 0, Info, Notice, Warning, Error };

// Where the log engine writes its banners (its start and end, the start and
// stop of its writer thread).
enum class Banners { StandardOutput, StandardError, None };

struct Settings {
  // The resources server: a URL ("https://updates.example.com"), or
  // "host[:port]", asked over plain HTTP.
  std::string server;
  // The folder installers are downloaded into (in a folder "Updater" of
  // their own); nothing: the user's Downloads folder ($XDG_DOWNLOAD_DIR,
  // the one user-dirs.dirs names, or ~/Downloads; the Downloads known
  // folder on Windows).
  std::optional<std::string> downloads_folder;
  // Whether the file of a release it installs is kept beside its downloads
  // (one per product, replacing the last), so that the next release can
  // come as a patch against it (a delta) instead of whole.
  bool keep_delta_base = true;

  // The log is the process's, shared by every manager in it. The file is
  // chosen when the log engine starts, which is when the first manager of
  // the process is made (unless the process logged before): a later
  // manager's log_file is not used. Nothing: the updater's log file in its
  // state folder (updater/updater.log in $XDG_STATE_HOME or ~/.local/state;
  // in the user's local application data on Windows); an empty path:
  // standard error.
  std::optional<std::string> log_file;
  // Messages below this level are not written, in every category, from the
  // moment the manager is made. Nothing: $UPDATER_LOG_LEVEL, or Warning.
  std::optional<LogLevel> log_threshold;
  // Where banners written from the moment the manager is made go. A program
  // whose standard output is its own says StandardError or None.
  Banners banners = Banners::StandardOutput;
};

}  // namespace Vintrel::Updates
