/*
 * Turns JSON text into a property tree once it has passed two limits. ReadJson gathers a stream
 * into one string and hands it to ParseJson, which checks the size, then the nesting with a flat
 * scan, and only then lets Boost's recursive reader at the text.
 */
#include "core/JsonDocument.h"

#include <sstream>

namespace Vintrel::UpdateManager {

namespace pt = boost::property_tree;

namespace {

// Deepest nesting of arrays and objects, counting brackets outside strings.
int NestingDepth(const std::string& text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so that in "a\"[" the inner quote does not end the string and
      // the bracket is not counted.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > kMaxJsonDepth) break;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

pt::ptree ParseJson(const std::string& text, const std::string& source) {
  if (text.size() > kMaxJsonBytes) throw pt::json_parser_error("JSON document too large", source, 0);
  if (NestingDepth(text) > kMaxJsonDepth) throw pt::json_parser_error("JSON nested too deeply", source, 0);
  std::istringstream in(text);
  pt::ptree tree;
  try {
    pt::read_json(in, tree);
  } catch (const pt::json_parser_error& e) {
    // Thrown again to put the caller's source name in the error, as the stream carries none.
    throw pt::json_parser_error(e.message(), source, e.line());
  }
  return tree;
}

pt::ptree ReadJson(std::istream& in, const std::string& source) {
  std::string text;
  char block[65536];
  // May read up to one block past the limit, so that ParseJson sees an oversized text and refuses
  // it instead of parsing a truncated one.
  while (text.size() <= kMaxJsonBytes && in.read(block, sizeof block).gcount() > 0) {
    text.append(block, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) throw pt::json_parser_error("cannot read file", source, 0);
  return ParseJson(text, source);
}

}  // namespace Vintrel::UpdateManager
