#include "TreeRefresh.h"

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/lexical_cast.hpp>
#include <optional>

#include "ReleaseFiles.h"
#include "description/ReleaseElement.h"
#include "download/Base64.h"
#include "download/ReleaseSignature.h"
#include "foundation/JsonDocument.h"

namespace Vintrel::Release {

namespace fs = boost::filesystem;
namespace pt = boost::property_tree;

namespace {

// The reply at `file`, its releases signed again for `platform`: read,
// changed and written whole, every member it does not change kept.
std::string Refreshed(const fs::path& file, const std::string& platform, const SigningKey& key,
                      const std::string& expires, const std::optional<Engine::Delegation>& delegation,
                      const std::optional<std::string>& rollout) {
  Engine::ReleaseReply reply;
  try {
    reply = Engine::ReadReleaseReply(Engine::ParseJson(ReadFileText(file), file.string()));
  } catch (const pt::ptree_error& e) {
    throw ReleaseError(file.string() + ": not a reply (" + e.what() + ")");
  }
  for (Engine::ReleaseElement& element : reply.resources) {
    if (!element.expires || !element.signature) {
      throw ReleaseError(file.string() + ": a release without \"expires\" and \"signature\" cannot be refreshed; " +
                         "sign it again with its installer");
    }
    std::int64_t size = 0;
    boost::conversion::try_lexical_convert(element.size.value_or("0"), size);
    if (rollout) element.rollout = rollout;
    element.expires = expires;
    Engine::ReleaseClaim claim{element.product_sku.value_or(""), element.version.value_or(""), size,
                               element.sha256.value_or(""),      "",
                               element.silent_arguments};
    claim.platform = platform;
    claim.rollout = element.rollout;
    claim.expires = expires;
    element.signature = Engine::EncodeBase64(key.Sign(Engine::SignedMessage(claim)));
  }
  if (delegation) reply.delegations = {*delegation};
  return Engine::ReleaseReplyJson(reply);
}

}  // namespace

std::size_t RefreshTree(const fs::path& tree, const SigningKey& key, const std::string& expires,
                        const std::optional<Engine::Delegation>& delegation,
                        const std::optional<std::string>& rollout) {
  const fs::path root = tree / "api" / "resources";
  boost::system::error_code error;
  std::size_t replies = 0;
  // <type>/<ids>/<platform>/latest
  for (fs::recursive_directory_iterator entry(root, error), end; !error && entry != end; entry.increment(error)) {
    if (entry.depth() != 3 || entry->path().filename() != "latest" || !fs::is_regular_file(entry->path())) continue;
    const fs::path file = entry->path();
    const fs::path next = file.string() + ".new";
    WriteFile(next, Refreshed(file, file.parent_path().filename().string(), key, expires, delegation, rollout));
    fs::rename(next, file, error);
    if (error) throw ReleaseError(file.string() + ": " + error.message());
    ++replies;
  }
  if (replies == 0) throw ReleaseError(tree.string() + ": no reply under api/resources");
  return replies;
}

}  // namespace Vintrel::Release
