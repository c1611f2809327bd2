// Reading JSON documents into property trees with limits. Boost's reader
// recurses once per nesting level, so a hostile document of a few hundred
// kilobytes of '[' would overflow the stack; every JSON text the library
// reads above the platform layer (server replies, confirm files, definition
// and version files) goes through here and is refused before parsing when it is too deep, too big or
// holds too many values: a property tree costs hundreds of bytes a value.
#pragma once

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <istream>
#include <string>

namespace Vintrel::Engine {

constexpr int kMaxJsonDepth = 64;
constexpr std::size_t kMaxJsonBytes = 16 * 1024 * 1024;

struct JsonLimits {
  std::size_t bytes;
  // Arrays, objects and the members and elements in them.
  std::size_t values;
};

// Any document the program reads.
constexpr JsonLimits kJsonDocumentLimits{kMaxJsonBytes, 200000};
// A resources server's reply.
constexpr JsonLimits kResourcesReplyLimits{1024 * 1024, 20000};

// Parses `text`. Throws boost::property_tree::json_parser_error for invalid
// JSON, for nesting deeper than kMaxJsonDepth and for text beyond `limits`;
// `source` names the document in the error.
boost::property_tree::ptree ParseJson(const std::string& text, const std::string& source = "",
                                      const JsonLimits& limits = kJsonDocumentLimits);

// Reads the rest of `in` (no more than the byte limit and one block) and
// parses it as above.
boost::property_tree::ptree ReadJson(std::istream& in, const std::string& source = "",
                                     const JsonLimits& limits = kJsonDocumentLimits);

}  // namespace Vintrel::Engine
