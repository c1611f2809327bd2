#include "TreeRefresh.h"

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>
#include <algorithm>
#include <optional>
#include <vector>

#include "ReleaseFiles.h"
#include "TreeReplies.h"
#include "description/ReleaseElement.h"
#include "download/Base64.h"
#include "download/ReleaseSignature.h"
#include "foundation/JsonDocument.h"

namespace Vintrel::Release {

namespace fs = boost::filesystem;
namespace pt = boost::property_tree;

namespace {

// The reply at `file`, its releases signed again for the platform of its
// path: read, changed and written whole, every member it does not change
// kept.
std::string Refreshed(const fs::path& file, const SigningKey& key, const std::string& expires,
                      const std::optional<Engine::Delegation>& delegation, const std::optional<std::string>& rollout,
                      const MirrorChange& mirrors) {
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
    if (rollout) element.rollout = rollout;
    // Mirrors are not signed: only the list changes.
    if (mirrors.clear || !mirrors.add.empty()) {
      std::vector<std::string> urls = mirrors.clear ? std::vector<std::string>{} : element.MirrorUrls();
      for (const auto& url : mirrors.add) {
        if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(url);
      }
      if (urls.empty()) {
        element.mirrors.reset();
      } else {
        element.SetMirrors(urls);
      }
    }
    element.expires = expires;
    // Signed for the platform its path names, with the share and date set.
    const Engine::ReleaseClaim claim = ClaimOfElement(element, file);
    element.signature = Engine::EncodeBase64(key.Sign(Engine::SignedMessage(claim)));
  }
  if (delegation) reply.delegations = {*delegation};
  return Engine::ReleaseReplyJson(reply);
}

}  // namespace

std::size_t RefreshTree(const fs::path& tree, const SigningKey& key, const std::string& expires,
                        const std::optional<Engine::Delegation>& delegation,
                        const std::optional<std::string>& rollout, const MirrorChange& mirrors,
                        const std::function<void()>& approve) {
  const std::vector<fs::path> files = ReplyFiles(tree);
  if (files.empty()) throw ReleaseError(tree.string() + ": no reply under api/resources");
  if (!mirrors.add.empty()) {
    // A mirror is a copy of one installer.
    std::size_t releases = 0;
    for (const fs::path& file : files) {
      if (const auto reply = ReadTreeReply(file)) releases += reply->resources.size();
    }
    if (releases > 1) {
      throw ReleaseError("--mirror: " + tree.string() + " holds " + std::to_string(releases) +
                         " releases, and a mirror serves one installer; give each release its mirrors with static");
    }
  }
  // Every reply is made before any is written: one that cannot be read or
  // refreshed leaves the whole tree as it was.
  std::vector<std::string> refreshed;
  for (const fs::path& file : files) {
    refreshed.push_back(
        Refreshed(file, key, expires, delegation, rollout, mirrors));
  }
  if (approve) approve();
  std::vector<std::pair<fs::path, std::string>> replaced;
  for (std::size_t i = 0; i < files.size(); ++i) replaced.emplace_back(files[i], refreshed[i]);
  ReplaceFiles(replaced);
  return files.size();
}

}  // namespace Vintrel::Release
