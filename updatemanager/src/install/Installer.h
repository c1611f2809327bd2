// Installer: one product's installer file and what can be done with it. It
// works out the early statuses from the versions and from what is on disk,
// writes and reads the ".confirm" file that vouches for a complete, verified
// download, and runs the installer or unpacks the archive.
//
// ComputeStatus and WriteConfirmFile run on the update manager's thread;
// Install, RunInstaller and Unzip on the install thread, which writes status
// and progress while the manager reads them; those two are atomic.
#pragma once

#include <atomic>
#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/ProductStatus.h"
#include "install/InstallOutcome.h"
#include "platform/HeldFile.h"

namespace Vintrel::Engine {

class Installer {
 public:
  Installer() = default;
  virtual ~Installer() = default;
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;

  // The installer path followed by ".confirm".
  boost::filesystem::path ConfirmPath() const;
  // The installer path followed by ".release": the release a download in
  // that file is for, so that a later run can tell whether to resume it.
  boost::filesystem::path ReleaseRecordPath() const;

  // The installer path followed by ".patch": where a delta that rebuilds
  // it is downloaded; and followed by ".patch.release": the patch a
  // download in that file is for, as the release record is for the file.
  boost::filesystem::path PatchPath() const;
  boost::filesystem::path PatchRecordPath() const;
  void WritePatchRecord(const std::string& permalink, std::int64_t size, const std::string& sha256) const;
  bool RecordsPatch(const std::string& permalink, std::int64_t size, const std::string& sha256) const;
  // The SHA-256 the confirm file vouches for; "" without one.
  std::string ConfirmedSha256() const;

  // Records the release the file is downloaded for, in a new file that
  // replaces whatever had the name. Throws std::runtime_error when it cannot
  // be written.
  void WriteReleaseRecord(const std::string& permalink, std::int64_t size, const std::string& checksum) const;
  // Whether the release record names exactly this permalink, size and
  // checksum; false when there is none or it cannot be read.
  bool RecordsRelease(const std::string& permalink, std::int64_t size, const std::string& checksum) const;

  // Sets status and partial_bytes from the installed and latest version
  // texts and from the installer and confirm files on disk. A download in
  // progress, and an installer about to run or running, keep their status.
  void ComputeStatus(const std::string& local_version, const std::string& latest_version);

  // Writes the confirm file for the complete installer file: its size, MD5
  // and SHA-256. Empty digests are computed from the file, an empty
  // extension is the file's own; the new file replaces whatever had the
  // name. Throws std::runtime_error when the file cannot be written.
  void WriteConfirmFile(const std::string& checksum, const std::string& sha256, const std::string& extension);

  // Checks the installer file against the SHA-256 in its confirm file (the
  // MD5 when an earlier version wrote it without), then
  // runs it, or unpacks it when it is a zip archive, sets outcome, and sets
  // status to "install complete" or "error"; to "update needed" when the
  // file is gone or no longer matches (its confirm file is removed then, and
  // nothing runs). An installer that reports another installation in
  // progress leaves status at "install in progress", for the caller to try
  // again or give up.
  // Virtual so that a step that raises past every catch here, as a
  // decompressor or an allocation might, can be staged against the worker.
  virtual void Install();
  // After a successful run: the file becomes the delta base, or the base
  // goes (keep_delta_base).
  void KeepOrDropDeltaBase() const;
  // Ends a run with `ended`: run_status, then status.
  void EndRun(ProductStatus ended);

  // Runs the installer at `path` (silently when asked: with silent_arguments,
  // or "/VERYSILENT"; a ".msi" package through the system's installer, where
  // there is one; then extra_argument if any), waits for it and records its
  // exit_code. Returns what that code says, or Failed when it could not be
  // started. When `checked` is given, `path` must still name that file.
  // Empties extra_argument.
  InstallOutcome RunInstaller(const std::string& path, bool silent, const Platform::HeldFile* checked = nullptr);

  // Unpacks `archive` (read from `held` when given) into unzip_dir, or next
  // to the archive when unzip_dir is empty; true only when every entry was
  // written inside that folder.
  bool Unzip(const boost::filesystem::path& archive, const std::string& held = "");

  bool prepared = false;
  std::string url;
  boost::filesystem::path file;
  boost::filesystem::path uninstaller_path;
  // The bytes of the unconfirmed file a paused download left (how far it
  // got, whether or not a download goes on from them), and once a download
  // is launched, the bytes it goes on from.
  std::int64_t partial_bytes = 0;
  std::atomic<ProductStatus> status{ProductStatus::Error};
  // What the last run ended with, written by the install thread alone: once
  // status is published, the message thread may compute it again (the
  // window removes a completed installer at once), so the run's result is
  // read from here.
  std::atomic<ProductStatus> run_status{ProductStatus::Error};
  bool silent = false;
  // The release's own arguments for a silent install, instead of
  // "/VERYSILENT" (after msiexec's "/qn /norestart" for a package).
  std::optional<std::string> silent_arguments;
  std::string extra_argument;
  std::string unzip_dir;
  // Whether a successful run keeps the file as the product's delta base
  // (else removes the base): done before the status is published, since
  // the file goes once it is.
  bool keep_delta_base = true;
  std::atomic<double> progress{-1.0};
  // The last run's result, written before its status; the installer's exit
  // code, or Platform::kNotStarted.
  std::atomic<InstallOutcome> outcome{InstallOutcome::Failed};
  std::atomic<int> exit_code{0};
  // When the last run failed on a file another program holds: the sentence
  // that names them ("<file> is in use by <application> (<pid>)."); empty
  // otherwise. Written by the install thread before its status, emptied by
  // the message thread before a run is handed over.
  std::string in_use;
};

// "<file> is in use by <application> (<pid>).", for the file at `path`;
// nothing when no other process is found holding it.
std::optional<std::string> InUseSentence(const boost::filesystem::path& path);

// The installer's real extension with its dot: the confirm file's
// "extension" when there is one, else the file name's own.
std::string InstallerExtension(const boost::filesystem::path& installer);

}  // namespace Vintrel::Engine
