// Sets (or unsets) an environment variable for the life of the object.
#pragma once

#include <optional>
#include <string>

namespace Vintrel::Engine::Testing {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace Vintrel::Engine::Testing
