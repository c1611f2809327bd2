/*
 * Finds the reply files of a static tree, parses them and checks signatures on what they claim. A
 * caller takes a path from ReplyFiles to ReadTreeReply, then hands an element with that same path
 * to ClaimOfElement, because the path supplies the platform; SignedBy tests the message made from
 * that claim.
 */
#include "TreeReplies.h"

#include <boost/filesystem/operations.hpp>
#include <boost/lexical_cast.hpp>

#include "ReleaseFiles.h"
#include "download/Base64.h"
#include "description/Channel.h"
#include "foundation/JsonDocument.h"

namespace Vintrel::Release {

namespace fs = boost::filesystem;

std::vector<fs::path> ReplyFiles(const fs::path& tree) {
  std::vector<fs::path> files;
  // A missing folder sets the error and gives an empty list. Depth counts from 0 below resources,
  // so type, ids and platform are 0 to 2 and the channel file is 3.
  boost::system::error_code error;
  for (fs::recursive_directory_iterator entry(tree / "api" / "resources", error), end; !error && entry != end;
       entry.increment(error)) {
    // One reply per channel.
    if (entry.depth() == 3 && Engine::IsChannelName(entry->path().filename().string()) &&
        fs::is_regular_file(entry->path())) {
      files.push_back(entry->path());
    }
  }
  return files;
}

std::optional<Engine::ReleaseReply> ReadTreeReply(const fs::path& file) {
  try {
    return Engine::ReadReleaseReply(Engine::ParseJson(ReadFileText(file), file.string()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Engine::ReleaseClaim ClaimOfElement(const Engine::ReleaseElement& element, const fs::path& file) {
  std::int64_t size = 0;
  boost::conversion::try_lexical_convert(element.size.value_or("0"), size);
  Engine::ReleaseClaim claim{element.product_sku.value_or(""), element.version.value_or(""), size,
                             element.sha256.value_or(""),      "",
                             element.silent_arguments};
  // For .../win/beta this is "win", so moving a reply to another folder changes its claim.
  claim.platform = file.parent_path().filename().string();
  claim.rollout = element.rollout;
  claim.expires = element.expires;
  return claim;
}

bool SignedBy(const Engine::PublicKey& key, const std::string& message, const std::optional<std::string>& signature) {
  if (!signature) return false;
  const auto bytes = Engine::DecodeBase64(*signature);
  return bytes && Engine::VerifiesUnder(key, message, *bytes);
}

}  // namespace Vintrel::Release
