#include "foundation/JsonDocument.h"

#include <sstream>

namespace Vintrel::Engine {

namespace pt = boost::property_tree;

namespace {

struct Shape {
  int deepest = 0;
  std::size_t values = 0;
};

// Deepest nesting of arrays and objects, and a count of values: each array
// or object and each member or element in one, found outside strings. The
// scan stops once either is past its limit.
Shape ShapeOf(const std::string& text, std::size_t value_limit) {
  Shape shape;
  int depth = 0;
  bool in_string = false;
  // Just after '[' or '{': the next character that is not blank starts the
  // first member, unless it closes an empty one.
  bool opened = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (opened && c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      opened = false;
      if (c != ']' && c != '}') ++shape.values;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++shape.values;
      opened = true;
      if (++depth > shape.deepest) shape.deepest = depth;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',') {
      ++shape.values;
    }
    if (shape.deepest > kMaxJsonDepth || shape.values > value_limit) break;
  }
  return shape;
}

}  // namespace

pt::ptree ParseJson(const std::string& text, const std::string& source, const JsonLimits& limits) {
  if (text.size() > limits.bytes) throw pt::json_parser_error("JSON document too large", source, 0);
  const Shape shape = ShapeOf(text, limits.values);
  if (shape.deepest > kMaxJsonDepth) throw pt::json_parser_error("JSON nested too deeply", source, 0);
  if (shape.values > limits.values) throw pt::json_parser_error("JSON document holds too many values", source, 0);
  std::istringstream in(text);
  pt::ptree tree;
  try {
    pt::read_json(in, tree);
  } catch (const pt::json_parser_error& e) {
    throw pt::json_parser_error(e.message(), source, e.line());
  }
  return tree;
}

pt::ptree ReadJson(std::istream& in, const std::string& source, const JsonLimits& limits) {
  std::string text;
  char block[65536];
  while (text.size() <= limits.bytes && in.read(block, sizeof block).gcount() > 0) {
    text.append(block, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) throw pt::json_parser_error("cannot read file", source, 0);
  return ParseJson(text, source, limits);
}

}  // namespace Vintrel::Engine
