// The replies of a static tree as the tool reads them: where they lie, each
// read whole, and the claim each release makes, as the updater checks it.
#pragma once

#include <boost/filesystem/path.hpp>
#include <optional>
#include <string>
#include <vector>

#include "description/ReleaseElement.h"
#include "download/ReleaseSignature.h"

namespace Vintrel::Release {

// <tree>/api/resources/<type>/<ids>/<platform>/<channel>, "latest" the
// default channel.
std::vector<boost::filesystem::path> ReplyFiles(const boost::filesystem::path& tree);

// The reply at `file`; nothing when it cannot be read as one.
std::optional<Engine::ReleaseReply> ReadTreeReply(const boost::filesystem::path& file);

// The claim `element` makes in the reply at `file` (whose folder names the
// platform), its signature left out.
Engine::ReleaseClaim ClaimOfElement(const Engine::ReleaseElement& element, const boost::filesystem::path& file);

// Whether `signature` (base64, as a reply carries it) is `key`'s signature
// of `message`.
bool SignedBy(const Engine::PublicKey& key, const std::string& message, const std::optional<std::string>& signature);

}  // namespace Vintrel::Release
