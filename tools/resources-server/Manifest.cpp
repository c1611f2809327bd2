/*
 * Turns the JSON files of a release folder into checked Manifest values, or throws ManifestError
 * at the first fault. ReadReleaseFolder lists and sorts the files, has ReadManifest parse and
 * check each on its own, and then compares it with the installer on disk. RefuseSharedIds comes
 * last, since it needs the whole list. ReadManifest moves the manifest's own members out of the
 * release element, so that what is left there is what the reply serves.
 */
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

// A text member the manifest must have, not empty.
void Require(const std::optional<std::string>& value, const fs::path& file, const std::string& key) {
  if (!value || value->empty()) throw ManifestError(file.string() + ": \"" + key + "\" is missing or empty");
}

// One of the manifest's own members, taken out of the element: its text, or
// `fallback` when it is missing or empty.
std::string TakeOwn(Engine::ReleaseElement& release, const std::string& key, const std::string& fallback) {
  // Copied before the erase, which also removes a member whose text is empty: an empty "type"
  // gives the fallback and does not stay in the element.
  const std::string text = release.Other(key).value_or("");
  release.others.erase(key);
  return text.empty() ? fallback : text;
}

// Two manifests answering to one id would leave the reply to the order of
// their file names: a new release put beside the old one would go unserved.
void RefuseSharedIds(const std::vector<Manifest>& manifests) {
  for (std::size_t i = 0; i < manifests.size(); ++i) {
    // Each pair is compared once: of three manifests, 1 with 0, then 2 with 0 and 2 with 1.
    for (std::size_t j = 0; j < i; ++j) {
      const Manifest& earlier = manifests[j];
      const Manifest& later = manifests[i];
      // All three must agree for a clash, so one SKU may be released on two channels or for two
      // platforms.
      if (earlier.type != later.type || earlier.platform != later.platform || earlier.channel != later.channel) continue;
      // Answers looks at both ids of the later manifest, so an SKU "A1" here also clashes with a
      // product id "A1" there.
      for (const std::string& id : {earlier.release.product_sku.value_or(""), earlier.release.product_id.value_or("")}) {
        if (!id.empty() && later.Answers(id)) {
          throw ManifestError(earlier.file.string() + " and " + later.file.string() + " both answer to \"" + id + "\"");
        }
      }
    }
  }
}

}  // namespace

bool Manifest::Answers(const std::string& id) const {
  // A missing id is treated as an empty one, and an empty one matches nothing, so asking for ""
  // gives false.
  const std::string sku = release.product_sku.value_or("");
  const std::string product_id = release.product_id.value_or("");
  return (!sku.empty() && sku == id) || (!product_id.empty() && product_id == id);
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
  Engine::ReleaseElement& release = manifest.release;
  release = Engine::ReadReleaseElement(tree);
  const Engine::Delegations delegations = Engine::ReadDelegations(tree);
  if (delegations.fault) throw ManifestError(file.string() + ": " + *delegations.fault);
  manifest.delegations = delegations.entries;
  // Already kept in parsed form in manifest.delegations, so the raw member leaves the element.
  release.others.erase("delegations");
  manifest.type = TakeOwn(release, "type", "soft");
  manifest.platform = TakeOwn(release, "platform", "linux");
  manifest.installer = TakeOwn(release, "installer", "");
  manifest.channel = TakeOwn(release, "channel", Engine::kDefaultChannel);
  // Checked after the fallback is applied, so a given name and the default one pass the same test.
  if (!Engine::IsChannelName(manifest.channel)) {
    throw ManifestError(file.string() + ": \"channel\" is not 1 to 32 letters, digits, '-' and '_'");
  }
  Require(release.product_sku, file, "product_sku");
  Require(release.name, file, "name");
  Require(release.version, file, "version");
  Require(release.resources_site_link, file, "resources_site_link");
  // TakeOwn gave "" for a missing member, so missing and empty end here alike.
  if (manifest.installer.empty()) throw ManifestError(file.string() + ": \"installer\" is missing or empty");
  // What the reply gives from the installer itself is not taken from here.
  release.permalink.reset();
  release.size.reset();
  release.checksum.reset();
  if (release.expires && !Engine::ReadClaimDate(*release.expires)) {
    // A date that no updater could read refuses the release in every one:
    // the vendor learns it here instead.
    throw ManifestError(file.string() + ": \"expires\" is not a date of the form YYYY-MM-DDTHH:MM:SSZ");
  }
  // A release without a rollout passes; only one that is given and cannot be read is refused.
  if (release.rollout && !Engine::RolloutShare(*release.rollout)) {
    // The updater refuses a release whose rollout is no percentage.
    throw ManifestError(file.string() + ": \"rollout\" is not a percentage from 0 to 100 with at most two decimals");
  }
  // The member may be left out, and an empty list passes; a given one must be a list in which
  // every entry holds a value.
  if (release.mirrors) {
    if (!release.mirrors->is_list) throw ManifestError(file.string() + ": \"mirrors\" is not a list");
    for (const auto& mirror : release.mirrors->entries) {
      if (!mirror) throw ManifestError(file.string() + ": \"mirrors\" holds something other than URLs");
    }
  }

  // Only plain names of files beside the manifest are served.
  const std::string& name = manifest.installer;
  // The name is later joined to the release folder, here and when the file is served, so
  // "app-1.2.run" passes while "old/app.run" and ".." are refused. A backslash is refused as well.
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
  // The iterator reports through `error` instead of throwing. A failure ends the loop and is
  // raised below, so a listing read halfway is not taken for the whole folder.
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    // The status follows links, so a link to a regular file counts, while a folder named "x.json"
    // is passed over.
    if (it->path().extension() == ".json" && fs::is_regular_file(it->status())) files.push_back(it->path());
  }
  if (error) throw ManifestError(root.string() + ": " + error.message());
  // A directory is listed in no fixed order; sorting keeps the order of the manifests, and which
  // fault is reported first, the same from run to run.
  std::sort(files.begin(), files.end());

  std::vector<Manifest> manifests;
  for (const fs::path& file : files) {
    Manifest manifest = ReadManifest(file);
    const fs::path installer = root / manifest.installer;
    if (!fs::is_regular_file(installer, error)) {
      throw ManifestError(file.string() + ": installer " + installer.string() + " not found");
    }
    const std::string sha256 = manifest.release.sha256.value_or("");
    // Without a SHA-256 in the manifest the installer only has to exist; it is not read here.
    if (!sha256.empty()) {
      Engine::FileDigests digests;
      if (!Engine::AddFile(installer, digests)) {
        throw ManifestError(file.string() + ": installer " + installer.string() + " cannot be read");
      }
      // Compared as text, so the manifest must write the digits in the same letter case as
      // Sha256Hex does.
      if (digests.Sha256Hex() != sha256) {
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
