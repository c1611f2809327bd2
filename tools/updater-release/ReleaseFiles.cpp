#include "ReleaseFiles.h"

#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <sstream>

#include "InstallerDigests.h"
#include "ResourcesReply.h"
#include "download/Base64.h"
#include "download/ReleaseSignature.h"
#include "foundation/FileDigest.h"
#include "foundation/JsonDocument.h"

namespace Vintrel::Release {

namespace fs = boost::filesystem;

namespace {

void Member(std::ostringstream& out, const char* key, const std::string& value) {
  if (!value.empty()) out << ",\n  " << ResourcesServer::JsonString(key) << ": " << ResourcesServer::JsonString(value);
}

// A name that stays one file in the tree, as nginx maps the decoded path.
void RequireFileName(const std::string& what, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
    throw ReleaseError(what + " \"" + name + "\" cannot be a file name in a static tree");
  }
}

constexpr char kNginxExampleText[] =
    "# Cache headers for this tree, for an nginx server block whose root is the\n"
    "# tree:  include /path/to/the/tree/nginx.conf.example;\n"
    "#\n"
    "# A reply changes with each release, each rollout step and each refresh:\n"
    "# caches keep it a minute.\n"
    "location /api/resources/ {\n"
    "    default_type application/json;\n"
    "    add_header Cache-Control \"public, max-age=60\";\n"
    "}\n"
    "# An installer never changes once published (each release has a file name\n"
    "# of its own, with its version in it): caches keep it for a year.\n"
    "location /files/ {\n"
    "    add_header Cache-Control \"public, max-age=31536000, immutable\";\n"
    "}\n";

}  // namespace

std::string ReadFileText(const fs::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  if (!in) throw ReleaseError(path.string() + ": cannot be read");
  return content.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) throw ReleaseError(path.string() + ": cannot be written");
}

Engine::Delegation ReadDelegationFile(const fs::path& path) {
  const std::string content = ReadFileText(path);
  Engine::Delegations read;
  try {
    read = Engine::ReadDelegations(Engine::ParseJson("{\"delegations\": [" + content + "]}"));
  } catch (const std::exception&) {
    read.fault = "not valid JSON";
  }
  if (read.fault || read.entries.size() != 1) {
    throw ReleaseError(path.string() + ": not a delegation as \"updater-release delegate\" writes it");
  }
  return read.entries.front();
}

SignedRelease SignRelease(const ReleaseOptions& options, const SigningKey& key) {
  boost::system::error_code error;
  if (!fs::is_regular_file(options.installer, error)) {
    throw ReleaseError(options.installer.string() + ": no such installer file");
  }
  Engine::FileDigests digests;
  if (!Engine::AddFile(options.installer, digests)) {
    throw ReleaseError(options.installer.string() + ": cannot be read");
  }

  SignedRelease release;
  release.size = Engine::FileSize(options.installer);
  release.md5 = digests.Md5Hex();
  ResourcesServer::Manifest& manifest = release.manifest;
  manifest.product_sku = options.sku;
  manifest.product_id = options.product_id;
  manifest.name = options.name;
  manifest.version = options.version;
  manifest.resources_site_link = options.link;
  manifest.platform = options.platform;
  manifest.installer = options.installer.filename().string();
  manifest.sha256 = digests.Sha256Hex();
  manifest.silent_arguments = options.silent_arguments;
  manifest.release_notes_html = options.release_notes_html;
  manifest.rollout = options.rollout;
  manifest.mirrors = options.mirrors;
  manifest.expires = options.expires;
  manifest.delegations = options.delegations;
  Engine::ReleaseClaim claim{
      options.sku, options.version,         static_cast<std::int64_t>(release.size), manifest.sha256,
      "",          options.silent_arguments};
  claim.platform = options.platform;
  claim.rollout = options.rollout;
  claim.expires = options.expires;
  manifest.signature = Engine::EncodeBase64(key.Sign(Engine::SignedMessage(claim)));
  return release;
}

std::string ManifestText(const SignedRelease& release) {
  const ResourcesServer::Manifest& m = release.manifest;
  std::ostringstream out;
  out << "{\n  \"product_sku\": " << ResourcesServer::JsonString(m.product_sku);
  Member(out, "product_id", m.product_id);
  Member(out, "type", m.type);
  Member(out, "platform", m.platform);
  Member(out, "name", m.name);
  Member(out, "version", m.version);
  Member(out, "resources_site_link", m.resources_site_link);
  Member(out, "installer", m.installer);
  Member(out, "release_notes_html", m.release_notes_html);
  out << ",\n  \"size\": " << release.size;
  Member(out, "checksum", release.md5);
  Member(out, "sha256", m.sha256);
  Member(out, "signature", m.signature);
  if (m.silent_arguments) out << ",\n  \"silent_arguments\": " << ResourcesServer::JsonString(*m.silent_arguments);
  if (m.rollout) Member(out, "rollout", *m.rollout);
  if (m.expires) Member(out, "expires", *m.expires);
  if (!m.mirrors.empty()) out << ",\n  \"mirrors\": " << ResourcesServer::JsonList(m.mirrors);
  if (!m.delegations.empty()) out << ",\n  \"delegations\": " << ResourcesServer::DelegationsJson(m.delegations);
  out << "\n}\n";
  return out.str();
}

void WriteStaticTree(const SignedRelease& release, const fs::path& installer, const std::string& base_url,
                     const fs::path& out) {
  const ResourcesServer::Manifest& m = release.manifest;
  RequireFileName("the SKU", m.product_sku);
  RequireFileName("the platform", m.platform);
  RequireFileName("the installer", m.installer);
  boost::system::error_code error;
  const fs::file_type type = fs::symlink_status(out, error).type();
  const bool tree = type == fs::directory_file && (fs::is_empty(out, error) || fs::is_directory(out / "api", error) ||
                                                   fs::is_directory(out / "files", error));
  if (type != fs::file_not_found && !tree) throw ReleaseError(out.string() + ": exists and is not a static tree");

  const fs::path files = out / "files";
  const fs::path reply = out / "api" / "resources" / m.type / m.product_sku / m.platform / "latest";
  const fs::path copy = files / m.installer;
  try {
    fs::create_directories(files);
    fs::create_directories(reply.parent_path());
    if (fs::exists(copy)) {
      // Caches keep an installer for good under its name. Compared by the
      // digest already taken: an installer may be gigabytes.
      if (Engine::FileSize(copy) != release.size || Engine::FileSha256(copy) != m.sha256) {
        throw ReleaseError(copy.string() + ": already published with other content; give the new installer a " +
                           "name of its own, with its version in it");
      }
    } else {
      fs::copy_file(installer, copy);
    }
  } catch (const fs::filesystem_error& e) {
    throw ReleaseError(e.what());
  }
  std::string url = base_url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  ResourcesServer::InstallerDigests digests;
  // Replaced whole, never half-written: the tree may be served meanwhile.
  const fs::path next = reply.string() + ".new";
  WriteFile(next,
            ResourcesServer::ResourcesReply({m}, m.type, {m.product_sku}, m.platform, url + "/files/", files, digests));
  fs::rename(next, reply, error);
  if (error) throw ReleaseError(reply.string() + ": " + error.message());
  WriteFile(out / kNginxExample, kNginxExampleText);
}

}  // namespace Vintrel::Release
