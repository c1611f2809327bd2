// The process's entry point: the JUCE application runs the update, then
// finishProcess relaunches the product or tears the log engine down.
#include <juce_gui_basics/juce_gui_basics.h>

#include "CommandLine.h"
#include "JUCEUpdaterApplication.h"

JUCE_CREATE_APPLICATION_DEFINE(Vintrel::Updater::JUCEUpdaterApplication)

int main(int argc, char* argv[]) {
  juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
  // The application's own result does not decide the exit code.
  juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
  return Vintrel::Updater::finishProcess();
}
