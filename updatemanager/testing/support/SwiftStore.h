// Debian's OpenStack Swift on one loopback node, as object storage that
// speaks S3 and checks each request's signature (its s3api layer with
// tempauth), with one bucket. A second proxy without any sign-in serves the
// same storage as the bucket's public origin, as a CDN in front of a bucket
// reads it. Every process is stopped by its PID.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace Vintrel::Engine::Testing {

class SwiftStore {
 public:
  // The credentials of the store's one user.
  static constexpr char kAccessKey[] = "test:tester";
  static constexpr char kSecretKey[] = "testing";
  static constexpr char kRegion[] = "us-east-1";

  // Runs the store in `folder` (configuration, rings, storage, output) and
  // makes `bucket`. Throws std::runtime_error if it does not come up.
  SwiftStore(const std::string& folder, const std::string& bucket);
  ~SwiftStore();
  SwiftStore(const SwiftStore&) = delete;
  SwiftStore& operator=(const SwiftStore&) = delete;

  // The S3 endpoint: http://127.0.0.1:PORT.
  std::string Endpoint() const;
  // The public origin's port, and the path of the bucket on it.
  std::uint16_t PublicPort() const { return public_port_; }
  std::string BucketPath() const { return "/v1/AUTH_test/" + bucket_; }
  // The object's headers as the public origin gives them (lower-case
  // names); nothing when the store does not hold it.
  std::optional<std::map<std::string, std::string>> Head(const std::string& key) const;
  // Every key in the bucket.
  std::vector<std::string> Keys() const;
  // What the servers wrote, for a failing test's message.
  std::string Output() const;

 private:
  std::string folder_;
  std::string bucket_;
  std::uint16_t s3_port_ = 0;
  std::uint16_t public_port_ = 0;
  std::vector<std::unique_ptr<ChildProcess>> servers_;
};

}  // namespace Vintrel::Engine::Testing
