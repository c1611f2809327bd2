#include "UpdaterPanel.h"

namespace Vintrel::Updater {

UpdaterPanel::UpdaterPanel(const juce::String& name, Action launch_installer_action, Action quit_action)
    : juce::Component(name),
      message_("message", ""),
      bar_(progress_),
      reason_("reason", ""),
      launch_("Launch Installer"),
      quit_("Quit"),
      launchInstallerAction(std::move(launch_installer_action)),
      quitAction(std::move(quit_action)) {
  message_.setJustificationType(juce::Justification::centred);
  addAndMakeVisible(message_);
  addAndMakeVisible(bar_);
  reason_.setJustificationType(juce::Justification::centred);
  addChildComponent(reason_);
  addChildComponent(launch_);
  addChildComponent(quit_);
  launch_.addListener(this);
  quit_.addListener(this);
}

UpdaterPanel::~UpdaterPanel() {
  launch_.removeListener(this);
  quit_.removeListener(this);
}

void UpdaterPanel::setMessage(const std::string& text) { message_.setText(text, juce::sendNotificationAsync); }

void UpdaterPanel::setProgress(double value) {
  progress_ = value;
  bar_.Update();
}

void UpdaterPanel::showInstallerChoice() {
  bar_.setVisible(false);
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
  reason_.setText(text, juce::dontSendNotification);
  reason_.setVisible(true);
}

void UpdaterPanel::showProgress() {
  reason_.setVisible(false);
  bar_.setVisible(true);
}

void UpdaterPanel::resized() {
  const int w = getWidth();
  const int h = getHeight();
  message_.setBounds(0, 0, w, h / 2);
  const int c = (3 * h) / 4;
  const int b = std::min(h / 2, 30);
  bar_.setBounds(10, c - b, w - 20, b);
  reason_.setBounds(bar_.getBounds());
  launch_.setBounds(w / 4 - 55, c - 24, 110, 24);
  quit_.setBounds((3 * w) / 4 - 55, c - 24, 110, 24);
}

void UpdaterPanel::buttonClicked(juce::Button* button) {
  if (button == &launch_ && launchInstallerAction) {
    launchInstallerAction();
  } else if (button == &quit_ && quitAction) {
    quitAction();
  }
}

}  // namespace Vintrel::Updater
