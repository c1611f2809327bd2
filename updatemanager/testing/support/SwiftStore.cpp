/*
 * Runs a small OpenStack Swift on loopback: three storage servers behind two proxies that share
 * the same data. Endpoint() names the S3 proxy, which checks signatures; the public proxy has no
 * sign-in, and Ask uses it to make the bucket and to look at what is stored. The constructor's
 * order matters: the rings need the ports, the storage servers need the rings, the proxies need
 * the storage, and the bucket needs the public proxy.
 */
#include "support/SwiftStore.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

#include "support/FreePort.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace Vintrel::Engine::Testing {

namespace {

// A reply copied into plain values, so it outlives the session it was read from. Header names are
// in lower case; of a repeated header the last value stays.
struct Answer {
  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

// Uses a new connection per request and reads the whole body. A failed connection or a timeout
// comes out as a Poco exception, while an HTTP error status is returned for the caller to judge.
Answer Ask(std::uint16_t port, const std::string& method, const std::string& target) {
  Poco::Net::HTTPClientSession session("127.0.0.1", port);
  session.setTimeout(Poco::Timespan(10, 0));
  Poco::Net::HTTPRequest request(method, target, Poco::Net::HTTPMessage::HTTP_1_1);
  // Tells the server that no body follows the headers.
  if (method == "PUT") request.setContentLength(0);
  session.sendRequest(request);
  Poco::Net::HTTPResponse response;
  std::istream& in = session.receiveResponse(response);
  Answer answer;
  answer.status = static_cast<int>(response.getStatus());
  for (const auto& [name, value] : response) answer.headers[boost::algorithm::to_lower_copy(name)] = value;
  Poco::StreamCopier::copyToString(in, answer.body);
  return answer;
}

// Draws until the port is new to `taken`, then records it. The servers start only after the ports
// are drawn, so this set is what keeps two of them from being given the same number.
std::uint16_t OtherFreePort(std::set<std::uint16_t>& taken) {
  std::uint16_t port = 0;
  while (port == 0 || taken.count(port)) port = FreePort();
  taken.insert(port);
  return port;
}

}  // namespace

SwiftStore::SwiftStore(const std::string& folder, const std::string& bucket) : folder_(folder), bucket_(bucket) {
  namespace fs = boost::filesystem;
  // d1 is the device the rings name below; the storage servers look for it under their `devices`
  // folder.
  fs::create_directories(folder_ + "/devices/d1");
  std::set<std::uint16_t> taken;
  s3_port_ = OtherFreePort(taken);
  public_port_ = OtherFreePort(taken);
  // swift.conf comes from the folder the servers' swift_dir names.
  WriteFile(folder_ + "/swift.conf",
            "[swift-hash]\nswift_hash_path_suffix = test-suffix\nswift_hash_path_prefix = test-prefix\n"
            "[storage-policy:0]\nname = only\ndefault = yes\n");
  // With no workers each server handles requests in the very process started here. Without the
  // mount check a device may be a plain folder and need not be a mounted disk.
  const std::string common = "bind_ip = 127.0.0.1\nworkers = 0\nswift_dir = " + folder_ +
                             "\nlog_level = ERROR\nmount_check = false\ndisable_fallocate = true\n";
  std::vector<std::uint16_t> storage_ports;
  for (const std::string kind : {"account", "container", "object"}) {
    const std::uint16_t port = OtherFreePort(taken);
    // "create 0 1 0" means a partition power of 0 (2^0 = 1 partition), one replica and no minimum
    // hours between moves. "add" puts d1 into region 1, zone 1 with weight 1, and "rebalance"
    // assigns the partition and writes the ring file the servers load.
    const std::string builder = folder_ + "/" + kind + ".builder";
    // One partition, one replica, one device: the whole ring on this node.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{builder, "create", "0", "1", "0"},
          std::vector<std::string>{builder, "add", "r1z1-127.0.0.1:" + std::to_string(port) + "/d1", "1"},
          std::vector<std::string>{builder, "rebalance"}}) {
      std::vector<std::string> argv = {"/usr/bin/swift-ring-builder"};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      if (ChildProcess(argv, {}, folder_ + "/rings.out", folder_ + "/rings.err").Wait() != 0) {
        throw std::runtime_error("swift-ring-builder " + arguments[1] + " failed for the " + kind + " ring");
      }
    }
    // The port must be the one added to the ring above, because the proxies find the storage
    // servers through the rings.
    WriteFile(folder_ + "/" + kind + ".conf", "[DEFAULT]\n" + common + "bind_port = " + std::to_string(port) +
                                                  "\ndevices = " + folder_ +
                                                  "/devices\n[pipeline:main]\npipeline = " + kind +
                                                  "-server\n[app:" + kind + "-server]\nuse = egg:swift#" + kind + "\n");
    storage_ports.push_back(port);
  }
  // Shared by both proxies. Creating accounts on first use lets the bucket be made without a step
  // for its account.
  const std::string app =
      "[app:proxy-server]\nuse = egg:swift#proxy\naccount_autocreate = true\n"
      "[filter:catch_errors]\nuse = egg:swift#catch_errors\n";
  // tempauth keeps tokens in memcache, which S3 requests never need: the
  // cache filter is there because tempauth insists on one.
  WriteFile(folder_ + "/s3.conf",
            "[DEFAULT]\n" + common + "bind_port = " + std::to_string(s3_port_) +
                "\n[pipeline:main]\npipeline = catch_errors cache s3api tempauth proxy-server\n" + app +
                "[filter:cache]\nuse = egg:swift#memcache\nmemcache_servers = 127.0.0.1:" +
                std::to_string(OtherFreePort(taken)) +
                "\n[filter:s3api]\nuse = egg:swift#s3api\nlocation = " + kRegion +
                "\n[filter:tempauth]\nuse = egg:swift#tempauth\nuser_test_tester = " + kSecretKey + " .admin\n");
  // With neither s3api nor tempauth in its pipeline, this proxy takes Swift's own requests without
  // credentials, which is how Ask sends them.
  WriteFile(folder_ + "/public.conf", "[DEFAULT]\n" + common + "bind_port = " + std::to_string(public_port_) +
                                          "\n[pipeline:main]\npipeline = catch_errors proxy-server\n" + app);
  // The proxies only once the storage answers: a proxy that finds a node
  // down leaves it out for a minute.
  for (const std::string conf : {"account", "container", "object", "s3", "public"}) {
    // "s3" is the first proxy in the list, so this wait runs once, after the three storage servers
    // have been started and before either proxy.
    if (conf == "s3") {
      for (const std::uint16_t port : storage_ports) {
        if (!WaitFor([&] { return Accepts(port); }, std::chrono::seconds(30))) {
          throw std::runtime_error("Swift's storage did not come up:\n" + Output());
        }
      }
    }
    // Both proxies run the same program and differ in their configuration file.
    const std::string program = conf == "s3" || conf == "public" ? "proxy" : conf;
    servers_.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/swift-" + program + "-server", folder_ + "/" + conf + ".conf"},
        std::map<std::string, std::optional<std::string>>{}, folder_ + "/" + conf + ".out",
        folder_ + "/" + conf + ".err"));
  }
  std::string last;
  // Repeats the PUT until it succeeds, as a proxy may refuse connections or answer with an error
  // while it starts. Repeating does no harm: Swift answers 201 for a new container and 202 for one
  // that exists, and both give 2 when divided by 100. `last` keeps the latest outcome for the
  // exception's text.
  const auto made = [&] {
    try {
      const Answer answer = Ask(public_port_, "PUT", BucketPath());
      last = std::to_string(answer.status) + " " + answer.body;
      return answer.status / 100 == 2;
    } catch (const Poco::Exception& e) {
      last = e.displayText();
      return false;
    }
  };
  if (!WaitFor(made, std::chrono::seconds(30))) {
    throw std::runtime_error("Swift did not make the bucket (" + last + "):\n" + Output());
  }
  // The bucket was made through the public proxy, which says nothing about the S3 one, so that
  // port is checked on its own.
  if (!WaitFor([&] { return Accepts(s3_port_); })) throw std::runtime_error("Swift's S3 proxy did not come up");
}

SwiftStore::~SwiftStore() = default;

std::string SwiftStore::Endpoint() const { return "http://127.0.0.1:" + std::to_string(s3_port_); }

// Only a 404 means that the key is absent. Any other status but 200 throws, so a server in trouble
// is not taken for a missing object.
std::optional<std::map<std::string, std::string>> SwiftStore::Head(const std::string& key) const {
  std::string path;
  // Escapes ? and # as well, which would otherwise end the path: the key a?b is asked for as
  // a%3Fb. Slashes stay as they are.
  Poco::URI::encode(BucketPath() + "/" + key, "?#", path);
  const Answer answer = Ask(public_port_, "HEAD", path);
  if (answer.status == 404) return std::nullopt;
  if (answer.status != 200) throw std::runtime_error("HEAD " + key + ": " + std::to_string(answer.status));
  return answer.headers;
}

std::vector<std::string> SwiftStore::Keys() const {
  const Answer answer = Ask(public_port_, "GET", BucketPath());
  std::vector<std::string> keys;
  // Swift answers 204 when the container holds nothing.
  if (answer.status == 204) return keys;
  if (answer.status != 200) throw std::runtime_error("the bucket's list: " + std::to_string(answer.status));
  boost::algorithm::split(keys, answer.body, [](char c) { return c == '\n'; });
  // The list has one name per line with a newline after the last, so a list of a and b splits into
  // a, b and an empty text, which is dropped here.
  keys.erase(std::remove(keys.begin(), keys.end(), std::string()), keys.end());
  return keys;
}

// Joins the servers' standard error in the order they are started, each under its configuration's
// name, so that an exception shows which one complained.
std::string SwiftStore::Output() const {
  std::string output;
  for (const std::string conf : {"account", "container", "object", "s3", "public"}) {
    output += conf + ": " + ReadFile(folder_ + "/" + conf + ".err");
  }
  return output;
}

}  // namespace Vintrel::Engine::Testing
