// UpdaterPanel: the main window's content: a one-line message, a progress
// bar, the "Launch Installer" and "Quit" buttons shown only after a failed
// install, and in the bar's place the reason of a failed update. Message
// thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "ProgressBarView.h"

namespace Vintrel::Updater {

class UpdaterPanel : public juce::Component, public juce::Button::Listener {
 public:
  using Action = std::function<void()>;

  UpdaterPanel(const juce::String& name, Action launch_installer_action, Action quit_action);
  ~UpdaterPanel() override;

  void setMessage(const std::string& text);
  // Shows `value` in the bar: a fraction, or below 0 (or NaN) for none.
  void setProgress(double value);
  // Hides the progress bar and shows both buttons, enabled.
  void showInstallerChoice();
  // Leaves both buttons shown but disabled, while the installer they
  // started runs.
  void disableInstallerChoice();
  // Hides the progress bar and shows `text` in its place.
  void showReason(const std::string& text);
  // Shows the progress bar again in the reason's place.
  void showProgress();

  void resized() override;
  void buttonClicked(juce::Button* button) override;
  void buttonStateChanged(juce::Button*) override {}

  const juce::Label& Message() const { return message_; }
  const juce::Label& Reason() const { return reason_; }
  ProgressBarView& Bar() { return bar_; }
  juce::TextButton& LaunchButton() { return launch_; }
  juce::TextButton& QuitButton() { return quit_; }

 private:
  juce::Label message_;
  // What the bar shows; declared before it.
  double progress_ = 0.0;
  ProgressBarView bar_;
  juce::Label reason_;
  juce::TextButton launch_;
  juce::TextButton quit_;
  Action launchInstallerAction;
  Action quitAction;
};

}  // namespace Vintrel::Updater
