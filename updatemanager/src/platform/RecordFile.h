// The small files the updater keeps beside a download (its confirm file and
// its release record). Another local user may have planted anything in
// their place: a link to a file of the user's, a FIFO that blocks a reader
// for ever, a file of many gigabytes. They are read and written only as
// regular files of the updater's own. Part of the platform layer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace Vintrel::Engine::Platform {

// The most a record file may hold.
constexpr std::size_t kMaxRecordFileBytes = 64 * 1024;

// The content of the regular file at `path`, when it holds at most
// kMaxRecordFileBytes; nothing when it is missing, is a link, a FIFO, a
// device or a folder, is larger, or cannot be read. Never waits for a writer.
std::optional<std::string> ReadRecordFile(const std::string& path);

// Writes `content` to a new file beside `path` (created, never opened
// through a link), then renames it to `path`, replacing whatever was there.
// False with the reason in `error` when any step fails; the new file is
// then removed.
bool WriteRecordFile(const std::string& path, const std::string& content, std::string& error);

}  // namespace Vintrel::Engine::Platform
