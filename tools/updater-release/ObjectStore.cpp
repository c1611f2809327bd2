#include "ObjectStore.h"

#include <Poco/DigestEngine.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include <algorithm>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "SigningKey.h"
#include "download/Base64.h"

namespace Vintrel::Release {

namespace fs = boost::filesystem;
namespace net = Poco::Net;

namespace {

// The SHA-256 of an empty body.
constexpr char kEmptySha256[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Where the release tool keeps a file's SHA-256 with the object.
constexpr char kSha256Header[] = "x-amz-meta-sha256";
// A store that stops answering for this long has failed the request.
constexpr int kTimeoutSeconds = 60;

// Bucket names as S3 allows them, which also keeps them out of the way of
// paths and host names.
bool IsBucketName(const std::string& name) {
  if (name.size() < 3 || name.size() > 63) return false;
  for (const char c : name) {
    if (!std::islower(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != '-' &&
        c != '.') {
      return false;
    }
  }
  // The loop let through only lower-case letters, digits, '-' and '.', so this rules out a hyphen
  // or dot at either end: "my-app" passes, "-app" does not.
  return std::isalnum(static_cast<unsigned char>(name.front())) &&
         std::isalnum(static_cast<unsigned char>(name.back()));
}

std::string Unescaped(std::string text) {
  // The order matters: "&amp;" comes last, so that "&amp;lt;" ends as the text "&lt;" and is not
  // decoded a second time into "<".
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : kEntities) {
    // The search resumes one past the character just written, so "&amp;amp;" becomes "&amp;" and
    // stays so.
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::char_traits<char>::length(entity), character);
    }
  }
  return text;
}

// The text of each <name> element of an XML reply, in order, still escaped.
std::vector<std::string> Elements(const std::string& xml, const std::string& name) {
  // This is a plain text search for flat replies: it finds a tag only when written without
  // attributes.
  std::vector<std::string> values;
  const std::string open = "<" + name + ">";
  const std::string close = "</" + name + ">";
  for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
    at += open.size();
    const std::size_t end = xml.find(close, at);
    if (end == std::string::npos) break;
    values.push_back(xml.substr(at, end - at));
    at = end;
  }
  return values;
}

}  // namespace

StoreAddress ParseStoreAddress(const std::string& target, const std::string& endpoint, const std::string& region) {
  constexpr char kScheme[] = "s3://";
  if (target.rfind(kScheme, 0) != 0) throw ReleaseError(target + ": not an s3://BUCKET/PREFIX address");
  StoreAddress address;
  std::string rest = target.substr(std::char_traits<char>::length(kScheme));
  const std::size_t slash = rest.find('/');
  address.bucket = rest.substr(0, slash);
  if (!IsBucketName(address.bucket)) {
    throw ReleaseError(target + ": '" + address.bucket +
                       "' is not a bucket name (3 to 63 lower-case letters, digits, dots and hyphens)");
  }
  address.prefix = slash == std::string::npos ? "" : rest.substr(slash + 1);
  while (!address.prefix.empty() && address.prefix.back() == '/') address.prefix.pop_back();
  // Keys are joined to the prefix as they are; URLs would fold "." and ".."
  // away and make such objects unreachable.
  std::vector<std::string> parts;
  boost::algorithm::split(parts, address.prefix, [](char c) { return c == '/'; });
  const bool plain = std::none_of(parts.begin(), parts.end(), [](const std::string& part) {
    return part.empty() || part == "." || part == ".." || part.find_first_of("?#") != std::string::npos;
  });
  if (!address.prefix.empty() && !plain) {
    throw ReleaseError(target + ": the folder in the bucket has an empty part, a '.', a '..', a '?' or a '#'");
  }
  address.region = region;
  if (endpoint.empty()) {
    // The provider's own endpoint knows buckets by host name; a bucket with
    // dots would not match its certificate there.
    address.scheme = "https";
    address.host = "s3." + region + ".amazonaws.com";
    address.port = 443;
    // "my-app" goes in front of the host name, while "my.app" leaves the host as it is and becomes
    // the first part of the path.
    address.virtual_host = address.bucket.find('.') == std::string::npos;
    if (address.virtual_host) address.host = address.bucket + "." + address.host;
    return address;
  }
  Poco::URI uri;
  try {
    uri = Poco::URI(endpoint);
  } catch (const Poco::Exception& e) {
    throw ReleaseError("--endpoint " + endpoint + ": " + e.displayText());
  }
  address.scheme = boost::algorithm::to_lower_copy(uri.getScheme());
  if ((address.scheme != "http" && address.scheme != "https") || uri.getHost().empty() || !uri.getUserInfo().empty() ||
      (!uri.getPath().empty() && uri.getPath() != "/") || !uri.getRawQuery().empty() || !uri.getFragment().empty()) {
    throw ReleaseError("--endpoint " + endpoint + ": not an http(s)://HOST[:PORT] address");
  }
  address.host = uri.getHost();
  // Poco gives the scheme's usual port when the endpoint names none. virtual_host stays false, so
  // at a given endpoint the bucket goes into the path.
  address.port = uri.getPort();
  return address;
}

struct ObjectStore::Reply {
  int status = 0;
  std::string reason;
  net::HTTPResponse response;
  std::string body;
};

ObjectStore::ObjectStore(StoreAddress address, S3Credentials credentials)
    : address_(std::move(address)), credentials_(std::move(credentials)) {
  if (address_.scheme == "https") {
    // The system's authorities (or SSL_CERT_FILE's), and the host name
    // checked against the certificate.
    context_ = new net::Context(net::Context::TLS_CLIENT_USE, "", "", "", net::Context::VERIFY_RELAXED, 9, true);
  }
}

// Escapes here because Send puts the same string into the request line and into what it signs.
// Before escaping, prefix "win" and key "files/a.exe" give "/win/files/a.exe" with the bucket in
// the host name, and "/my.app/win/files/a.exe" with it in the path.
std::string ObjectStore::ObjectPath(const std::string& key) const {
  const std::string full = address_.prefix.empty() ? key : address_.prefix + "/" + key;
  return (address_.virtual_host ? "/" : "/" + address_.bucket + "/") + S3Escape(full, true);
}

// `path` must come escaped, and `payload_sha256` must be the digest of the bytes in `body`, or of
// nothing when `body` is null. `what` names the request in error messages. Statuses from 300 up
// throw ReleaseError, except a 404 to HEAD.
ObjectStore::Reply ObjectStore::Send(const std::string& method, const std::string& path,
                                     const std::vector<std::pair<std::string, std::string>>& query,
                                     const std::map<std::string, std::string>& headers, const fs::path* body,
                                     const std::string& payload_sha256, const std::string& what) {
  const bool default_port = address_.port == (address_.scheme == "https" ? 443 : 80);
  S3SignedRequest signed_request{method, path, query, {}, payload_sha256};
  // Taken once, since the x-amz-date header and the signature must carry the same moment.
  const std::string amz_date = AmzDate(std::chrono::system_clock::now());
  // A colon in the host means an IPv6 address, which needs brackets to keep its colons apart from
  // the port's: "::1" with port 9000 becomes "[::1]:9000".
  const bool ipv6 = address_.host.find(':') != std::string::npos;
  signed_request.headers["host"] =
      (ipv6 ? "[" + address_.host + "]" : address_.host) + (default_port ? "" : ":" + std::to_string(address_.port));
  signed_request.headers["x-amz-content-sha256"] = payload_sha256;
  signed_request.headers["x-amz-date"] = amz_date;
  if (!credentials_.session_token.empty()) signed_request.headers["x-amz-security-token"] = credentials_.session_token;
  // S3 wants the x-amz- headers of a request covered by its signature, under lower-case names. The
  // others, such as Content-MD5, are only added to the request.
  for (const auto& [name, value] : headers) {
    const std::string lower = boost::algorithm::to_lower_copy(name);
    if (lower.rfind("x-amz-", 0) == 0) signed_request.headers[lower] = value;
  }

  const std::string target = path + (query.empty() ? "" : "?" + S3CanonicalQuery(query));
  net::HTTPRequest request(method, target, net::HTTPMessage::HTTP_1_1);
  for (const auto& [name, value] : signed_request.headers) request.set(name, value);
  for (const auto& [name, value] : headers) request.set(name, value);
  // Comes after the headers it signs; changing one of those later would make the store refuse the
  // request.
  request.set("Authorization", S3Authorization(signed_request, credentials_, address_.region, amz_date));

  std::unique_ptr<net::HTTPClientSession> session;
  try {
    if (address_.scheme == "https") {
      // The system's authorities (or SSL_CERT_FILE's), and the host name
      // checked against the certificate.
      net::Context::Ptr context(
          new net::Context(net::Context::TLS_CLIENT_USE, "", "", "", net::Context::VERIFY_RELAXED, 9, true));
      session = std::make_unique<net::HTTPSClientSession>(address_.host, address_.port, context);
    } else {
      session = std::make_unique<net::HTTPClientSession>(address_.host, address_.port);
    }
    session->setTimeout(Poco::Timespan(kTimeoutSeconds, 0));
    if (body) {
      fs::ifstream in(*body, std::ios::binary);
      if (!in) throw ReleaseError(body->string() + ": cannot be read");
      // The length is announced before the first byte goes out, so the file must keep this size
      // until it is copied. It is streamed through a 1 MiB buffer and not held in memory.
      const std::uint64_t size = fs::file_size(*body);
      request.setContentLength64(static_cast<std::streamsize>(size));
      std::ostream& out = session->sendRequest(request);
      // A file cut short meanwhile would leave the store waiting for the rest.
      if (Poco::StreamCopier::copyStream64(in, out, 1 << 20) != size) {
        throw ReleaseError(body->string() + ": changed while it was sent");
      }
    } else {
      if (method == "PUT") request.setContentLength(0);
      session->sendRequest(request);
    }
    Reply reply;
    std::istream& in = session->receiveResponse(reply.response);
    reply.status = static_cast<int>(reply.response.getStatus());
    reply.reason = reply.response.getReason();
    // Has to be read before the session ends, as the stream belongs to it. The whole body is held
    // in memory.
    Poco::StreamCopier::copyToString(in, reply.body);
    // Redirects count as refusals, because nothing here follows them. A 404 to HEAD is an answer,
    // which StoredSha256 turns into an empty string.
    if (reply.status >= 300 && !(method == "HEAD" && reply.status == 404)) {
      // The store's own words when it gave them (never the credentials).
      const auto code = Elements(reply.body, "Code");
      const auto message = Elements(reply.body, "Message");
      std::string cause = std::to_string(reply.status) + " " + reply.reason;
      // A reply to HEAD has no body, so its error shows the status and reason alone. Otherwise the
      // cause reads like "403 Forbidden (AccessDenied: Access Denied)".
      if (!code.empty()) {
        cause += " (" + Unescaped(code.front()) + (message.empty() ? "" : ": " + Unescaped(message.front())) + ")";
      }
      throw ReleaseError("the store refused " + what + ": " + cause);
    }
    return reply;
  } catch (const Poco::Exception& e) {
    throw ReleaseError("the store at " + address_.host + ":" + std::to_string(address_.port) + " failed " + what +
                       ": " + e.displayText());
  } catch (const fs::filesystem_error& e) {
    throw ReleaseError(e.what());
  }
}

std::string ObjectStore::StoredSha256(const std::string& key) {
  const Reply reply = Send("HEAD", ObjectPath(key), {}, {}, nullptr, kEmptySha256, "HEAD " + key);
  // The default covers both a 404 and an object without this header, so callers cannot tell the
  // two apart.
  return reply.response.get(kSha256Header, "");
}

std::string ObjectStore::Get(const std::string& key) {
  return Send("GET", ObjectPath(key), {}, {}, nullptr, kEmptySha256, "GET " + key).body;
}

std::map<std::string, StoredObject> ObjectStore::List(const std::string& folder) {
  const std::string prefix = address_.prefix.empty() ? "" : address_.prefix + "/";
  std::map<std::string, StoredObject> objects;
  std::string token;
  do {
    // No delimiter is sent, so the list reaches into subfolders. With prefix "win" and folder
    // "api/" the store is asked for "win/api/", and its key "win/api/x" is returned as "api/x".
    std::vector<std::pair<std::string, std::string>> query = {{"list-type", "2"}, {"prefix", prefix + folder}};
    if (!token.empty()) query.emplace_back("continuation-token", token);
    const Reply reply = Send("GET", address_.virtual_host ? "/" : "/" + address_.bucket, query, {}, nullptr,
                             kEmptySha256, "the list of " + folder);
    for (const std::string& contents : Elements(reply.body, "Contents")) {
      const auto key = Elements(contents, "Key");
      const auto size = Elements(contents, "Size");
      const auto etag = Elements(contents, "ETag");
      // Keys are cut by the prefix's length below, so one that starts otherwise would lose the
      // wrong characters.
      if (key.empty() || Unescaped(key.front()).rfind(prefix, 0) != 0) continue;
      StoredObject object;
      object.size = size.empty() ? 0 : std::strtoull(size.front().c_str(), nullptr, 10);
      object.etag = etag.empty() ? "" : Unescaped(etag.front());
      object.etag.erase(std::remove(object.etag.begin(), object.etag.end(), '"'), object.etag.end());
      objects[Unescaped(key.front()).substr(prefix.size())] = object;
    }
    const auto truncated = Elements(reply.body, "IsTruncated");
    const auto next = Elements(reply.body, "NextContinuationToken");
    const bool more = !truncated.empty() && truncated.front() == "true";
    // A list cut short would hide the replies that keep files.
    if (more && next.empty()) throw ReleaseError("the store's list of " + folder + " is cut short without a way on");
    // An empty token ends the loop, so the last page must clear it.
    token = more ? Unescaped(next.front()) : "";
  } while (!token.empty());
  return objects;
}

// Both digests must belong to the file's present bytes. Content-MD5 is the base64 of the raw
// digest, so the 32 hexadecimal digits are first turned back into 16 bytes.
void ObjectStore::Put(const std::string& key, const fs::path& file, const std::string& md5, const std::string& sha256,
                      const std::map<std::string, std::string>& headers) {
  std::map<std::string, std::string> all = headers;
  // The store checks the bytes it got against the MD5.
  all["Content-MD5"] = Engine::EncodeBase64(Poco::DigestEngine::digestFromHex(md5));
  // The same digest goes out twice: Send puts it in x-amz-content-sha256, and this copy stays with
  // the object for StoredSha256 to read.
  all[kSha256Header] = sha256;
  Send("PUT", ObjectPath(key), {}, all, &file, sha256, "PUT " + key);
}

void ObjectStore::Delete(const std::string& key) {
  Send("DELETE", ObjectPath(key), {}, {}, nullptr, kEmptySha256, "DELETE " + key);
}

}  // namespace Vintrel::Release
