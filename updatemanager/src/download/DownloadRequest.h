// What a background download is asked to fetch and check.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/Delegation.h"
#include "download/PublisherKeys.h"
#include "download/ReleaseSignature.h"

namespace Vintrel::Engine {

enum class DownloadState : std::int32_t {
  // No task has started yet, or a new one has been asked for.
  Idle = 0,
  Downloading = 1,
  // Stopped before the end; the file keeps what came and can be resumed.
  Interrupted = 2,
  // Complete, and its size and checksum matched.
  Verified = 4,
  // Refused, not continuable, or failed its checks.
  Failed = 5,
};

// Why a download ended Failed or Interrupted, so that the people waiting for
// it can be told in plain words.
enum class DownloadFailure : std::int32_t {
  None = 0,
  // The server answered with a status other than success.
  Refused,
  // No connection, or the connection broke off before the end.
  Unreachable,
  // The reply could not be used (an unreadable range answer, say).
  BadReply,
  // The file did not match the expected size or checksum, or none was given.
  Unverified,
  // The file could not be written.
  FileError,
  // The address is not one this downloader fetches (only http and https).
  UnsupportedAddress,
  // The disk the file goes to has less free space than the file needs.
  NoSpace,
  // The transfer brought less than its low-speed limit (1 KiB/s over 60 s).
  TooSlow,
  // The publisher's signed description of the release is past its date.
  Expired,
  // The server is too busy to answer now (503 or 429): worth asking again
  // later, not an attempt that failed.
  Busy,
  // The file matched its size and checksum, but no trusted publisher key
  // signed it (or its delegation).
  Unsigned,
};

// A patch fetched instead of the file, which rebuilds it from a base; any
// failure on its way falls back to the file itself.
struct DeltaRoute {
  std::string url;
  // The patch's size and SHA-256 (lower-case hexadecimal).
  std::int64_t size = 0;
  std::string sha256;
  // Where the patch is downloaded, the record beside it that names the
  // patch (removed with it once the route ends), and the bytes of it
  // already there that are kept (ResumePoint).
  std::string destination;
  std::string record;
  std::int64_t resume_from = 0;
  // The file it applies to, and the SHA-256 the patch was made from, which
  // the file's bytes must have.
  std::string base;
  std::string base_sha256;
  // The base's record, removed with it when its bytes are not those.
  std::string base_record;
};

struct DownloadRequest {
  std::string url;
  std::string destination;
  // Expected MD5 as lower-case hexadecimal text.
  std::string checksum;
  std::int64_t expected_size = 0;
  // Where the transfer starts (ResumePoint): the bytes of the file already on
  // disk that are kept, or 0 to start over.
  std::int64_t resume_from = 0;
  // The keys the release must be signed with; none or empty: the release is
  // checked by its size and MD5 only.
  std::shared_ptr<const std::vector<TrustedKey>> publisher_keys;
  // The release as its element describes it, for the signature.
  ReleaseClaim claim;
  // The release keys the reply delegates.
  Delegations delegations = Delegations{};
  // Further URLs of the same file: when `url` cannot serve it (refused,
  // unreachable, an error, a cut, no byte for kMirrorIdleLimit), the next
  // one goes on from where the file ends, while kMirrorWalkLimit lasts.
  std::vector<std::string> mirrors = {};
  // Fetched first instead of `url` when given.
  std::optional<DeltaRoute> delta = std::nullopt;
  // The file is whole already (an earlier run fetched it): only checked
  // again, nothing fetched; `extension` is its real one, as that run learnt
  // it (from a redirect or a disposition).
  bool verify_only = false;
  std::string extension = {};
};

}  // namespace Vintrel::Engine
