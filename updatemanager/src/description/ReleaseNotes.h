// The release notes a reply carries, made into something the user can open:
// notes given inline as HTML are written to a file of the updater's own;
// notes on the web are taken by their address, when it is a web address.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>

#include "foundation/ProductKey.h"

namespace Vintrel::Engine {

// Writes `html` to <state folder>/notes/<type>_<id>.html (owner-only, a new
// file renamed into place) and returns its file:// URL; empty, with a
// warning in the log, when it cannot be written.
std::string WriteReleaseNotes(const ProductKey& key, const std::string& html);

// The address in the element's "links.release_notes.href" (`others`, the
// members the element reader does not name), when it is an http or https
// URL with a host; anything else could have the browser open a program or a
// file, and is left out with a warning. Empty when there is none.
std::string ReleaseNotesLink(const boost::property_tree::ptree& others, const std::string& sku);

}  // namespace Vintrel::Engine
