#include "description/ProductDescription.h"

#include <Poco/URI.h>

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>
#include <optional>
#include <tuple>

#include "description/ReleaseElement.h"
#include "description/ReleaseNotes.h"
#include "description/Rollout.h"
#include "foundation/ControlCharacters.h"
#include "log/Log.h"

namespace Vintrel::Engine {

namespace pt = boost::property_tree;

namespace {

constexpr char kWhere[] = "Vintrel::Engine::ProductDescription::AddResourceServerInfo";

// "size": a whole signed 64-bit number, white space around it allowed; else 0.
std::int64_t ParseSize(const std::optional<std::string>& text) {
  if (!text) return 0;
  std::int64_t size = 0;
  return boost::conversion::try_lexical_convert(boost::algorithm::trim_copy(*text), size) ? size : 0;
}

// A member the element must have; its absence refuses the element as a
// property tree refuses a path it lacks.
const std::string& Required(const std::optional<std::string>& value, const char* member) {
  if (!value) throw pt::ptree_bad_path("No such node", pt::ptree::path_type(member));
  return *value;
}

// A version part as std::stoul reads it, kept to its low 16 bits; nothing for
// no digits or a value past 32 bits.
std::optional<std::uint16_t> VersionPart(const std::string& text) {
  try {
    const unsigned long value = std::stoul(text);
    if (value > 0xFFFFFFFFul) return std::nullopt;
    return static_cast<std::uint16_t>(value & 0xFFFF);
  } catch (const std::logic_error&) {
    return std::nullopt;
  }
}

struct Limit {
  std::uint16_t major;
  std::uint16_t minor;
  std::uint16_t service_pack;
};

// Reads "major[.minor[.sp]]"; missing parts take the given defaults, and the
// maximum's service pack is one past the written one.
std::optional<Limit> ParseLimit(const std::string& text, bool maximum) {
  std::vector<std::string> parts;
  boost::algorithm::split(parts, text, [](char c) { return c == '.'; });
  const std::uint16_t missing = maximum ? 0xFFFF : 0;
  std::uint16_t values[3] = {missing, missing, missing};
  for (std::size_t i = 0; i < 3 && i < parts.size(); ++i) {
    const auto value = VersionPart(parts[i]);
    if (!value) return std::nullopt;
    values[i] = *value;
  }
  if (maximum && parts.size() >= 3) values[2] = static_cast<std::uint16_t>(values[2] + 1);
  if (!maximum && parts.size() < 3) values[2] = 0;
  return Limit{values[0], values[1], values[2]};
}

}  // namespace

bool ProductDescription::AddResourceServerInfo(const pt::ptree& element) {
  try {
    const ReleaseElement release = ReadReleaseElement(element);
    const auto sku = Required(release.product_sku, "product_sku");
    const auto id = release.product_id.value_or("");
    if (sku != key.id && id != key.id) return false;

    const std::string new_name = name.empty() ? Required(release.name, "name") : name;
    const auto new_permalink = Required(release.permalink, "permalink");
    const auto new_version = Required(release.version, "version");
    std::string new_page = release.others.get<std::string>("links.product_page.href", "");
    if (new_page.empty()) new_page = Required(release.resources_site_link, "resources_site_link");

    const auto& arguments = release.silent_arguments;
    const auto& new_rollout = release.rollout;
    const auto& new_expires = release.expires;
    // Each is one line of the signed claim: a line end could not be signed
    // as one line (nor arguments carried on a command line).
    for (const auto& [member, value] : {std::pair{"silent_arguments", &arguments}, std::pair{"rollout", &new_rollout},
                                        std::pair{"expires", &new_expires}}) {
      if (*value && HasControlCharacter(**value)) {
        UPDATER_LOG(kCategoryDescription, kLogError,
                    kWhere << "The release of " << sku << " has control characters in its " << member);
        return false;
      }
    }

    if (new_rollout && !RolloutShare(*new_rollout)) {
      UPDATER_LOG(kCategoryDescription, kLogError,
                  kWhere << "The release of " << sku << " is refused: its rollout \"" << *new_rollout
                         << "\" is not a percentage from 0 to 100 with at most two decimals");
      return false;
    }

    std::vector<std::string> new_mirrors;
    if (const auto& listed = release.mirrors) {
      // A list of texts; anything else in it is left out, the release kept.
      if (!listed->is_list) {
        UPDATER_LOG(kCategoryDescription, kLogWarning,
                    kWhere << "The mirrors of the release of " << sku << " are not a list; they are left out");
      }
      // Entries past the first kMaxMirrors are not looked at, so that a long
      // list costs one log line, not one per entry.
      std::size_t read = 0;
      for (const auto& entry : listed->entries) {
        if (read++ == kMaxMirrors) {
          UPDATER_LOG(kCategoryDescription, kLogWarning,
                      kWhere << "The release of " << sku << " lists " << listed->entries.size()
                             << " mirrors; only the first " << kMaxMirrors << " are read");
          break;
        }
        if (!entry || HasControlCharacter(*entry)) {
          UPDATER_LOG(kCategoryDescription, kLogWarning,
                      kWhere << "A mirror of the release of " << sku << " is not a URL; it is left out");
          continue;
        }
        new_mirrors.push_back(*entry);
      }
    }

    // A patch only saves bytes: without one the full file serves.
    std::string deltas_fault;
    auto new_deltas = ReadDeltas(release, deltas_fault);
    if (!new_deltas) {
      UPDATER_LOG(kCategoryDescription, kLogWarning,
                  kWhere << "The deltas of the release of " << sku << " are left out: " << deltas_fault);
    }

    // Notes given inline win over a link to notes elsewhere.
    const auto notes = release.release_notes_html.value_or("");
    const std::string new_notes_url =
        notes.empty() ? ReleaseNotesLink(release.others, sku) : WriteReleaseNotes(key, notes);

    platform_min_version = release.platform_min_version.value_or("");
    platform_max_version = release.platform_max_version.value_or("");
    platform_display_version = release.platform_display_version.value_or("");
    size = ParseSize(release.size);
    checksum = release.checksum.value_or("");
    sha256 = release.sha256.value_or("");
    signature = release.signature.value_or("");
    // The signed line reads the same for empty arguments as for none: they
    // are none, and the installer gets its default switch either way.
    silent_arguments = arguments && !arguments->empty() ? arguments : std::nullopt;
    rollout = new_rollout;
    rollout_halted = release.rollout_halted.value_or(false);
    // A line end would make no URL; left out, the update goes on unreported.
    const std::string new_report_url = release.Other("report_url").value_or("");
    report_url = HasControlCharacter(new_report_url) ? "" : new_report_url;
    expires = new_expires;
    mirrors = std::move(new_mirrors);
    deltas = new_deltas ? std::move(*new_deltas) : std::vector<ReleaseDelta>{};

    name = new_name;
    release_name = release.name.value_or("");
    permalink = new_permalink;
    latest_version = new_version;
    product_page = new_page;
    release_notes_url = new_notes_url;
    return true;
  } catch (const pt::ptree_error& e) {
    UPDATER_LOG(kCategoryDescription, kLogError, kWhere << "Parse error: " << e.what());
    return false;
  }
}

bool ProductDescription::IsPlatformCompatible() const { return IsPlatformCompatibleWith(Platform::CurrentOsVersion()); }

bool ProductDescription::IsPlatformCompatibleWith(const Platform::OsVersion& running) const {
  bool result = true;
  if (!platform_min_version.empty()) {
    const auto min = ParseLimit(platform_min_version, false);
    result = min && IsVersionOrGreater(running, min->major, min->minor, min->service_pack);
  }
  if (!platform_max_version.empty()) {
    const auto max = ParseLimit(platform_max_version, true);
    if (!max) {
      result = false;
    } else if (result) {
      result = !IsVersionOrGreater(running, max->major, max->minor, max->service_pack);
    }
  }
  return result;
}

std::string PathSegment(const std::string& text) {
  // "." and ".." would be read as steps through the path, whatever the
  // server; their dots are escaped too.
  if (text == ".") return "%2E";
  if (text == "..") return "%2E%2E";
  std::string segment;
  Poco::URI::encode(text, "!#$&'()*+,/:;=?@[]", segment);
  return segment;
}

std::string MakeResourcesUrl(const std::string& server, const std::string& type, const std::vector<std::string>& ids,
                             const std::string& platform, const std::string& selector) {
  std::vector<std::string> segments;
  for (const auto& id : ids) segments.push_back(PathSegment(id));
  // A base URL's folder may be given with its closing slash: the tree's
  // api/ lies under it either way.
  const std::string base = server.substr(0, server.find_last_not_of('/') + 1);
  return base + "/api/resources/" + PathSegment(type) + "/" + boost::algorithm::join(segments, ";") + "/" +
         PathSegment(platform) + "/" + PathSegment(selector);
}

void MatchResourceElements(const pt::ptree& reply, const std::string& type,
                           const std::function<ProductDescription*(const ProductKey&)>& find) {
  const auto resources = reply.get_child_optional("resources");
  if (!resources) return;
  const Delegations delegations = ReadDelegations(reply);
  for (const auto& [unused, element] : *resources) {
    const auto sku = element.get<std::string>("product_sku", "");
    const auto id = element.get<std::string>("product_id", "");
    if (sku.empty() && id.empty()) continue;
    ProductDescription* description = find(ProductKey(id, type));
    if (description == nullptr) description = find(ProductKey(sku, type));
    if (description == nullptr) {
      UPDATER_LOG(kCategoryUpdateManager, kLogError,
                  "Server gave an unknown sku/product_id: sku = " << sku << ", product_id = " << id);
      continue;
    }
    if (!description->AddResourceServerInfo(element)) {
      UPDATER_LOG(kCategoryUpdateManager, kLogWarning,
                  " Could not get product information for " << description->key.id << ": invalid description data");
      continue;
    }
    description->delegations = delegations;
  }
}

bool IsWindowsVersionOrGreater(std::uint16_t major, std::uint16_t minor, std::uint16_t service_pack) {
  return IsVersionOrGreater(Platform::CurrentOsVersion(), major, minor, service_pack);
}

bool IsVersionOrGreater(const Platform::OsVersion& running, std::uint16_t major, std::uint16_t minor,
                        std::uint16_t service_pack) {
  return std::tie(running.major, running.minor, running.service_pack) >= std::tie(major, minor, service_pack);
}

}  // namespace Vintrel::Engine
