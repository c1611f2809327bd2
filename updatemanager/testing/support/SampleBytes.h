// Bytes for a test's transfers: every value of a byte occurs, and no part
// repeats another within the sizes tests use, so that a byte lost, doubled
// or moved shows in a comparison.
#pragma once

#include <cstddef>
#include <string>

namespace Vintrel::Engine::Testing {

std::string SampleBytes(std::size_t size);

}  // namespace Vintrel::Engine::Testing
