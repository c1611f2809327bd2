/*
 * Saves a variable's value, or the fact that it was unset, before changing it, and puts that state
 * back at the end. Objects for the same name must end in reverse order, as nested scopes do.
 */
#include "support/ScopedEnv.h"

#include <cstdlib>

namespace Vintrel::Engine::Testing {
namespace {

void Set(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable there.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // Copied before Set runs, since changing the variable may invalidate the pointer from getenv.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  Set(name_, value);
}

ScopedEnv::~ScopedEnv() { Set(name_, saved_); }

}  // namespace Vintrel::Engine::Testing
