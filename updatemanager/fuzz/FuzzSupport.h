// Shared by the fuzz targets: a scratch folder of the process's own and a
// log engine that writes nothing, so each input costs only its parsing.
#pragma once

#include <boost/filesystem/path.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Vintrel::Engine::Fuzzing {

// Made on first use, under the system's temporary folder.
const boost::filesystem::path& ScratchFolder();
void SilenceLog();
// Points the updater's state folder (the log, the release notes) into the
// scratch folder, never the user's; before anything is logged.
void KeepStateInScratch();
void WriteBytes(const boost::filesystem::path& path, const std::uint8_t* data, std::size_t size);

}  // namespace Vintrel::Engine::Fuzzing
