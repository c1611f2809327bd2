/*
 * Works out how long a tree's releases keep verifying. TreeValidity goes through the replies,
 * their elements and delegations and passes the dates that count to Earliest, which keeps the
 * smallest per product in the result's map; EarliestEnd then reduces that map to one date for the
 * whole tree.
 */
#include "TreeValidity.h"

#include <algorithm>

#include "TreeReplies.h"
#include "description/Channel.h"
#include "download/PublisherKeys.h"
#include "download/ReleaseSignature.h"

namespace Vintrel::Release {

namespace fs = boost::filesystem;

namespace {

void Earliest(std::map<std::string, Engine::ClaimTime>& until, const std::string& sku, Engine::ClaimTime when) {
  // emplace leaves an existing entry alone, so the minimum is needed only for a repeated SKU: day
  // 30 and day 10 leave 10, in either order.
  const auto [entry, added] = until.emplace(sku, when);
  if (!added) entry->second = std::min(entry->second, when);
}

}  // namespace

Validity TreeValidity(const fs::path& tree) {
  Validity validity;
  for (const fs::path& file : ReplyFiles(tree)) {
    const auto reply = ReadTreeReply(file);
    if (!reply) continue;
    for (const Engine::ReleaseElement& element : reply->resources) {
      // A channel other than the default is its own line of releases.
      const std::string channel = file.filename().string();
      const std::string sku =
          element.product_sku.value_or("") + (channel == Engine::kDefaultChannel ? "" : " (" + channel + ")");
      const auto expires = element.expires ? Engine::ReadClaimDate(*element.expires) : std::nullopt;
      // Without a readable date the element adds nothing, and its delegations are not looked at.
      if (!expires) continue;
      Earliest(validity.until, sku, *expires);
      const std::string message = Engine::SignedMessage(ClaimOfElement(element, file));
      for (const Engine::Delegation& delegation : reply->delegations) {
        const auto key = Engine::DecodePublicKey(delegation.key);
        const auto ends = Engine::ReadClaimDate(delegation.expires);
        // Only the delegation whose key signed the release vouches for it.
        if (!key || !ends || !SignedBy(*key, message, element.signature)) {
          continue;
        }
        // For a release dated day 30 under a delegation ending day 10, the SKU gets 10 and a
        // warning; equal dates give no warning.
        Earliest(validity.until, sku, *ends);
        if (*ends < *expires) {
          validity.warnings.push_back(file.string() + ": the delegation of " + delegation.key + " ends " +
                                      delegation.expires + ", before the release of " + sku + " it signed (" +
                                      *element.expires + "): the release stops verifying then");
        }
      }
    }
  }
  return validity;
}

std::optional<Engine::ClaimTime> EarliestEnd(const Validity& validity) {
  std::optional<Engine::ClaimTime> earliest;
  for (const auto& [sku, until] : validity.until) {
    // The empty test comes first, so the first date is taken without reading an unset optional.
    if (!earliest || until < *earliest) earliest = until;
  }
  return earliest;
}

}  // namespace Vintrel::Release
