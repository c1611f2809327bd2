// UpdaterLookAndFeel: the application-wide look and feel. It changes only
// the progress bar: light blue, and drawn plainly, with no busy animation;
// its text at 0.6 of the bar's height, smaller (down to
// kSmallestTextHeight) when that is too wide.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Vintrel::Updater {

class UpdaterLookAndFeel : public juce::LookAndFeel_V3 {
 public:
  static constexpr juce::uint32 kProgressColour = 0xffadd8e6;
  // The text's smallest height, as a share of the bar's, and the room kept
  // free at either end.
  static constexpr float kSmallestTextHeight = 0.4f;
  static constexpr int kTextMargin = 4;

  UpdaterLookAndFeel();
  void drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                       const juce::String& text) override;
};

}  // namespace Vintrel::Updater
