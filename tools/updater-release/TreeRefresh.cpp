#include "TreeRefresh.h"

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>
#include <optional>

#include "ReleaseFiles.h"
#include "ResourcesReply.h"
#include "download/Base64.h"
#include "download/ReleaseSignature.h"
#include "foundation/JsonDocument.h"

namespace Vintrel::Release {

namespace fs = boost::filesystem;
namespace pt = boost::property_tree;

namespace {

std::optional<std::string> Member(const pt::ptree& element, const std::string& name) {
  const auto value = element.get_optional<std::string>(name);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

// Replaces the one occurrence of `old_text` in `text`.
void ReplaceOnce(std::string& text, const std::string& old_text, const std::string& new_text, const fs::path& file) {
  const auto at = text.find(old_text);
  if (at == std::string::npos || text.find(old_text, at + 1) != std::string::npos) {
    throw ReleaseError(file.string() + ": not a reply this tool wrote");
  }
  text.replace(at, old_text.size(), new_text);
}

// Replaces every occurrence of `old_text` in `text`.
void ReplaceAll(std::string& text, const std::string& old_text, const std::string& new_text) {
  for (auto at = text.find(old_text); at != std::string::npos; at = text.find(old_text, at + new_text.size())) {
    text.replace(at, old_text.size(), new_text);
  }
}

// `text` with `delegation` as its one delegation, in place of the list the
// reply ends with, or added at its end.
std::string WithDelegation(const std::string& text, const Engine::Delegation& delegation, const fs::path& file) {
  const std::string list = ResourcesServer::DelegationsJson({delegation});
  const std::string member = "\"delegations\": ";
  const auto at = text.find(member);
  if (at != std::string::npos) {
    // The list holds objects of texts without brackets: it ends at the
    // first ']'.
    const auto end = text.find(']', at);
    if (end == std::string::npos) throw ReleaseError(file.string() + ": not a reply this tool wrote");
    return text.substr(0, at + member.size()) + list + text.substr(end + 1);
  }
  const auto close = text.rfind('}');
  if (close == std::string::npos) throw ReleaseError(file.string() + ": not a reply this tool wrote");
  return text.substr(0, close) + ",\n " + member + list + text.substr(close);
}

// The reply at `file`, its releases signed again for `platform`.
std::string Refreshed(const fs::path& file, const std::string& platform, const SigningKey& key,
                      const std::string& expires, const std::optional<Engine::Delegation>& delegation,
                      const std::optional<std::string>& rollout) {
  std::string text = ReadFileText(file);
  pt::ptree reply;
  try {
    reply = Engine::ParseJson(text, file.string());
  } catch (const std::exception& e) {
    throw ReleaseError(file.string() + ": " + e.what());
  }
  const auto resources = reply.get_child_optional("resources");
  if (!resources) throw ReleaseError(file.string() + ": not a reply this tool wrote");
  for (const auto& [unused, element] : *resources) {
    const auto old_expires = Member(element, "expires");
    const auto old_signature = Member(element, "signature");
    if (!old_expires || !old_signature) {
      throw ReleaseError(file.string() + ": a release without \"expires\" and \"signature\" cannot be refreshed; " +
                         "sign it again with its installer");
    }
    Engine::ReleaseClaim claim{element.get<std::string>("product_sku", ""),
                                      element.get<std::string>("version", ""),
                                      element.get<std::int64_t>("size", 0),
                                      element.get<std::string>("sha256", ""),
                                      "",
                                      Member(element, "silent_arguments")};
    claim.platform = platform;
    const auto old_rollout = Member(element, "rollout");
    claim.rollout = rollout ? rollout : old_rollout;
    claim.expires = expires;
    const std::string signature = Engine::EncodeBase64(key.Sign(Engine::SignedMessage(claim)));
    // A new share goes beside the signature, or in the old one's place.
    const std::string added = rollout && !old_rollout ? ", \"rollout\": " + ResourcesServer::JsonString(*rollout) : "";
    ReplaceOnce(text, ResourcesServer::JsonString(*old_signature), ResourcesServer::JsonString(signature) + added,
                file);
    if (rollout && old_rollout) {
      ReplaceAll(text, "\"rollout\": " + ResourcesServer::JsonString(*old_rollout),
                 "\"rollout\": " + ResourcesServer::JsonString(*rollout));
    }
    // Releases of one reply may share their old date; all get the new one.
    const std::string old_member = "\"expires\": " + ResourcesServer::JsonString(*old_expires);
    const std::string new_member = "\"expires\": " + ResourcesServer::JsonString(expires);
    if (text.find(old_member) == std::string::npos && text.find(new_member) == std::string::npos) {
      throw ReleaseError(file.string() + ": not a reply this tool wrote");
    }
    ReplaceAll(text, old_member, new_member);
  }
  return delegation ? WithDelegation(text, *delegation, file) : text;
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
