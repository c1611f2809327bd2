// ProductDescription: a product as known on this machine (its local part)
// followed by what the resources server says of its latest release. A value
// type, kept in the update manager's product records.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "description/ReleaseDelta.h"
#include "download/Delegation.h"
#include "platform/OsVersion.h"
#include "foundation/LocalProductInfo.h"

namespace Vintrel::Engine {

struct ProductDescription : LocalProductInfo {
  ProductDescription() : LocalProductInfo(ProductKey(""), "", "") {}
  explicit ProductDescription(const LocalProductInfo& local) : LocalProductInfo(local) {}

  // Fills the server part from one element of the resources reply. False,
  // with nothing changed, when the element is for another product or lacks
  // a required value.
  bool AddResourceServerInfo(const boost::property_tree::ptree& element);

  // Whether the running system lies within the release's platform limits.
  bool IsPlatformCompatible() const;
  bool IsPlatformCompatibleWith(const Platform::OsVersion& running) const;

  std::string latest_version;
  // The product's name as the release gives it ("" without one); `name`
  // stays the one known locally when there is one.
  std::string release_name;
  std::string permalink;
  std::string product_page;
  // Where the release notes are: a file:// URL of the notes the release
  // carries, or the web address it links; empty for none.
  std::string release_notes_url;
  std::string platform_min_version;
  std::string platform_max_version;
  std::string platform_display_version;
  std::int64_t size = 0;
  std::string checksum;
  // The publisher's signature over the SKU, the version, the size and the
  // SHA-256 ("" when not given).
  std::string sha256;
  std::string signature;
  // What the silent install runs the installer with instead of the default
  // switch; nothing when the element names none or empty ones.
  std::optional<std::string> silent_arguments;
  // The share of installations offered the release (a percentage, checked
  // by RolloutShare), and the date after which its signed description no
  // longer counts; as the reply gives them.
  std::optional<std::string> rollout;
  std::optional<std::string> expires;
  // The server withholds the release ("rollout_halted": true): offered to
  // no installation, whatever its rollout.
  bool rollout_halted = false;
  // The release keys the reply delegates, for its signature.
  Delegations delegations;
  // Further URLs of the same file, tried in order after the permalink; at
  // most kMaxMirrors.
  std::vector<std::string> mirrors;
  // Where the outcome of its update is reported ("report_url", as given:
  // a URL, or an address relative to the resources server); empty for none.
  std::string report_url;
  // Patches that rebuild the release's file from an earlier one's.
  std::vector<ReleaseDelta> deltas;
};

// The most mirrors read from a release element: each is tried on every
// attempt of a download, and a list of thousands would hold it for days.
constexpr std::size_t kMaxMirrors = 8;

// `text` percent-encoded as one URL path segment: everything but ASCII
// letters, digits, '-', '_', '~' and '.' is escaped, and so are the dots of
// "." and "..".
std::string PathSegment(const std::string& text);

// server (a host, or a base URL whose trailing slashes are left out) +
// "/api/resources/" + type + "/" + ids joined by ";" + "/" + platform + "/" +
// selector, each of type, id, platform and selector as one path segment.
std::string MakeResourcesUrl(const std::string& server, const std::string& type, const std::vector<std::string>& ids,
                             const std::string& platform, const std::string& selector);

// Hands each element of a resources reply for products of `type` to the
// description `find` returns for its product_id, else for its product_sku;
// unknown products and refused elements are logged.
void MatchResourceElements(const boost::property_tree::ptree& reply, const std::string& type,
                           const std::function<ProductDescription*(const ProductKey&)>& find);

// Whether the running system is at least major.minor with the service pack.
bool IsWindowsVersionOrGreater(std::uint16_t major, std::uint16_t minor, std::uint16_t service_pack);
bool IsVersionOrGreater(const Platform::OsVersion& running, std::uint16_t major, std::uint16_t minor,
                        std::uint16_t service_pack);

}  // namespace Vintrel::Engine
