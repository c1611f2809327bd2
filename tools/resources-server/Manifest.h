// One product's release, as the vendor describes it in a manifest file of
// the release folder: the keys of its element in the resources reply and the
// installer's file name.
#pragma once

#include <boost/filesystem/path.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "description/Channel.h"
#include "description/ReleaseElement.h"
#include "download/Delegation.h"

namespace Vintrel::ResourcesServer {

struct Manifest {
  boost::filesystem::path file;
  std::string type = "soft";
  std::string platform = "linux";
  // The release channel that serves it ("channel"; the default one when
  // not given).
  std::string channel = Engine::kDefaultChannel;
  // A file name in the release folder, without any folder part.
  std::string installer;
  // The release's element as the manifest gives it, without the manifest's
  // own members (type, platform, installer, delegations): the product, the
  // version, the links, and the SHA-256, signature, silent arguments,
  // expiry, rollout and mirrors, all served as given. The server never
  // signs anything; the reply adds the permalink, the size and the MD5.
  Engine::ReleaseElement release;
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
