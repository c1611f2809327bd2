// The application's entry point: the JUCE application runs the update, then
// finishProcess relaunches the product or tears the log engine down. For
// now the application reads its command line and ends; the update window
// is built on top of the update library.
#include <juce_gui_basics/juce_gui_basics.h>

#include "CommandLine.h"

namespace Vintrel::Updater {

class JUCEUpdaterApplication : public juce::JUCEApplication {
 public:
  const juce::String getApplicationName() override { return JUCE_APPLICATION_NAME_STRING; }
  const juce::String getApplicationVersion() override { return JUCE_APPLICATION_VERSION_STRING; }
  bool moreThanOneInstanceAllowed() override { return true; }

  void initialise(const juce::String&) override {
    // The arguments as the process got them, not re-split from one string.
    std::vector<std::string> arguments;
    for (const auto& argument : getCommandLineParameterArray()) arguments.push_back(argument.toStdString());
    parseCommandLine(arguments);
    quit();
  }
  void shutdown() override {}
};

}  // namespace Vintrel::Updater

JUCE_CREATE_APPLICATION_DEFINE(Vintrel::Updater::JUCEUpdaterApplication)

int main(int argc, char* argv[]) {
  juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
  const int exit_code = juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
  if (exit_code != 0) return exit_code;
  return Vintrel::Updater::finishProcess();
}
