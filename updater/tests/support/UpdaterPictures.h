// The updater's window as the tests see it on the X display: where the panel
// puts its parts in the 300 by 100 window, the pictures of the failure
// phases, and a wait for a picture that keeps the last one seen.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "XDisplay.h"

namespace Vintrel::Updater::Testing {

using Snapshot::Pixels;
using Snapshot::Rect;

constexpr char kTitle[] = "Auto Update";
constexpr std::uint32_t kLightBlue = 0xadd8e6;
constexpr std::uint32_t kLightGrey = 0xd3d3d3;

constexpr Rect kWindow{0, 0, 300, 100};
constexpr Rect kMessage{0, 0, 300, 45};
constexpr Rect kBar{10, 45, 280, 30};
constexpr Rect kBelowBar{0, 76, 300, 24};
constexpr Rect kLaunchButton{20, 51, 110, 24};
constexpr Rect kQuitButton{170, 51, 110, 24};
constexpr Rect kBetweenButtons{135, 51, 30, 24};

inline int Area(const Rect& rect) { return rect.width * rect.height; }

// "Install failed.": bar gone, both buttons shown.
bool ShowsInstallFailed(const Pixels& picture);
// "Update failed." with a reason in the bar's place: no bar, no buttons,
// text above and in the bar's place.
bool ShowsUpdateFailed(const Pixels& picture);

// Waits until the window shows a picture that `wanted` accepts and returns
// it with the window's place on the screen. The last picture seen is saved
// as the PNG file `path` either way.
std::optional<std::pair<Pixels, Rect>> WaitForPicture(Snapshot::XDisplay& display, const std::string& path,
                                                      const std::function<bool(const Pixels&)>& wanted);

// A left click in the middle of `part` of the window placed at `window`.
bool ClickOn(const Rect& window, const Rect& part);

}  // namespace Vintrel::Updater::Testing
