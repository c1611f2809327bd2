/*
 * Lays out and switches the widgets of a small status panel: two lines of text, then one area
 * shared by the progress bar, a failure reason and two buttons. The show methods change which of
 * these are visible, while resized() alone places them, hidden ones included. The link's
 * visibility depends on both the caller's wish and whether a reason is up. Clicks come back
 * through buttonClicked() to the actions given at construction.
 */
#include "UpdaterPanel.h"

namespace Vintrel::Updater {

namespace {

constexpr float kSmallText = 13.0f;

}  // namespace

UpdaterPanel::UpdaterPanel(const juce::String& name, Action launch_installer_action, Action quit_action,
                           Action notes_action)
    : juce::Component(name),
      message_("message", ""),
      detail_("detail", ""),
      bar_(progress_),
      reason_("reason", ""),
      launch_("Launch Installer"),
      quit_("Quit"),
      // No URL of its own: JUCE would open it through a shell. The action
      // opens the notes.
      notes_("What's new", juce::URL()),
      launchInstallerAction(std::move(launch_installer_action)),
      quitAction(std::move(quit_action)),
      notesAction(std::move(notes_action)) {
  message_.setJustificationType(juce::Justification::centred);
  addAndMakeVisible(message_);
  detail_.setJustificationType(juce::Justification::centred);
  detail_.setFont(juce::Font(kSmallText));
  addAndMakeVisible(detail_);
  addAndMakeVisible(bar_);
  reason_.setJustificationType(juce::Justification::centred);
  reason_.setFont(juce::Font(kSmallText));
  // At full scale the label doesn't squeeze long text sideways, so a long reason wraps instead.
  reason_.setMinimumHorizontalScale(1.0f);
  // Added without being made visible: these wait for the method that shows them.
  addChildComponent(reason_);
  addChildComponent(launch_);
  addChildComponent(quit_);
  notes_.setFont(juce::Font(kSmallText), false);
  addChildComponent(notes_);
  launch_.addListener(this);
  quit_.addListener(this);
  notes_.addListener(this);
}

UpdaterPanel::~UpdaterPanel() {
  launch_.removeListener(this);
  quit_.removeListener(this);
  notes_.removeListener(this);
}

void UpdaterPanel::setMessage(const std::string& text) { message_.setText(text, juce::sendNotificationAsync); }

void UpdaterPanel::setDetail(const std::string& text) {
  detail_.setText(juce::String::fromUTF8(text.c_str()), juce::sendNotificationAsync);
}

void UpdaterPanel::setBarTexts(const std::vector<std::string>& texts) {
  juce::StringArray shown;
  for (const auto& text : texts) shown.add(juce::String::fromUTF8(text.c_str()));
  bar_.SetTexts(shown);
}

void UpdaterPanel::showNotesLink(bool shown) {
  // Remembered even while a reason hides the link, so that showProgress() can bring it back.
  notes_shown_ = shown;
  notes_.setVisible(shown && !reason_.isVisible());
}

void UpdaterPanel::setProgress(double value) {
  // Stored first: Update() takes no value, and the bar was built on progress_.
  progress_ = value;
  bar_.Update();
}

void UpdaterPanel::showInstallerChoice() {
  bar_.setVisible(false);
  // Enabled again, since disableInstallerChoice() may have run for an earlier attempt.
  launch_.setEnabled(true);
  quit_.setEnabled(true);
  launch_.setVisible(true);
  quit_.setVisible(true);
}

void UpdaterPanel::disableInstallerChoice() {
  launch_.setEnabled(false);
  quit_.setEnabled(false);
}

void UpdaterPanel::showReason(const std::string& text) {
  bar_.setVisible(false);
  notes_.setVisible(false);
  reason_.setText(juce::String::fromUTF8(text.c_str()), juce::dontSendNotification);
  reason_.setVisible(true);
}

void UpdaterPanel::showProgress() {
  reason_.setVisible(false);
  bar_.setVisible(true);
  notes_.setVisible(notes_shown_);
}

// At 300 by 100, c is 75 and b is 30: the second line spans 25 to 45, the bar 45 to 75, the
// buttons 51 to 75, and the link starts at 77.
void UpdaterPanel::resized() {
  const int w = getWidth();
  const int h = getHeight();
  const int c = (3 * h) / 4;
  const int b = std::min(h / 2, 30);
  // The label area's two lines end where the bar starts.
  message_.setBounds(0, 0, w, h / 4);
  detail_.setBounds(0, h / 4, w, std::max(c - b - h / 4, 0));
  bar_.setBounds(10, c - b, w - 20, b);
  // From the bar's top to the panel's foot: a reason may take lines.
  reason_.setBounds(10, c - b, w - 20, std::max(h - (c - b) - 2, b));
  notes_.setBounds(w / 2 - 60, c + 2, 120, std::max(h - c - 4, 0));
  launch_.setBounds(w / 4 - 55, c - 24, 110, 24);
  quit_.setBounds((3 * w) / 4 - 55, c - 24, 110, 24);
}

// A click whose action is empty is ignored, as calling an empty std::function would throw;
// notes_action is empty by default.
void UpdaterPanel::buttonClicked(juce::Button* button) {
  if (button == &launch_ && launchInstallerAction) {
    launchInstallerAction();
  } else if (button == &quit_ && quitAction) {
    quitAction();
  } else if (button == &notes_ && notesAction) {
    notesAction();
  }
}

}  // namespace Vintrel::Updater
