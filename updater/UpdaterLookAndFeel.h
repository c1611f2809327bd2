// UpdaterLookAndFeel: the application-wide look and feel. It changes only
// the progress bar: light blue, and drawn plainly, with no busy animation.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Vintrel::Updater {

class UpdaterLookAndFeel : public juce::LookAndFeel_V3 {
 public:
  static constexpr juce::uint32 kProgressColour = 0xffadd8e6;

  UpdaterLookAndFeel();
  void drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                       const juce::String& text) override;
};

}  // namespace Vintrel::Updater
