// Release keys delegated by a trusted (root) key, so that the key compiled
// into every shipped updater can stay offline: a reply's top-level
// "delegations" list entries {"key", "expires", "signature"}, each the
// root's Ed25519 signature over
//   updater delegation v1\nkey=<the key>\nexpires=<the date>\n
// A delegated key counts until its date (with the same day of grace as a
// release), signs only dated releases, and cannot delegate in turn.
#pragma once

#include <boost/property_tree/ptree_fwd.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "download/ClaimDate.h"
#include "download/PublisherKeys.h"

namespace Vintrel::Engine {

struct Delegation {
  // Standard base64 of the delegated key's 32 bytes.
  std::string key;
  // "YYYY-MM-DDTHH:MM:SSZ"
  std::string expires;
  // Standard base64 of the root's 64-byte signature.
  std::string signature;
};

// A reply's delegations, or why they cannot be used: then no release of
// that reply is taken where keys are trusted.
struct Delegations {
  std::vector<Delegation> entries;
  std::optional<std::string> fault;
};

// The most delegations a reply may carry.
constexpr std::size_t kMaxDelegations = 16;

// The "delegations" of `reply`: none when it has no such member.
Delegations ReadDelegations(const boost::property_tree::ptree& reply);

// "updater delegation v1\nkey=...\nexpires=...\n"
std::string DelegationMessage(const Delegation& delegation);

// `trusted` and the keys of `delegations` that one of `trusted` signed and
// that have not expired at `now`, each requiring dated releases.
std::vector<TrustedKey> WithDelegatedKeys(const std::vector<TrustedKey>& trusted,
                                          const std::vector<Delegation>& delegations, ClaimTime now);

}  // namespace Vintrel::Engine
