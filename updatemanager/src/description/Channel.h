// A release channel: the last segment of a resources request, so that one
// feed can offer a beta beside its stable line. The default is the one every
// updater has always asked for.
#pragma once

#include <string>

namespace Vintrel::Engine {

constexpr char kDefaultChannel[] = "latest";
constexpr std::size_t kMaxChannelLength = 32;

// Whether `name` can name a channel: 1 to kMaxChannelLength ASCII letters,
// digits, '-' and '_', starting with a letter or digit (one path segment and
// one file name as it stands, and never an option taken for a value).
bool IsChannelName(const std::string& name);

}  // namespace Vintrel::Engine
