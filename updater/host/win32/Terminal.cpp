#include "host/Terminal.h"

#include <windows.h>

namespace Vintrel::Updater::Host {

// A console answers GetConsoleMode; a file or a pipe does not.
bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace Vintrel::Updater::Host
