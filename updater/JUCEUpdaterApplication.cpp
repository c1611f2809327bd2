#include "JUCEUpdaterApplication.h"

#include <string>
#include <vector>

#include "CommandLine.h"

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

  lookAndFeel = std::make_unique<UpdaterLookAndFeel>();
  juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());

  mainWindow = std::make_unique<UpdaterWindow>(request.sku, request.server);
  mainWindow->startUpdate();
}

void JUCEUpdaterApplication::shutdown() {
  if (mainWindow != nullptr) relaunchRequested = mainWindow->relaunch();
  mainWindow.reset();
  // Also tells every desktop component about the change.
  juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

}  // namespace Vintrel::Updater
