// A folder of the updater's own inside its state folder (the versions it
// installed, the release notes it shows): made owner-only when missing, and
// never reached through a link, which another local user could plant to
// take what is written wherever it points.
#pragma once

#include <boost/filesystem/path.hpp>
#include <optional>
#include <string>

namespace Vintrel::Engine {

// <state folder>/`name`, there and the updater's own; nothing, with the
// reason in `error`, when the state folder cannot be told, a link stands in
// the place of either folder, or one cannot be made.
std::optional<boost::filesystem::path> StateSubfolder(const std::string& name, std::string& error);

}  // namespace Vintrel::Engine
