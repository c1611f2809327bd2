#include "Manifest.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>
#include <fstream>

#include "description/Rollout.h"
#include "download/ClaimDate.h"
#include "foundation/FileDigest.h"
#include "foundation/JsonDocument.h"

namespace fs = boost::filesystem;
namespace pt = boost::property_tree;

namespace Vintrel::ResourcesServer {
namespace {

std::string Text(const pt::ptree& tree, const fs::path& file, const std::string& key, bool required) {
  const auto value = tree.get_optional<std::string>(pt::ptree::path_type(key, '\0'));
  if (value && !value->empty()) return *value;
  if (required) throw ManifestError(file.string() + ": \"" + key + "\" is missing or empty");
  return value.value_or("");
}

// Two manifests answering to one id would leave the reply to the order of
// their file names: a new release put beside the old one would go unserved.
void RefuseSharedIds(const std::vector<Manifest>& manifests) {
  for (std::size_t i = 0; i < manifests.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const Manifest& earlier = manifests[j];
      const Manifest& later = manifests[i];
      if (earlier.type != later.type || earlier.platform != later.platform) continue;
      for (const std::string& id : {earlier.product_sku, earlier.product_id}) {
        if (!id.empty() && later.Answers(id)) {
          throw ManifestError(earlier.file.string() + " and " + later.file.string() + " both answer to \"" + id + "\"");
        }
      }
    }
  }
}

}  // namespace

bool Manifest::Answers(const std::string& id) const {
  return (!product_sku.empty() && product_sku == id) || (!product_id.empty() && product_id == id);
}

Manifest ReadManifest(const fs::path& file) {
  std::ifstream in(file.string(), std::ios::binary);
  if (!in) throw ManifestError(file.string() + ": cannot be read");
  pt::ptree tree;
  try {
    tree = Engine::ReadJson(in, file.string());
  } catch (const pt::json_parser_error& e) {
    throw ManifestError(file.string() + ": not valid JSON (" + e.message() + ", line " + std::to_string(e.line()) +
                        ")");
  }

  Manifest manifest;
  manifest.file = file;
  manifest.type = Text(tree, file, "type", false);
  if (manifest.type.empty()) manifest.type = "soft";
  manifest.platform = Text(tree, file, "platform", false);
  if (manifest.platform.empty()) manifest.platform = "linux";
  manifest.product_sku = Text(tree, file, "product_sku", true);
  manifest.product_id = Text(tree, file, "product_id", false);
  manifest.name = Text(tree, file, "name", true);
  manifest.version = Text(tree, file, "version", true);
  manifest.resources_site_link = Text(tree, file, "resources_site_link", true);
  manifest.release_notes_html = Text(tree, file, "release_notes_html", false);
  manifest.platform_min_version = Text(tree, file, "platform_min_version", false);
  manifest.platform_max_version = Text(tree, file, "platform_max_version", false);
  manifest.platform_display_version = Text(tree, file, "platform_display_version", false);
  manifest.installer = Text(tree, file, "installer", true);
  manifest.sha256 = Text(tree, file, "sha256", false);
  manifest.signature = Text(tree, file, "signature", false);
  if (const auto arguments = tree.get_optional<std::string>(pt::ptree::path_type("silent_arguments", '\0'))) {
    manifest.silent_arguments = *arguments;
  }
  if (const auto expires = tree.get_optional<std::string>(pt::ptree::path_type("expires", '\0'))) {
    // A date that no updater could read refuses the release in every one:
    // the vendor learns it here instead.
    if (!Engine::ReadClaimDate(*expires)) {
      throw ManifestError(file.string() + ": \"expires\" is not a date of the form YYYY-MM-DDTHH:MM:SSZ");
    }
    manifest.expires = *expires;
  }
  if (const auto rollout = tree.get_optional<std::string>(pt::ptree::path_type("rollout", '\0'))) {
    // The updater refuses a release whose rollout is no percentage.
    if (!Engine::RolloutShare(*rollout)) {
      throw ManifestError(file.string() + ": \"rollout\" is not a percentage from 0 to 100 with at most two decimals");
    }
    manifest.rollout = *rollout;
  }
  if (const auto mirrors = tree.get_child_optional(pt::ptree::path_type("mirrors", '\0'))) {
    if (mirrors->empty() && !mirrors->data().empty()) {
      throw ManifestError(file.string() + ": \"mirrors\" is not a list");
    }
    for (const auto& [unused, mirror] : *mirrors) {
      if (!mirror.empty() || mirror.data().empty()) {
        throw ManifestError(file.string() + ": \"mirrors\" holds something other than URLs");
      }
      manifest.mirrors.push_back(mirror.data());
    }
  }
  const Engine::Delegations delegations = Engine::ReadDelegations(tree);
  if (delegations.fault) throw ManifestError(file.string() + ": " + *delegations.fault);
  manifest.delegations = delegations.entries;

  // Only plain names of files beside the manifest are served.
  const std::string& name = manifest.installer;
  if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
    throw ManifestError(file.string() + ": \"installer\" must be a file name in the release folder, not \"" + name +
                        "\"");
  }
  return manifest;
}

std::vector<Manifest> ReadReleaseFolder(const fs::path& root) {
  boost::system::error_code error;
  if (!fs::is_directory(root, error)) throw ManifestError(root.string() + ": not a folder");
  std::vector<fs::path> files;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".json" && fs::is_regular_file(it->status())) files.push_back(it->path());
  }
  if (error) throw ManifestError(root.string() + ": " + error.message());
  std::sort(files.begin(), files.end());

  std::vector<Manifest> manifests;
  for (const fs::path& file : files) {
    Manifest manifest = ReadManifest(file);
    const fs::path installer = root / manifest.installer;
    if (!fs::is_regular_file(installer, error)) {
      throw ManifestError(file.string() + ": installer " + installer.string() + " not found");
    }
    if (!manifest.sha256.empty()) {
      Engine::FileDigests digests;
      if (!Engine::AddFile(installer, digests)) {
        throw ManifestError(file.string() + ": installer " + installer.string() + " cannot be read");
      }
      if (digests.Sha256Hex() != manifest.sha256) {
        throw ManifestError(file.string() + ": \"sha256\" does not match installer " + installer.string() +
                            " (its SHA-256 is " + digests.Sha256Hex() + ")");
      }
    }
    manifests.push_back(std::move(manifest));
  }
  RefuseSharedIds(manifests);
  return manifests;
}

}  // namespace Vintrel::ResourcesServer
