// Builds small PE files byte by byte, with or without a version resource,
// so tests can check the version reader on exactly the bytes they need.
#pragma once

#include <cstdint>
#include <string>

namespace Vintrel::Engine::Testing {

enum class PeResource { Version, IconOnly, SelfReferencing };

// A PE32 (or PE32+) image with one ".rsrc" section. With PeResource::Version
// its VS_FIXEDFILEINFO holds the file version words ms and ls.
std::string BuildPe(PeResource resource, std::uint32_t ms = 0, std::uint32_t ls = 0, bool pe32_plus = false);

}  // namespace Vintrel::Engine::Testing
