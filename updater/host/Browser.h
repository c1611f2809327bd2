// Opens a web page or a local HTML file in the user's default browser. The
// address is handed to the system's opener as one argument, never through a
// shell, so nothing in it can become a command.
#pragma once

#include <string>

namespace Vintrel::Updater::Host {

// Starts the opener for `url` (an http, https or file URL) and returns at
// once; false when it could not be started.
bool OpenInBrowser(const std::string& url);

}  // namespace Vintrel::Updater::Host
