// A connection of its own to the X display the updater runs on: finds a
// top-level window by title, reads its pixels, saves them as PNG and sends
// mouse clicks (through xdotool, as a user's pointer would). Used by the
// window tests, the benchmarks and the demo's screenshots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace Vintrel::Snapshot {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// 0xRRGGBB per pixel, row by row.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;

  std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
  // How many pixels of `area` (in this picture's coordinates) are `colour`.
  int Count(const Rect& area, std::uint32_t colour) const;
  // How many pixels of `area` are darker than mid-grey (text).
  int CountDark(const Rect& area) const;
};

class XDisplay {
 public:
  // Opens $DISPLAY; throws std::runtime_error when there is none.
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // A mapped window with this title, in screen coordinates.
  std::optional<Rect> FindWindow(const std::string& title);
  // From now on, notes every top-level window that is mapped.
  void WatchMappedWindows();
  // The titles of the windows mapped since the last call ("" for one gone
  // before its title could be read). Call it often while a program runs.
  std::vector<std::string> MappedTitles();
  std::optional<Pixels> Capture(const Rect& area);
  // Asks the window with this title to close, as a window manager's close
  // button does (WM_DELETE_WINDOW); false when there is no such window.
  // Reaches only programs started after this display was opened.
  bool CloseWindow(const std::string& title);

 private:
  _XDisplay* display_;
};

void SavePng(const Pixels& pixels, const std::string& path);
// A left click at a screen position; true when xdotool ran.
bool Click(int x, int y);

}  // namespace Vintrel::Snapshot
