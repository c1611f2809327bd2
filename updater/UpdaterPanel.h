// UpdaterPanel: the main window's content: a one-line message with a second
// line under it (the release, or why an install failed), a progress bar, the
// "Launch Installer" and "Quit" buttons shown only after a failed install,
// in the bar's place the reason of a failed update, and under the bar a
// "What's new" link when the release has notes. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

#include "ProgressBarView.h"

namespace Vintrel::Updater {

class UpdaterPanel : public juce::Component, public juce::Button::Listener {
 public:
  using Action = std::function<void()>;

  // `notes_action` is what the "What's new" link does.
  UpdaterPanel(const juce::String& name, Action launch_installer_action, Action quit_action, Action notes_action = {});
  ~UpdaterPanel() override;

  void setMessage(const std::string& text);
  // The second line.
  void setDetail(const std::string& text);
  // The bar's texts, the fullest first (see ProgressBarView); none: the
  // percentage.
  void setBarTexts(const std::vector<std::string>& texts);
  // Shows the "What's new" link, or hides it.
  void showNotesLink(bool shown);
  // Shows `value` in the bar: a fraction, or below 0 (or NaN) for none.
  void setProgress(double value);
  // Hides the progress bar and shows both buttons, enabled.
  void showInstallerChoice();
  // Leaves both buttons shown but disabled, while the installer they
  // started runs.
  void disableInstallerChoice();
  // Hides the progress bar (and the notes link) and shows `text` in their
  // place, on as many lines as it takes.
  void showReason(const std::string& text);
  // Shows the progress bar again in the reason's place.
  void showProgress();

  void resized() override;
  void buttonClicked(juce::Button* button) override;
  void buttonStateChanged(juce::Button*) override {}

  const juce::Label& Message() const { return message_; }
  const juce::Label& Detail() const { return detail_; }
  juce::HyperlinkButton& NotesLink() { return notes_; }
  const juce::Label& Reason() const { return reason_; }
  ProgressBarView& Bar() { return bar_; }
  juce::TextButton& LaunchButton() { return launch_; }
  juce::TextButton& QuitButton() { return quit_; }

 private:
  juce::Label message_;
  juce::Label detail_;
  // What the bar shows; declared before it.
  double progress_ = 0.0;
  ProgressBarView bar_;
  juce::Label reason_;
  juce::TextButton launch_;
  juce::TextButton quit_;
  juce::HyperlinkButton notes_;
  // Whether the link is shown while the bar is.
  bool notes_shown_ = false;
  Action launchInstallerAction;
  Action quitAction;
  Action notesAction;
};

}  // namespace Vintrel::Updater
