// One release as a resources reply carries it (an element of its
// "resources" list) and as a release folder's manifest describes it: the one
// declaration of its members, with the one reader and the one writer that
// the library, the reference server and the release tool share. The reader
// takes what is there and judges nothing; each caller applies its own rules
// (the updater refuses or leaves out, the server and the release tool stop
// with an error). Members it does not know are kept, so a rewrite loses
// nothing a newer tool wrote.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <optional>
#include <string>
#include <vector>

#include "download/Delegation.h"

namespace Vintrel::Engine {

struct ReleaseElement {
  // Each text member as given; nothing when the element lacks it.
  std::optional<std::string> product_sku;
  std::optional<std::string> product_id;
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> permalink;
  std::optional<std::string> resources_site_link;
  std::optional<std::string> release_notes_html;
  std::optional<std::string> platform_min_version;
  std::optional<std::string> platform_max_version;
  std::optional<std::string> platform_display_version;
  // A whole number of bytes; written as a JSON number when it reads as one.
  std::optional<std::string> size;
  std::optional<std::string> checksum;
  std::optional<std::string> sha256;
  std::optional<std::string> signature;
  std::optional<std::string> silent_arguments;
  std::optional<std::string> rollout;
  std::optional<std::string> expires;
  // "mirrors": whether it is a list, and each entry's text (nothing for an
  // entry that is not one).
  struct Mirrors {
    bool is_list = true;
    std::vector<std::optional<std::string>> entries;
  };
  std::optional<Mirrors> mirrors;
  // "rollout_halted": the server withholds the release (unsigned: it can
  // only keep a release from installations, as any server can); written as
  // a JSON boolean.
  std::optional<bool> rollout_halted;
  // Every other member, in the order read ("links", a manifest's
  // "installer", members of newer releases).
  boost::property_tree::ptree others;

  // The text of another member, when it is one.
  std::optional<std::string> Other(const std::string& member) const;
  // Sets another member's text, in its place or at the end.
  void SetOther(const std::string& member, const std::string& text);
  // The mirrors' texts, for a writer that sets them.
  void SetMirrors(const std::vector<std::string>& urls);
  // The mirrors that are texts, in order; none without a list.
  std::vector<std::string> MirrorUrls() const;
};

// Reads one element (an object of the reply's "resources", or a manifest).
ReleaseElement ReadReleaseElement(const boost::property_tree::ptree& element);

// A whole reply: its releases and delegations, and its other members.
struct ReleaseReply {
  std::vector<ReleaseElement> resources;
  std::vector<Delegation> delegations;
  boost::property_tree::ptree others;
};

// Reads a reply; a "delegations" member that cannot be read is kept as one
// of the others. Throws boost::property_tree::ptree_error when "resources"
// is missing or not a list.
ReleaseReply ReadReleaseReply(const boost::property_tree::ptree& reply);

// The element as a JSON object, its known members first in a fixed order,
// then the others as they were read: as texts, arrays and objects, the only
// kinds the property tree keeps (a number comes back as its text, an empty
// array or object as an empty text; the updater reads them alike).
std::string ReleaseElementJson(const ReleaseElement& element, int indent = 0);

// The reply as JSON text, ending with a line end.
std::string ReleaseReplyJson(const ReleaseReply& reply);

// One delegation as a JSON object, as `updater-release delegate` prints it.
std::string DelegationJson(const Delegation& delegation);

}  // namespace Vintrel::Engine
