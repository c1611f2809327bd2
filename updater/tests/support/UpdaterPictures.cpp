/*
 * Recognises window states by counting coloured pixels in fixed rectangles, and polls the display
 * until a picture matches. ClickOn needs the rectangle that WaitForPicture returns to turn window
 * coordinates into screen ones.
 */
#include "support/UpdaterPictures.h"

#include <boost/filesystem/operations.hpp>

#include "support/WaitFor.h"

namespace Vintrel::Updater::Testing {

bool ShowsInstallFailed(const Pixels& p) {
  // A button counts as drawn when under half its place is plain grey: fewer than 1320 of 110 * 24
  // = 2640 pixels.
  return p.Count(kWindow, kLightBlue) == 0 && p.Count(kBetweenButtons, kLightGrey) == Area(kBetweenButtons) &&
         p.Count(kLaunchButton, kLightGrey) < Area(kLaunchButton) / 2 &&
         p.Count(kQuitButton, kLightGrey) < Area(kQuitButton) / 2;
}

bool ShowsUpdateFailed(const Pixels& p) {
  return p.Count(kWindow, kLightBlue) == 0 && p.Count(kBelowBar, kLightGrey) == Area(kBelowBar) &&
         p.CountDark(kMessage) > 50 && p.CountDark(kBar) > 30 && p.Count(kBar, kLightGrey) > Area(kBar) / 2 &&
         p.Count(kBetweenButtons, kLightGrey) < Area(kBetweenButtons);
}

std::optional<std::pair<Pixels, Rect>> WaitForPicture(Snapshot::XDisplay& display, const std::string& path,
                                                      const std::function<bool(const Pixels&)>& wanted) {
  std::optional<std::pair<Pixels, Rect>> last;
  const bool seen = Engine::Testing::WaitFor([&] {
    const auto window = display.FindWindow(kTitle);
    if (!window || window->width != kWindow.width || window->height != kWindow.height) return false;
    auto pixels = display.Capture(*window);
    if (!pixels) return false;
    last.emplace(std::move(*pixels), *window);
    return wanted(last->first);
  });
  // After a timeout this saves the last rejected picture; if no capture succeeded, no file is
  // written.
  if (last) {
    boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
    Snapshot::SavePng(last->first, path);
  }
  return seen ? last : std::nullopt;
}

bool ClickOn(const Rect& window, const Rect& part) {
  // For kLaunchButton this is 75 right of and 63 below the window's corner.
  return Snapshot::Click(window.x + part.x + part.width / 2, window.y + part.y + part.height / 2);
}

}  // namespace Vintrel::Updater::Testing
