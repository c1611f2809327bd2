// The process's entry point: the JUCE application runs the update, then
// finishProcess relaunches the product or tears the log engine down.
#include <juce_gui_basics/juce_gui_basics.h>

#include "CommandLine.h"
#include "JUCEUpdaterApplication.h"
#include "platform/EnvironmentVariable.h"

namespace {

// How the run ended: written by the application as it shuts down, read once
// it is gone. JUCE makes the application through a plain function, which
// can be handed nothing else.
Vintrel::Updater::ProcessEnd& TheEnd() {
  static Vintrel::Updater::ProcessEnd end;
  return end;
}

juce::JUCEApplicationBase* CreateApplication() { return new Vintrel::Updater::JUCEUpdaterApplication(TheEnd()); }

}  // namespace

// main, or WinMain for a Windows program without a console: JUCE reads the
// command line from the system there.
extern "C" JUCE_MAIN_FUNCTION {
  // A result the caller's environment holds is none of this run's: the
  // installer must not see it, and the relaunched product gets the run's own.
  Vintrel::Engine::Platform::UnsetEnvironmentVariable(Vintrel::Updater::kResultVariable);
  Vintrel::Engine::Platform::UnsetEnvironmentVariable(Vintrel::Updater::kFailureVariable);
  juce::JUCEApplicationBase::createInstance = &CreateApplication;
  // The application's own result does not decide the exit code.
  juce::JUCEApplicationBase::main(JUCE_MAIN_FUNCTION_ARGS);
  return Vintrel::Updater::finishProcess(TheEnd());
}
