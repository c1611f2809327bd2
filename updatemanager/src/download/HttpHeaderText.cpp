#include "download/HttpHeaderText.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <stdexcept>
#include <vector>

namespace Vintrel::UpdateManager {

std::string ExtensionOfLastSegment(const std::string& path) {
  std::vector<std::string> segments;
  boost::algorithm::split(segments, path, boost::algorithm::is_any_of("/"), boost::algorithm::token_compress_on);
  while (!segments.empty() && segments.back().empty()) segments.pop_back();
  if (segments.empty()) return "";
  const std::string& last = segments.back();
  if (last == "." || last == "..") return "";
  const auto dot = last.rfind('.');
  return dot == std::string::npos ? "" : last.substr(dot);
}

std::optional<std::string> ExtensionFromContentDisposition(const std::string& value) {
  static const std::string kFileName = "filename=";
  std::vector<std::string> parts;
  boost::algorithm::split(parts, value, boost::algorithm::is_any_of("; "));
  for (const auto& part : parts) {
    if (part.compare(0, kFileName.size(), kFileName) != 0) continue;
    const std::string name = boost::algorithm::trim_copy_if(part.substr(kFileName.size()), boost::algorithm::is_any_of("\""));
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    return name.substr(dot);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ContentRangeTotal(const std::string& value) {
  const auto slash = value.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  try {
    return static_cast<std::uint64_t>(std::stoull(value.substr(slash + 1)));
  } catch (const std::logic_error&) {
    return std::nullopt;
  }
}

std::string RequestTarget(const Poco::URI& uri) {
  std::string target = uri.getPathAndQuery();
  if (target.empty()) target = "/";
  std::string encoded;
  Poco::URI::encode(target, ";,", encoded);
  return encoded;
}

}  // namespace Vintrel::UpdateManager
