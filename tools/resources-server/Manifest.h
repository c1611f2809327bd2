// One product's release, as the vendor describes it in a manifest file of
// the release folder: the keys of its element in the resources reply and the
// installer's file name.
#pragma once

#include <boost/filesystem/path.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "download/Delegation.h"

namespace Vintrel::ResourcesServer {

struct Manifest {
  boost::filesystem::path file;
  std::string type = "soft";
  std::string platform = "linux";
  std::string product_sku;
  std::string product_id;
  std::string name;
  std::string version;
  std::string resources_site_link;
  std::string release_notes_html;
  std::string platform_min_version;
  std::string platform_max_version;
  std::string platform_display_version;
  // A file name in the release folder, without any folder part.
  std::string installer;
  // The installer's SHA-256 and its publisher's signature, served as given
  // ("" when the manifest has none). The server never signs anything.
  std::string sha256;
  std::string signature;
  // The installer's arguments for a silent install, served when given (an
  // empty text included, which the updater takes for none).
  std::optional<std::string> silent_arguments;
  // The date after which the signed description no longer counts
  // ("YYYY-MM-DDTHH:MM:SSZ"), served as given; its signature covers it.
  std::optional<std::string> expires;
  // The share of installations offered the release, a percentage served as
  // given; its signature covers it.
  std::optional<std::string> rollout;
  // Further URLs of the installer, served in order after the permalink.
  std::vector<std::string> mirrors;
  // Release keys delegated by the publisher's root key, served at the top
  // of every reply that holds this release.
  std::vector<Engine::Delegation> delegations;

  // Whether the manifest answers to `id` (its SKU or its product id).
  bool Answers(const std::string& id) const;
};

// A manifest that cannot be used; what() names the file and the fault.
class ManifestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads one manifest; throws ManifestError.
Manifest ReadManifest(const boost::filesystem::path& file);

// Reads every "*.json" file directly in `root`, in name order, and checks
// that each names an installer that exists in `root` (with the SHA-256 the
// manifest gives, if any) and that no two of them answer to the same id;
// throws ManifestError.
std::vector<Manifest> ReadReleaseFolder(const boost::filesystem::path& root);

}  // namespace Vintrel::ResourcesServer
