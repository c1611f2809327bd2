// HttpDownload: one HTTP or HTTPS GET at a time, its body pulled by the owner
// in large blocks into its own memory or any output stream. It resumes from a
// byte offset with a Range request, recognises an already complete file from a
// 416 answer, follows redirects (never from https to http), and keeps its
// client, and so its connection, while host, port and kind stay the same.
//
// Used by one thread at a time; progress, bytes written, content length and
// resume offset are atomic so that the owner may read them from another.
#pragma once

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/URI.h>

#include <atomic>
#include <boost/property_tree/ptree.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "download/BodyReader.h"
#include "download/TransferFault.h"
#include "download/TransferState.h"

namespace Vintrel::Engine {

// The most one ReadChunk into a stream takes, and the least room a download
// offers each read.
constexpr std::size_t kChunkSize = 64 * 1024;
constexpr int kMaxRedirects = 5;

class HttpDownload {
 public:
  using Headers = std::map<std::string, std::string>;

  HttpDownload();
  ~HttpDownload();
  HttpDownload(const HttpDownload&) = delete;
  HttpDownload& operator=(const HttpDownload&) = delete;

  // The byte offset the next request starts from; 0 for a whole download.
  void SetResumeOffset(std::int64_t offset);

  // Ends every later request, its redirects and its body included, once
  // `limit` has passed since it was sent, however slowly the server
  // answers. Without it only each single receive is timed.
  void SetDeadline(std::chrono::steady_clock::duration limit);
  // Ends every later request whose response head has not come `limit` after
  // it was sent (or, redirects included, after the request was made); the
  // body is then timed per receive only.
  void SetHeadDeadline(std::chrono::steady_clock::duration limit);
  // From the next request on, a connection that cannot be made, or brings
  // nothing, within `limit` fails the transfer; without one, POCO's
  // defaults (30 s to connect, 60 s for each receive) apply.
  void SetIdleLimit(std::optional<std::chrono::steady_clock::duration> limit);
  // Every wait for the server ends within a fifth of a second once
  // `keep_going` (owned by the caller, outliving this object) is 0; the
  // transfer then fails as a broken connection.
  void StopWhenCleared(const std::atomic<int>* keep_going);

  // Sends the GET and reads the response head. A URL without a scheme is
  // fetched over plain HTTP. A URL the URI parser rejects raises its
  // Poco::SyntaxException; every other failure ends in a state.
  void Request(const std::string& url, const Headers& headers);

  // True when another read should be made; when false, State() tells how
  // the body ended.
  bool HasMoreData();

  // Reads the body bytes that have arrived (waiting for at least one, at
  // most `size`) into `into`; their number, 0 at the end.
  std::int64_t ReadInto(char* into, std::size_t size);
  // The same, at most kChunkSize, appended to `out`.
  std::int64_t ReadChunk(std::ostream& out);

  // Sends `body` as a POST of `content_type` and reads the response head,
  // as Request does; a redirect is not followed (the body would have to go
  // again). ResponseOk tells whether the server took it (any 2xx).
  void Post(const std::string& url, const std::string& body, const std::string& content_type);

  // The whole exchange for a resources reply, read and parsed within
  // kResourcesReplyLimits; false on any failure.
  bool GetJson(const std::string& url, boost::property_tree::ptree& tree, const Headers& headers = {});

  std::string GetFileExtension() const { return file_extension_; }
  double Progress() const { return progress_; }
  std::int64_t BytesWritten() const { return bytes_written_; }
  std::int64_t ContentLength() const { return content_length_; }
  std::int64_t ResumeOffset() const { return resume_offset_; }
  TransferState State() const { return state_; }
  bool ResponseOk() const { return response_ok_; }
  // The HTTP status of the last response head, 0 when none came. Lets the
  // owner tell a whole file (200) from the requested range (206).
  int ResponseStatus() const { return response_status_; }
  // Why the last request brought no usable answer; kind None when it did.
  const TransferFault& Fault() const { return fault_; }
  // The last response head's "Content-Range", empty when it had none.
  std::string ContentRange() const { return content_range_; }

 private:
  void UseClientFor(const Poco::URI& uri, bool https);
  // Sends one request and reads its head; false when no usable answer came.
  bool Exchange(const Poco::URI& uri, const std::string& target, const Headers& headers,
                Poco::Net::HTTPResponse& response);
  void ReadResponseHead(Poco::Net::HTTPResponse& response);
  void Fail(TransferFailure kind, const std::string& detail);
  // Fail, with the kind and detail a library exception tells.
  void FailFor(const Poco::Exception& e);
  void FailConnection();
  void UpdateProgress();

  std::unique_ptr<Poco::Net::HTTPClientSession> client_;
  // " through the proxy host:port" while the session goes through one, for
  // the log; empty otherwise. Never the proxy's credentials.
  std::string via_;
  // The proxy as "host:port" and the setting that named it; empty without.
  std::string proxy_;
  std::string proxy_source_;
  // The proxy asked for NTLM sign-in: the sessions made from now on answer
  // it (a session keeps the scheme it was made with).
  bool proxy_ntlm_ = false;
  TransferFault fault_;
  std::optional<std::chrono::steady_clock::duration> deadline_;
  std::optional<std::chrono::steady_clock::duration> head_deadline_;
  std::optional<std::chrono::steady_clock::duration> idle_limit_;
  const std::atomic<int>* keep_going_ = nullptr;
  std::chrono::steady_clock::time_point request_deadline_;
  std::chrono::steady_clock::time_point request_head_deadline_;
  // Whether a body is being read.
  bool reading_ = false;
  // The connection failed while the body was read.
  bool broken_ = false;
  BodyReader body_;
  // ReadChunk's, made on its first use.
  std::vector<char> chunk_;
  std::int64_t body_bytes_read_ = 0;
  std::atomic<double> progress_{0.0};
  std::atomic<std::int64_t> bytes_written_{0};
  TransferState state_ = TransferState::Pending;
  bool response_ok_ = false;
  std::atomic<std::int64_t> content_length_{0};
  std::atomic<std::int64_t> resume_offset_{0};
  std::string file_extension_;
  // The body of the POST under way; nothing for a GET.
  std::optional<std::string> post_body_;
  int response_status_ = 0;
  std::string content_range_;
  // "Content-Length" as the server sent it, -1 when absent.
  std::int64_t announced_length_ = -1;
  // Whether the connection is at a message boundary and may carry the next
  // request; a body left unread would be taken for the next answer.
  bool connection_reusable_ = true;
};

}  // namespace Vintrel::Engine
