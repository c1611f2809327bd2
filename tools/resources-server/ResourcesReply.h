// The JSON answer to a request for the latest releases of some products.
#pragma once

#include <boost/filesystem/path.hpp>
#include <string>
#include <vector>

#include "InstallerDigests.h"
#include "Manifest.h"

namespace Vintrel::ResourcesServer {

// One delegation as a JSON object, as `updater-release delegate` prints it.
std::string DelegationJson(const Engine::Delegation& delegation);

// The list as a reply's (and a manifest's) "delegations" member.
std::string DelegationsJson(const std::vector<Engine::Delegation>& delegations);

// {"resources": [...]}: one element for each id a manifest of `type` and
// `platform` answers to, in the order of `ids`; unknown ids are left out.
// Each permalink is `files_url` followed by the installer's name. The
// delegations of those manifests follow, each once, as "delegations".
std::string ResourcesReply(const std::vector<Manifest>& manifests, const std::string& type,
                           const std::vector<std::string>& ids, const std::string& platform,
                           const std::string& files_url, const boost::filesystem::path& root,
                           InstallerDigests& digests);

// `text` as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);

// The texts as a JSON array of string literals.
std::string JsonList(const std::vector<std::string>& texts);

}  // namespace Vintrel::ResourcesServer
