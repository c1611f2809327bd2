/*
 * Converts between the "deltas" member of a release element, held as a property tree among its
 * other members, and a vector of ReleaseDelta. Reading is all or nothing: the first bad entry sets
 * the fault text and discards the entries read before it. Writing checks nothing itself, so values
 * that the reader would refuse are written as given.
 */
#include "description/ReleaseDelta.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>

#include "foundation/ControlCharacters.h"

namespace Vintrel::Engine {

namespace pt = boost::property_tree;

namespace {

constexpr char kMember[] = "deltas";

// The text of `name` in an entry; nothing when it is missing or not a text.
std::optional<std::string> TextOf(const pt::ptree& entry, const char* name) {
  const auto found = entry.find(name);
  // A node with children is an object or a list, not a text. A JSON number passes, because the
  // tree holds it as text.
  if (found == entry.not_found() || !found->second.empty()) return std::nullopt;
  return found->second.data();
}

}  // namespace

bool IsSha256Text(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::optional<std::vector<ReleaseDelta>> ReadDeltas(const ReleaseElement& element, std::string& fault) {
  std::vector<ReleaseDelta> deltas;
  const auto found = element.others.find(kMember);
  if (found == element.others.not_found()) return deltas;
  const pt::ptree& list = found->second;
  // An empty list reads as an empty text.
  if (list.empty() && list.data().empty()) return deltas;
  // The JSON reader leaves list entries unnamed, so a named first child means an object; no
  // children here means a bare value.
  if (list.empty() || !list.front().first.empty()) {
    fault = "not a list";
    return std::nullopt;
  }
  // Counted before any entry is read: 16 entries pass, 17 refuse the whole list.
  if (list.size() > kMaxDeltas) {
    fault = std::to_string(list.size()) + " entries, more than " + std::to_string(kMaxDeltas);
    return std::nullopt;
  }
  for (const auto& [unused, entry] : list) {
    const auto from = TextOf(entry, "from_sha256");
    const auto permalink = TextOf(entry, "permalink");
    const auto size = TextOf(entry, "size");
    const auto sha256 = TextOf(entry, "sha256");
    ReleaseDelta delta;
    if (!from || !sha256 || !IsSha256Text(*from) || !IsSha256Text(*sha256)) {
      fault = "an entry without a from_sha256 and a sha256 as lower-case SHA-256 texts";
      return std::nullopt;
    }
    if (!permalink || permalink->empty() || HasControlCharacter(*permalink)) {
      fault = "an entry without a permalink";
      return std::nullopt;
    }
    // The conversion fills delta.size directly: " 1024 " gives 1024, while "10.5", "0" and "-1"
    // are refused.
    if (!size || !boost::conversion::try_lexical_convert(boost::algorithm::trim_copy(*size), delta.size) ||
        delta.size <= 0) {
      fault = "an entry without a whole positive size";
      return std::nullopt;
    }
    delta.from_sha256 = *from;
    delta.permalink = *permalink;
    delta.sha256 = *sha256;
    deltas.push_back(std::move(delta));
  }
  return deltas;
}

void SetDeltas(ReleaseElement& element, const std::vector<ReleaseDelta>& deltas) {
  const auto found = element.others.find(kMember);
  if (deltas.empty()) {
    if (found != element.others.not_found()) element.others.erase(element.others.to_iterator(found));
    return;
  }
  pt::ptree list;
  for (const ReleaseDelta& delta : deltas) {
    pt::ptree entry;
    entry.push_back({"from_sha256", pt::ptree(delta.from_sha256)});
    entry.push_back({"permalink", pt::ptree(delta.permalink)});
    entry.push_back({"size", pt::ptree(std::to_string(delta.size))});
    entry.push_back({"sha256", pt::ptree(delta.sha256)});
    // The empty name marks a list entry, as ReadDeltas expects.
    list.push_back({"", entry});
  }
  if (found != element.others.not_found()) {
    // Assigning in place keeps the member's position among the others.
    element.others.to_iterator(found)->second = list;
  } else {
    element.others.push_back({kMember, list});
  }
}

}  // namespace Vintrel::Engine
