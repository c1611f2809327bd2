/*
 * Writes the reply as text and not through a JSON library, so each value goes out exactly as the
 * test gave it. Nothing is escaped: a quote or backslash inside a string field must come already
 * escaped if the reply is to stay valid JSON.
 */
#include "support/ReleaseReply.h"

#include <sstream>

#include "support/Md5.h"

namespace Vintrel::Engine::Testing {

// A 5-byte installer gives the size "5" and the MD5 of those bytes. The other fields keep their
// defaults, so the release has no SHA-256 and no signature until the test sets them.
Release HonestRelease(const std::string& sku, const std::string& permalink, const std::string& installer) {
  return Release(sku, permalink, std::to_string(installer.size()), Md5Hex(installer));
}

std::string ReleaseReply(const Release& release) {
  std::ostringstream reply;
  // The product_sku key comes first and is written even when empty, so each later key can bring
  // its own leading comma and be left out without breaking the list.
  reply << R"({"resources": [{"product_sku": ")" << release.sku << '"';
  if (!release.product_id.empty()) reply << R"(, "product_id": ")" << release.product_id << '"';
  reply << R"(, "name": ")" << release.name << R"(", "version": ")" << release.version << R"(", "permalink": ")"
        << release.permalink << R"(", "resources_site_link": ")" << release.site << '"';
  // Written without quotes: "12" becomes the number 12.
  if (!release.size.empty()) reply << R"(, "size": )" << release.size;
  if (!release.checksum.empty()) reply << R"(, "checksum": ")" << release.checksum << '"';
  if (!release.sha256.empty()) reply << R"(, "sha256": ")" << release.sha256 << '"';
  if (!release.signature.empty()) reply << R"(, "signature": ")" << release.signature << '"';
  // For the optional fields an empty text is still a value and is written as ""; only an unset one
  // is left out.
  if (release.silent_arguments) reply << R"(, "silent_arguments": ")" << *release.silent_arguments << '"';
  if (release.rollout) reply << R"(, "rollout": ")" << *release.rollout << '"';
  if (release.expires) reply << R"(, "expires": ")" << *release.expires << '"';
  if (release.release_notes_html) reply << R"(, "release_notes_html": ")" << *release.release_notes_html << '"';
  if (!release.mirrors.empty()) {
    reply << R"(, "mirrors": [)";
    for (std::size_t i = 0; i < release.mirrors.size(); ++i)
      reply << (i ? ", " : "") << '"' << release.mirrors[i] << '"';
    reply << "]";
  }
  if (!release.report_url.empty()) reply << R"(, "report_url": ")" << release.report_url << '"';
  if (!release.rollout_halted.empty()) reply << R"(, "rollout_halted": )" << release.rollout_halted;
  if (!release.deltas.empty()) reply << R"(, "deltas": )" << release.deltas;
  reply << "}]";
  // This key belongs to the outer object, beside "resources", so it follows the closing of the
  // element and the array.
  if (!release.delegations.empty()) reply << R"(, "delegations": )" << release.delegations;
  reply << "}";
  return reply.str();
}

}  // namespace Vintrel::Engine::Testing
