// Whether a key may sign a live tree: a feed signed with a key its updaters
// do not trust stops updating them, without a word until they fail. A key
// may sign when the tree's releases verify under it, a delegation in the
// tree names it, or it is the root key that signed a delegation in the
// tree; an empty tree takes any key. A delegation the command brings does
// not count: who signed it cannot be told without the root's public key.
#pragma once

#include <boost/filesystem/path.hpp>
#include <optional>
#include <string>
#include <vector>

#include "SigningKey.h"
#include "download/Delegation.h"

namespace Vintrel::Release {

// Why `key` (read from `key_file`) may not sign `tree`; nothing when it
// may.
std::optional<std::string> ForeignKeyFault(const boost::filesystem::path& tree, const SigningKey& key,
                                           const std::string& key_file);

}  // namespace Vintrel::Release
