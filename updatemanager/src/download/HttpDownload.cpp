/*
 * Fetches over HTTP with one POCO session, kept in client_ and reused while host, port and kind
 * stay the same. Request runs Exchange once per hop, following redirects and a proxy's sign-in,
 * and leaves either a body to read or a description in fault_. The caller then alternates
 * HasMoreData, which settles how the body ended, with ReadInto or ReadChunk; GetJson does this
 * itself. A connection is kept for the next request only when its last message was read to the
 * end. Totals and progress include the resume_offset_ bytes already on disk.
 */
#include "download/HttpDownload.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLException.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <sstream>

#include "foundation/JsonDocument.h"
#include "download/DeadlineSocket.h"
#include "download/HttpHeaderText.h"
#include "download/ProxyChoice.h"
#include "download/ProxySignIn.h"
#include "download/UserAgent.h"
#include "log/Log.h"

namespace Vintrel::Engine {

namespace net = Poco::Net;
namespace pt = boost::property_tree;

namespace {

// Only the statuses that send the client elsewhere: 304, for one, is left to be treated as a final
// answer.
bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// 206 is the answer to a request with a Range; 200 may come to one too, with the whole file from
// its first byte.
bool IsAcceptedStatus(int status) { return status == 200 || status == 201 || status == 202 || status == 206; }

// POCO's own defaults, which it keeps private.
constexpr std::chrono::seconds kDefaultConnectLimit(30);
constexpr std::chrono::seconds kDefaultIdleLimit(60);

bool IsHttps(const Poco::URI& uri) { return boost::algorithm::iequals(uri.getScheme(), "https"); }

std::string WithoutPassword(const Poco::URI& uri) { return Engine::WithoutPassword(uri.toString()); }

}  // namespace

// This first session has no host, so the comparison in UseClientFor replaces it when a real
// address comes.
HttpDownload::HttpDownload() : client_(std::make_unique<net::HTTPClientSession>()) {}

HttpDownload::~HttpDownload() = default;

void HttpDownload::SetResumeOffset(std::int64_t offset) { resume_offset_ = offset; }

void HttpDownload::SetDeadline(std::chrono::steady_clock::duration limit) {
  // Kept as a length of time; Request turns it into a point in time when it starts.
  deadline_ = limit;
  // Sessions made before have no deadline of their own.
  client_ = std::make_unique<net::HTTPClientSession>();
}

void HttpDownload::SetHeadDeadline(std::chrono::steady_clock::duration limit) {
  head_deadline_ = limit;
  client_ = std::make_unique<net::HTTPClientSession>();
}

void HttpDownload::SetIdleLimit(std::optional<std::chrono::steady_clock::duration> limit) { idle_limit_ = limit; }

// The pointer is kept and given to later sessions as well, so the flag must outlive their use.
void HttpDownload::StopWhenCleared(const std::atomic<int>* keep_going) {
  keep_going_ = keep_going;
  client_ = std::make_unique<net::HTTPClientSession>();
}

// Leaves client_ ready for `uri`: the present session when it fits, otherwise a new one with its
// proxy set. It does not connect; sending the request does.
void HttpDownload::UseClientFor(const Poco::URI& uri, bool https) {
  // Read before any session is made: a setting that cannot be used throws
  // here and leaves no direct session behind for the next request to reuse.
  const auto proxy = ProxyForAddress(uri);
  // The secure session class derives from the plain one, so the cast tells the two kinds apart.
  const bool same_kind = (dynamic_cast<net::HTTPSClientSession*>(client_.get()) != nullptr) == https;
  if (same_kind && client_->getHost() == uri.getHost() && client_->getPort() == uri.getPort() &&
      (client_->getProxyConfig().authMethod == net::HTTPClientSession::PROXY_AUTH_NTLM) == proxy_ntlm_) {
    // Unread bytes of the last answer may still be on the connection and would be taken for the
    // next head. The reset closes it but keeps the session's settings, and the next request
    // connects again.
    if (!connection_reusable_) client_->reset();
    return;
  }
  // Any one of the three limits needs the sockets of MakeDeadlineSession; the plain sessions below
  // know only time-outs per call.
  if (deadline_ || head_deadline_ || keep_going_ != nullptr) {
    client_ = MakeDeadlineSession(uri.getHost(), uri.getPort(), https);
    if (keep_going_ != nullptr) Vintrel::Engine::StopWhenCleared(*client_, keep_going_);
  } else if (https) {
    client_ = std::make_unique<net::HTTPSClientSession>(uri.getHost(), uri.getPort());
  } else {
    client_ = std::make_unique<net::HTTPClientSession>(uri.getHost(), uri.getPort());
  }
  client_->setKeepAlive(true);
  // Never a direct connection instead: a proxy that fails fails the transfer.
  via_.clear();
  // These describe the proxy of the session just made. They are left alone when a session is kept,
  // and an empty proxy_ means a direct connection wherever it is tested.
  proxy_.clear();
  proxy_source_.clear();
  if (proxy) {
    net::HTTPClientSession::ProxyConfig config = proxy->config;
    if (proxy_ntlm_) config.authMethod = net::HTTPClientSession::PROXY_AUTH_NTLM;
    client_->setProxyConfig(config);
    proxy_ = proxy->config.host + ":" + std::to_string(proxy->config.port);
    proxy_source_ = proxy->source;
    via_ = " through the proxy " + proxy_;
    UPDATER_LOG(kCategoryWeb, kLogInfo,
                "Connecting to " << uri.getHost() << ":" << uri.getPort() << via_ << " (from " << proxy_source_ << ")");
  }
}

// Sends one request and reads one response head. False means that the stream had already failed
// after the head; connection errors come as exceptions, which Request catches.
bool HttpDownload::Exchange(const Poco::URI& uri, const std::string& target, const Headers& headers,
                            net::HTTPResponse& response) {
  UseClientFor(uri, IsHttps(uri));
  // Set on a kept connection too: the limit may have changed since it was made.
  const auto micro = [](std::chrono::steady_clock::duration d) {
    return Poco::Timespan(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
  };
  // An idle limit that is set also bounds connecting: with 10 seconds all three limits are 10,
  // without one they are 30 for connecting and 60 for sending and receiving.
  const Poco::Timespan connect = micro(idle_limit_.value_or(kDefaultConnectLimit));
  const Poco::Timespan idle = micro(idle_limit_.value_or(kDefaultIdleLimit));
  client_->setTimeout(connect, idle, idle);
  if (client_->connected()) {
    client_->socket().setReceiveTimeout(idle);
    client_->socket().setSendTimeout(idle);
  }
  // Each hop arms the same point in time, so redirects do not win a slow server more time.
  if (deadline_) ArmDeadline(*client_, request_deadline_);
  net::HTTPRequest request(post_body_ ? net::HTTPRequest::HTTP_POST : net::HTTPRequest::HTTP_GET, target,
                           net::HTTPMessage::HTTP_1_1);

  const std::string info = uri.getUserInfo();
  if (!info.empty()) {
    // Only the first colon separates, so "ann:b:c" is the user "ann" with the password "b:c".
    // Without a colon it is all user name.
    const auto colon = info.find(':');
    const std::string user = info.substr(0, colon);
    const std::string password = colon == std::string::npos ? "" : info.substr(colon + 1);
    UPDATER_LOG(kCategoryWeb, kLogDebug, "Authenticate with " << user);
    net::HTTPBasicCredentials(user, password).authenticate(request);
  }
  request.set("User-Agent", UserAgent());
  // Set after the fixed header, so a caller's User-Agent replaces it; the Range below in turn
  // replaces a caller's own.
  for (const auto& [name, value] : headers) request.set(name, value);
  // An offset of 1000 asks for "bytes=1000-": offsets count from 0, so the first byte wanted is
  // the one after the 1000 already held.
  if (resume_offset_ > 0) request.set("Range", "bytes=" + std::to_string(resume_offset_.load()) + "-");

  // Stays false until HasMoreData has seen the message end, so an exception or an abandoned body
  // makes the next request reconnect.
  connection_reusable_ = false;
  // However many interim answers come, the head itself is bounded.
  BoundHead(*client_, head_deadline_ ? std::optional(request_head_deadline_) : std::nullopt);
  if (post_body_) {
    request.setContentLength64(static_cast<Poco::Int64>(post_body_->size()));
    client_->sendRequest(request) << *post_body_;
  } else {
    client_->sendRequest(request);
  }
  const std::istream& stream = client_->receiveResponse(response);
  // The body may be far longer than a head and take longer to come, so the bound must go before it
  // is read.
  EndHead(*client_);
  response_status_ = response.getStatus();
  if (stream.fail() || stream.bad()) return false;
  body_.Start(*client_, response);
  reading_ = true;
  // Asked first to spare the walk over the headers when nothing would be logged.
  if (CLog::GetInstance()->IsEnabled(kCategoryWeb, kLogDebug)) {
    UPDATER_LOG(kCategoryWeb, kLogDebug,
                "Response: " << response.getVersion() << " " << response.getStatus() << " " << response.getReason());
    for (const auto& [name, value] : response) {
      // A redirect may name credentials of its own.
      const bool url = boost::algorithm::iequals(name, "Location");
      UPDATER_LOG(kCategoryWeb, kLogDebug,
                  "Response Header: " << name << ": " << (url ? WithoutPassword(value) : value));
    }
  }
  return true;
}

// Resets what the last transfer left, then loops until there is a final answer or a failure.
// Failures inside the loop are reported through state_ and fault_, not raised.
void HttpDownload::Request(const std::string& url, const Headers& headers) {
  state_ = TransferState::Pending;
  progress_ = 0.0;
  body_bytes_read_ = 0;
  broken_ = false;
  // The kept bytes count as written from the start, so a resumed transfer begins at its offset.
  bytes_written_ = resume_offset_.load();
  response_ok_ = false;
  reading_ = false;
  response_status_ = 0;
  content_range_.clear();
  fault_ = TransferFault{};

  // Taken once, before the first hop: everything the request leads to shares this deadline.
  if (deadline_) request_deadline_ = std::chrono::steady_clock::now() + *deadline_;
  if (head_deadline_) request_head_deadline_ = std::chrono::steady_clock::now() + *head_deadline_;
  std::string text = url;
  if (!boost::algorithm::istarts_with(text, "https://") && !boost::algorithm::istarts_with(text, "http://")) {
    text = "http://" + text;
  }
  // Outside the try block, so an address that POCO cannot parse raises its exception to the
  // caller.
  Poco::URI uri(text);
  UPDATER_LOG(kCategoryWeb, kLogDebug, "Request URI: " << WithoutPassword(uri));
  file_extension_ = ExtensionOfLastSegment(uri.getPath());

  try {
    // A repeat for the proxy's sign-in passes through the increment too and uses up a hop.
    for (int hop = 0;; ++hop) {
      net::HTTPResponse response;
      // The request target comes from `text`, while host, port and credentials come from `uri`; a
      // redirect must move both on together.
      if (!Exchange(uri, RequestTarget(text), headers, response)) {
        Fail(TransferFailure::Unreachable, "the connection broke off before the answer");
        FailConnection();
        return;
      }
      // A 407 without a proxy in use is not a sign-in request to answer, and falls through to be
      // handled as an ordinary refusal.
      if (response.getStatus() == net::HTTPResponse::HTTP_PROXY_AUTHENTICATION_REQUIRED && !proxy_.empty()) {
        reading_ = false;
        // Copied before the flag is set below. It allows one NTLM attempt: a second 407 ends in
        // the refusal instead of another round.
        const bool ntlm_tried = proxy_ntlm_;
        if (!ntlm_tried && AskedSignIn(response) == ProxySignIn::Ntlm && CanAnswerNtlm(client_->getProxyConfig())) {
          UPDATER_LOG(kCategoryWeb, kLogInfo, "The proxy " << proxy_ << " asks for NTLM sign-in");
          // Stays set for later requests. UseClientFor finds that the present session is not an
          // NTLM one and makes another.
          proxy_ntlm_ = true;
          // NTLM signs in one connection: a new session, made for it.
          client_->reset();
          continue;
        }
        const std::string refused = RefusedSignInText(response, ntlm_tried);
        UPDATER_LOG(kCategoryWeb, kLogError,
                    "The proxy " << proxy_ << " answered 407 for " << WithoutPassword(uri) << ": " << refused);
        Fail(TransferFailure::Proxy, refused);
        FailConnection();
        return;
      }
      // A redirect status without a Location leads nowhere, so it ends here as a final answer and
      // is reported by its status.
      if (!IsRedirect(response.getStatus()) || !response.has("Location")) {
        ReadResponseHead(response);
        if (state_ == TransferState::Invalid) {
          Fail(TransferFailure::BadReply, "an unreadable Content-Range");
        } else if (!response_ok_) {
          UPDATER_LOG(kCategoryWeb, kLogError,
                      "Server answered " << response.getStatus() << " ("
                                         << net::HTTPResponse::getReasonForStatus(response.getStatus()) << ") for "
                                         << WithoutPassword(uri));
          Fail(TransferFailure::Status, "");
          // Fail leaves the status alone, so it is filled in separately.
          fault_.status = response.getStatus();
          if (IsBusyStatus(fault_.status) && response.has("Retry-After")) {
            fault_.retry_after = RetryAfter(response.get("Retry-After"), std::chrono::system_clock::now());
          }
        }
        return;
      }

      // A redirect's own body is never the content; the connection is
      // dropped rather than read to its end.
      reading_ = false;
      client_->reset();
      if (post_body_) {
        Fail(TransferFailure::BadReply, "a redirect of a POST");
        return;
      }
      // Tested before following: hops 0 to kMaxRedirects - 1 may redirect, and a redirect at hop
      // kMaxRedirects is refused.
      if (hop == kMaxRedirects) {
        UPDATER_LOG(kCategoryWeb, kLogError, "Too many redirects for " << WithoutPassword(url));
        Fail(TransferFailure::BadReply, "too many redirects");
        return;
      }
      const std::string location = response.get("Location");
      // Resolves a relative Location against the present address, so "/b/file" keeps scheme, host
      // and port.
      Poco::URI next(uri, location);
      if (!IsHttps(next) && !boost::algorithm::iequals(next.getScheme(), "http")) {
        UPDATER_LOG(kCategoryWeb, kLogError,
                    "Refusing redirect to " << WithoutPassword(next) << ": only http and https are fetched");
        Fail(TransferFailure::BadReply, "a redirect to " + next.getScheme());
        return;
      }
      if (IsHttps(uri) && !IsHttps(next)) {
        UPDATER_LOG(kCategoryWeb, kLogError, "Refusing redirect from https to " << WithoutPassword(next));
        Fail(TransferFailure::BadReply, "a redirect from https to http");
        return;
      }
      // A name and password in the address are not carried to another host; Exchange would
      // otherwise send them as Basic credentials.
      if (next.getHost() != uri.getHost()) next.setUserInfo("");
      UPDATER_LOG(kCategoryWeb, kLogDebug, "Redirected to " << WithoutPassword(next));
      uri = next;
      text = ResolveLocation(text, location);
      // The last address decides the extension, unless a Content-Disposition names one later.
      file_extension_ = ExtensionOfLastSegment(uri.getPath());
    }
  } catch (const Poco::Exception& e) {
    UPDATER_LOG(kCategoryWeb, kLogError,
                "Error connecting to " << WithoutPassword(url) << via_ << ": " << e.displayText());
    FailFor(e);
    FailConnection();
  } catch (const std::exception& e) {
    UPDATER_LOG(kCategoryWeb, kLogError, "Error connecting to " << WithoutPassword(url) << via_ << ": " << e.what());
    Fail(TransferFailure::Unreachable, e.what());
    FailConnection();
  }
}

// Runs through Request: while post_body_ is set, Exchange sends a POST, redirects are refused and
// any 2xx status counts as success. The resume offset is put aside meanwhile, since it would add a
// Range and distort the totals, and comes back even when Request raises.
void HttpDownload::Post(const std::string& url, const std::string& body, const std::string& content_type) {
  post_body_ = body;
  const std::int64_t offset = resume_offset_;
  resume_offset_ = 0;
  try {
    Request(url, {{"Content-Type", content_type}});
  } catch (...) {
    resume_offset_ = offset;
    post_body_.reset();
    throw;
  }
  resume_offset_ = offset;
  post_body_.reset();
}

void HttpDownload::ReadResponseHead(net::HTTPResponse& response) {
  // -1 when the server gives no length. This value stays as announced, while content_length_ may
  // be replaced below by what is left of the file.
  announced_length_ = response.getContentLength64();
  content_length_ = announced_length_;
  // A server that takes a POST may have nothing to send back (204).
  response_ok_ = IsAcceptedStatus(response.getStatus()) ||
                 (post_body_ && response.getStatus() >= 200 && response.getStatus() < 300);
  content_range_ = response.get("Content-Range", "");

  if (response.getStatus() == net::HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE) {
    const std::string value = response.get("Content-Range");
    if (value.find('/') != std::string::npos) {
      if (const auto total = ContentRangeTotal(value)) {
        content_length_ = static_cast<std::int64_t>(*total) - resume_offset_;
        response_ok_ = content_length_ == 0;
      } else {
        UPDATER_LOG(kCategoryWeb, kLogError, "Bad response header: Content-Range: " << value);
        state_ = TransferState::Invalid;
      }
    }
  }

  // A name given by the server wins over the extension read from the address.
  const auto disposition = response.find("Content-Disposition");
  if (disposition != response.end()) {
    if (auto extension = ExtensionFromContentDisposition(disposition->second)) file_extension_ = *extension;
  }
  UpdateProgress();
}

// Records the cause only; state_ is set by the caller or by FailConnection. A later call replaces
// an earlier cause.
void HttpDownload::Fail(TransferFailure kind, const std::string& detail) {
  fault_.kind = kind;
  fault_.detail = detail;
  fault_.proxy = proxy_;
  fault_.proxy_source = proxy_source_;
}

void HttpDownload::FailFor(const Poco::Exception& e) {
  // The certificate check and the deadline are the server's, through a
  // proxy too; anything else on the way through one is the proxy's.
  if (dynamic_cast<const net::SSLException*>(&e) != nullptr) {
    // The message alone is shorter than the display text, which also carries the exception's name;
    // the latter stands in when there is no message.
    Fail(TransferFailure::Certificate, e.message().empty() ? e.displayText() : e.message());
  } else if (dynamic_cast<const Poco::TimeoutException*>(&e) != nullptr) {
    Fail(TransferFailure::TimedOut, e.message());
  } else {
    // These carry the address as their message; their name is the cause.
    const bool named = dynamic_cast<const net::ConnectionRefusedException*>(&e) != nullptr ||
                       dynamic_cast<const net::ConnectionResetException*>(&e) != nullptr ||
                       dynamic_cast<const net::ConnectionAbortedException*>(&e) != nullptr ||
                       dynamic_cast<const net::HostNotFoundException*>(&e) != nullptr ||
                       dynamic_cast<const net::NoAddressFoundException*>(&e) != nullptr;
    Fail(proxy_.empty() ? TransferFailure::Unreachable : TransferFailure::Proxy, named ? e.name() : e.displayText());
  }
}

// Puts the object in the state of a request without an answer: nothing to read, and no connection
// that the next request could take over.
void HttpDownload::FailConnection() {
  response_ok_ = false;
  reading_ = false;
  client_->reset();
  state_ = TransferState::ConnectionFailed;
}

// With 1000 bytes kept, 3000 to come and 1000 of them read, this is 2000 / 4000 = 0.5. A caller
// must expect -1 for an unknown length.
void HttpDownload::UpdateProgress() {
  // Without a length there is no total, so no fraction either.
  progress_ = content_length_ < 0
                  ? -1.0
                  : static_cast<double>(bytes_written_) / static_cast<double>(resume_offset_ + content_length_);
}

// Besides answering, this sets the final state, so it has to be called again after the last read;
// stopping early leaves state_ as it was.
bool HttpDownload::HasMoreData() {
  if (!reading_) return false;
  // A known length decides the end; a short body's end of stream is a cut.
  if (content_length_ >= 0 && body_bytes_read_ >= content_length_) {
    state_ = TransferState::Complete;
    // The two lengths differ after a 416 taken as success: content_length_ is 0, but an error page
    // of 300 bytes is still unread, so the connection is not kept.
    connection_reusable_ = announced_length_ >= 0 && body_bytes_read_ == announced_length_ && body_.AtMessageEnd();
    reading_ = false;
    return false;
  }
  if (!body_.Ended() && !broken_) return true;

  reading_ = false;
  // Without a clean message end, leftover bytes could be mistaken for the next answer.
  if (!body_.AtMessageEnd()) client_->reset();
  connection_reusable_ = body_.AtMessageEnd();
  // A body with a length ended short of it; one without ends with its last
  // chunk or, without chunks, with the connection.
  const bool cut = broken_ || body_.Cut() || content_length_ >= 0;
  state_ = cut ? TransferState::Truncated : TransferState::Complete;
  return false;
}

// Returns 0 both at the end and after a break; HasMoreData tells them apart. What this returns is
// counted as written, so the caller must store all of it.
std::int64_t HttpDownload::ReadInto(char* into, std::size_t size) {
  if (!reading_ || broken_) return 0;
  std::size_t count = 0;
  try {
    count = body_.Read(into, size);
  } catch (const Poco::Exception& e) {
    // The caller learns of it from HasMoreData, as a cut.
    UPDATER_LOG(kCategoryWeb, kLogDebug, "The body broke off: " << e.displayText());
    // Makes the next HasMoreData settle the transfer as Truncated, even if body_ has not noticed
    // an end.
    broken_ = true;
    client_->reset();
  }
  body_bytes_read_ += static_cast<std::int64_t>(count);
  bytes_written_ = resume_offset_ + body_bytes_read_;
  UpdateProgress();
  return static_cast<std::int64_t>(count);
}

std::int64_t HttpDownload::ReadChunk(std::ostream& out) {
  chunk_.resize(kChunkSize);
  const std::int64_t count = ReadInto(chunk_.data(), chunk_.size());
  out.write(chunk_.data(), count);
  return count;
}

bool HttpDownload::GetJson(const std::string& url, pt::ptree& tree, const Headers& headers) {
  Request(url, headers);
  // Request has already recorded the cause in fault_.
  if (!response_ok_) return false;
  // Read no further than the limit, whatever the server announces or sends.
  const auto limit = static_cast<std::int64_t>(kResourcesReplyLimits.bytes);
  std::ostringstream body;
  while (content_length_ <= limit && HasMoreData() && body_bytes_read_ <= limit) ReadChunk(body);
  // An announced length over the limit is refused before anything is read. Without one, reading
  // stops after the first chunk that passes the limit.
  if (content_length_ > limit || body_bytes_read_ > limit) {
    UPDATER_LOG(kCategoryWeb, kLogError, "Invalid json format Response: larger than " << limit << " bytes");
    Fail(TransferFailure::BadReply, "a reply larger than " + std::to_string(limit) + " bytes");
    // The rest of the body is left unread, so the connection goes with it.
    reading_ = false;
    client_->reset();
    return false;
  }
  // Checked before parsing, so that a cut reply is reported as a broken connection and not as bad
  // JSON.
  if (state_ != TransferState::Complete) {
    Fail(TransferFailure::Unreachable, "the reply broke off");
    return false;
  }
  try {
    // The caller's tree is assigned only once the parse has succeeded; on an exception it keeps
    // what it held.
    tree = ParseJson(body.str(), "", kResourcesReplyLimits);
    return true;
  } catch (const pt::json_parser_error& e) {
    UPDATER_LOG(kCategoryWeb, kLogError, "Invalid json format Response: " << e.message());
    Fail(TransferFailure::BadReply, "a reply that is not the JSON expected");
  } catch (const std::exception&) {
    UPDATER_LOG(kCategoryWeb, kLogError, "Fatal error reading json response.");
    Fail(TransferFailure::BadReply, "a reply that is not the JSON expected");
  }
  return false;
}

}  // namespace Vintrel::Engine
