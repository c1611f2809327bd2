// CException: the library's own exception, whose text names the place that
// raised it.
#pragma once

#include <exception>
#include <string>

namespace Vintrel::Engine {

class CException : public std::exception {
 public:
  // The text becomes: text "(" file "::Line " line ")".
  CException(const std::string& text, const char* file, int line);
  ~CException() override = default;

  const char* what() const noexcept override;

 private:
  std::string message_;
};

}  // namespace Vintrel::Engine
