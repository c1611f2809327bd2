// window-snapshot: saves a PNG of a window each time its picture changes,
// until the window has gone (or the time is up).
//   window-snapshot TITLE FOLDER [SECONDS]
#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "XDisplay.h"

// Returns 2 for missing arguments, 1 when an exception ends the run, and 0 otherwise, even if the
// time ran out before the window ever appeared.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "Usage: window-snapshot TITLE FOLDER [SECONDS]\n";
    return 2;
  }
  const std::string title = argv[1];
  const boost::filesystem::path folder = argv[2];
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(argc > 3 ? std::stoi(argv[3]) : 120);
  try {
    boost::filesystem::create_directories(folder);
    Vintrel::Snapshot::XDisplay display;
    bool seen = false;
    int saved = 0;
    std::vector<std::uint32_t> last;
    while (std::chrono::steady_clock::now() < end) {
      const auto window = display.FindWindow(title);
      // Before the first sighting a missing window means keep waiting; afterwards it means the
      // window has gone.
      if (!window && seen) break;
      if (window) {
        seen = true;
        const auto pixels = display.Capture(*window);
        // The first capture is compared with an empty vector and so is saved. A failed capture is
        // skipped and tried again on the next round.
        if (pixels && pixels->rgb != last) {
          char name[32];
          // Numbers start at 01 and grow to three digits from 100.
          std::snprintf(name, sizeof name, "%02d.png", ++saved);
          const std::string path = (folder / name).string();
          Vintrel::Snapshot::SavePng(*pixels, path);
          std::cout << "window-snapshot: " << path << std::endl;
          last = pixels->rgb;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } catch (const std::exception& e) {
    std::cerr << "window-snapshot: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
