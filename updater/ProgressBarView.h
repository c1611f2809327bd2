// ProgressBarView: the panel's progress bar. It looks and reads as JUCE's
// (the look and feel draws it with its percentage; accessibility clients
// read it as a progress bar), but JUCE's runs a 30 ms timer while visible
// and repaints on every tick once the value is not a fraction. This one has
// no timer: Update shows the value as it is now and repaints only when the
// drawn fill or the text changes. The text is the percentage, or the first
// of the texts it was given that fits its width. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Vintrel::Updater {

class ProgressBarView : public juce::ProgressBar {
 public:
  // `value`, owned by the caller and outliving this, is what is shown.
  explicit ProgressBarView(double& value);

  // Shows the value as it is now; true when that changed the picture (and
  // so a repaint was asked for).
  bool Update();
  // The texts to show instead of the percentage, the fullest first; empty
  // for the percentage. Shown from the next Update.
  void SetTexts(const juce::StringArray& texts) { texts_ = texts; }
  // The text shown now.
  const juce::String& Text() const { return look_.text; }

  void paint(juce::Graphics& g) override;
  void resized() override;
  // JUCE's bar starts its timer here.
  void visibilityChanged() override {}

 private:
  // What a picture of the bar shows: the fill's width in pixels and the
  // text.
  struct Look {
    int fill;
    juce::String text;
    bool operator==(const Look& other) const { return fill == other.fill && text == other.text; }
  };
  Look LookOf(double value) const;

  // The first of texts_ that fits the bar.
  juce::String FittingText() const;

  double& value_;
  double shown_;
  juce::StringArray texts_;
  Look look_;
};

}  // namespace Vintrel::Updater
