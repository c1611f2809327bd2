// The application's entry point. For now it starts and ends at once; the
// update window is built on top of the update library.
#include <juce_gui_basics/juce_gui_basics.h>

namespace Vintrel::Updater {

class JUCEUpdaterApplication : public juce::JUCEApplication {
 public:
  const juce::String getApplicationName() override { return JUCE_APPLICATION_NAME_STRING; }
  const juce::String getApplicationVersion() override { return JUCE_APPLICATION_VERSION_STRING; }
  bool moreThanOneInstanceAllowed() override { return true; }

  void initialise(const juce::String&) override { quit(); }
  void shutdown() override {}
};

}  // namespace Vintrel::Updater

START_JUCE_APPLICATION(Vintrel::Updater::JUCEUpdaterApplication)
