// Whether a download goes on after the bytes its file already holds, or
// starts over: the one rule, asked by the manager when a download is launched
// and by the downloader when it moves to a mirror or finds the file changed.
#pragma once

#include <cstdint>

#include <boost/filesystem/path.hpp>

namespace Vintrel::Engine {

// The byte a download of a release of `size` bytes starts at. It goes on
// after the bytes `file` holds only when the caller knows them to be an
// earlier part of that very release (`same_release`), the file is a plain
// file and not a link, and they stop short of the release's end, which must
// be known. Anything else starts at 0, and whatever the file holds is to be
// discarded: bytes of another release, or a file that may already be whole,
// would only fail the checksum after a download of nothing.
std::int64_t ResumePoint(const boost::filesystem::path& file, std::int64_t size, bool same_release);

}  // namespace Vintrel::Engine
