// The process's entry point: the JUCE application runs the update, then
// finishProcess relaunches the product or tears the log engine down.
#include <juce_gui_basics/juce_gui_basics.h>

#include "CommandLine.h"
#include "JUCEUpdaterApplication.h"

JUCE_CREATE_APPLICATION_DEFINE(Vintrel::Updater::JUCEUpdaterApplication)

// main, or WinMain for a Windows program without a console: JUCE reads the
// command line from the system there.
extern "C" JUCE_MAIN_FUNCTION {
  juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
  // The application's own result does not decide the exit code.
  juce::JUCEApplicationBase::main(JUCE_MAIN_FUNCTION_ARGS);
  return Vintrel::Updater::finishProcess();
}
