/*
 * Turns an installer and a command's options into a signed release, then into manifest text or a
 * tree of static files. SignRelease takes the size and digests once, and its SignedRelease carries
 * them to ManifestText and WriteStaticTree. KeepPublished edits the options, so it has to run
 * before SignRelease for a kept rollout or kept silent arguments to come under the signature. A
 * reply, like the files of ReplaceFiles, is written beside its final name and then renamed over
 * it.
 */
#include "ReleaseFiles.h"

#include <boost/filesystem/operations.hpp>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include <boost/property_tree/ptree.hpp>

#include "InstallerDigests.h"
#include "ResourcesReply.h"
#include "description/ReleaseElement.h"
#include "download/Base64.h"
#include "download/ReleaseSignature.h"
#include "foundation/FileDigest.h"
#include "foundation/JsonDocument.h"

namespace Vintrel::Release {

namespace fs = boost::filesystem;

namespace {

// Sets a text member when the text is not empty.
void Set(std::optional<std::string>& member, const std::string& text) {
  // An empty option leaves the member unset, so "not given" stays distinct from a member holding
  // an empty string.
  if (!text.empty()) member = text;
}

// A name that stays one file in the tree, as nginx maps the decoded path.
void RequireFileName(const std::string& what, const std::string& name) {
  // An empty name or "." would name the folder itself, ".." the one above it, and "a/b" would add
  // a level to the path.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
    throw ReleaseError(what + " \"" + name + "\" cannot be a file name in a static tree");
  }
}

// max-age counts seconds: 60 is the minute for a reply, 31536000 = 365 * 86400 the year for an
// installer. The long one holds because WriteStaticTree refuses other content under a name already
// in files/.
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
  // The test is on `in`, not on `content`: inserting an empty file's buffer sets failbit on
  // `content` while `in` stays good, so an empty file gives an empty string and a failed open
  // throws.
  if (!in) throw ReleaseError(path.string() + ": cannot be read");
  return content.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
  out << content;
  // Closing flushes what is still buffered, so an error that shows only then, such as a full disk,
  // is caught by the test below.
  out.close();
  if (!out) throw ReleaseError(path.string() + ": cannot be written");
}

Engine::Delegation ReadDelegationFile(const fs::path& path) {
  const std::string content = ReadFileText(path);
  Engine::Delegations read;
  try {
    // The file holds one bare object; wrapping it as a one-element list lets ReadDelegations parse
    // it. Text with two objects and a comma between them parses as well, which is why the count is
    // checked below.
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

  // Size and MD5 travel beside the manifest and not inside its element; ManifestText adds them to
  // its own copy.
  SignedRelease release;
  release.size = Engine::FileSize(options.installer);
  release.md5 = digests.Md5Hex();
  ResourcesServer::Manifest& manifest = release.manifest;
  Engine::ReleaseElement& element = manifest.release;
  Set(element.product_sku, options.sku);
  Set(element.product_id, options.product_id);
  Set(element.name, options.name);
  Set(element.version, options.version);
  Set(element.resources_site_link, options.link);
  Set(element.release_notes_html, options.release_notes_html);
  element.sha256 = digests.Sha256Hex();
  element.silent_arguments = options.silent_arguments;
  element.rollout = options.rollout;
  element.SetMirrors(options.mirrors);
  Set(element.expires, options.expires);
  manifest.platform = options.platform;
  // With no channel given, the manifest keeps the one it was constructed with.
  if (!options.channel.empty()) manifest.channel = options.channel;
  manifest.installer = options.installer.filename().string();
  manifest.delegations = options.delegations;
  for (const auto& member : options.kept_members) element.others.push_back(member);
  // The claim repeats values set in the element above, and the two must stay equal: a value
  // changed in only one of them is published unlike it was signed. Name, link, notes, mirrors,
  // channel and kept members are not put into the claim.
  Engine::ReleaseClaim claim{
      options.sku, options.version,         static_cast<std::int64_t>(release.size), *element.sha256,
      "",          options.silent_arguments};
  claim.platform = options.platform;
  claim.rollout = options.rollout;
  claim.expires = options.expires;
  // The signature is raw bytes, so it is encoded as Base64 to fit in JSON text.
  element.signature = Engine::EncodeBase64(key.Sign(Engine::SignedMessage(claim)));
  return release;
}

std::string ManifestText(const SignedRelease& release) {
  const ResourcesServer::Manifest& m = release.manifest;
  // Works on a copy, so the release passed in stays as signed and can still go to WriteStaticTree.
  Engine::ReleaseElement element = m.release;
  element.size = std::to_string(release.size);
  element.checksum = release.md5;
  element.SetOther("type", m.type);
  element.SetOther("platform", m.platform);
  // The default channel is left unwritten: a manifest without the member stands for it.
  if (m.channel != Engine::kDefaultChannel) element.SetOther("channel", m.channel);
  element.SetOther("installer", m.installer);
  if (!m.delegations.empty()) {
    boost::property_tree::ptree list;
    for (const auto& delegation : m.delegations) {
      boost::property_tree::ptree entry;
      entry.put("key", delegation.key);
      entry.put("expires", delegation.expires);
      entry.put("signature", delegation.signature);
      // A property tree spells a JSON array as children with empty names.
      list.push_back({"", entry});
    }
    element.others.push_back({"delegations", list});
  }
  // A vendor reads and edits the manifest: one member a line.
  return Engine::ReleaseElementJson(element, 2) + "\n";
}

std::vector<std::string> KeepPublished(ReleaseOptions& options, const std::vector<std::string>& given,
                                       const fs::path& out) {
  // This must be the path WriteStaticTree writes to, which has the manifest's type where "soft"
  // stands here. SKU "app" on platform "win" with channel "beta" gives
  // api/resources/soft/app/win/beta.
  const fs::path reply = out / "api" / "resources" / "soft" / options.sku / options.platform /
                         (options.channel.empty() ? std::string(Engine::kDefaultChannel) : options.channel);
  boost::system::error_code error;
  if (!fs::is_regular_file(reply, error)) return {};
  Engine::ReleaseReply published;
  try {
    published = Engine::ReadReleaseReply(Engine::ParseJson(ReadFileText(reply), reply.string()));
  } catch (const std::exception&) {
    // Nothing to keep from a reply nobody can read: it is replaced whole.
    return {};
  }
  // Compares whole strings, so `given` has to hold the bare option names, dashes included, without
  // their values.
  const auto not_given = [&](const char* option) {
    return std::find(given.begin(), given.end(), option) == given.end();
  };
  for (const Engine::ReleaseElement& element : published.resources) {
    // A new version matches no element and so keeps nothing, not even the rollout. The first
    // element that matches decides alone, as the loop returns from it.
    if (element.product_sku != options.sku || element.version != options.version) continue;
    // Mirrors and deltas are copies of, and patches to, the installer: a
    // rebuilt one under the same version takes none of them.
    const bool same_installer = element.sha256 == Engine::FileSha256(options.installer);
    if (!same_installer && (element.mirrors || element.others.get_child_optional("deltas"))) {
      std::cerr << "updater-release: the installer of " << options.sku << " " << options.version
                << " changed: its mirrors and deltas are not kept" << std::endl;
    }
    std::vector<std::string> kept;
    // Rollout, notes and silent arguments are kept for a rebuilt installer too; mirrors and deltas
    // further down also need same_installer. A published rollout of "10" is reported as "rollout
    // 10%".
    if (not_given("--rollout") && element.rollout) {
      options.rollout = element.rollout;
      kept.push_back("rollout " + *element.rollout + "%");
    }
    if (not_given("--notes") && element.release_notes_html && !element.release_notes_html->empty()) {
      options.release_notes_html = *element.release_notes_html;
      kept.push_back("release notes");
    }
    if (not_given("--mirror") && same_installer) {
      options.mirrors = element.MirrorUrls();
      if (!options.mirrors.empty()) kept.push_back(std::to_string(options.mirrors.size()) + " mirror(s)");
    }
    if (not_given("--silent-arguments") && element.silent_arguments) {
      options.silent_arguments = element.silent_arguments;
      kept.push_back("silent arguments");
    }
    // No option sets deltas, so only the installer decides. They go through kept_members, which
    // SignRelease appends to the new element.
    if (const auto deltas = element.others.get_child_optional("deltas"); deltas && same_installer) {
      options.kept_members.push_back({"deltas", *deltas});
      kept.push_back("deltas");
    }
    return kept;
  }
  return {};
}

void WriteStaticTree(const SignedRelease& release, const fs::path& installer, const std::string& base_url,
                     const fs::path& out) {
  const ResourcesServer::Manifest& m = release.manifest;
  const std::string sku = m.release.product_sku.value_or("");
  // These names become parts of paths below, so they are checked before anything is created.
  RequireFileName("the SKU", sku);
  RequireFileName("the platform", m.platform);
  RequireFileName("the installer", m.installer);
  boost::system::error_code error;
  // symlink_status does not follow links, so an `out` that is itself a symbolic link is refused
  // even when it points to a tree. A missing folder, an empty one, or one with api/ or files/ in
  // it is accepted.
  const fs::file_type type = fs::symlink_status(out, error).type();
  const bool tree = type == fs::directory_file && (fs::is_empty(out, error) || fs::is_directory(out / "api", error) ||
                                                   fs::is_directory(out / "files", error));
  if (type != fs::file_not_found && !tree) throw ReleaseError(out.string() + ": exists and is not a static tree");

  const fs::path files = out / "files";
  const fs::path reply = out / "api" / "resources" / m.type / sku / m.platform / m.channel;
  const fs::path copy = files / m.installer;
  try {
    fs::create_directories(files);
    fs::create_directories(reply.parent_path());
    // Publishing the same installer again leaves the copy alone and goes on to the reply. The size
    // is compared first, which spares hashing the copy when the sizes differ already.
    if (fs::exists(copy)) {
      // Caches keep an installer for good under its name. Compared by the
      // digest already taken: an installer may be gigabytes.
      if (Engine::FileSize(copy) != release.size || Engine::FileSha256(copy) != m.release.sha256.value_or("")) {
        throw ReleaseError(copy.string() + ": already published with other content; give the new installer a " +
                           "name of its own, with its version in it");
      }
    } else {
      // The copy is in place before the reply is renamed below, so a client never gets a reply
      // whose installer is still missing.
      fs::copy_file(installer, copy);
    }
  } catch (const fs::filesystem_error& e) {
    throw ReleaseError(e.what());
  }
  // "/files/" brings its own slash: a base of "x//" is cut to "x" and gives "x/files/".
  std::string url = base_url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  ResourcesServer::InstallerDigests digests;
  // Replaced whole, never half-written: the tree may be served meanwhile.
  const fs::path next = reply.string() + ".new";
  WriteFile(next,
            ResourcesServer::ResourcesReply({m}, m.type, {sku}, m.platform, url + "/files/", files, digests, m.channel));
  fs::rename(next, reply, error);
  if (error) throw ReleaseError(reply.string() + ": " + error.message());
  // Written anew on each publication, so edits made to the example in the tree do not last.
  WriteFile(out / kNginxExample, kNginxExampleText);
}

void ReplaceFiles(const std::vector<std::pair<fs::path, std::string>>& files) {
  std::vector<fs::path> written;
  boost::system::error_code ignored;
  try {
    for (const auto& [file, content] : files) {
      // Noted before the write, so that a file left half-written by a failure is removed too.
      written.push_back(file.string() + ".new");
      WriteFile(written.back(), content);
    }
  } catch (const ReleaseError&) {
    // Errors of the removal are ignored, so the caller gets the error of the write that failed.
    for (const fs::path& next : written) fs::remove(next, ignored);
    throw;
  }
  // written[i] belongs to files[i], as the loop above added one name for each file, in order.
  for (std::size_t i = 0; i < files.size(); ++i) {
    boost::system::error_code error;
    fs::rename(written[i], files[i].first, error);
    if (error) {
      // Names before i are renamed already, so only the rest still have a ".new" to remove. Files
      // replaced before the failure keep their new content.
      for (std::size_t j = i; j < written.size(); ++j) fs::remove(written[j], ignored);
      throw ReleaseError(files[i].first.string() + ": " + error.message());
    }
  }
}

}  // namespace Vintrel::Release
