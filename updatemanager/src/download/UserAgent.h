// The User-Agent every request of the updater carries, so that server logs,
// CDNs and firewalls can tell it from a bot: "Updater/<version> (<os>;
// <arch>)", for example "Updater/1.4.1.148 (linux; x86_64)".
#pragma once

#include <string>

namespace Vintrel::Engine {

const std::string& UserAgent();

}  // namespace Vintrel::Engine
