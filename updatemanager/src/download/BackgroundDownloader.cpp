#include "download/BackgroundDownloader.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>
#include <stdexcept>

#include "download/AppendFileStream.h"
#include "download/DeltaPatch.h"
#include "download/HttpHeaderText.h"
#include "download/ResumePoint.h"
#include "foundation/FileDigest.h"
#include "log/Log.h"
#include "log/Timing.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;

namespace {

constexpr int kHttpOk = 200;
constexpr int kHttpPartialContent = 206;
// As long as a resources reply may take.
constexpr auto kResponseHeadDeadline = std::chrono::seconds(30);

// Only http and https are fetched; a URL without a scheme means http. A
// name before the first ':' is a scheme unless a port follows it
// ("host:8080/setup.exe"), so "javascript:..." and "data:..." are refused.
bool IsFetchedScheme(const std::string& url) {
  const std::optional<std::string> scheme = UrlScheme(url);
  if (!scheme) return true;
  const auto colon = scheme->size();
  const auto port_end = url.find_first_not_of("0123456789", colon + 1);
  const bool port_follows = port_end > colon + 1 && (port_end == std::string::npos || url[port_end] == '/' ||
                                                     url[port_end] == '?' || url[port_end] == '#');
  return port_follows || boost::algorithm::iequals(*scheme, "http") || boost::algorithm::iequals(*scheme, "https");
}

// Whether the disk that `path` goes to can take the rest of the file; true
// when the size is not known or the free space cannot be read.
bool HasRoomFor(const DownloadRequest& request, const fs::path& path) {
  if (request.expected_size <= request.resume_from) return true;
  const auto needed = static_cast<std::uintmax_t>(request.expected_size - request.resume_from);
  boost::system::error_code error;
  const fs::space_info space = fs::space(path.has_parent_path() ? path.parent_path() : fs::path("."), error);
  if (error || space.available >= needed) return true;
  UPDATER_LOG(kCategoryDownload, kLogError,
              "Not enough free space for " << path.string() << ": " << needed << " bytes needed, " << space.available
                                           << " available");
  return false;
}

// Whether a 206 answer continues the partial file: its range starts where
// the file ends, and its total, when it gives one, is the size expected.
bool ContinuesFile(const std::string& content_range, std::int64_t resume_from, std::int64_t expected_size) {
  const auto range = ContentRangeOf(content_range);
  if (!range || range->first != static_cast<std::uint64_t>(resume_from)) return false;
  return !range->total || expected_size <= 0 || range->total == static_cast<std::uint64_t>(expected_size);
}

bool IsHttpsUrl(const std::string& url) { return boost::algorithm::istarts_with(url, "https://"); }

// Whether another URL of the same file may do better than one whose
// transfer ended so: it could not be reached or broke off, answered with an
// error or a reply that could not be used, was too slow, or too busy.
bool NextUrlMayServe(DownloadFailure failure) {
  switch (failure) {
    case DownloadFailure::Unreachable:
    case DownloadFailure::Refused:
    case DownloadFailure::BadReply:
    case DownloadFailure::TooSlow:
    case DownloadFailure::Busy:
      return true;
    default:
      return false;
  }
}

// How a transfer that can only be tried again from the start ended, as one
// phrase for the log.
std::string RefusalText(DownloadFailure failure, const TransferFault& fault) {
  if (fault.kind == TransferFailure::Status) return "HTTP " + std::to_string(fault.status);
  if (fault.kind != TransferFailure::None) {
    return FailureText(fault.kind) + (fault.detail.empty() ? "" : ": " + fault.detail);
  }
  switch (failure) {
    case DownloadFailure::Unreachable:
      return "the connection broke off";
    case DownloadFailure::Busy:
      return "the server is busy";
    case DownloadFailure::TooSlow:
      return "too slow";
    case DownloadFailure::NoSpace:
      return "not enough free space";
    case DownloadFailure::Unverified:
      return "more bytes than listed";
    default:
      return "failure " + std::to_string(static_cast<int>(failure));
  }
}

double InitialProgress(const DownloadRequest& request) {
  if (request.expected_size <= 0 || request.resume_from < 0) return 0.0;
  return std::min(1.0, static_cast<double>(request.resume_from) / static_cast<double>(request.expected_size));
}

}  // namespace

// A stop ends the worker's wait for the server, whatever the server does,
// and a response head that never ends is given up.
BackgroundDownloader::BackgroundDownloader() {
  transfer_.StopWhenCleared(&keep_running_);
  transfer_.SetHeadDeadline(kResponseHeadDeadline);
}

void BackgroundDownloader::SetLowSpeedLimit(LowSpeedWatch::Limit limit) { low_speed_limit_ = limit; }

BackgroundDownloader::~BackgroundDownloader() {
  keep_running_ = 0;
  WaitForTask();
}

void BackgroundDownloader::WaitForTask() {
  if (task_.valid()) task_.get();
}

void BackgroundDownloader::Start(const DownloadRequest& request) {
  keep_running_.exchange(0);
  WaitForTask();
  failure_ = DownloadFailure::None;
  retry_after_.reset();
  fault_ = TransferFault{};
  failed_delta_.reset();
  on_delta_route_ = false;
  transfer_size_ = request.expected_size;
  state_.exchange(DownloadState::Idle);
  keep_running_ |= 1;
  if (!IsFetchedScheme(request.url)) {
    // Left Idle, the product would wait for a download that never starts.
    UPDATER_LOG(kCategoryDownload, kLogError,
                "Refusing to download " << WithoutPassword(request.url) << ": only http and https are fetched");
    End(DownloadState::Failed, DownloadFailure::UnsupportedAddress);
    return;
  }
  DownloadRequest task = request;
  if (task.delta && !IsFetchedScheme(task.delta->url)) {
    UPDATER_LOG(kCategoryDownload, kLogWarning,
                "Not using the delta " << WithoutPassword(task.delta->url) << ": only http and https are fetched");
    task.delta.reset();
  } else if (task.delta && IsHttpsUrl(request.url) && !IsHttpsUrl(task.delta->url)) {
    UPDATER_LOG(kCategoryDownload, kLogWarning,
                "Not using the delta " << WithoutPassword(task.delta->url) << ": not https, as "
                                       << WithoutPassword(request.url) << " is");
    task.delta.reset();
  }
  task.mirrors.clear();
  for (const auto& mirror : request.mirrors) {
    if (!IsFetchedScheme(mirror)) {
      UPDATER_LOG(kCategoryDownload, kLogError,
                  "Refusing the mirror " << WithoutPassword(mirror) << ": only http and https are fetched");
    } else if (IsHttpsUrl(request.url) && !IsHttpsUrl(mirror)) {
      // As a redirect would be: the file's source never falls back to plain http.
      UPDATER_LOG(kCategoryDownload, kLogError,
                  "Refusing the mirror " << WithoutPassword(mirror) << ": not https, as "
                                         << WithoutPassword(request.url) << " is");
    } else {
      task.mirrors.push_back(mirror);
    }
  }
  task_ = std::async(std::launch::async, [this, task] { Download(task); });
}

void BackgroundDownloader::End(DownloadState state, DownloadFailure failure) {
  const bool from_transfer = failure == DownloadFailure::Refused || failure == DownloadFailure::Unreachable ||
                             failure == DownloadFailure::BadReply;
  fault_ = from_transfer ? transfer_.Fault() : TransferFault{};
  failure_ = failure;
  state_.exchange(state);
}

void BackgroundDownloader::Stop() {
  keep_running_.exchange(0);
  WaitForTask();
}

void BackgroundDownloader::Download(DownloadRequest request) {
  const fs::path path(request.destination);
  UPDATER_LOG(kCategoryDownload, kLogInfo,
              "HttpDownload Start " << WithoutPassword(request.url) << " -> " << path
                                    << " (expected size: " << request.expected_size
                                    << ", checksum: " << request.checksum);
  try {
    if (request.verify_only) {
      file_extension_ = request.extension;
      digests_.Reset();
      expected_total_ = request.expected_size;
      const DownloadFailure failure =
          AddFile(path, digests_) ? Verify(request, path) : DownloadFailure::FileError;
      if (failure == DownloadFailure::None) {
        UPDATER_LOG(kCategoryDownload, kLogNotice,
                    "The release in " << path.string() << " was fetched by an earlier run: checked again, 0 bytes moved");
      }
      End(failure == DownloadFailure::None ? DownloadState::Verified : DownloadState::Failed, failure);
      return;
    }
    if (request.delta) {
      Ending paused{DownloadState::Interrupted, DownloadFailure::None};
      const DeltaOutcome outcome = TakeDeltaRoute(request, path, paused);
      if (outcome == DeltaOutcome::Rebuilt) {
        End(DownloadState::Verified, DownloadFailure::None);
        return;
      }
      if (outcome == DeltaOutcome::Paused) {
        End(paused.state, paused.failure);
        return;
      }
      transfer_size_ = request.expected_size;
      progress_ = InitialProgress(request);
    }
    std::vector<std::string> urls = {request.url};
    urls.insert(urls.end(), request.mirrors.begin(), request.mirrors.end());
    std::optional<Ending> ending;
    // A busy URL among those that failed makes the whole attempt one to try
    // again later.
    std::optional<std::optional<std::chrono::seconds>> busy;
    const auto walk_ends = std::chrono::steady_clock::now() + kMirrorWalkLimit;
    for (std::size_t next = 0; next < urls.size(); ++next) {
      if (next > 0) {
        // What the last URL brought is this release's: the next goes on from there.
        request.url = urls[next];
        request.resume_from = ResumePoint(path, request.expected_size, true);
      }
      const bool last = next + 1 == urls.size();
      transfer_.SetIdleLimit(last ? std::nullopt
                                  : std::optional<std::chrono::steady_clock::duration>(kMirrorIdleLimit));
      ending = Transfer(request, path);
      if (!ending || !NextUrlMayServe(ending->failure)) break;
      if (ending->failure == DownloadFailure::Busy) busy = retry_after_;
      if (last) break;
      if (std::chrono::steady_clock::now() >= walk_ends) {
        UPDATER_LOG(kCategoryDownload, kLogWarning,
                    "The download from " << WithoutPassword(urls[next]) << " did not complete; no further mirror is tried "
                                         << kMirrorWalkLimit.count() << " minutes into the attempt");
        break;
      }
      UPDATER_LOG(kCategoryDownload, kLogWarning,
                  "The download from " << WithoutPassword(urls[next]) << " did not complete; going on from the mirror "
                                       << WithoutPassword(urls[next + 1]));
    }
    if (ending && busy && NextUrlMayServe(ending->failure)) {
      retry_after_ = *busy;
      ending = Ending{DownloadState::Interrupted, DownloadFailure::Busy};
    }
    UPDATER_LOG(kCategoryDownload, kLogInfo, "Download complete (" << path);
    if (ending) {
      End(ending->state, ending->failure);
    } else {
      const DownloadFailure failure = Verify(request, path);
      if (failure == DownloadFailure::None) {
        UPDATER_LOG(kCategoryDownload, kLogNotice,
                    "The release in " << path.string() << " came whole: " << moved_.load() << " bytes moved");
      }
      End(failure == DownloadFailure::None ? DownloadState::Verified : DownloadState::Failed, failure);
    }
  } catch (const Poco::SyntaxException& e) {
    UPDATER_LOG(kCategoryDownload, kLogError,
                "Error while downloading " << WithoutPassword(request.url) << " to " << path.string() << " : "
                                           << e.displayText());
    End(DownloadState::Failed, DownloadFailure::UnsupportedAddress);
  } catch (const Poco::Exception& e) {
    UPDATER_LOG(kCategoryDownload, kLogError,
                "Error while downloading " << WithoutPassword(request.url) << " to " << path.string() << " : "
                                           << e.displayText());
    End(DownloadState::Failed, DownloadFailure::Unreachable);
  } catch (const std::exception& e) {
    UPDATER_LOG(kCategoryDownload, kLogError,
                "Error while downloading " << WithoutPassword(request.url) << " to " << path.string() << " : "
                                           << e.what());
    End(DownloadState::Failed, DownloadFailure::FileError);
  }
}

std::optional<BackgroundDownloader::Ending> BackgroundDownloader::Transfer(DownloadRequest& request,
                                                                           const fs::path& path) {
  state_.exchange(DownloadState::Downloading);
  if (!PrepareFile(request, path)) return Ending{DownloadState::Failed, DownloadFailure::NoSpace};
  std::unique_ptr<AppendFileStream> file = OpenFile(request, path);
  std::optional<Ending> ending;
  // A file that cannot become the release is not kept for a resume.
  bool discard = false;
  {
    CTiming timing("Download " + request.destination, true);
    Ask(request, path, file);
    if (!transfer_.ResponseOk()) {
      ending = UnansweredEnding();
    } else if (AnnouncesTooMuch(request, path)) {
      ending = Ending{DownloadState::Failed, DownloadFailure::Unverified};
      discard = true;
    } else {
      ending = ReadBody(request, path, *file, discard);
    }
  }
  if (transfer_.BytesWritten() > transfer_.ResumeOffset()) {
    moved_ += transfer_.BytesWritten() - transfer_.ResumeOffset();
    UPDATER_LOG(kCategoryDownload, kLogNotice,
                "Bytes " << transfer_.ResumeOffset() << " to " << transfer_.BytesWritten() << " of " << path.string()
                         << " came from " << WithoutPassword(request.url));
  }
  // Whoever reads the final state finds every byte received in the file:
  // a retry resumes from its size.
  file->close();
  if (file->fail()) throw std::runtime_error("cannot write the file");
  if (discard) fs::remove(path);
  return ending;
}

bool BackgroundDownloader::PrepareFile(DownloadRequest& request, const fs::path& path) {
  // The part the request goes on from must still be there as it was when the
  // download was asked for; a file changed since (another size, a link in
  // its place) starts over. Starting over removes what is there, a link
  // itself, never followed.
  if (request.resume_from != ResumePoint(path, request.expected_size, request.resume_from > 0)) {
    request.resume_from = 0;
  }
  if (request.resume_from == 0 && (fs::is_symlink(path) || FileSize(path) > 0)) fs::remove(path);
  progress_ = InitialProgress(request);
  return HasRoomFor(request, path);
}

std::unique_ptr<AppendFileStream> BackgroundDownloader::OpenFile(const DownloadRequest& request, const fs::path& path) {
  // The part already there is hashed first; what arrives is hashed beside
  // the transfer as it reaches the file, and all of it once the file is
  // closed.
  digests_.Reset();
  if (request.resume_from > 0 && !AddFile(path, digests_)) throw std::runtime_error("cannot read the file");
  auto file = std::make_unique<AppendFileStream>(path.string(), &digests_);
  if (!file->is_open()) throw std::runtime_error("cannot open the file for writing");
  return file;
}

void BackgroundDownloader::Ask(const DownloadRequest& request, const fs::path& path,
                               std::unique_ptr<AppendFileStream>& file) {
  transfer_.SetResumeOffset(request.resume_from);
  transfer_.Request(request.url, {});
  bool start_over = request.resume_from > 0 && transfer_.ResponseOk() && transfer_.ResponseStatus() == kHttpOk;
  if (request.resume_from > 0 && transfer_.ResponseOk() && transfer_.ResponseStatus() == kHttpPartialContent &&
      !ContinuesFile(transfer_.ContentRange(), request.resume_from, request.expected_size)) {
    // Bytes from anywhere else would corrupt the file behind its end: it
    // is fetched whole instead, and stays as it is until that answer comes.
    UPDATER_LOG(kCategoryDownload, kLogWarning,
                "The server sent the range \"" << transfer_.ContentRange() << "\" for bytes " << request.resume_from
                                              << "- of " << path.string() << "; fetching the whole file");
    transfer_.SetResumeOffset(0);
    transfer_.Request(request.url, {});
    start_over = transfer_.ResponseOk();
  }
  if (start_over) {
    // The server ignored the range and sends the whole file: start over
    // rather than append it behind the part already there.
    file.reset();
    fs::remove(path);
    digests_.Reset();
    file = std::make_unique<AppendFileStream>(path.string(), &digests_);
    if (!file->is_open()) throw std::runtime_error("cannot open the file for writing");
    transfer_.SetResumeOffset(0);
  }
  // A body without a length is checked against the size the description
  // gives.
  expected_total_ = transfer_.ContentLength() < 0 ? request.expected_size
                                                  : transfer_.ResumeOffset() + transfer_.ContentLength();
}

bool BackgroundDownloader::AnnouncesTooMuch(const DownloadRequest& request, const fs::path& path) const {
  if (request.expected_size <= 0 || transfer_.ContentLength() < 0 || expected_total_ <= request.expected_size) {
    return false;
  }
  UPDATER_LOG(kCategoryDownload, kLogError,
              "The server announces " << expected_total_ << " bytes for " << path.string() << " while "
                                      << request.expected_size << " are expected; the file is removed");
  return true;
}

std::optional<BackgroundDownloader::Ending> BackgroundDownloader::ReadBody(const DownloadRequest& request,
                                                                           const fs::path& path,
                                                                           AppendFileStream& file, bool& discard) {
  file_extension_ = transfer_.GetFileExtension();
  progress_ = transfer_.Progress();
  LowSpeedWatch watch(low_speed_limit_, LowSpeedWatch::Clock::now(), static_cast<std::int64_t>(file.tellp()));
  // A read that moves nothing has met the end of the stream; the next
  // HasMoreData tells the body's end from a cut.
  while (transfer_.HasMoreData()) {
    // The body goes straight into the file's buffer.
    const auto [room, size] = file.Room(kChunkSize);
    if (room == nullptr) throw std::runtime_error("cannot write the file");
    file.Commit(static_cast<std::size_t>(transfer_.ReadInto(room, size)));
    progress_ = transfer_.Progress();
    bytes_downloaded_ = transfer_.BytesWritten();
    if (request.expected_size > 0 && bytes_downloaded_ > request.expected_size) {
      // More than the release can be: stop before it fills the disk.
      UPDATER_LOG(kCategoryDownload, kLogError,
                  "The download of " << path.string() << " passed the " << request.expected_size
                                     << " bytes expected; it is stopped and removed");
      discard = true;
      return Ending{DownloadState::Failed, DownloadFailure::Unverified};
    }
    if (keep_running_.exchange(1) == 0) return Ending{DownloadState::Interrupted, DownloadFailure::None};
    if (watch.TooSlow(LowSpeedWatch::Clock::now(), bytes_downloaded_.load())) return TooSlow(path);
  }
  // A cut that ends a trickle is no attempt that brought the file closer
  // either.
  if (transfer_.State() == TransferState::Truncated) {
    if (watch.TooSlow(LowSpeedWatch::Clock::now(), static_cast<std::int64_t>(file.tellp()))) return TooSlow(path);
    return Ending{DownloadState::Interrupted, DownloadFailure::Unreachable};
  }
  if (transfer_.State() == TransferState::Invalid) return Ending{DownloadState::Failed, DownloadFailure::BadReply};
  return std::nullopt;
}

BackgroundDownloader::Ending BackgroundDownloader::TooSlow(const fs::path& path) const {
  UPDATER_LOG(kCategoryDownload, kLogError,
              "The download of " << path.string() << " brought less than " << low_speed_limit_.bytes_per_second
                                 << " bytes a second; the attempt is ended");
  return Ending{DownloadState::Interrupted, DownloadFailure::TooSlow};
}

BackgroundDownloader::Ending BackgroundDownloader::UnansweredEnding() {
  if (transfer_.State() == TransferState::ConnectionFailed) {
    return Ending{DownloadState::Interrupted, DownloadFailure::Unreachable};
  }
  if (IsBusyStatus(transfer_.ResponseStatus())) {
    // The part already there stays for when the server has time again.
    retry_after_ = transfer_.Fault().retry_after;
    return Ending{DownloadState::Interrupted, DownloadFailure::Busy};
  }
  return Ending{DownloadState::Failed,
                transfer_.State() == TransferState::Invalid ? DownloadFailure::BadReply : DownloadFailure::Refused};
}

BackgroundDownloader::DeltaOutcome BackgroundDownloader::TakeDeltaRoute(const DownloadRequest& request,
                                                                        const fs::path& path, Ending& paused) {
  const DeltaRoute& delta = *request.delta;
  const fs::path patch(delta.destination);
  on_delta_route_ = true;
  transfer_size_ = delta.size;
  DownloadRequest fetch;
  fetch.url = delta.url;
  fetch.destination = delta.destination;
  fetch.expected_size = delta.size;
  fetch.resume_from = delta.resume_from;
  UPDATER_LOG(kCategoryDownload, kLogInfo,
              "Fetching the delta " << WithoutPassword(delta.url) << " (" << delta.size << " bytes) for " << path.string()
                                    << " instead of " << request.expected_size << " bytes");
  std::string error;
  const auto base_sha256 = OwnFileSha256(delta.base, error);
  std::optional<std::string> failed;
  if (!base_sha256 || *base_sha256 != delta.base_sha256) {
    failed = "checking the base " + delta.base + ": " + (base_sha256 ? "it changed since it was kept" : error);
    // Of no use to any later delta either.
    boost::system::error_code ignored;
    fs::remove(delta.base_record, ignored);
    fs::remove(delta.base, ignored);
  } else if (keep_running_.load() == 0) {
    paused = Ending{DownloadState::Interrupted, DownloadFailure::None};
    return DeltaOutcome::Paused;
  } else {
    try {
      transfer_.SetIdleLimit(std::nullopt);
      const std::optional<Ending> ending = Transfer(fetch, patch);
      // Stopped, or cut after bytes that the next attempt goes on from: the
      // part waits. A patch that cannot be had now (unreachable, busy, too
      // slow) is no reason to wait: the file itself may be.
      const bool stopped = ending && ending->state == DownloadState::Interrupted &&
                           ending->failure == DownloadFailure::None;
      const bool cut_after_bytes = ending && ending->state == DownloadState::Interrupted &&
                                   ending->failure == DownloadFailure::Unreachable &&
                                   transfer_.BytesWritten() > transfer_.ResumeOffset();
      if (stopped || cut_after_bytes) {
        paused = *ending;
        return DeltaOutcome::Paused;
      }
      failed = CheckAndApply(request, path, ending);
      if (keep_running_.load() == 0 && failed) {
        // Stopped while the patch was checked or applied: nothing to fall
        // back to now; the next attempt takes the route again.
        paused = Ending{DownloadState::Interrupted, DownloadFailure::None};
        return DeltaOutcome::Paused;
      }
    } catch (const std::exception& e) {
      failed = std::string("fetching the patch: ") + e.what();
    }
  }
  boost::system::error_code ignored;
  fs::remove(patch, ignored);
  fs::remove(delta.record, ignored);
  if (!failed) {
    UPDATER_LOG(kCategoryDownload, kLogNotice,
                "The release in " << path.string() << " was rebuilt from the delta " << WithoutPassword(delta.url)
                                  << ": " << moved_.load() << " bytes moved instead of " << request.expected_size);
    return DeltaOutcome::Rebuilt;
  }
  UPDATER_LOG(kCategoryDownload, kLogWarning,
              "The delta " << WithoutPassword(delta.url) << " is not used (" << *failed
                           << "); the whole file is downloaded instead");
  fs::remove(path.string() + kRebuiltSuffix, ignored);
  failed_delta_ = delta.sha256;
  on_delta_route_ = false;
  return DeltaOutcome::Failed;
}

std::optional<std::string> BackgroundDownloader::CheckAndApply(const DownloadRequest& request, const fs::path& path,
                                                               const std::optional<Ending>& ending) {
  const DeltaRoute& delta = *request.delta;
  if (ending) return "fetching the patch: " + RefusalText(ending->failure, transfer_.Fault());
  if (const auto size = static_cast<std::int64_t>(FileSize(delta.destination)); size != delta.size) {
    return "checking the patch: " + std::to_string(size) + " bytes, not " + std::to_string(delta.size);
  }
  if (digests_.Sha256Hex() != delta.sha256) return std::string("checking the patch: its SHA-256 is not the one listed");
  return RebuildFromPatch(request, path);
}

std::optional<std::string> BackgroundDownloader::RebuildFromPatch(const DownloadRequest& request,
                                                                  const fs::path& path) {
  // Rebuilt under a name of its own: the installer's name only ever holds
  // a file that passed every check.
  const fs::path output(path.string() + kRebuiltSuffix);
  boost::system::error_code error;
  fs::remove(output, error);
  if (!HasRoomFor(request, output)) return std::string("applying the patch: not enough free space");
  if (auto fault = ApplyPatch(request.delta->base, request.delta->destination, output, request.expected_size)) {
    return "applying the patch: " + *fault;
  }
  digests_.Reset();
  if (!AddFile(output, digests_)) return std::string("reading the rebuilt file");
  expected_total_ = request.expected_size;
  const DownloadFailure failure = Verify(request, output);
  if (failure != DownloadFailure::None) {
    return std::string("checking the rebuilt file: ") +
           (failure == DownloadFailure::Unsigned  ? "not signed"
            : failure == DownloadFailure::Expired ? "its signed description is past its date"
                                                  : "its size or digests are not the release's");
  }
  fs::rename(output, path, error);
  if (error) return "renaming the rebuilt file: " + error.message();
  file_extension_.clear();
  progress_ = 1.0;
  return std::nullopt;
}

DownloadFailure BackgroundDownloader::Verify(const DownloadRequest& request, const fs::path& path) {
  DownloadFailure result = DownloadFailure::None;
  if (expected_total_ <= 0) {
    UPDATER_LOG(kCategoryDownload, kLogError,
                "Invalid expected size for " << request.destination << " (" << expected_total_ << ")");
  } else {
    const auto actual = static_cast<std::int64_t>(FileSize(path));
    bytes_downloaded_ = actual;
    if (actual != expected_total_) {
      UPDATER_LOG(kCategoryDownload, kLogError,
                  "The size of " << path.string() << " is " << actual << " while " << expected_total_ << " is expected");
      result = DownloadFailure::Unverified;
    }
  }

  computed_checksum_.clear();
  computed_sha256_ = digests_.Sha256Hex();
  if (!request.checksum.empty()) {
    computed_checksum_ = digests_.Md5Hex();
    UPDATER_LOG(kCategoryDownload, kLogDebug,
                "Checksum : '" << computed_checksum_ << "'. Expected: '" << request.checksum << "'");
    if (computed_checksum_ != request.checksum) {
      UPDATER_LOG(kCategoryDownload, kLogError, "Bad checksum for " << path.string());
      result = DownloadFailure::Unverified;
    }
  } else {
    // Nothing proves this file is the one the server meant: never install it.
    UPDATER_LOG(kCategoryDownload, kLogError, "No expected checksum for " << path.string() << ". Can't verify download.");
    result = DownloadFailure::Unverified;
  }

  if (request.publisher_keys && !request.publisher_keys->empty()) {
    const ClaimTime now = ClaimNow();
    auto fault = request.delegations.fault;
    if (!fault) {
      fault = AuthenticityFault(WithDelegatedKeys(*request.publisher_keys, request.delegations.entries, now),
                                request.claim, computed_sha256_, static_cast<std::int64_t>(FileSize(path)));
    }
    // The date counts once the signature proves it the publisher's.
    const auto expired = fault ? std::nullopt : ExpiryFault(request.claim, now);
    if (fault || expired) {
      // Nothing that its publisher did not sign, or no longer vouches for,
      // is kept for a later run.
      UPDATER_LOG(kCategoryDownload, kLogError,
                  "Refusing the release in " << path.string() << ": " << (fault ? *fault : *expired));
      fs::remove(path);
      // A damaged file fails its signature too: the damage is its cause.
      if (result == DownloadFailure::None) result = fault ? DownloadFailure::Unsigned : DownloadFailure::Expired;
    }
  }
  return result;
}

}  // namespace Vintrel::Engine
