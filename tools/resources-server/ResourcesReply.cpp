/*
 * Builds the reply by taking the requested ids in order and, for each, the first manifest that
 * fits type, platform and channel and answers to it. The match is copied into a release element,
 * completed from the installer's digest and handed to the caller's hook. Its delegations are
 * merged into one list, and the whole is turned into JSON at the end.
 */
#include "ResourcesReply.h"

#include <Poco/URI.h>

#include <algorithm>

namespace Vintrel::ResourcesServer {

namespace {

// The manifest's release as the reply serves it: empty texts left out (the
// silent arguments, the rollout and the expiry date are served as given),
// and what only the installer can say added.
Engine::ReleaseElement Served(const Manifest& manifest, const std::string& permalink, const Digest& digest) {
  // A copy, so that what is cleared and added below leaves the manifest as it was read.
  Engine::ReleaseElement release = manifest.release;
  for (auto* text : {&release.product_id, &release.name, &release.version, &release.resources_site_link,
                     &release.release_notes_html, &release.platform_min_version, &release.platform_max_version,
                     &release.platform_display_version, &release.sha256, &release.signature}) {
    if (*text && (*text)->empty()) text->reset();
  }
  if (release.mirrors && release.mirrors->entries.empty()) release.mirrors.reset();
  release.permalink = permalink;
  release.size = std::to_string(digest.size);
  release.checksum = digest.md5;
  return release;
}

}  // namespace

std::string ResourcesReply(const std::vector<Manifest>& manifests, const std::string& type,
                           const std::vector<std::string>& ids, const std::string& platform,
                           const std::string& files_url, const boost::filesystem::path& root,
                           InstallerDigests& digests, const std::string& channel,
                           const std::function<void(const Manifest&, Engine::ReleaseElement&)>& serve) {
  Engine::ReleaseReply reply;
  for (const std::string& id : ids) {
    for (const Manifest& m : manifests) {
      if (m.type != type || m.platform != platform || m.channel != channel || !m.Answers(id)) continue;
      std::string name;
      // The listed characters are escaped too, so that a name such as "a#1.bin" becomes
      // "a%231.bin" and is not cut at the fragment mark.
      Poco::URI::encode(m.installer, "?#/;:@&=+", name);
      reply.resources.push_back(Served(m, files_url + name, digests.Of(root / m.installer)));
      if (serve) serve(m, reply.resources.back());
      for (const auto& delegation : m.delegations) {
        // Two delegations count as the same when their signatures are equal; key and expiry are
        // not compared.
        const bool known = std::any_of(reply.delegations.begin(), reply.delegations.end(),
                                       [&](const auto& d) { return d.signature == delegation.signature; });
        if (!known) reply.delegations.push_back(delegation);
      }
      // One element per requested id. An id given twice is still answered twice.
      break;
    }
  }
  return Engine::ReleaseReplyJson(reply);
}

}  // namespace Vintrel::ResourcesServer
