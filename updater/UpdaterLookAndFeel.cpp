/*
 * Paints progress bars as a flat fill over a flat background, with any text centred on top and
 * shrunk towards the bar's width.
 */
#include "UpdaterLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace Vintrel::Updater {

UpdaterLookAndFeel::UpdaterLookAndFeel() {
  // Only a default: findColour prefers a colour set on the bar itself.
  setColour(juce::ProgressBar::foregroundColourId, juce::Colour(kProgressColour));
}

void UpdaterLookAndFeel::drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                         double progress, const juce::String& text) {
  const juce::Colour background = bar.findColour(juce::ProgressBar::backgroundColourId);
  const juce::Colour foreground = bar.findColour(juce::ProgressBar::foregroundColourId);
  g.fillAll(background);

  // Anything that is not a fraction above 0 (negative "busy" values and NaN
  // included) draws an empty bar.
  const double clamped = progress > 1.0 ? 1.0 : (progress > 0.0 ? progress : 0.0);
  g.setColour(foreground);
  g.fillRect(0, 0, static_cast<int>(width * clamped), height);

  if (text.isNotEmpty()) {
    // The text can straddle the filled and empty parts, so its colour must stand out from both.
    g.setColour(juce::Colour::contrasting(background, foreground));
    juce::Font font(static_cast<float>(height) * 0.6f);
    const float room = static_cast<float>(width - 2 * kTextMargin);
    const float wide = font.getStringWidthFloat(text);
    if (wide > room && wide > 0) {
      // Width grows roughly with font height: at height 20, text 150 wide in a room of 100 goes
      // from 12 to 8, unless the floor is higher.
      font.setHeight(std::max(static_cast<float>(height) * kSmallestTextHeight, font.getHeight() * room / wide));
    }
    g.setFont(font);
    g.drawText(text, 0, 0, width, height, juce::Justification::centred, false);
  }
}

}  // namespace Vintrel::Updater
