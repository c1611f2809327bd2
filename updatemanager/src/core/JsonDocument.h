// Reading JSON documents into property trees with limits. Boost's reader
// recurses once per nesting level, so a hostile document of a few hundred
// kilobytes of '[' would overflow the stack; every JSON text the library
// reads (server replies, confirm files, definition and version files) goes
// through here and is refused before parsing when it is too deep or too big.
#pragma once

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <istream>
#include <string>

namespace Vintrel::UpdateManager {

constexpr int kMaxJsonDepth = 64;
constexpr std::size_t kMaxJsonBytes = 16 * 1024 * 1024;

// Parses `text`. Throws boost::property_tree::json_parser_error for invalid
// JSON, for nesting deeper than kMaxJsonDepth and for text larger than
// kMaxJsonBytes; `source` names the document in the error.
boost::property_tree::ptree ParseJson(const std::string& text, const std::string& source = "");

// Reads the rest of `in` (at most kMaxJsonBytes) and parses it as above.
boost::property_tree::ptree ReadJson(std::istream& in, const std::string& source = "");

}  // namespace Vintrel::UpdateManager
