/*
 * Builds the full message at construction, so what() just returns a pointer that lasts as long as
 * the exception.
 */
#include "log/Exception.h"

namespace Vintrel::Engine {

CException::CException(const std::string& text, const char* file, int line)
    : message_(text + "(" + file + "::Line " + std::to_string(line) + ")") {}

const char* CException::what() const noexcept { return message_.c_str(); }

}  // namespace Vintrel::Engine
