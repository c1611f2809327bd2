/*
 * Turns a reply's delegations into extra release keys in two steps. ReadDelegations checks only
 * the form of the list and gives either every entry or a fault with no entries, so one malformed
 * item spoils the whole list. WithDelegatedKeys then decodes the kept texts again, drops what has
 * expired and tests each signature over DelegationMessage.
 */
#include "download/Delegation.h"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>

#include "download/Base64.h"
#include "download/ReleaseSignature.h"

namespace Vintrel::Engine {

namespace pt = boost::property_tree;

namespace {

constexpr std::size_t kSignatureSize = 64;

// The member `name` of `entry` as a plain text; nothing when it is missing
// or not a text.
std::optional<std::string> Text(const pt::ptree& entry, const std::string& name) {
  // The null separator makes `name` one literal key; with ptree's default separator a dot in it
  // would start a nested path.
  const auto child = entry.get_child_optional(pt::ptree::path_type(name, '\0'));
  if (!child || !child->empty()) return std::nullopt;
  return child->data();
}

}  // namespace

Delegations ReadDelegations(const pt::ptree& reply) {
  Delegations delegations;
  const auto list = reply.get_child_optional(pt::ptree::path_type("delegations", '\0'));
  if (!list) return delegations;
  // An array's items have no names; "[]" and "{}" both read as empty.
  const bool array = list->data().empty() &&
                     std::all_of(list->begin(), list->end(), [](const auto& item) { return item.first.empty(); });
  if (!array) {
    delegations.fault = "its delegations are not a list";
    return delegations;
  }
  if (list->size() > kMaxDelegations) {
    delegations.fault =
        "it carries " + std::to_string(list->size()) + " delegations, more than " + std::to_string(kMaxDelegations);
    return delegations;
  }
  for (const auto& [unused, item] : *list) {
    const auto key = Text(item, "key");
    const auto expires = Text(item, "expires");
    const auto signature = Text(item, "signature");
    // The items before this one were all kept, so the count of entries gives its place from one:
    // with two kept, this is delegation 3.
    const std::string where = "delegation " + std::to_string(delegations.entries.size() + 1);
    if (!key || !expires || !signature) {
      delegations.fault = where + " is not an object of texts \"key\", \"expires\" and \"signature\"";
    } else if (!DecodePublicKey(*key)) {
      delegations.fault = where + " names no key (standard base64 of 32 bytes)";
    } else if (!ReadClaimDate(*expires)) {
      delegations.fault = where + " has no date of the form YYYY-MM-DDTHH:MM:SSZ";
    } else if (const auto bytes = DecodeBase64(*signature); !bytes || bytes->size() != kSignatureSize) {
      delegations.fault = where + " has no signature (standard base64 of 64 bytes)";
    }
    if (delegations.fault) {
      // The entries already read go too, so a fault and a partial list are not returned together.
      delegations.entries.clear();
      return delegations;
    }
    delegations.entries.push_back(Delegation{*key, *expires, *signature});
  }
  return delegations;
}

// Signed and checked byte for byte, so the key and date go in as the reply wrote them; decoding
// and formatting them again could change the text and break the signature.
std::string DelegationMessage(const Delegation& delegation) {
  return "updater delegation v1\nkey=" + delegation.key + "\nexpires=" + delegation.expires + "\n";
}

std::vector<TrustedKey> WithDelegatedKeys(const std::vector<TrustedKey>& trusted,
                                          const std::vector<Delegation>& delegations, ClaimTime now) {
  std::vector<TrustedKey> keys = trusted;
  for (const Delegation& delegation : delegations) {
    const auto key = DecodePublicKey(delegation.key);
    const auto expires = ReadClaimDate(delegation.expires);
    const auto signature = DecodeBase64(delegation.signature);
    // Entries are plain texts whose type does not promise that they decode, hence the tests of all
    // three. The last moment of the grace still counts.
    if (!key || !expires || !signature || now > *expires + kExpiryGrace) continue;
    const std::string message = DelegationMessage(delegation);
    // Only the trusted keys themselves delegate: a delegated key is never
    // among those checked here.
    const bool granted = std::any_of(trusted.begin(), trusted.end(), [&](const TrustedKey& root) {
      return VerifiesUnder(root.key, message, *signature);
    });
    if (granted) keys.emplace_back(*key, true);
  }
  return keys;
}

}  // namespace Vintrel::Engine
