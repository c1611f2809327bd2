// The process's entry point: the JUCE application runs the update, then
// finishProcess relaunches the product or tears the log engine down.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

#include "CommandLine.h"
#include "JUCEUpdaterApplication.h"
#include "platform/EnvironmentVariable.h"
#include "platform/WatchedProcess.h"

namespace {

// How the run ended: written by the application as it shuts down, read once
// it is gone. JUCE makes the application through a plain function, which
// can be handed nothing else.
Vintrel::Updater::ProcessEnd& TheEnd() {
  static Vintrel::Updater::ProcessEnd end;
  return end;
}

// The process that started the updater, read before anything else: were
// it to end meanwhile, the system would name another parent.
std::int64_t& StartedBy() {
  static std::int64_t parent = 0;
  return parent;
}

juce::JUCEApplicationBase* CreateApplication() {
  return new Vintrel::Updater::JUCEUpdaterApplication(TheEnd(), StartedBy());
}

}  // namespace

// main, or WinMain for a Windows program without a console: JUCE reads the
// command line from the system there.
extern "C" JUCE_MAIN_FUNCTION {
  StartedBy() = Vintrel::Engine::Platform::ParentProcessId();
  // A result the caller's environment holds is none of this run's: the
  // installer must not see it, and the relaunched product gets the run's own.
  Vintrel::Engine::Platform::UnsetEnvironmentVariable(Vintrel::Updater::kResultVariable);
  Vintrel::Engine::Platform::UnsetEnvironmentVariable(Vintrel::Updater::kFailureVariable);
  juce::JUCEApplicationBase::createInstance = &CreateApplication;
  // The application's own result does not decide the exit code.
  juce::JUCEApplicationBase::main(JUCE_MAIN_FUNCTION_ARGS);
  return Vintrel::Updater::finishProcess(TheEnd());
}
