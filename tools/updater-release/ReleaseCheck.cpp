/*
 * Checks a release against the rules the updater applies, and gathers the faults as text instead
 * of stopping at the first release that has one. CheckRelease takes either a tree, whose replies
 * CheckReply goes through release by release, or a single manifest for CheckManifest. Both put
 * what the source states into a Stated and hand it to CheckInstaller, which measures the installer
 * on disk and compares. Faults and the count of releases collect in one CheckResult.
 */
#include "ReleaseCheck.h"

#include "TreeReplies.h"

#include <Poco/URI.h>

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>
#include <exception>

#include "Manifest.h"
#include "ReleaseFiles.h"
#include "core/UpdateEngine.h"
#include "description/ProductDescription.h"
#include "download/ClaimDate.h"
#include "download/Delegation.h"
#include "download/ReleaseSignature.h"
#include "foundation/FileDigest.h"
#include "foundation/JsonDocument.h"

namespace Vintrel::Release {

namespace fs = boost::filesystem;
namespace pt = boost::property_tree;

namespace {

// What a release says of its installer, and what the updater is told.
struct Stated {
  // Opens each fault CheckInstaller reports, so it must tell which release is meant.
  std::string where;
  fs::path installer;
  // Nothing where the source gives none.
  std::optional<std::int64_t> size;
  // Empty means not stated, as with the claim's sha256: CheckInstaller then skips that comparison.
  std::string md5;
  Engine::ReleaseClaim claim;
  std::vector<Engine::Delegation> delegations;
};

void CheckInstaller(const Stated& release, const std::vector<Engine::TrustedKey>& keys,
                    std::vector<std::string>& faults) {
  boost::system::error_code error;
  // With an error_code, a path that cannot be examined does not throw but is reported as not
  // found.
  if (!fs::is_regular_file(release.installer, error)) {
    faults.push_back(release.where + ": installer " + release.installer.string() + " not found");
    return;
  }
  Engine::FileDigests digests;
  if (!Engine::AddFile(release.installer, digests)) {
    faults.push_back(release.where + ": installer " + release.installer.string() + " cannot be read");
    return;
  }
  const auto size = static_cast<std::int64_t>(Engine::FileSize(release.installer));
  if (release.size && *release.size != size) {
    faults.push_back(release.where + ": size " + std::to_string(*release.size) + ", but " + release.installer.string() +
                     " has " + std::to_string(size) + " bytes");
  }
  if (!release.md5.empty() && release.md5 != digests.Md5Hex()) {
    faults.push_back(release.where + ": checksum " + release.md5 + ", but the MD5 of " + release.installer.string() +
                     " is " + digests.Md5Hex());
  }
  if (!release.claim.sha256.empty() && release.claim.sha256 != digests.Sha256Hex()) {
    faults.push_back(release.where + ": sha256 " + release.claim.sha256 + ", but the SHA-256 of " +
                     release.installer.string() + " is " + digests.Sha256Hex());
  }
  // One moment serves both the delegations and the expiry, so the two cannot be judged on either
  // side of a deadline.
  const auto now = Engine::ClaimNow();
  const auto trusted = Engine::WithDelegatedKeys(keys, release.delegations, now);
  // Judged by the measured digest and size, not the stated ones. Expiry is looked at only when
  // this finds nothing, so a release gets at most one of the two faults.
  if (const auto fault = Engine::AuthenticityFault(trusted, release.claim, digests.Sha256Hex(), size)) {
    faults.push_back(release.where + ": " + *fault);
  } else if (const auto expired = Engine::ExpiryFault(release.claim, now)) {
    faults.push_back(release.where + ": " + *expired);
  }
}

std::optional<std::string> Member(const pt::ptree& tree, const std::string& name) {
  // With '\0' as the separator, a dot in `name` is part of the name and not a step into a child.
  const auto value = tree.get_optional<std::string>(pt::ptree::path_type(name, '\0'));
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

// A reply of a tree at <tree>/api/resources/<type>/<ids>/<platform>/latest.
void CheckReply(const fs::path& tree, const fs::path& file, const std::vector<Engine::TrustedKey>& keys,
                CheckResult& result) {
  // The folders are read from the end: ".../app/7/win/latest" gives platform "win" and type "app",
  // passing over "7".
  const std::string type = file.parent_path().parent_path().parent_path().filename().string();
  const std::string platform = file.parent_path().filename().string();
  pt::ptree reply;
  try {
    reply = Engine::ParseJson(ReadFileText(file), file.string(), Engine::kResourcesReplyLimits);
  } catch (const std::exception& e) {
    result.faults.push_back(file.string() + ": not a reply the updater can read (" + e.what() + ")");
    return;
  }
  const Engine::Delegations delegations = Engine::ReadDelegations(reply);
  // This does not end the check: the releases are still judged with the entries that were read.
  if (delegations.fault) result.faults.push_back(file.string() + ": " + *delegations.fault);
  const auto resources = reply.get_child_optional("resources");
  if (!resources) {
    result.faults.push_back(file.string() + ": no \"resources\"");
    return;
  }
  for (const auto& [unused, element] : *resources) {
    // Counted before the checks, so a release that is refused counts too.
    ++result.releases;
    const std::string sku = element.get<std::string>("product_sku", "");
    // The description starts from a made-up local product at version "0.0", and the server's
    // element is then read into it.
    Engine::ProductDescription release(
        Engine::LocalProductInfo(Engine::ProductKey(sku, type), sku, "0.0"));
    if (!release.AddResourceServerInfo(element)) {
      result.faults.push_back(file.string() + ": the release of \"" + sku + "\" is one the updater refuses to read");
      continue;
    }
    const auto name = Engine::DownloadFileName(release.permalink);
    if (!name) {
      result.faults.push_back(file.string() + ": the permalink of " + sku + " names no file");
      continue;
    }
    std::string decoded;
    // The permalink is percent-encoded and the names on disk are not: "My%20App.exe" is looked for
    // as "My App.exe".
    Poco::URI::decode(*name, decoded);
    // Has to be caught here, as CheckInstaller passes over an empty checksum.
    if (release.checksum.empty()) {
      result.faults.push_back(file.string() + " (" + sku + "): no checksum, so the updater installs nothing");
      continue;
    }
    // Filled by position, so the order must follow Stated's fields. A size of 0 or less counts as
    // not stated for the comparison, while the claim keeps the number as it is.
    Stated stated{
        file.string() + " (" + sku + ")",
        tree / "files" / decoded,
        release.size > 0 ? std::optional<std::int64_t>(release.size) : std::nullopt,
        release.checksum,
        Engine::ReleaseClaim{sku, release.latest_version, release.size, release.sha256, release.signature,
                                    release.silent_arguments, platform, release.rollout, release.expires},
        delegations.entries};
    CheckInstaller(stated, keys, result.faults);
  }
}

void CheckManifest(const fs::path& file, const std::vector<Engine::TrustedKey>& keys, CheckResult& result) {
  ++result.releases;
  ResourcesServer::Manifest manifest;
  pt::ptree tree;
  try {
    manifest = ResourcesServer::ReadManifest(file);
    tree = Engine::ParseJson(ReadFileText(file), file.string());
  } catch (const std::exception& e) {
    result.faults.push_back(e.what());
    return;
  }
  std::optional<std::int64_t> size;
  if (const auto text = Member(tree, "size")) {
    try {
      // When the conversion throws, `size` stays empty and CheckInstaller still makes the other
      // comparisons.
      size = std::stoll(*text);
    } catch (const std::exception&) {
      result.faults.push_back(file.string() + ": \"size\" is not a number");
    }
  }
  const fs::path installer = file.parent_path() / manifest.installer;
  // The claim takes the size measured on disk, while the manifest's own "size" goes in separately
  // for CheckInstaller to compare.
  Stated stated{file.string(),
                installer,
                size,
                Member(tree, "checksum").value_or(""),
                Engine::ReleaseClaim{manifest.release.product_sku.value_or(""), manifest.release.version.value_or(""),
                                     static_cast<std::int64_t>(Engine::FileSize(installer)),
                                     manifest.release.sha256.value_or(""), manifest.release.signature.value_or(""),
                                     manifest.release.silent_arguments, manifest.platform, manifest.release.rollout,
                                     manifest.release.expires},
                manifest.delegations};
  CheckInstaller(stated, keys, result.faults);
}

}  // namespace

CheckResult CheckRelease(const fs::path& target, const std::vector<Engine::TrustedKey>& keys) {
  CheckResult result;
  boost::system::error_code error;
  // Whatever is not a directory, a missing path included, is taken for a manifest.
  if (!fs::is_directory(target, error)) {
    CheckManifest(target, keys, result);
    return result;
  }
  // Every channel's reply, as refresh finds them.
  for (const fs::path& file : ReplyFiles(target)) CheckReply(target, file, keys, result);
  // Without this, a tree with nothing to check would look the same as one without faults.
  if (result.releases == 0 && result.faults.empty()) {
    result.faults.push_back(target.string() + ": no reply under api/resources");
  }
  return result;
}

}  // namespace Vintrel::Release
