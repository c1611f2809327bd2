// BackgroundDownloader: fetches one product's installer on a worker task,
// appending to what is already on disk, then checks the file's size and MD5
// and, when publisher keys are trusted, its signature and SHA-256. Given a
// delta, it fetches the patch first and rebuilds the file from it, which
// then passes the same checks; any failure on that route is logged and the
// file itself fetched in the same task. The
// digests are computed on threads of their own as the bytes reach the file.
// The message thread calls Start, Stop and the getters and never waits for
// the transfer; the worker writes state and progress (atomic) and, before it
// stores its final state, the computed checksum and the file extension.
#pragma once

#include <atomic>
#include <boost/filesystem/path.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "download/AppendFileStream.h"
#include "download/DownloadRequest.h"
#include "download/HttpDownload.h"
#include "download/LowSpeedWatch.h"
#include "foundation/FileDigest.h"

namespace Vintrel::Engine {

// How long a URL with mirrors behind it may take to connect, or bring no
// byte, before the next mirror is tried.
constexpr std::chrono::seconds kMirrorIdleLimit(30);
// How long one attempt goes on from URL to URL: once it has passed, no
// further mirror is started, however slowly each of them failed.
constexpr std::chrono::minutes kMirrorWalkLimit(5);

// Appended to the installer's name for the file a patch rebuilds.
constexpr char kRebuiltSuffix[] = ".rebuilt";

class BackgroundDownloader {
 public:
  BackgroundDownloader();
  // Asks the worker to stop and waits for it.
  ~BackgroundDownloader();
  BackgroundDownloader(const BackgroundDownloader&) = delete;
  BackgroundDownloader& operator=(const BackgroundDownloader&) = delete;

  // Waits for any earlier task, then starts a new one for `request`. A URL
  // of any scheme but http or https is refused at once: the state is Failed.
  // So is a mirror, which is left out, as is a plain http mirror of an https
  // URL.
  void Start(const DownloadRequest& request);
  // Asks the worker to stop after the chunk it is reading, and waits for it.
  void Stop();

  // For the transfers started afterwards; 1 KiB/s over 60 s unless set.
  void SetLowSpeedLimit(LowSpeedWatch::Limit limit);

  DownloadState GetState() const { return state_; }
  // The fraction of the file that is there; below 0 while the server sends
  // it without a length.
  double GetProgress() const { return progress_; }
  // The bytes of the file that are there, whatever the server announced.
  std::int64_t GetBytesDownloaded() const { return bytes_downloaded_; }
  // Why the last download was Failed or Interrupted; read after the state.
  DownloadFailure GetFailure() const { return failure_; }
  // How long the server asked to be left alone, when the download was
  // Interrupted as Busy and it said; read after the state.
  std::optional<std::chrono::seconds> GetRetryAfter() const { return retry_after_; }
  // What the last transfer's failure was, when the download ended Refused,
  // Unreachable or BadReply; read after the state.
  const TransferFault& GetFault() const { return fault_; }
  // The size of what the transfer fetches: the patch's while the delta is
  // fetched, else the file's.
  std::int64_t GetTransferSize() const { return transfer_size_; }
  // Whether the transfer fetches, or fetched, the delta, not the file.
  bool OnDeltaRoute() const { return on_delta_route_; }
  // The bytes every task so far brought (a cut attempt's, a failed patch's
  // included); read after the state.
  std::int64_t GetBytesMoved() const { return moved_; }
  // The SHA-256 of the patch whose route failed in the last task; read
  // after the state.
  const std::optional<std::string>& GetFailedDelta() const { return failed_delta_; }
  // Read these once the state is Verified.
  std::string GetComputedChecksum() const { return computed_checksum_; }
  std::string GetComputedSha256() const { return computed_sha256_; }
  std::string GetFileExtension() const { return file_extension_; }

 private:
  // How a transfer ended short of a whole body.
  struct Ending {
    DownloadState state;
    DownloadFailure failure;
  };

  // Fetches from the URL and then, while it cannot serve the file, from
  // each mirror in turn, into the same file; then verifies it.
  void Download(DownloadRequest request);
  // Records why the download ends, then the state it ends in.
  void End(DownloadState state, DownloadFailure failure);
  // Fetches into the file and closes it; nothing when the body came whole.
  // Its steps follow.
  std::optional<Ending> Transfer(DownloadRequest& request, const boost::filesystem::path& path);
  // Checks the part the request goes on from (starting over when it
  // changed) and the room for the rest; false when the disk has too little.
  bool PrepareFile(DownloadRequest& request, const boost::filesystem::path& path);
  // The file, open for appending, with the part already there hashed.
  std::unique_ptr<AppendFileStream> OpenFile(const DownloadRequest& request, const boost::filesystem::path& path);
  // Asks for the body from where the file ends: again for the whole file
  // after a range that does not continue it, and into a fresh file when the
  // server sends the whole file.
  void Ask(const DownloadRequest& request, const boost::filesystem::path& path,
           std::unique_ptr<AppendFileStream>& file);
  // Whether the answer announces more bytes than the release has.
  bool AnnouncesTooMuch(const DownloadRequest& request, const boost::filesystem::path& path) const;
  // Reads the body into the file until it ends, is cut, is stopped, grows
  // past the release or trickles; `discard` when the file must go.
  std::optional<Ending> ReadBody(const DownloadRequest& request, const boost::filesystem::path& path,
                                 AppendFileStream& file, bool& discard);
  Ending TooSlow(const boost::filesystem::path& path) const;
  // How the delta route ended.
  enum class DeltaOutcome { Rebuilt, Paused, Failed };
  // Fetches the patch, checks it, applies it and checks what it rebuilt
  // as the file; Paused (with the ending in `paused`) when its transfer
  // stopped short and can go on later; Failed after logging why and
  // removing what it left.
  DeltaOutcome TakeDeltaRoute(const DownloadRequest& request, const boost::filesystem::path& path, Ending& paused);
  // The step of the delta route that failed once the patch's transfer
  // ended as `ending` says (nothing: whole), with the reason.
  std::optional<std::string> CheckAndApply(const DownloadRequest& request, const boost::filesystem::path& path,
                                           const std::optional<Ending>& ending);
  std::optional<std::string> RebuildFromPatch(const DownloadRequest& request, const boost::filesystem::path& path);
  // How an answer that brought no body ends the attempt.
  Ending UnansweredEnding();
  // Why the file is not the release (Unverified, Expired); None when it is.
  DownloadFailure Verify(const DownloadRequest& request, const boost::filesystem::path& path);
  void WaitForTask();

  std::future<void> task_;
  std::atomic<int> keep_running_{0};
  std::atomic<double> progress_{0.0};
  std::atomic<DownloadState> state_{DownloadState::Idle};
  std::atomic<DownloadFailure> failure_{DownloadFailure::None};
  HttpDownload transfer_;
  LowSpeedWatch::Limit low_speed_limit_;
  // The digests of the file's bytes; the worker's (and, while the file is
  // open, its hashing threads') alone.
  FileDigests digests_;
  // The file's size as the bytes reach it.
  std::atomic<std::int64_t> bytes_downloaded_{0};
  std::int64_t expected_total_ = 0;
  std::optional<std::chrono::seconds> retry_after_;
  std::atomic<std::int64_t> transfer_size_{0};
  std::atomic<bool> on_delta_route_{false};
  std::optional<std::string> failed_delta_;
  // The bytes the tasks' transfers brought, for the log and the report.
  std::atomic<std::int64_t> moved_{0};
  TransferFault fault_;
  std::string computed_checksum_;
  std::string computed_sha256_;
  std::string file_extension_;
};

}  // namespace Vintrel::Engine
