#include "platform/EnvironmentVariable.h"

#include <windows.h>

#include <stdlib.h>

#include "platform/win32/WideText.h"

namespace Vintrel::Engine::Platform {

// The system's environment is the one CreateProcessW hands on, the C
// runtime's copy the one _wexecv hands on: the name leaves both.
void UnsetEnvironmentVariable(const std::string& name) {
  const std::wstring wide = Widen(name, CP_UTF8);
  if (wide.empty()) return;
  // An empty value takes the variable out.
  _wputenv_s(wide.c_str(), L"");
  SetEnvironmentVariableW(wide.c_str(), nullptr);
}

}  // namespace Vintrel::Engine::Platform
