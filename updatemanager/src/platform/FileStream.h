// Opening a file stream by a path as the program carries it. On Windows
// that is UTF-8, which the C runtime's narrow names (in the ANSI code page)
// cannot take: the stream is opened by the wide name there. Part of the
// platform layer.
#pragma once

#include <fstream>
#include <string>

namespace Vintrel::Engine::Platform {

void OpenFileStream(std::ifstream& stream, const std::string& path, std::ios::openmode mode = std::ios::in);
void OpenFileStream(std::ofstream& stream, const std::string& path, std::ios::openmode mode = std::ios::out);

}  // namespace Vintrel::Engine::Platform
