/*
 * Answers the server's HTTP requests. HandlerFactory chooses a new handler for each request by
 * method and path: one for the resources reply, one for an installer's bytes, one for outcome
 * reports and their counts, and a 404 for the rest. The resources and installer handlers split the
 * raw target again into decoded segments and check them in full, as the factory only looks at the
 * prefix. Handlers refer to the shared release folder, digests and counts, which must outlive
 * them, and the access line is written after the reply.
 */
#include "RequestHandlers.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/StringTokenizer.h>
#include <Poco/URI.h>

#include <boost/filesystem/operations.hpp>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <regex>

#include "AccessLog.h"
#include "ResourcesReply.h"

namespace Vintrel::ResourcesServer {

using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerRequest;
using Poco::Net::HTTPServerResponse;

namespace {

// `text` as an HTTP quoted-string: '"' and a backslash as quoted pairs, every other
// byte as it is. POCO's MessageHeader::quote leaves both as they are, and a
// JSON string's backslash-u escapes mean nothing in a header.
std::string HttpQuoted(const std::string& text) {
  // For example, a"b.run becomes "a\"b.run" with the outer quotes included.
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

void AccessLine(const HTTPServerRequest& request, int status, std::uint64_t bytes) {
  WriteAccessLine(request.clientAddress().host().toString(), request.getMethod(), request.getURI(),
                  request.getVersion(), status, bytes);
}

void SendText(const HTTPServerRequest& request, HTTPServerResponse& response, HTTPResponse::HTTPStatus status,
              const std::string& type, const std::string& body) {
  response.setStatusAndReason(status);
  response.setContentType(type);
  response.setContentLength64(static_cast<Poco::Int64>(body.size()));
  // A HEAD reply keeps the Content-Length of the full body but sends none of it, and its access
  // line counts 0 bytes.
  if (request.getMethod() == "HEAD") {
    response.send();
  } else {
    response.send() << body;
  }
  AccessLine(request, status, request.getMethod() == "HEAD" ? 0 : body.size());
}

void NotFound(const HTTPServerRequest& request, HTTPServerResponse& response) {
  SendText(request, response, HTTPResponse::HTTP_NOT_FOUND, "text/plain", "Not found\n");
}

// The segments of a request target's path, each decoded on its own, so an
// escaped '/' stays inside its segment. The handler factory has refused
// targets with broken escapes.
std::vector<std::string> Segments(const std::string& target) {
  std::vector<std::string> segments;
  // The query is cut off before decoding, so an escaped '?' stays part of a name:
  // "/files/a%2Fb?x=1" gives "files" and "a/b". Empty segments are dropped, so doubled slashes
  // make no difference.
  Poco::StringTokenizer tokens(target.substr(0, target.find_first_of("?#")), "/",
                               Poco::StringTokenizer::TOK_IGNORE_EMPTY);
  for (const auto& token : tokens) {
    std::string segment;
    Poco::URI::decode(token, segment);
    segments.push_back(segment);
  }
  return segments;
}

// The scheme and authority permalinks use: the host the client asked for
// when it is a plain host name or address, else where the server listens.
std::string BaseUrl(const HTTPServerRequest& request, const ReleaseFolder& folder) {
  // Lets through "localhost:8080" and "[::1]:8080", but nothing with a slash, a space or a quote,
  // since the text goes into the URLs of the reply. Only the form is checked, not whether the host
  // exists.
  static const std::regex kHost(R"(([A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])(:[0-9]{1,5})?)");
  const std::string host = request.getHost();
  const bool usable = !host.empty() && std::regex_match(host, kHost);
  return folder.scheme + "://" + (usable ? host : folder.listen_address);
}

// Builds the JSON reply for the products asked for, on one platform and channel.
class ResourcesHandler : public Poco::Net::HTTPRequestHandler {
 public:
  ResourcesHandler(const ReleaseFolder& folder, InstallerDigests& digests) : folder_(folder), digests_(digests) {}

  void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override {
    // /api/resources/<type>/<ids>/<platform>/<channel>; the ids' "%3B"
    // separators are ';' once decoded.
    const auto segments = Segments(request.getURI());
    // The six are "api", "resources", type, ids, platform and channel, so
    // "/api/resources/soft/A1%3BB2/linux/beta" has "A1;B2" at index 3 and "beta" at index 5.
    if (segments.size() != 6 || !Engine::IsChannelName(segments[5])) return NotFound(request, response);
    // A channel no release is published in is none the server has.
    const bool served = std::any_of(folder_.manifests.begin(), folder_.manifests.end(),
                                    [&](const Manifest& m) { return m.channel == segments[5]; });
    if (!served) return NotFound(request, response);
    std::vector<std::string> ids;
    Poco::StringTokenizer tokens(segments[3], ";", Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    for (const auto& id : tokens) ids.push_back(id);
    std::string reply;
    try {
      reply = ResourcesReply(folder_.manifests, segments[2], ids, segments[4], BaseUrl(request, folder_) + "/files/",
                             folder_.root, digests_, segments[5], [&](const Manifest& m, Engine::ReleaseElement& e) {
                               // This callback adds to an element what depends on the running
                               // server: where to send reports, and whether the release is halted
                               // at this moment. Without outcome counts the elements stay as the
                               // manifests gave them.
                               if (folder_.outcomes == nullptr) return;
                               e.SetOther("report_url", kReportUrl);
                               // The same SKU, platform and version that ServedRollouts matches,
                               // so the halt found is that of this release.
                               if (folder_.outcomes->Halted(e.product_sku.value_or(""), m.platform,
                                                            e.version.value_or(""))) {
                                 e.rollout_halted = true;
                               }
                             });
    } catch (const std::exception& e) {
      // The exception may name a path on this machine, so its text goes to standard error and the
      // client gets fixed words.
      std::cerr << "resources-server: " << e.what() << std::endl;
      return SendText(request, response, HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, "text/plain",
                      "Installer not readable\n");
    }
    SendText(request, response, HTTPResponse::HTTP_OK, "application/json", reply);
  }

 private:
  const ReleaseFolder& folder_;
  InstallerDigests& digests_;
};

// Sends an installer, whole or one byte range of it, in pieces read from disk.
class InstallerHandler : public Poco::Net::HTTPRequestHandler {
 public:
  explicit InstallerHandler(const ReleaseFolder& folder) : folder_(folder) {}

  void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override {
    const auto segments = Segments(request.getURI());
    // Only the installers the manifests name are served.
    const Manifest* manifest = nullptr;
    // "files" and the name. The name is only compared with those in the manifests and is never
    // used as a path itself; a decoded "a/b" matches none, as ReadManifest refuses such names.
    if (segments.size() == 2) {
      for (const Manifest& m : folder_.manifests) {
        // Several manifests may name one installer; whichever is kept, the file is the same.
        if (m.installer == segments[1]) manifest = &m;
      }
    }
    if (manifest == nullptr) return NotFound(request, response);

    const boost::filesystem::path file = folder_.root / manifest->installer;
    std::ifstream in(file.string(), std::ios::binary);
    boost::system::error_code error;
    const std::uint64_t size = boost::filesystem::file_size(file, error);
    // The installer was there when the manifests were read but may be gone by now; then the answer
    // is a 404 too.
    if (!in || error) return NotFound(request, response);

    std::uint64_t first = 0;
    std::uint64_t count = size;
    response.set("Accept-Ranges", "bytes");
    response.set("Content-Disposition", "attachment; filename=" + HttpQuoted(manifest->installer));
    if (const auto range = ParseRange(request.get("Range", ""), size)) {
      if (range->first >= size) {
        response.set("Content-Range", "bytes */" + std::to_string(size));
        return SendText(request, response, HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE, "text/plain",
                        "Range not satisfiable\n");
      }
      first = range->first;
      // Both ends are included, hence the 1: "bytes=100-199" of a 1024-byte file is 100 bytes,
      // announced as "bytes 100-199/1024".
      count = range->last - range->first + 1;
      response.setStatusAndReason(HTTPResponse::HTTP_PARTIAL_CONTENT);
      response.set("Content-Range",
                   "bytes " + std::to_string(first) + "-" + std::to_string(range->last) + "/" + std::to_string(size));
    } else {
      response.setStatusAndReason(HTTPResponse::HTTP_OK);
    }
    response.setContentType("application/octet-stream");
    response.setContentLength64(static_cast<Poco::Int64>(count));
    // Sends the status and headers, so they must all be set by now; a later read error can only
    // cut the body short.
    std::ostream& out = response.send();
    std::uint64_t sent = 0;
    if (request.getMethod() != "HEAD") {
      in.seekg(static_cast<std::streamoff>(first));
      std::vector<char> buffer(64 * 1024);
      // Ends early when the file runs out or the client is gone. The access line then shows fewer
      // bytes than the announced length.
      while (sent < count && in && out) {
        // At most one buffer, and never past the range: 100000 bytes go as 65536 and then 34464.
        const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(buffer.size(), count - sent));
        in.read(buffer.data(), want);
        out.write(buffer.data(), in.gcount());
        sent += static_cast<std::uint64_t>(in.gcount());
      }
    }
    AccessLine(request, response.getStatus(), sent);
  }

 private:
  const ReleaseFolder& folder_;
};

// POST: one report counted; GET: the counts. The client's address is not
// written for these requests: a report names no one, and neither does its
// access line.
class OutcomesHandler : public Poco::Net::HTTPRequestHandler {
 public:
  explicit OutcomesHandler(OutcomeCounts& outcomes) : outcomes_(outcomes) {}

  void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override {
    // The factory sends only GET and POST here, so this is a GET.
    if (request.getMethod() != "POST") {
      return Send(request, response, HTTPResponse::HTTP_OK, "application/json", outcomes_.SummaryJson());
    }
    std::string body;
    char buffer[1024];
    // Reading stops once the limit is passed, so the body holds at most 1024 bytes more than
    // kMaxReportBytes, enough to tell it is too long. The count decides, not the stream's state,
    // because the last, short read fails and still delivers bytes.
    while (body.size() <= kMaxReportBytes && request.stream().read(buffer, sizeof buffer).gcount() > 0) {
      body.append(buffer, static_cast<std::size_t>(request.stream().gcount()));
    }
    std::string error;
    if (body.size() > kMaxReportBytes) {
      error = "more than " + std::to_string(kMaxReportBytes) + " bytes";
    } else if (outcomes_.Add(body, error)) {
      return Send(request, response, HTTPResponse::HTTP_NO_CONTENT, "text/plain", "");
    }
    // What is left of a body too long would be read as the next request.
    response.setKeepAlive(false);
    // Reached for a body too long and for a report Add refused, whose reason is in `error`.
    Send(request, response, HTTPResponse::HTTP_BAD_REQUEST, "text/plain", "Not a report: " + error + "\n");
  }

 private:
  static void Send(const HTTPServerRequest& request, HTTPServerResponse& response, HTTPResponse::HTTPStatus status,
                   const std::string& type, const std::string& body) {
    response.setStatusAndReason(status);
    response.setContentType(type);
    response.setContentLength64(static_cast<Poco::Int64>(body.size()));
    // No HEAD case as in SendText: the factory does not bring that method here.
    response.send() << body;
    WriteAccessLine("-", request.getMethod(), request.getURI(), request.getVersion(), status, body.size());
  }

  OutcomeCounts& outcomes_;
};

class NotFoundHandler : public Poco::Net::HTTPRequestHandler {
 public:
  void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override { NotFound(request, response); }
};

}  // namespace

OutcomeCounts::RolloutOf ServedRollouts(const std::vector<Manifest>& manifests) {
  // Holds its own copy of the manifests, so the function may outlive the caller's list and reads
  // data that does not change.
  return [manifests](const std::string& sku, const std::string& platform,
                     const std::string& version) -> std::optional<std::optional<std::string>> {
    for (const Manifest& m : manifests) {
      if (m.release.product_sku == sku && m.platform == platform && m.release.version == version) {
        // For a release without a rollout this returns a filled outer optional holding an empty
        // one, which Served's callers tell apart from the nothing returned below.
        return m.release.rollout;
      }
    }
    return std::nullopt;
  };
}

std::optional<ByteRange> ParseRange(const std::string& header, std::uint64_t size) {
  // Nineteen digits fit 64 bits, so std::stoull cannot overflow. Forms such as "bytes=-500" or
  // "bytes=0-1,5-6" do not match and, like a missing header, lead to the whole file.
  static const std::regex kRange(R"(bytes=([0-9]{1,19})-([0-9]{0,19}))");
  std::smatch match;
  if (!std::regex_match(header, match, kRange)) return std::nullopt;
  const std::uint64_t first = std::stoull(match[1].str());
  // An empty file ends here for every range, so size - 1 below cannot wrap around.
  if (first >= size) return ByteRange{size, size};
  std::uint64_t last = size - 1;
  if (match[2].length() > 0) {
    const std::uint64_t end = std::stoull(match[2].str());
    // An end before the start, as in "bytes=200-100", makes the header count as absent.
    if (end < first) return std::nullopt;
    // Of 1000 bytes, "bytes=900-" and "bytes=900-5000" both give 900 to 999.
    last = std::min(end, last);
  }
  return ByteRange{first, last};
}

// POCO's server owns the returned handler and deletes it after the request.
Poco::Net::HTTPRequestHandler* HandlerFactory::createRequestHandler(const HTTPServerRequest& request) {
  const std::string& method = request.getMethod();
  std::string path;
  try {
    // The path comes decoded and without its query. A target that is no valid URI throws, so
    // broken escapes do not reach Segments.
    path = Poco::URI(request.getURI()).getPath();
  } catch (const Poco::SyntaxException&) {
    return new NotFoundHandler;
  }
  // Stands before the general method check, as this is the one path that takes POST.
  if (path == kOutcomesPath && folder_.outcomes != nullptr && (method == "GET" || method == "POST")) {
    return new OutcomesHandler(*folder_.outcomes);
  }
  if (method != "GET" && method != "HEAD") return new NotFoundHandler;
  if (path.rfind("/api/resources/", 0) == 0) return new ResourcesHandler(folder_, digests_);
  if (path.rfind("/files/", 0) == 0) return new InstallerHandler(folder_);
  return new NotFoundHandler;
}

}  // namespace Vintrel::ResourcesServer
