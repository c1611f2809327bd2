// Unpacking a downloaded zip archive without ever writing outside the
// destination folder. Runs on the install thread.
#pragma once

#include <boost/filesystem/path.hpp>
#include <string>

namespace Vintrel::Engine {

// True only when every entry of `archive` was written inside `destination`.
// An archive whose layout does not hold (see ZipLayout.h), or with an entry
// that has an absolute path, a ".." step or a control character, fails the whole unpack before
// anything is written; an entry that unpacks to other bytes or another size
// than it claims fails it too, and nothing of it goes beyond its claim. File permissions stored in
// the archive are restored, so unpacked programs stay executable. When a
// file in the destination cannot be replaced because another program holds
// it, `busy` (when given) gets its path.
bool UnpackZip(const boost::filesystem::path& archive, const boost::filesystem::path& destination,
               boost::filesystem::path* busy = nullptr);

// Whether an entry name stays inside the folder it is unpacked into and
// holds no control character.
bool IsSafeEntryName(const std::string& name);

}  // namespace Vintrel::Engine
