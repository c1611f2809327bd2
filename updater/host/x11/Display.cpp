#include "host/Display.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace Vintrel::Updater::Host {

std::optional<std::string> DisplayProblem() {
  // Without DISPLAY, JUCE would try ":0", which may be someone else's
  // session; only the display this process was given counts.
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return std::string("cannot open display: DISPLAY is not set");
  ::Display* display = XOpenDisplay(name);
  if (display == nullptr) return "cannot open display '" + std::string(name) + "'";
  XCloseDisplay(display);
  return std::nullopt;
}

}  // namespace Vintrel::Updater::Host
