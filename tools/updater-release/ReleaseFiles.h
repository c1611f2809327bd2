// What the release tool writes for one signed installer: the manifest for
// the resources server, or a tree of static files for nginx or a CDN (the
// reply at its request's path, the installer under files/).
#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Manifest.h"
#include "SigningKey.h"

namespace Vintrel::Release {

struct ReleaseOptions {
  std::string sku;
  std::string version;
  std::string name;
  std::string link;
  std::string product_id;
  std::string platform;
  // The release channel it is published in; the default when empty.
  std::string channel;
  std::optional<std::string> silent_arguments;
  // The share of installations offered the release (signed); nothing for all.
  std::optional<std::string> rollout;
  // Further URLs of the installer, published with it (not signed: the
  // updater checks the bytes whatever their source).
  std::vector<std::string> mirrors;
  // The reply's release notes (HTML, not signed); empty for none.
  std::string release_notes_html;
  // The signed description counts until then.
  std::string expires;
  // Release keys the root key delegates, published with the release.
  std::vector<Engine::Delegation> delegations;
  // Members of the element the tool has no option for (deltas), kept from
  // the release already published at this version.
  boost::property_tree::ptree kept_members;
  boost::filesystem::path installer;
};

struct SignedRelease {
  // With the installer's file name, its SHA-256 and the signature.
  ResourcesServer::Manifest manifest;
  std::uint64_t size = 0;
  std::string md5;
};

// Reads the installer, hashes it and signs it with `key`, in the dated form
// that binds the platform and the arguments too. Throws ReleaseError when
// the installer cannot be read.
SignedRelease SignRelease(const ReleaseOptions& options, const SigningKey& key);

// The whole file at `path`, and `content` as the whole file at `path`.
// Throw ReleaseError when the file cannot be read or written.
std::string ReadFileText(const boost::filesystem::path& path);
void WriteFile(const boost::filesystem::path& path, const std::string& content);

// Replaces each file with its content, each whole and never half-written
// (the tree may be served meanwhile): every content is written under the
// file's name and ".new" before any file is replaced, so that a write that
// fails leaves every file as it was (and no ".new" behind). Throws
// ReleaseError when a write or a rename fails.
void ReplaceFiles(const std::vector<std::pair<boost::filesystem::path, std::string>>& files);

// The delegation in the file at `path`, as `delegate` writes it. Throws
// ReleaseError when it cannot be read or is not one.
Engine::Delegation ReadDelegationFile(const boost::filesystem::path& path);

// The manifest as a JSON file for the resources server's release folder,
// with the size and MD5 checksum as well.
std::string ManifestText(const SignedRelease& release);

// The example nginx settings a static tree carries at its root.
constexpr char kNginxExample[] = "nginx.conf.example";

// What `static` keeps of the release `options` names when `out` publishes
// that very version already: each of its rollout, notes, mirrors, silent
// arguments and deltas that the command does not give again (`given`: the
// options the command gave), put into `options`. The members kept, as a
// person names them; none for a new version or a new tree.
std::vector<std::string> KeepPublished(ReleaseOptions& options, const std::vector<std::string>& given,
                                       const boost::filesystem::path& out);

// Writes the release into the tree `out`, made when it does not exist yet:
// the installer copied to out/files/, the reply the resources server would
// give for the release at out/api/resources/soft/<sku>/<platform>/<channel>,
// with permalinks under `base_url`/files/, and kNginxExample with the cache
// headers for both. The releases of other products in the tree stay; this
// product's reply is replaced whole. Throws ReleaseError when `out` is
// something else than such a tree, or already holds another installer of
// the same name (a published installer never changes under its name).
void WriteStaticTree(const SignedRelease& release, const boost::filesystem::path& installer,
                     const std::string& base_url, const boost::filesystem::path& out);

}  // namespace Vintrel::Release
