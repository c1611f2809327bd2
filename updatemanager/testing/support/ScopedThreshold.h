// Sets a log category's threshold for the life of a test and puts the
// engine's default back afterwards, so tests do not depend on their order.
#pragma once

#include <string>

#include "log/Log.h"

namespace Vintrel::Engine::Testing {

class ScopedThreshold {
 public:
  ScopedThreshold(std::string category, LogLevel level) : category_(std::move(category)) {
    CLog::GetInstance()->SetThreshold(category_, level);
  }
  ~ScopedThreshold() { CLog::GetInstance()->SetThreshold(category_, kDefaultLogThreshold); }
  ScopedThreshold(const ScopedThreshold&) = delete;
  ScopedThreshold& operator=(const ScopedThreshold&) = delete;

 private:
  std::string category_;
};

}  // namespace Vintrel::Engine::Testing
