// How long a published tree keeps updating its users: a release is taken
// until its claim's date (and a day's grace), and a release signed by a
// delegated key only while that delegation lasts. A vendor who refreshes
// claims for 30 days under a delegation that ends tomorrow has a feed that
// dies tomorrow; the tool says so.
#pragma once

#include <boost/filesystem/path.hpp>
#include <map>
#include <string>
#include <vector>

#include "download/ClaimDate.h"

namespace Vintrel::Release {

struct Validity {
  // Each product's SKU (with " (<channel>)" for a channel other than the
  // default), and when the first of its releases stops being
  // taken: the earliest of their dates and of the delegations that vouch
  // for their keys.
  std::map<std::string, Engine::ClaimTime> until;
  // A delegation that ends before a release signed with its key, each in one
  // line.
  std::vector<std::string> warnings;
};

// The validity of the tree's releases (a release without a date has none).
Validity TreeValidity(const boost::filesystem::path& tree);

// The earliest of `validity`'s dates; nothing for a tree without dates.
std::optional<Engine::ClaimTime> EarliestEnd(const Validity& validity);

}  // namespace Vintrel::Release
