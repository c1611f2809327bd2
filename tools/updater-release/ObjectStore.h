// A bucket of S3-compatible object storage, reached with signed requests
// over HTTP or HTTPS: what the release tool needs to publish a tree into it.
#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/Net/Context.h>

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "S3Signature.h"

namespace Vintrel::Release {

struct StoreAddress {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  std::string bucket;
  // The folder inside the bucket, without slashes around it; empty for the
  // bucket's root.
  std::string prefix;
  std::string region;
  // The bucket in the host name (the provider's own endpoint) rather than
  // in the path.
  bool virtual_host = false;
};

// The store that `target` ("s3://BUCKET/PREFIX") names, at `endpoint` (a
// URL with no path; the provider's own for `region` when empty). Throws
// ReleaseError, naming the fault, for anything else.
StoreAddress ParseStoreAddress(const std::string& target, const std::string& endpoint, const std::string& region);

// What the store holds under a key.
struct StoredObject {
  std::uint64_t size = 0;
  // The ETag without quotes: the MD5 of an object sent whole (one sent in
  // parts, or encrypted with a managed key, has another form).
  std::string etag;
};

// The most one request may send: larger files take a multipart upload,
// which the release tool does not do.
constexpr std::uint64_t kMaxObjectSize = std::uint64_t{5} << 30;

class ObjectStore {
 public:
  ObjectStore(StoreAddress address, S3Credentials credentials);

  // The SHA-256 the release tool stored with the object (empty when
  // another tool sent it, or the store holds nothing under `key`).
  std::string StoredSha256(const std::string& key);
  // The object's bytes.
  std::string Get(const std::string& key);
  // Every object under `folder` (inside the prefix, ending with '/'), by
  // its key relative to the prefix.
  std::map<std::string, StoredObject> List(const std::string& folder);
  // Stores the file under `key` with its digests (lower-case hexadecimal,
  // the SHA-256 kept with it) and `headers` (Cache-Control, Content-Type).
  void Put(const std::string& key, const boost::filesystem::path& file, const std::string& md5,
           const std::string& sha256, const std::map<std::string, std::string>& headers);
  void Delete(const std::string& key);

 private:
  struct Reply;
  Reply Send(const std::string& method, const std::string& path,
             const std::vector<std::pair<std::string, std::string>>& query,
             const std::map<std::string, std::string>& headers, const boost::filesystem::path* body,
             const std::string& payload_sha256, const std::string& what);
  std::string ObjectPath(const std::string& key) const;

  StoreAddress address_;
  S3Credentials credentials_;
  // For https: the system's authorities, loaded once.
  Poco::AutoPtr<Poco::Net::Context> context_;
};

}  // namespace Vintrel::Release
