// resources-server: serves a release folder to the updater.
//   resources-server --root DIR [--listen HOST:PORT] [--cert FILE --key FILE] [--state DIR]
//                    [--halt-after N] [--halt-above PERCENT]
//   resources-server --help | --version
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/ThreadPool.h>
#include <signal.h>

#include <boost/filesystem/operations.hpp>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "Manifest.h"
#include "RequestHandlers.h"

namespace {

using namespace Vintrel::ResourcesServer;

// The kept-alive connections served at once, each on a thread of its own.
constexpr int kMaxConnections = 1024;

constexpr char kUsage[] =
    "Usage: resources-server --root DIR [--listen HOST:PORT] [--cert FILE --key FILE] [--state DIR]\n"
    "                        [--halt-after N] [--halt-above PERCENT]\n";
constexpr char kOptions[] =
    "Serves the releases described by the manifests in DIR to the updater.\n"
    "Options:\n"
    "  --root DIR           the release folder: *.json manifests (one per product, any name) and\n"
    "                       the installers they name, beside them\n"
    "  --listen HOST:PORT   where to listen (default 127.0.0.1:8765; port 0 picks a free one)\n"
    "  --cert FILE          serve HTTPS with this certificate (PEM), with --key\n"
    "  --key FILE           the certificate's private key (PEM)\n"
    "  --state DIR          keep the outcome reports updaters post to /api/outcomes in DIR/outcomes\n"
    "                       (appended; read again at start), not only in memory\n"
    "  --halt-after N       a release rolling out (below 100%) is halted once at least N reports...\n"
    "  --halt-above PERCENT ...of which more than PERCENT failed came in (50 and 5 by default);\n"
    "                       GET /api/outcomes shows the counts\n"
    "  --help               this text\n"
    "  --version            the server's version\n"
    "One access line per request on standard output, in the common log format.\n"
    "SIGTERM or SIGINT ends it with exit code 0, closing connections under way.\n";

struct Options {
  std::string root;
  std::string listen = "127.0.0.1:8765";
  std::string cert;
  std::string key;
  std::string state;
  HaltRule halt;
};

// A whole number (or, for a percentage, a number) from `low` to `high`.
std::optional<double> NumberIn(const std::string& text, double low, double high, bool whole) {
  try {
    std::size_t end = 0;
    const double value = std::stod(text, &end);
    if (end != text.size() || value < low || value > high || (whole && value != static_cast<int>(value))) {
      return std::nullopt;
    }
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Options> ReadOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (flag == "--root") {
      options.root = value;
    } else if (flag == "--listen") {
      options.listen = value;
    } else if (flag == "--cert") {
      options.cert = value;
    } else if (flag == "--key") {
      options.key = value;
    } else if (flag == "--state") {
      options.state = value;
    } else if (flag == "--halt-after") {
      const auto after = NumberIn(value, 1, 1e9, true);
      if (!after) return std::nullopt;
      options.halt.after = static_cast<int>(*after);
    } else if (flag == "--halt-above") {
      const auto above = NumberIn(value, 0, 100, false);
      if (!above) return std::nullopt;
      options.halt.above = *above;
    } else {
      return std::nullopt;
    }
  }
  if (options.root.empty() || options.cert.empty() != options.key.empty()) return std::nullopt;
  return options;
}

std::unique_ptr<Poco::Net::ServerSocket> Listen(const Options& options) {
  const Poco::Net::SocketAddress address(options.listen);
  std::unique_ptr<Poco::Net::ServerSocket> socket;
  if (options.cert.empty()) {
    socket = std::make_unique<Poco::Net::ServerSocket>();
  } else {
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, options.key,
                                                             options.cert, "", Poco::Net::Context::VERIFY_NONE);
    socket = std::make_unique<Poco::Net::SecureServerSocket>(context);
  }
  // No SO_REUSEPORT (POCO's default): a port another server holds must
  // fail here, not be shared with it.
  socket->bind(address, true, false);
  socket->listen(64);
  return socket;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help") {
      std::cout << kUsage << kOptions;
      return 0;
    }
    if (argument == "--version") {
      std::cout << "resources-server " << UPDATER_VERSION << "\n";
      return 0;
    }
  }
  const auto options = ReadOptions(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }

  ReleaseFolder folder;
  try {
    folder.root = boost::filesystem::absolute(options->root);
    folder.manifests = ReadReleaseFolder(folder.root);
  } catch (const std::exception& e) {
    std::cerr << "resources-server: " << e.what() << std::endl;
    return 1;
  }
  folder.scheme = options->cert.empty() ? "http" : "https";
  std::unique_ptr<OutcomeCounts> outcomes;
  try {
    std::optional<boost::filesystem::path> file;
    if (!options->state.empty()) {
      boost::filesystem::create_directories(options->state);
      file = boost::filesystem::path(options->state) / "outcomes";
    }
    outcomes = std::make_unique<OutcomeCounts>(file, options->halt, ServedRollouts(folder.manifests));
  } catch (const std::exception& e) {
    std::cerr << "resources-server: " << e.what() << std::endl;
    return 1;
  }
  folder.outcomes = outcomes.get();

  // Termination requests are taken by sigwait below, not by any thread.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::unique_ptr<Poco::Net::ServerSocket> socket;
  try {
    if (!options->cert.empty()) Poco::Net::initializeSSL();
    socket = Listen(*options);
  } catch (const Poco::Exception& e) {
    std::cerr << "resources-server: cannot listen on " << options->listen << ": " << e.displayText() << std::endl;
    return 1;
  }
  folder.listen_address = socket->address().toString();
  std::cout << "resources-server: serving " << folder.root.string() << " (" << folder.manifests.size()
            << " products) on " << folder.scheme << "://" << folder.listen_address << std::endl;

  // The server holds the only reference to its parameters once it is made,
  // so they are released by the server's own threads alone, never by this
  // one while those threads wind down.
  auto* parameters = new Poco::Net::HTTPServerParams;
  parameters->setKeepAlive(true);
  // A kept-alive connection holds its thread until it closes or idles out:
  // a pool as large as the connections served, so that none waits in the
  // queue behind busy ones until the client gives up (POCO's shared pool
  // has 16 threads). Idle threads end after a minute.
  parameters->setMaxThreads(kMaxConnections);
  parameters->setMaxQueued(kMaxConnections);
  Poco::ThreadPool pool(2, kMaxConnections, 60);
  Poco::Net::HTTPServer server(new HandlerFactory(std::move(folder)), pool, *socket,
                               Poco::Net::HTTPServerParams::Ptr(parameters));
  server.start();
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  server.stopAll(true);
  if (!options->cert.empty()) Poco::Net::uninitializeSSL();
  return 0;
}
