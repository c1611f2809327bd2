#include "platform/Process.h"

#include <process.h>

#include <cerrno>
#include <cstring>

#include "platform/win32/Quoted.h"

namespace Vintrel::UpdateManager::Platform {

// The C runtime joins the arguments with single blanks into the command line;
// the program itself comes first, quoted, so that a path with blanks stays
// one argument. The other arguments go as they are.
int SpawnAndWait(const std::string& program, const std::vector<std::string>& arguments, std::string* error) {
  const std::string quoted = Quoted(program);
  std::vector<const char*> argv;
  argv.push_back(quoted.c_str());
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  const intptr_t exit_code = _spawnv(_P_WAIT, program.c_str(), argv.data());
  if (exit_code == -1) {
    if (error != nullptr) *error = std::strerror(errno);
    return kNotStarted;
  }
  return static_cast<int>(exit_code);
}

}  // namespace Vintrel::UpdateManager::Platform
