#include "ProgressBarView.h"

#include "UpdaterLookAndFeel.h"

namespace Vintrel::Updater {

ProgressBarView::ProgressBarView(double& value)
    : juce::ProgressBar(value), value_(value), shown_(value), look_(LookOf(value)) {}

juce::String ProgressBarView::FittingText() const {
  // At the smallest size the look and feel draws a text in.
  const juce::Font smallest(static_cast<float>(getHeight()) * UpdaterLookAndFeel::kSmallestTextHeight);
  const float room = static_cast<float>(getWidth() - 2 * UpdaterLookAndFeel::kTextMargin);
  for (const auto& text : texts_) {
    if (smallest.getStringWidthFloat(text) <= room) return text;
  }
  return texts_.isEmpty() ? juce::String() : texts_[texts_.size() - 1];
}

ProgressBarView::Look ProgressBarView::LookOf(double value) const {
  const double filled = value > 1.0 ? 1.0 : (value > 0.0 ? value : 0.0);
  const int fill = static_cast<int>(getWidth() * filled);
  if (!texts_.isEmpty()) return {fill, FittingText()};
  // As JUCE's bar words it; not a fraction (below 0 while unknown, or NaN)
  // has no text and no fill.
  const bool fraction = value >= 0.0 && value <= 1.0;
  return {fill, fraction ? juce::String(juce::roundToInt(value * 100.0)) + "%" : juce::String()};
}

bool ProgressBarView::Update() {
  const Look look = LookOf(value_);
  shown_ = value_;
  if (look == look_) return false;
  look_ = look;
  repaint();
  if (auto* handler = getAccessibilityHandler())
    handler->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
  return true;
}

void ProgressBarView::resized() { look_ = LookOf(shown_); }

void ProgressBarView::paint(juce::Graphics& g) {
  getLookAndFeel().drawProgressBar(g, *this, getWidth(), getHeight(), shown_, look_.text);
}

}  // namespace Vintrel::Updater
