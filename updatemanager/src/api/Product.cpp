/*
 * Turns a product state into a fixed English phrase; the pointers are to string literals, so
 * callers may keep them and must not free them.
 */
#include <updatemanager/Product.h>

namespace Vintrel::Updates {

const char* StateText(State state) {
  switch (state) {
    case State::Unknown:
      return "unknown";
    case State::UpToDate:
      return "up to date";
    case State::UpdateAvailable:
      return "update available";
    case State::Downloading:
      return "downloading";
    case State::Paused:
      return "paused";
    case State::ReadyToInstall:
      return "ready to install";
    case State::Installing:
      return "installing";
    case State::Installed:
      return "installed";
    case State::Failed:
      return "failed";
  }
  // Reached only by a value outside the enumeration.
  return "unknown";
}

}  // namespace Vintrel::Updates
