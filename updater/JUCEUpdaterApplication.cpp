#include "JUCEUpdaterApplication.h"

#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "log/Log.h"
#include "platform/Display.h"

namespace Vintrel::Updater {

JUCEUpdaterApplication::~JUCEUpdaterApplication() {
  lookAndFeel.reset();
  mainWindow.reset();
}

void JUCEUpdaterApplication::initialise(const juce::String&) {
  // The arguments as the process got them, not re-split from one string.
  std::vector<std::string> arguments;
  for (const auto& argument : getCommandLineParameterArray()) arguments.push_back(argument.toStdString());
  const StartupRequest request = parseCommandLine(arguments);
  logRunStart(request);
  // Both are known to fail before anything is asked of the server.
  for (const auto& problem : {RequestProblem(request), Platform::DisplayProblem()}) {
    if (!problem) continue;
    UPDATER_LOG(UpdateManager::kCategoryInit, UpdateManager::kLogError, "Cannot start: " << *problem);
    std::cerr << "updater: " << *problem << std::endl;
    std::exit(1);
  }

  lookAndFeel = std::make_unique<UpdaterLookAndFeel>();
  juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());

  mainWindow = std::make_unique<UpdaterWindow>(request.sku, request.server);
  mainWindow->startUpdate();
}

void JUCEUpdaterApplication::logRunStart(const StartupRequest& request) {
  const std::time_t now = std::time(nullptr);
  char when[64] = "";
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", std::localtime(&now));
  std::ostringstream line;
  line << "Updater " << getApplicationVersion() << " started " << when << ", product SKU '" << request.sku
       << "', server '" << ResourcesServer(request.server) << "'";
  // Written at any threshold: every run's log starts with it.
  UpdateManager::CLog::GetInstance()->Write(UpdateManager::kCategoryInit, UpdateManager::kLogNotice, line);
}

void JUCEUpdaterApplication::shutdown() {
  if (mainWindow != nullptr) relaunchRequested = mainWindow->relaunch();
  mainWindow.reset();
  // Also tells every desktop component about the change.
  juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

}  // namespace Vintrel::Updater
