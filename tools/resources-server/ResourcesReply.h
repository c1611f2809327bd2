// The JSON answer to a request for the latest releases of some products.
#pragma once

#include <boost/filesystem/path.hpp>
#include <functional>
#include <string>
#include <vector>

#include "InstallerDigests.h"
#include "Manifest.h"

namespace Vintrel::ResourcesServer {

// {"resources": [...]}: one element for each id a manifest of `type`,
// `platform` and `channel` answers to, in the order of `ids`; unknown ids
// are left out.
// Each permalink is `files_url` followed by the installer's name; `serve`,
// when given, adds to each element what the serving server knows of it. The
// delegations of those manifests follow, each once, as "delegations".
std::string ResourcesReply(const std::vector<Manifest>& manifests, const std::string& type,
                           const std::vector<std::string>& ids, const std::string& platform,
                           const std::string& files_url, const boost::filesystem::path& root,
                           InstallerDigests& digests, const std::string& channel = Engine::kDefaultChannel,
                           const std::function<void(const Manifest&, Engine::ReleaseElement&)>& serve = {});

}  // namespace Vintrel::ResourcesServer
