// Signature Version 4 of requests to S3-compatible object storage: the
// Authorization header a store checks, made from the request's parts and a
// secret that is never sent.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Vintrel::Release {

struct S3Credentials {
  std::string access_key_id;
  std::string secret_access_key;
  // A temporary credential's token; empty for none.
  std::string session_token;
};

// What a signature covers.
struct S3SignedRequest {
  std::string method;
  // The path as sent, each segment already escaped by S3Escape.
  std::string path;
  // The query's names and values, unescaped.
  std::vector<std::pair<std::string, std::string>> query;
  // The signed headers by lower-case name (host and the x-amz- headers at
  // least).
  std::map<std::string, std::string> headers;
  // The SHA-256 of the body, in lower-case hexadecimal.
  std::string payload_sha256;
};

// `text` with every byte but letters, digits and "-._~" escaped as %XX
// (and '/' kept when `keep_slash`), as signatures and S3 paths spell it.
std::string S3Escape(const std::string& text, bool keep_slash);

// The query as signed and sent: escaped pairs ordered by name.
std::string S3CanonicalQuery(const std::vector<std::pair<std::string, std::string>>& query);

// The x-amz-date form of `when`: "20130524T000000Z".
std::string AmzDate(std::chrono::system_clock::time_point when);

// The Authorization header's value for `request` at `amz_date` (which the
// request carries as x-amz-date) in `region`.
std::string S3Authorization(const S3SignedRequest& request, const S3Credentials& credentials, const std::string& region,
                            const std::string& amz_date);

}  // namespace Vintrel::Release
