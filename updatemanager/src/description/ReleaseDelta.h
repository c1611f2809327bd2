// A patch that rebuilds a release's file from the file of an earlier one
// (the base): an entry of a release element's "deltas". The patch is never
// trusted itself: what it rebuilds must pass every check of the full file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "description/ReleaseElement.h"

namespace Vintrel::Engine {

struct ReleaseDelta {
  // The SHA-256 of the base it applies to, lower-case hexadecimal.
  std::string from_sha256;
  std::string permalink;
  // The patch's own size and SHA-256.
  std::int64_t size = 0;
  std::string sha256;
};

// The most deltas read from one element: each is a base some installations
// may hold, and a few releases back are all a vendor keeps.
constexpr std::size_t kMaxDeltas = 16;

// Whether `text` is a SHA-256 as lower-case hexadecimal.
bool IsSha256Text(const std::string& text);

// The element's "deltas": none without the member; nothing, with the reason
// in `fault`, when it is not a list of objects each with a from_sha256 and a
// sha256 (SHA-256 texts), a permalink and a whole positive size, or lists
// more than kMaxDeltas.
std::optional<std::vector<ReleaseDelta>> ReadDeltas(const ReleaseElement& element, std::string& fault);

// Sets the element's "deltas" to `deltas` (in its place, else at the end),
// or removes the member when there are none.
void SetDeltas(ReleaseElement& element, const std::vector<ReleaseDelta>& deltas);

}  // namespace Vintrel::Engine
