/*
 * Tests the server mostly from outside: the fixture fills a temporary release folder, starts the
 * real program on a free port and speaks HTTP to it, then compares replies, exit codes and both
 * output streams. The access line and the range parser are called directly instead, with fixed
 * inputs. Manifests are read once, when the program starts, so a test that changes one writes it
 * before Start. Installers may change while the server runs.
 */
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <regex>
#include <sstream>
#include <signal.h>

#include "AccessLog.h"
#include "RequestHandlers.h"
#include "download/Base64.h"
#include "download/Delegation.h"
#include "foundation/JsonDocument.h"
#include "support/Md5.h"
#include "support/ResourcesServerProcess.h"
#include "support/Sha256.h"
#include "support/TempDir.h"

namespace Vintrel::ResourcesServer {
namespace {

namespace fs = boost::filesystem;
using Engine::Testing::Md5Hex;
using Engine::Testing::ResourcesServerProcess;
using Engine::Testing::Sha256Hex;
using Engine::Testing::TempDir;
using Engine::Testing::WriteFile;

// A manifest with the fields these tests need and no others. `extra` is pasted in before the
// closing brace, so it has to begin with a comma; nothing is escaped.
std::string Manifest(const std::string& sku, const std::string& id, const std::string& installer,
                     const std::string& extra = "") {
  return R"({"product_sku": ")" + sku + R"(", "product_id": ")" + id + R"(", "name": "Product )" + sku +
         R"(", "version": "2.0", "resources_site_link": "https://example.com/)" + sku + R"(", "installer": ")" +
         installer + R"(")" + extra + "}";
}

// An answer taken apart, so that it outlives the session it came through.
struct Response {
  int status = 0;
  std::string reason;
  std::map<std::string, std::string> headers;
  std::string body;

  // A missing header reads as "", the same as an empty one; the range cases use this to expect no
  // Content-Range. Names are compared with case, as the server sent them.
  std::string Header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? "" : found->second;
  }
};

// Two products, A and B, in a folder of their own for each test. Start comes before Request, which
// needs the port it stores.
class ResourcesServerTest : public testing::Test {
 protected:
  // The space in A's installer name makes the tests cover escaping in permalinks and paths. B's
  // four bytes give a size that is easy to check.
  void SetUp() override {
    WriteFile(Root("a.json"), Manifest("A", "1", "a setup.bin"));
    WriteFile(Root("b.json"), Manifest("B", "2", "b.bin"));
    WriteFile(Root("a setup.bin"), installer_a_);
    WriteFile(Root("b.bin"), "bbbb");
  }

  std::string Root(const std::string& name = "") const { return (root_.Path() / name).string(); }

  // Starts the server on `listen` with `options`; its exit code if it ended
  // at once.
  std::optional<int> Start(const std::string& listen = "127.0.0.1:0", const std::vector<std::string>& options = {}) {
    // The test's own options come after the folder and the address, so one that repeats a flag
    // wins: the server keeps the last value.
    std::vector<std::string> arguments{"--root", Root(), "--listen", listen};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // The new process is started before the previous object is destroyed, as the assignment comes
    // last. With port 0 the two cannot ask for the same port.
    server_ = std::make_unique<ResourcesServerProcess>(RESOURCES_SERVER_BINARY, arguments);
    // No port means that the server did not come to listen. A started server gives nullopt, so
    // tests compare with that for success and with 1 for a refusal.
    if (!server_->Port()) return server_->ExitCode();
    port_ = *server_->Port();
    return std::nullopt;
  }

  std::string Output() const { return server_->Output(); }
  std::string Errors() const { return server_->Errors(); }

  // One request on a connection of its own, closed on return. `sent` is a JSON body; without it
  // none is sent, which differs from sending an empty one.
  Response Request(const std::string& target, const std::string& method = "GET", const std::string& range = "",
                   const std::optional<std::string>& sent = std::nullopt) {
    Poco::Net::HTTPClientSession session("127.0.0.1", port_);
    Poco::Net::HTTPRequest request(method, target, Poco::Net::HTTPMessage::HTTP_1_1);
    if (!range.empty()) request.set("Range", range);
    if (sent) {
      request.setContentType("application/json");
      // Set before sendRequest, which writes the headers out; the body follows on the stream it
      // returns.
      request.setContentLength64(static_cast<Poco::Int64>(sent->size()));
      session.sendRequest(request) << *sent;
    } else {
      session.sendRequest(request);
    }
    Poco::Net::HTTPResponse response;
    std::istream& body = session.receiveResponse(response);
    Response result;
    result.status = response.getStatus();
  result.reason = response.getReason();
    for (const auto& [name, value] : response) result.headers[name] = value;
    // The answer to HEAD names the file's length but carries no body, so there is nothing to read.
    if (method != "HEAD") Poco::StreamCopier::copyToString(body, result.body);
    return result;
  }

  TempDir root_;
  std::string installer_a_ = "installer A " + std::string(1000, 'a');
  // Declared after root_ and therefore destroyed before it: the server object goes first, then the
  // folder it serves.
  std::unique_ptr<ResourcesServerProcess> server_;
  std::uint16_t port_ = 0;
};

// Follows a reply from the ids in the path to the file behind the permalink, then checks what is
// not answered and how the requests were logged.
TEST_F(ResourcesServerTest, AnswersForTheIdsItKnowsWithSizeAndChecksumOfTheFile) {
  ASSERT_EQ(Start(), std::nullopt) << Errors();
  const std::string base = "http://127.0.0.1:" + std::to_string(port_);

  // Ids by SKU and by product id, an unknown one between them.
  const Response reply = Request("/api/resources/soft/B%3Bunknown%3B1/linux/latest");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.Header("Content-Type"), "application/json");
  const auto tree = Engine::ParseJson(reply.body);
  std::vector<boost::property_tree::ptree> elements;
  for (const auto& [key, element] : tree.get_child("resources")) elements.push_back(element);
  // Three ids were asked for, with %3B standing for the semicolon between them. "unknown" is left
  // out, and the others keep the order of the request: B by its SKU, then A by its product id 1.
  ASSERT_EQ(elements.size(), 2u) << reply.body;
  EXPECT_EQ(elements[0].get<std::string>("product_sku"), "B");
  EXPECT_EQ(elements[0].get<std::string>("size"), "4");
  EXPECT_EQ(elements[0].get<std::string>("checksum"), Md5Hex("bbbb"));
  EXPECT_EQ(elements[0].get<std::string>("permalink"), base + "/files/b.bin");
  EXPECT_EQ(elements[1].get<std::string>("product_sku"), "A");
  EXPECT_EQ(elements[1].get<std::string>("product_id"), "1");
  EXPECT_EQ(elements[1].get<std::string>("name"), "Product A");
  EXPECT_EQ(elements[1].get<std::string>("version"), "2.0");
  EXPECT_EQ(elements[1].get<std::string>("resources_site_link"), "https://example.com/A");
  EXPECT_EQ(elements[1].get<std::string>("size"), std::to_string(installer_a_.size()));
  EXPECT_EQ(elements[1].get<std::string>("checksum"), Md5Hex(installer_a_));
  // The permalink is built from the address the request was sent to, with the space in the file
  // name escaped.
  EXPECT_EQ(elements[1].get<std::string>("permalink"), base + "/files/a%20setup.bin");

  // The permalink serves the file the checksum was computed from.
  EXPECT_EQ(Request("/files/a%20setup.bin").body, installer_a_);

  // A new installer under the same name gets a new size and checksum.
  WriteFile(Root("b.bin"), "new b");
  // Asked of the same running server, so a digest kept from the first reply must not outlive the
  // change of the file. "new b" has 5 bytes.
  const auto again = Engine::ParseJson(Request("/api/resources/soft/B/linux/latest").body);
  EXPECT_EQ(again.get_child("resources").front().second.get<std::string>("checksum"), Md5Hex("new b"));
  EXPECT_EQ(again.get_child("resources").front().second.get<std::string>("size"), "5");

  // Other types, platforms and selectors know nothing of these products.
  EXPECT_EQ(Request("/api/resources/firmware/A/linux/latest").body, "{\"resources\":[]}\n");
  // A well-formed request that matches nothing is answered with 200 and an empty list; a selector
  // other than "latest", below, is not a known path and gives 404.
  EXPECT_EQ(Request("/api/resources/soft/A/windows/latest").body, "{\"resources\":[]}\n");
  EXPECT_EQ(Request("/api/resources/soft/A/linux/oldest").status, 404);
  // The path is split before %2F is decoded, so "A/x" is one unknown id and not two segments.
  EXPECT_EQ(Request("/api/resources/soft/A%2Fx/linux/latest").body, "{\"resources\":[]}\n") << "one segment";
  EXPECT_EQ(Request("/files/a.json").status, 404) << "only installers are served";
  // Decoding the slash must not lead out of the installers either: the name is no installer's,
  // whatever it would resolve to.
  EXPECT_EQ(Request("/files/..%2Fa.json").status, 404);

  // One access line per request, in the common log format.
  const std::string log = Output();
  // The time is expected in UTC, hence the fixed +0000.
  const std::string when = R"(\[[0-9]{2}/[A-Z][a-z]{2}/[0-9]{4}:[0-9]{2}:[0-9]{2}:[0-9]{2} \+0000\])";
  EXPECT_TRUE(std::regex_search(
      log, std::regex("\n127\\.0\\.0\\.1 - - " + when +
                      R"( "GET /api/resources/soft/B%3Bunknown%3B1/linux/latest HTTP/1\.1" 200 [0-9]+\n)")))
      << log;
  // The patterns begin with a line break so that they match from the start of a line. Even the
  // first access line has one before it, as the server first prints where it serves.
  EXPECT_TRUE(std::regex_search(log, std::regex("\n127\\.0\\.0\\.1 - - " + when + R"( "GET /files/a\.json HTTP/1\.1" 404 10\n)")))
      << log;
}

// The time is passed in, so the whole line can be compared.
TEST(ResourcesServerAccessLog, WritesTheCommonLogFormatWithNothingForged) {
  // A quote, a backslash, a line break and a byte above ASCII must come out as \x and two hex
  // digits: the line break becomes \x0A, which keeps one request on one line. The times include
  // second 0 and a leap day, 29 February 2000.
  const struct {
    std::string target;
    int status;
    std::uint64_t bytes;
    std::time_t when;
    std::string line;
  } cases[] = {
      {"/files/a.exe", 200, 1024, 0, R"(127.0.0.1 - - [01/Jan/1970:00:00:00 +0000] "GET /files/a.exe HTTP/1.1" 200 1024)"},
      {"/x", 404, 10, 1797412200,
       R"(127.0.0.1 - - [16/Dec/2026:09:10:00 +0000] "GET /x HTTP/1.1" 404 10)"},
      {"/a\"b\\c", 404, 10, 951782400, R"(127.0.0.1 - - [29/Feb/2000:00:00:00 +0000] "GET /a\x22b\x5Cc HTTP/1.1" 404 10)"},
      {"/a\n127.0.0.1 - - forged\xff", 404, 10, 0,
       R"(127.0.0.1 - - [01/Jan/1970:00:00:00 +0000] "GET /a\x0A127.0.0.1 - - forged\xFF HTTP/1.1" 404 10)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommonLogLine("127.0.0.1", "GET", c.target, "HTTP/1.1", c.status, c.bytes, c.when), c.line);
  }
}

// Started as a service would be: asked for its help and version, and
// stopped by the service manager's signals.
TEST_F(ResourcesServerTest, AnswersHelpAndVersionAndEndsCleanlyOnSigtermAndSigint) {
  // Each option with the text its output must begin with.
  const std::pair<std::string, std::string> informations[] = {
      {"--version", std::string("resources-server ") + UPDATER_VERSION + "\n"},
      {"--help", "Usage: resources-server --root DIR [--listen HOST:PORT] [--cert FILE --key FILE] [--state DIR]\n"},
  };
  for (const auto& [option, start] : informations) {
    // Started without the fixture's Start, as these options end the program before it listens and
    // there is no port to wait for.
    ResourcesServerProcess server(RESOURCES_SERVER_BINARY, {"--root", Root(), option});
    EXPECT_EQ(server.ExitCode(), 0) << option;
    // rfind from position 0 finds the text at the very beginning or not at all. The help goes on
    // after its first line, so equality would fail.
    EXPECT_EQ(server.Output().rfind(start, 0), 0u) << server.Output();
    EXPECT_EQ(server.Errors(), "");
  }
  // Each signal ends the process, so each gets a server of its own, which must first answer a
  // request to show that it was serving.
  for (const int signal : {SIGTERM, SIGINT}) {
    ASSERT_EQ(Start(), std::nullopt) << Errors();
    EXPECT_EQ(Request("/files/b.bin").body, "bbbb");
    EXPECT_EQ(server_->Stop(signal), 0) << signal;
    EXPECT_EQ(Errors(), "") << signal;
  }
}

// The installer is 1012 bytes long, 12 of text and 1000 of filler, which the range cases below
// build on.
TEST_F(ResourcesServerTest, ServesRangesHeadAndTheFileName) {
  ASSERT_EQ(Start(), std::nullopt) << Errors();
  const std::string size = std::to_string(installer_a_.size());

  const Response whole = Request("/files/a%20setup.bin");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.Header("Content-Length"), size);
  EXPECT_EQ(whole.Header("Content-Disposition"), "attachment; filename=\"a setup.bin\"");

  // Both ends of a range are inclusive, so 0-4 gives five bytes. An end past the file is cut to
  // its last byte: 1000-99999 becomes 1000-1011. A start equal to the size, 1012, has nothing to
  // give and is answered with 416. A reversed range or a list of ranges is ignored and the whole
  // file sent with 200.
  const struct {
    std::string range;
    int status;
    std::string body;
    std::string content_range;
  } cases[] = {
      {"bytes=10-", 206, installer_a_.substr(10), "bytes 10-" + std::to_string(installer_a_.size() - 1) + "/" + size},
      {"bytes=0-4", 206, "insta", "bytes 0-4/" + size},
      {"bytes=1000-99999", 206, installer_a_.substr(1000), "bytes 1000-" + std::to_string(installer_a_.size() - 1) + "/" + size},
      {"bytes=" + size + "-", 416, "Range not satisfiable\n", "bytes */" + size},
      {"bytes=5-2", 200, installer_a_, ""},
      {"bytes=0-1,5-6", 200, installer_a_, ""},
  };
  for (const auto& c : cases) {
    const Response response = Request("/files/a%20setup.bin", "GET", c.range);
    EXPECT_EQ(response.status, c.status) << c.range;
    // Each status with its own reason phrase, never "206 OK".
    EXPECT_EQ(response.reason,
              Poco::Net::HTTPResponse::getReasonForStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(c.status)))
        << c.range;
    EXPECT_EQ(response.body, c.body) << c.range;
    EXPECT_EQ(response.Header("Content-Range"), c.content_range) << c.range;
  }

  const Response missing = Request("/files/missing.bin");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.reason, "Not Found");

  // HEAD has to give the length GET gives, so that a client can learn the size before it
  // downloads.
  const Response head = Request("/files/a%20setup.bin", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("Content-Length"), size);
  EXPECT_EQ(head.Header("Accept-Ranges"), "bytes");
}

// The folder is checked before the server listens: one bad manifest stops it with exit code 1,
// although a.json and b.json are good.
TEST_F(ResourcesServerTest, RefusesABadReleaseFolderNamingTheFile) {
  // Each text holds one fault, with the part of the message that must name it. A product's SKU and
  // its id share one space of names, so a product id "B" collides with the SKU "B". Lists nested
  // 100 deep are refused with the message for broken JSON, although their brackets balance.
  const struct {
    std::string file;
    std::string text;
    std::string error;
  } cases[] = {
      {"c.json", "{not json", "c.json: not valid JSON"},
      {"c.json", R"({"name": "C", "version": "1", "resources_site_link": "s", "installer": "b.bin"})",
       "c.json: \"product_sku\" is missing or empty"},
      {"c.json", Manifest("C", "3", "missing.bin"), "c.json: installer " + Root("missing.bin") + " not found"},
      {"c.json", Manifest("C", "3", "../b.bin"), "c.json: \"installer\" must be a file name in the release folder"},
      {"c.json", std::string(100, '[') + std::string(100, ']'), "c.json: not valid JSON"},
      // A second manifest for a product already described, by SKU or by id.
      {"c.json", Manifest("A", "3", "b.bin"), Root("a.json") + " and " + Root("c.json") + " both answer to \"A\""},
      {"c.json", Manifest("C", "2", "b.bin"), Root("b.json") + " and " + Root("c.json") + " both answer to \"2\""},
      {"c.json", Manifest("C", "B", "b.bin"), Root("b.json") + " and " + Root("c.json") + " both answer to \"B\""},
      // A publisher's digest that another file answers to.
      {"c.json", Manifest("C", "3", "b.bin", R"(, "sha256": ")" + Sha256Hex("other") + R"(")"),
       "c.json: \"sha256\" does not match installer " + Root("b.bin") + " (its SHA-256 is " + Sha256Hex("bbbb") + ")"},
      {"c.json", Manifest("C", "3", "b.bin", R"(, "delegations": "x")"), "c.json: its delegations are not a list"},
      // A date no updater could read.
      {"c.json", Manifest("C", "3", "b.bin", R"(, "expires": "2027-02-30T00:00:00Z")"),
       "c.json: \"expires\" is not a date of the form YYYY-MM-DDTHH:MM:SSZ"},
  };
  for (const auto& c : cases) {
    // Every case overwrites the same file, so the fault of one is gone before the next is tried.
    WriteFile(Root(c.file), c.text);
    EXPECT_EQ(Start(), 1) << c.text;
    // Searched for within the output, as the message has the program's name and other text around
    // it.
    EXPECT_NE(Errors().find(c.error), std::string::npos) << Errors();
  }
}

// Written into the manifest and compared with what ReadDelegations gets back from the reply, so
// both sides of the test use the same text.
const std::string kDelegatedKey = Engine::EncodeBase64(std::vector<unsigned char>(32, 3));
const std::string kDelegationSignature = Engine::EncodeBase64(std::vector<unsigned char>(64, 4));

// The server passes a publisher's digest, signature, installer arguments,
// date and delegations on as they stand: it holds no key and signs nothing.
// Empty arguments are passed on too, for the updater to take for none.
TEST_F(ResourcesServerTest, ServesThePublishersSha256SignatureAndArguments) {
  // Replaces the fixture's b.json before the start. A keeps its plain manifest and shows what a
  // reply looks like without these fields.
  WriteFile(Root("b.json"),
            Manifest("B", "2", "b.bin",
                     R"(, "sha256": ")" + Sha256Hex("bbbb") +
                         R"(", "signature": "c2ln", "silent_arguments": "", "expires": "2027-01-15T00:00:00Z")"
                         R"(, "delegations": [{"key": ")" +
                         kDelegatedKey + R"(", "expires": "2027-06-01T00:00:00Z", "signature": ")" +
                         kDelegationSignature + R"("}])"));
  ASSERT_EQ(Start(), std::nullopt) << Errors();
  // The semicolon is sent as it is here, while the first test escapes it; the server takes both.
  const auto tree = Engine::ParseJson(Request("/api/resources/soft/B;A/linux/latest").body);
  std::vector<boost::property_tree::ptree> elements;
  for (const auto& [key, element] : tree.get_child("resources")) elements.push_back(element);
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[0].get<std::string>("sha256"), Sha256Hex("bbbb"));
  EXPECT_EQ(elements[0].get<std::string>("signature"), "c2ln");
  // Present and empty, not left out: Served drops other empty texts, but this one is not in its
  // list.
  EXPECT_EQ(elements[0].get_optional<std::string>("silent_arguments"), std::optional<std::string>(""));
  EXPECT_EQ(elements[0].get<std::string>("expires"), "2027-01-15T00:00:00Z");
  // What A's manifest does not give must be absent as a key; an empty text in its place would fail
  // here.
  EXPECT_EQ(elements[1].count("sha256"), 0u);
  EXPECT_EQ(elements[1].count("signature"), 0u);
  EXPECT_EQ(elements[1].count("silent_arguments"), 0u);
  EXPECT_EQ(elements[1].count("expires"), 0u);
  // The release keys the publisher delegates, once, at the top.
  const auto delegations = Engine::ReadDelegations(tree);
  ASSERT_EQ(delegations.entries.size(), 1u) << delegations.fault.value_or("");
  EXPECT_EQ(delegations.entries[0].key, kDelegatedKey);
  EXPECT_EQ(delegations.entries[0].expires, "2027-06-01T00:00:00Z");
  EXPECT_EQ(delegations.entries[0].signature, kDelegationSignature);
}

// Outcome reports: named in every reply, counted per release (across a
// restart, through the state folder), and a rollout whose failed share
// passes the rule halted; the client's address is written nowhere.
TEST_F(ResourcesServerTest, CountsOutcomesAndHaltsARolloutThatFails) {
  // With a rollout below 100% A can be halted. B has none set and so goes to everyone.
  WriteFile(Root("a.json"), Manifest("A", "1", "a setup.bin", R"(, "rollout": "10")"));
  // Halted from 4 reports on, when more than 25% of them failed.
  const std::vector<std::string> options = {"--state", Root("state"), "--halt-after", "4", "--halt-above", "25"};
  ASSERT_EQ(Start("127.0.0.1:0", options), std::nullopt) << Errors();
  // Asks the server anew each time, so it shows the state after the reports sent so far. It takes
  // the first element and fits a request for one SKU.
  const auto element = [&](const std::string& sku) {
    return Engine::ParseJson(Request("/api/resources/soft/" + sku + "/linux/latest").body)
        .get_child("resources")
        .front()
        .second;
  };
  // The platform and to_version name the release the report is counted for, so they have to be
  // those of the manifests above.
  const auto report = [&](const std::string& sku, const std::string& outcome) {
    return R"({"sku":")" + sku + R"(","platform":"linux","from_version":"1.0","to_version":"2.0","outcome":")" +
           outcome + R"(","failure":"","installer_exit_code":0,"bytes":1,"delta":false,"seconds":1})";
  };
  EXPECT_EQ(element("A").get<std::string>("report_url"), "api/outcomes");
  EXPECT_EQ(element("A").count("rollout_halted"), 0u);

  // Not reports, or of no release served: refused, not counted.
  for (const std::string& bad : {std::string("not json"), report("A", "exploded"), report("", "failed"),
                                 report("NOT-SERVED", "failed"),
                                report("A", "failed") + "\n" + report("A", "failed"), std::string(5000, ' ')}) {
    // An unknown outcome, an empty SKU, a SKU not served, two reports in one body and 5000 bytes,
    // past the 4096 of kMaxReportBytes, are each refused. The totals at the end would show any
    // that was counted after all.
    EXPECT_EQ(Request("/api/outcomes", "POST", "", bad).status, 400) << bad;
  }
  for (const std::string outcome : {"updated", "failed", "failed"}) {
    EXPECT_EQ(Request("/api/outcomes", "POST", "", report("A", outcome)).status, 204);
  }
  // Three reports: below the rule's four.
  EXPECT_EQ(element("A").count("rollout_halted"), 0u);
  EXPECT_EQ(Request("/api/outcomes", "POST", "", report("A", "updated")).status, 204);
  // The fourth report completes the number needed: 2 of 4 failed, which is 50% and above 25%.
  EXPECT_EQ(element("A").get<std::string>("rollout_halted"), "true");
  // Halted for good: reports that come in after it do not lift it.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Request("/api/outcomes", "POST", "", report("A", "updated")).status, 204);
  // By now 2 of 8 have failed, exactly 25% and no longer above the limit, so a rule worked out
  // afresh would lift the halt.
  EXPECT_EQ(element("A").get<std::string>("rollout_halted"), "true");
  // B rolls out to all: counted, never halted.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Request("/api/outcomes", "POST", "", report("B", "failed")).status, 204);
  // All 4 of B's reports failed, yet its element carries no halt.
  EXPECT_EQ(element("B").count("rollout_halted"), 0u);
  EXPECT_EQ(Errors().find("halted B"), std::string::npos);
  // The whole of standard error: the halt is told once, with the counts of the moment it came, and
  // not again for the reports after it.
  EXPECT_EQ(Errors(), "resources-server: halted A 2.0 (linux, rollout 10%): 2 of 4 reports failed\n");

  // Counts survive a restart.
  EXPECT_EQ(server_->Stop(SIGTERM), 0);
  // The same state folder, read by a new process. At 2 of 8 the totals alone would not halt A, so
  // the halt itself has to come back with them.
  ASSERT_EQ(Start("127.0.0.1:0", options), std::nullopt) << Errors();
  EXPECT_EQ(element("A").get<std::string>("rollout_halted"), "true");
  // A has 1 + 1 + 4 updated and 2 failed, B has 4 failed; the refused reports appear nowhere.
  EXPECT_EQ(Request("/api/outcomes").body,
            R"({"releases":[{"sku":"A","platform":"linux","version":"2.0","updated":6,"failed":2,"cancelled":0,)"
            R"("halted":true},{"sku":"B","platform":"linux","version":"2.0","updated":0,"failed":4,"cancelled":0,)"
            R"("halted":false}]})"
            "\n");
  // No access line of a report names its sender.
  std::size_t lines = 0;
  // The output of the restarted server alone, since Start replaced the process object.
  std::istringstream output(Output());
  for (std::string line; std::getline(output, line);) {
    if (line.find("/api/outcomes") == std::string::npos) continue;
    ++lines;
    // A dash stands where the other access lines have the client's address.
    EXPECT_EQ(line.rfind("- - - [", 0), 0u) << line;
  }
  // The one GET above. The reports were posted to the first process, and the requests for A go to
  // another path.
  EXPECT_EQ(lines, 1u);
}

// Every kept-alive connection holds a thread until it closes: 200 clients
// that each keep theirs open are all answered at once, none dropped or left
// queued behind the others.
TEST_F(ResourcesServerTest, HundredsOfKeptAliveConnectionsAreAllAnswered) {
  ASSERT_EQ(Start(), std::nullopt) << Errors();
  // Holds the sessions until the test ends, so that each connection stays open while the others
  // are served.
  std::vector<std::unique_ptr<Poco::Net::HTTPClientSession>> sessions;
  for (int i = 0; i < 200; ++i) {
    auto session = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", port_);
    session->setKeepAlive(true);
    // Well under the server's keep-alive time-out: a queued connection is
    // not answered before another lets its thread go.
    session->setTimeout(Poco::Timespan(3, 0));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/api/resources/soft/A/linux/latest",
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    request.setKeepAlive(true);
    // Sends without waiting for the answer. All 200 requests are out before the first reply is
    // read, so the server has them open together.
    session->sendRequest(request);
    sessions.push_back(std::move(session));
  }
  int answered = 0;
  for (auto& session : sessions) {
    try {
      Poco::Net::HTTPResponse response;
      std::string body;
      // Reads to the end of the body; a time-out on the way throws a Poco::Exception and is caught
      // below.
      Poco::StreamCopier::copyToString(session->receiveResponse(response), body);
      // The SKU in the body shows that the reply is the real one and not just any answer with
      // status 200.
      if (response.getStatus() == Poco::Net::HTTPResponse::HTTP_OK && body.find("\"product_sku\":\"A\"") != std::string::npos) {
        ++answered;
      }
    } catch (const Poco::Exception&) {
      // Dropped or left waiting: counted as not answered.
    }
  }
  EXPECT_EQ(answered, 200);
}

// The server must fail to bind and say so, with exit code 1, and not share the port with its
// holder.
TEST_F(ResourcesServerTest, APortInUseIsNamed) {
  // Bound and listening until the end of the test, on a port the system picked, so the server
  // meets a port that is surely taken.
  Poco::Net::ServerSocket taken(Poco::Net::SocketAddress("127.0.0.1", 0));
  const std::string address = "127.0.0.1:" + std::to_string(taken.address().port());
  EXPECT_EQ(Start(address), 1);
  EXPECT_NE(Errors().find("cannot listen on " + address + ": "), std::string::npos) << Errors();
}

// ParseRange on its own, for a file of 100 bytes, whose last byte is number 99.
TEST(ResourcesServerRange, ReadsOnlySimpleRanges) {
  // An end of 500 is cut to 99. A start of 100 gives first == size, which tells the caller that
  // there is nothing to send. The last-bytes form "-5", another unit, a reversed range and a
  // number too large for 64 bits give nothing, and the file is then served whole.
  const struct {
    std::string header;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
  } cases[] = {
      {"bytes=0-", std::make_pair(0, 99)},   {"bytes=5-9", std::make_pair(5, 9)},
      {"bytes=5-500", std::make_pair(5, 99)}, {"bytes=100-", std::make_pair(100, 100)},
      {"bytes=9-5", std::nullopt},           {"bytes=-5", std::nullopt},
      {"items=0-", std::nullopt},            {"bytes=99999999999999999999-", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto range = ParseRange(c.header, 100);
    // Stops the test on a difference, so that below a range on one side means a range on the other
    // and both can be read.
    ASSERT_EQ(range.has_value(), c.range.has_value()) << c.header;
    if (range) {
      EXPECT_EQ(range->first, c.range->first) << c.header;
      EXPECT_EQ(range->last, c.range->second) << c.header;
    }
  }
}

}  // namespace
}  // namespace Vintrel::ResourcesServer
