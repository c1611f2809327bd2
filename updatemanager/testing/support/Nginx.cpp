/*
 * Runs a real nginx for a test. The constructor picks two ports, writes the configuration, starts
 * the process and returns only once both ports accept connections. The log readers and the
 * configuration share one folder, so a failed start can be reported with nginx's own words. The
 * destructor asks the process to quit and waits for it.
 */
#include "support/Nginx.h"

#include <signal.h>

#include <boost/filesystem/operations.hpp>
#include <stdexcept>

#include "support/FreePort.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace Vintrel::Engine::Testing {

// The loop redraws the plain HTTP port until it differs from the HTTPS one, since one address and
// port cannot be both a TLS and a plain listener.
Nginx::Nginx(const std::string& folder, const std::string& www, const TlsFiles& tls, const std::string& replies)
    : folder_(folder), port_(FreePort()) {
  while (http_port_ == 0 || http_port_ == port_) http_port_ = FreePort();
  // Creating temp also creates folder_ above it, which must exist before the configuration is
  // written there.
  boost::filesystem::create_directories(folder_ + "/temp");
  const std::string temp = folder_ + "/temp";
  // Without a daemon or a master, the spawned process is the server itself, so Running() and Pid()
  // speak of it and a signal reaches it directly. The temp paths are set because the built-in ones
  // may not be writable by the user running the tests.
  WriteFile(folder_ + "/nginx.conf",
            "daemon off;\n"
            "master_process off;\n"
            "pid " +
                folder_ +
                "/nginx.pid;\n"
                "error_log " +
                folder_ +
                "/error.log info;\n"
                // Enough for a load of 100 connections and more, and a fleet
                // whose connections all come at once.
                "events { worker_connections 4096; }\n"
                "http {\n"
                "  log_format ranged '$request $status $body_bytes_sent \"$http_range\" $msec';\n"
                "  access_log " +
                folder_ +
                "/access.log ranged;\n"
                "  client_body_temp_path " +
                temp +
                ";\n"
                "  proxy_temp_path " +
                temp +
                ";\n"
                "  fastcgi_temp_path " +
                temp +
                ";\n"
                "  uwsgi_temp_path " +
                temp +
                ";\n"
                "  scgi_temp_path " +
                temp +
                ";\n"
                "  default_type application/octet-stream;\n"
                "  sendfile on;\n"
                "  server {\n"
                "    listen 127.0.0.1:" +
                std::to_string(port_) +
                " ssl backlog=4096;\n"
                "    listen 127.0.0.1:" +
                std::to_string(http_port_) +
                " backlog=4096;\n"
                "    ssl_certificate \"" +
                tls.certificate +
                "\";\n"
                "    ssl_certificate_key \"" +
                tls.key +
                "\";\n"
                "    root \"" +
                www +
                "\";\n"
                "    location /api/resources/ { " +
                replies +
                " }\n"
                "    location /files/ { add_header Content-Disposition attachment; }\n"
                "  }\n"
                "}\n");
  // The -e option names the error log used before the configuration is read, so early messages
  // land in the file ErrorLog() reads.
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/sbin/nginx", "-p", folder_, "-c", folder_ + "/nginx.conf", "-e",
                               folder_ + "/error.log"},
      std::map<std::string, std::optional<std::string>>{}, folder_ + "/stdout", folder_ + "/stderr");
  // An nginx that exits, for instance on a bad `replies` text, ends the wait at once; the second
  // Running() check turns that exit into the exception.
  if (!WaitFor([&] { return (Accepts(port_) && Accepts(http_port_)) || !process_->Running(); }) ||
      !process_->Running()) {
    throw std::runtime_error("nginx did not start: " + ReadFile(folder_ + "/stderr") + ErrorLog());
  }
}

Nginx::~Nginx() {
  // A graceful stop; the process is killed if it does not end.
  if (process_->Running()) kill(process_->Pid(), SIGQUIT);
  // SIGQUIT lets nginx finish its open requests first, hence the wait.
  process_->Wait(std::chrono::seconds(10));
}

// nginx logs a request when it is finished, so the line can appear slightly after the client has
// its response.
std::string Nginx::AccessLog() const { return ReadFile(folder_ + "/access.log"); }
std::string Nginx::ErrorLog() const { return ReadFile(folder_ + "/error.log"); }

}  // namespace Vintrel::Engine::Testing
