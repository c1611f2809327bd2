/*
 * Runs a real squid that demands a sign-in by one scheme. The constructor writes the
 * configuration, hands the folder to squid's user when needed, starts the process and returns once
 * the port accepts connections. The destructor asks it to stop and kills it if that takes too
 * long.
 */
#include "support/Squid.h"

#include <signal.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <stdexcept>

#include "support/FreePort.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace Vintrel::Engine::Testing {

Squid::Squid(const std::string& folder, SignIn sign_in) : folder_(folder), port_(FreePort()) {
  boost::filesystem::create_directories(folder_);
  // Negotiate's helper is never asked here (no client sends a token): any
  // program that stays up will do.
  const std::string helper = sign_in == SignIn::Ntlm ? "ntlm program /usr/lib/squid/ntlm_fake_auth"
                                                     : "negotiate program /bin/cat";
  // The first http_access rule that matches decides: a request without a matching user stops at
  // the deny line, the others reach "allow all". The regex may match part of a name, so a domain
  // in front of kUser does not matter. With caching denied, repeated requests go to the origin
  // again, and the zero shutdown lifetime keeps open clients from delaying the stop.
  WriteFile(folder_ + "/squid.conf",
            "http_port 127.0.0.1:" + std::to_string(port_) +
                "\n"
                "auth_param " +
                helper +
                "\n"
                "acl signed_in proxy_auth_regex " +
                kUser +
                "\n"
                // Denied by the sign-in rule itself: squid asks again (407).
                "http_access deny !signed_in\n"
                "http_access allow all\n"
                "cache deny all\n"
                "pinger_enable off\n"
                "shutdown_lifetime 0 seconds\n"
                "pid_filename " +
                folder_ + "/squid.pid\ncache_log " + folder_ + "/cache.log\naccess_log stdio:" + folder_ +
                "/access.log\ncoredump_dir " + folder_ + "\n");
  // Run by root, squid works as the user "proxy", which must write there.
  if (getuid() == 0) {
    // Runs after squid.conf is written, so that it is covered too, and is waited for because squid
    // opens its logs as it starts.
    ChildProcess chown({"/bin/chown", "-R", "proxy", folder_}, {}, folder_ + "/chown.out");
    chown.Wait();
  }
  // -N keeps squid in the process started here, so its PID is the one to watch and to signal.
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/sbin/squid", "-N", "-f", folder_ + "/squid.conf"},
      std::map<std::string, std::optional<std::string>>{}, folder_ + "/stdout", folder_ + "/stderr");
  if (!WaitFor([&] { return Accepts(port_) || !process_->Running(); }, std::chrono::seconds(30)) ||
      !process_->Running()) {
    throw std::runtime_error("squid did not start: " + ReadFile(folder_ + "/stderr") + ReadFile(folder_ + "/cache.log"));
  }
}

Squid::~Squid() {
  if (process_->Running()) kill(process_->Pid(), SIGTERM);
  // Wait gives nothing only when the time has run out, so an exit code of 0 still counts as ended
  // and no second signal is sent.
  if (!process_->Wait(std::chrono::seconds(10))) kill(process_->Pid(), SIGKILL);
}

std::string Squid::AccessLog() const { return ReadFile(folder_ + "/access.log"); }

}  // namespace Vintrel::Engine::Testing
