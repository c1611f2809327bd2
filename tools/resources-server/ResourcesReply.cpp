#include "ResourcesReply.h"

#include <Poco/URI.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace Vintrel::ResourcesServer {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string JsonList(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (const auto& text : texts) out += (out.size() > 1 ? ", " : "") + JsonString(text);
  return out + "]";
}

namespace {

void Member(std::ostringstream& out, const char* key, const std::string& value) {
  if (!value.empty()) out << ", " << JsonString(key) << ": " << JsonString(value);
}

}  // namespace

std::string DelegationJson(const Engine::Delegation& delegation) {
  return "{\"key\": " + JsonString(delegation.key) + ", \"expires\": " + JsonString(delegation.expires) +
         ", \"signature\": " + JsonString(delegation.signature) + "}";
}

std::string DelegationsJson(const std::vector<Engine::Delegation>& delegations) {
  std::string out = "[";
  for (const auto& delegation : delegations) out += (out.size() > 1 ? ", " : "") + DelegationJson(delegation);
  return out + "]";
}

std::string ResourcesReply(const std::vector<Manifest>& manifests, const std::string& type,
                           const std::vector<std::string>& ids, const std::string& platform,
                           const std::string& files_url, const boost::filesystem::path& root,
                           InstallerDigests& digests) {
  std::ostringstream out;
  out << "{\"resources\": [";
  bool first = true;
  std::vector<Engine::Delegation> delegations;
  for (const std::string& id : ids) {
    for (const Manifest& m : manifests) {
      if (m.type != type || m.platform != platform || !m.Answers(id)) continue;
      const Digest digest = digests.Of(root / m.installer);
      out << (first ? "\n  " : ",\n  ") << "{\"product_sku\": " << JsonString(m.product_sku);
      Member(out, "product_id", m.product_id);
      Member(out, "name", m.name);
      Member(out, "version", m.version);
      std::string name;
      Poco::URI::encode(m.installer, "?#/;:@&=+", name);
      Member(out, "permalink", files_url + name);
      Member(out, "resources_site_link", m.resources_site_link);
      Member(out, "release_notes_html", m.release_notes_html);
      Member(out, "platform_min_version", m.platform_min_version);
      Member(out, "platform_max_version", m.platform_max_version);
      Member(out, "platform_display_version", m.platform_display_version);
      Member(out, "sha256", m.sha256);
      Member(out, "signature", m.signature);
      if (m.silent_arguments) out << ", \"silent_arguments\": " << JsonString(*m.silent_arguments);
      if (m.rollout) out << ", \"rollout\": " << JsonString(*m.rollout);
      if (m.expires) out << ", \"expires\": " << JsonString(*m.expires);
      if (!m.mirrors.empty()) out << ", \"mirrors\": " << JsonList(m.mirrors);
      out << ", \"size\": " << digest.size << ", \"checksum\": " << JsonString(digest.md5) << "}";
      for (const auto& delegation : m.delegations) {
        const bool known = std::any_of(delegations.begin(), delegations.end(),
                                       [&](const auto& d) { return d.signature == delegation.signature; });
        if (!known) delegations.push_back(delegation);
      }
      first = false;
      break;
    }
  }
  out << (first ? "" : "\n") << "]";
  if (!delegations.empty()) out << ",\n \"delegations\": " << DelegationsJson(delegations);
  out << "}\n";
  return out.str();
}

}  // namespace Vintrel::ResourcesServer
