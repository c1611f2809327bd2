// Checks a published release before the updaters see it, as they will read
// it: every reply of a static tree, or a manifest with its installer beside
// it, against the installer files and the publisher's keys.
#pragma once

#include <boost/filesystem/path.hpp>
#include <cstddef>
#include <string>
#include <vector>

#include "download/PublisherKeys.h"

namespace Vintrel::Release {

struct CheckResult {
  // The releases looked at.
  std::size_t releases = 0;
  // One line per fault, each naming its file; none when all hold.
  std::vector<std::string> faults;
};

// Checks the tree (a folder holding api/resources) or the manifest file at
// `target`: that the updater can read each release, that its installer is
// there with the size, MD5 and SHA-256 given, and that one of `keys` (or a
// key the reply delegates from one of them) signed it and it has not
// expired.
CheckResult CheckRelease(const boost::filesystem::path& target, const std::vector<Engine::TrustedKey>& keys);

}  // namespace Vintrel::Release
