#include "JUCEUpdaterApplication.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/DateTimeFormatter.h>
#include <Poco/LocalDateTime.h>

#include <boost/filesystem/path.hpp>

#include "BuiltInPublisherKeys.h"
#include "CommandLine.h"
#include "ProductWait.h"
#include "host/Display.h"
#include "host/Terminal.h"
#include "download/HttpHeaderText.h"
#include "download/ProxyEnvironment.h"
#include "download/PublisherKeys.h"
#include "log/Escaped.h"
#include "log/Log.h"
#include "log/LogOutput.h"
#include "log/ModulePath.h"
#include "platform/KnownFolders.h"

namespace Vintrel::Updater {

JUCEUpdaterApplication::~JUCEUpdaterApplication() {
  lookAndFeel.reset();
  mainWindow.reset();
}

void JUCEUpdaterApplication::initialise(const juce::String&) {
  stopRequests = std::make_unique<Host::StopRequests>([] {
    juce::MessageManager::callAsync([] {
      UPDATER_LOG(Engine::kCategoryInit, Engine::kLogNotice,
                  "Asked to stop: the run ends, an unfinished download is kept for the next run");
      quit();
    });
  });
  // The arguments as the process got them, not re-split from one string.
  std::vector<std::string> arguments;
  for (const auto& argument : getCommandLineParameterArray()) arguments.push_back(argument.toStdString());
  const std::optional<StartupRequest> parsed = parseCommandLine(arguments, end_);
  // --help, --version or a bad command line: the run is over already.
  if (!parsed) {
    quit();
    return;
  }
  const StartupRequest& request = *parsed;
  // A session without a display still gets its update, headless.
  const std::optional<std::string> display_problem = request.headless ? std::nullopt : Host::DisplayProblem();
  const bool headless = request.headless || display_problem;
  // Standard output is the caller's in a run without a window (the one line
  // of --check, nothing at all otherwise), and standard error the run's own
  // lines: the log engine's banners go to neither.
  if (headless) Engine::SetLogBanners(Engine::LogBanners::None);
  end_.headless = headless;
  end_.send_reports = request.send_reports && !ReportsTurnedOff();
  logRunStart(request);
  for (const auto& option : request.unknown_options) {
    UPDATER_LOG(Engine::kCategoryInit, Engine::kLogWarning, "Ignoring unknown option " << Engine::Escaped(option));
    std::cerr << "updater: ignoring unknown option " << Engine::Escaped(option) << std::endl;
  }
  // A key list that cannot be read ends the run: falling back to no key
  // would install unsigned releases.
  std::vector<Engine::TrustedKey> keys;
  std::optional<std::string> keys_problem;
  const std::string program = Engine::GetDyLibFullPath();
  try {
    // Never a trusted-keys file from whatever folder the run started in.
    if (program.empty()) {
      keys_problem = "the updater's own folder cannot be found, so its trusted-keys file cannot be read";
    } else {
      keys = Engine::LoadPublisherKeys(
          kBuiltInPublisherKeys, boost::filesystem::path(program).parent_path() / Engine::kTrustedKeysFile);
    }
    // A packaged install's keys: its executable's folder is the system's.
    if (const auto system = Engine::Platform::SystemTrustedKeysFile()) {
      for (const auto& key : Engine::LoadSystemPublisherKeys(*system)) keys.push_back(key);
    }
  } catch (const Engine::TrustedKeysError& e) {
    keys_problem = e.what();
  }
  // All are known to fail before anything is asked of the server.
  for (const auto& problem : {RequestProblem(request), Engine::ProxySettingsProblem(), keys_problem}) {
    if (!problem) continue;
    UPDATER_LOG(Engine::kCategoryInit, Engine::kLogError, "Cannot start: " << *problem);
    std::cerr << "updater: " << Engine::Escaped(*problem) << std::endl;
    end_.run = UnstartedEnd(request.relaunch_on_failure && !request.check && !request.download_only);
    quit();
    return;
  }
  if (display_problem) {
    UPDATER_LOG(Engine::kCategoryInit, Engine::kLogNotice, "Running headless: " << *display_problem);
    std::cerr << "updater: " << Engine::Escaped(*display_problem) << "; running headless" << std::endl;
  }

  if (keys.empty()) {
    UPDATER_LOG(Engine::kCategoryInit, Engine::kLogWarning,
                "No trusted publisher key: releases are checked by checksum only");
  }

  if (headless) {
    startOnTerminal(request, std::move(keys));
  } else {
    startInWindow(request, std::move(keys));
  }
}

void JUCEUpdaterApplication::startOnTerminal(const StartupRequest& request,
                                             std::vector<Engine::TrustedKey> keys) {
  // Nothing here may reach JUCE's desktop: that would open a display.
  terminal = std::make_unique<TerminalView>(std::cerr, Host::StandardErrorIsTerminal());
  terminalRun = std::make_unique<UpdateRun>(
      *terminal, request.sku, request.server, request.current_version, std::move(keys),
      request.relaunch_on_failure && !request.check && !request.download_only, request.channel,
      request.keep_delta_base);
  if (request.check) {
    terminalRun->Check();
    return;
  }
  if (request.download_only) terminalRun->DownloadOnly();
  if (!request.download_only) terminalRun->AwaitBeforeInstall(awaitedProduct(request));
  terminalRun->Start();
}

void JUCEUpdaterApplication::startInWindow(const StartupRequest& request, std::vector<Engine::TrustedKey> keys) {
  lookAndFeel = std::make_unique<UpdaterLookAndFeel>();
  juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
  mainWindow = std::make_unique<UpdaterWindow>(request.sku, request.server, request.current_version, std::move(keys),
                                               request.relaunch_on_failure, request.channel,
                                               request.keep_delta_base);
  mainWindow->startUpdate(awaitedProduct(request));
}

std::unique_ptr<Engine::Platform::WatchedProcess> JUCEUpdaterApplication::awaitedProduct(
    const StartupRequest& request) const {
  // A parent that ended since the start may have passed its number on.
  if (!request.wait_pid && Engine::Platform::ParentProcessId() != parent_) return nullptr;
  auto awaited = ProcessToAwait(request.wait_pid ? WaitPid(*request.wait_pid) : std::nullopt, parent_);
  if (awaited) {
    UPDATER_LOG(Engine::kCategoryInit, Engine::kLogInfo,
                "An install waits for " << Engine::Escaped(awaited->Name()) << " (process " << awaited->Pid()
                                        << ") to close");
  }
  return awaited;
}

void JUCEUpdaterApplication::logRunStart(const StartupRequest& request) {
  const Poco::LocalDateTime now;
  // The offset as "+0100" always: POCO's RFC form writes "GMT" for none.
  const int minutes = std::abs(now.tzd()) / 60;
  char offset[16];
  std::snprintf(offset, sizeof offset, "%c%02d%02d", now.tzd() < 0 ? '-' : '+', minutes / 60, minutes % 60);
  std::ostringstream line;
  line << "Updater " << getApplicationVersion() << " started "
       << Poco::DateTimeFormatter::format(now, "%Y-%m-%d %H:%M:%S") << " " << offset << ", product SKU '" << request.sku
       << "', server '" << Engine::WithoutPassword(ResourcesServer(request.server)) << "'";
  if (!request.channel.empty()) line << ", channel '" << request.channel << "'";
  // Written at any threshold: every run's log starts with it.
  Engine::CLog::GetInstance()->Write(Engine::kCategoryInit, Engine::kLogNotice, line);
}

void JUCEUpdaterApplication::shutdown() {
  if (terminalRun != nullptr) {
    end_.run = terminalRun->end();
    if (end_.send_reports) end_.report = terminalRun->Report();
    // Waits for an installer still running, as the window's run does.
    terminalRun.reset();
    terminal.reset();
  } else {
    if (mainWindow != nullptr) {
      end_.run = mainWindow->end();
      if (end_.send_reports) end_.report = mainWindow->Report();
    }
    mainWindow.reset();
    // Also tells every desktop component about the change.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
  }
  // Its thread posts to the message loop, which ends after this.
  stopRequests.reset();
}

}  // namespace Vintrel::Updater
