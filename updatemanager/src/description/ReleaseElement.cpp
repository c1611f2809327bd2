/*
 * Reads a resources reply from a property tree into ReleaseElement and ReleaseReply values, and
 * writes such values back as JSON. One table ties the names of the text members to their fields
 * and serves both directions; members that are neither in it nor handled by name go to others, so
 * they survive being read and written again. Known members are written in table order, not in the
 * order they were read, with others last. The JSON is built from POCO objects that keep insertion
 * order.
 */
#include "description/ReleaseElement.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>
#include <sstream>

namespace Vintrel::Engine {

namespace pt = boost::property_tree;

namespace {

using TextMember = std::optional<std::string> ReleaseElement::*;

// The text members, in the order a writer puts them.
const std::pair<const char*, TextMember> kTextMembers[] = {
    {"product_sku", &ReleaseElement::product_sku},
    {"product_id", &ReleaseElement::product_id},
    {"name", &ReleaseElement::name},
    {"version", &ReleaseElement::version},
    {"permalink", &ReleaseElement::permalink},
    {"resources_site_link", &ReleaseElement::resources_site_link},
    {"release_notes_html", &ReleaseElement::release_notes_html},
    {"platform_min_version", &ReleaseElement::platform_min_version},
    {"platform_max_version", &ReleaseElement::platform_max_version},
    {"platform_display_version", &ReleaseElement::platform_display_version},
    {"size", &ReleaseElement::size},
    {"checksum", &ReleaseElement::checksum},
    {"sha256", &ReleaseElement::sha256},
    {"signature", &ReleaseElement::signature},
    {"silent_arguments", &ReleaseElement::silent_arguments},
    {"rollout", &ReleaseElement::rollout},
    {"expires", &ReleaseElement::expires},
};

// A member's name as one path step: names may hold dots.
pt::ptree::path_type Step(const std::string& member) { return pt::ptree::path_type(member, '\0'); }

// A tree the JSON reader made, as a value for POCO's writer: an object, an
// array (its members unnamed), or a text.
Poco::Dynamic::Var ValueOf(const pt::ptree& tree) {
  // A property tree keeps no JSON types: 5 and "5" are both the text 5 by now, and both are
  // written as a text.
  if (tree.empty()) return tree.data();
  if (tree.front().first.empty()) {
    Poco::JSON::Array::Ptr array = new Poco::JSON::Array;
    for (const auto& [unused, entry] : tree) array->add(ValueOf(entry));
    return array;
  }
  Poco::JSON::Object::Ptr object = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
  for (const auto& [member, value] : tree) object->set(member, ValueOf(value));
  return object;
}

// "size" as a number when it reads as a whole one.
Poco::Dynamic::Var SizeValue(const std::string& text) {
  Poco::Int64 number = 0;
  // " 42 " is written as the number 42, while "42 MB" does not convert and stays the text it was.
  if (boost::conversion::try_lexical_convert(boost::algorithm::trim_copy(text), number)) return number;
  return text;
}

Poco::JSON::Object::Ptr ObjectOf(const ReleaseElement& element) {
  Poco::JSON::Object::Ptr object = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
  for (const auto& [member, field] : kTextMembers) {
    const std::optional<std::string>& value = element.*field;
    // An absent member is left out, not written as an empty text, so reading the JSON again finds
    // it absent too.
    if (!value) continue;
    if (field == &ReleaseElement::size) {
      object->set(member, SizeValue(*value));
    } else {
      object->set(member, *value);
    }
  }
  if (element.rollout_halted) object->set("rollout_halted", *element.rollout_halted);
  if (element.mirrors) {
    Poco::JSON::Array::Ptr list = new Poco::JSON::Array;
    for (const auto& entry : element.mirrors->entries) {
      // Entries that were no usable text have no value and are dropped here; if none is left, an
      // empty list is still written.
      if (entry) list->add(*entry);
    }
    object->set("mirrors", list);
  }
  // set() replaces a value of the same name, so a name that others holds twice is written once,
  // with the later value.
  for (const auto& [member, value] : element.others) object->set(member, ValueOf(value));
  return object;
}

Poco::JSON::Object::Ptr ObjectOf(const Delegation& delegation) {
  Poco::JSON::Object::Ptr object = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
  object->set("key", delegation.key);
  object->set("expires", delegation.expires);
  object->set("signature", delegation.signature);
  return object;
}

std::string Text(const Poco::JSON::Object& object, int indent) {
  std::ostringstream out;
  object.stringify(out, static_cast<unsigned>(indent));
  return out.str();
}

}  // namespace

std::optional<std::string> ReleaseElement::Other(const std::string& member) const {
  const auto found = others.find(member);
  // Children mean an object or a list, which is reported like a missing member; a member with an
  // empty text gives "" instead.
  if (found == others.not_found() || !found->second.empty()) return std::nullopt;
  return found->second.data();
}

void ReleaseElement::SetOther(const std::string& member, const std::string& text) {
  const auto found = others.find(member);
  if (found != others.not_found()) {
    // A whole new node is assigned, so children of an earlier object or list do not stay behind
    // the text.
    found->second = pt::ptree(text);
  } else {
    others.push_back({member, pt::ptree(text)});
  }
}

std::vector<std::string> ReleaseElement::MirrorUrls() const {
  std::vector<std::string> urls;
  if (!mirrors) return urls;
  for (const auto& entry : mirrors->entries) {
    if (entry) urls.push_back(*entry);
  }
  return urls;
}

void ReleaseElement::SetMirrors(const std::vector<std::string>& urls) {
  // No URLs means no member at all, not an empty list.
  if (urls.empty()) {
    mirrors.reset();
    return;
  }
  // Starting from a fresh value drops the earlier entries, so the URLs replace the list and are
  // not added to it.
  mirrors = Mirrors{};
  for (const auto& url : urls) mirrors->entries.emplace_back(url);
}

ReleaseElement ReadReleaseElement(const pt::ptree& element) {
  ReleaseElement read;
  for (const auto& [member, value] : element) {
    bool known = false;
    for (const auto& [name, field] : kTextMembers) {
      if (member != name) continue;
      known = true;
      // The first of members named alike counts, and an object or a list
      // where a text belongs reads as an empty text, as a property tree's
      // get() reads them.
      if (!(read.*field)) read.*field = value.data();
      break;
    }
    if (known) continue;
    if (member == "rollout_halted") {
      // true (the property tree reads the text "true" alike), or anything
      // else: a flag that can only withhold counts when it plainly says so.
      if (!read.rollout_halted) read.rollout_halted = value.empty() && value.data() == "true";
      continue;
    }
    if (member == "mirrors") {
      if (read.mirrors) continue;
      ReleaseElement::Mirrors mirrors;
      // Only a bare, non-empty value counts as no list. [] and "" look alike in the tree, so both
      // read as a list without entries.
      mirrors.is_list = !(value.empty() && !value.data().empty());
      for (const auto& [unused, entry] : value) {
        // An unusable entry keeps its place without a value, so the mirror limit and the logged
        // count in AddResourceServerInfo still include it.
        mirrors.entries.push_back(entry.empty() && !entry.data().empty() ? std::optional<std::string>(entry.data())
                                                                         : std::nullopt);
      }
      read.mirrors = std::move(mirrors);
      continue;
    }
    read.others.push_back({member, value});
  }
  return read;
}

ReleaseReply ReadReleaseReply(const pt::ptree& reply) {
  ReleaseReply read;
  for (const auto& [member, value] : reply) {
    if (member == "resources") {
      for (const auto& [unused, element] : value) read.resources.push_back(ReadReleaseElement(element));
    } else if (member != "delegations") {
      read.others.push_back({member, value});
    }
  }
  // A reply without the member is refused by this exception, while an empty "resources" passes and
  // gives no elements.
  if (!reply.get_child_optional(Step("resources"))) throw pt::ptree_bad_path("No such node", Step("resources"));
  const Delegations delegations = ReadDelegations(reply);
  if (delegations.fault) {
    // Delegations with a fault are kept as the raw tree, so that writing the reply carries them on
    // instead of losing them. read.delegations stays untouched in that case.
    read.others.push_back({"delegations", reply.get_child(Step("delegations"))});
  } else {
    read.delegations = delegations.entries;
  }
  return read;
}

std::string ReleaseElementJson(const ReleaseElement& element, int indent) { return Text(*ObjectOf(element), indent); }

std::string ReleaseReplyJson(const ReleaseReply& reply) {
  Poco::JSON::Object object(Poco::JSON_PRESERVE_KEY_ORDER);
  Poco::JSON::Array::Ptr resources = new Poco::JSON::Array;
  for (const auto& element : reply.resources) resources->add(ObjectOf(element));
  object.set("resources", resources);
  // After a faulty read the typed list is empty and the raw member comes from others below, so the
  // two do not compete for the name.
  if (!reply.delegations.empty()) {
    Poco::JSON::Array::Ptr delegations = new Poco::JSON::Array;
    for (const auto& delegation : reply.delegations) delegations->add(ObjectOf(delegation));
    object.set("delegations", delegations);
  }
  for (const auto& [member, value] : reply.others) object.set(member, ValueOf(value));
  // An indent of 0 gives the reply on one line, closed by the line end added here; the element and
  // delegation writers add none.
  return Text(object, 0) + "\n";
}

std::string DelegationJson(const Delegation& delegation) { return Text(*ObjectOf(delegation), 0); }

}  // namespace Vintrel::Engine
