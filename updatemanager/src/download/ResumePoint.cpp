/*
 * Picks the starting byte from what is on disk; file-system errors come back as codes and lead to
 * 0, a fresh start.
 */
#include "download/ResumePoint.h"

#include <boost/filesystem/operations.hpp>

namespace Vintrel::Engine {

std::int64_t ResumePoint(const boost::filesystem::path& file, std::int64_t size, bool same_release) {
  if (!same_release) return 0;
  boost::system::error_code error;
  const auto status = boost::filesystem::symlink_status(file, error);
  if (error || !boost::filesystem::is_regular_file(status)) return 0;
  const auto bytes = boost::filesystem::file_size(file, error);
  if (error) return 0;
  const auto held = static_cast<std::int64_t>(bytes);
  // With a size of 100, 40 held bytes give 40, while 100 or 120 give 0.
  return held < size ? held : 0;
}

}  // namespace Vintrel::Engine
