/*
 * Checks the updater's window parts without showing a window: where the panel places them, which
 * of them are visible in each state, and what the progress bar writes and paints. Panels are
 * driven by direct calls, clicks included, and read back through their accessors. The bar tests
 * change a local double that the bar reads by reference, call Update, then compare the text, the
 * return value or the pixels. Painting is checked on in-memory images, one pixel row at a time.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ProgressBarView.h"
#include "UpdaterLookAndFeel.h"
#include "UpdaterPanel.h"

namespace Vintrel::Updater {
namespace {

// JUCE components need its GUI side running. As a fixture member, the initialiser is built before
// each test body and torn down after the body's local panels and bars are gone.
class PanelTest : public testing::Test {
 protected:
  juce::ScopedJuceInitialiser_GUI gui_;
};

struct Box {
  int x, y, w, h;
  bool operator==(const Box& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// getX and getY are relative to the parent component, so the expected boxes below are in panel
// coordinates.
Box BoxOf(const juce::Component& c) { return {c.getX(), c.getY(), c.getWidth(), c.getHeight()}; }

// The expected numbers follow from the panel size, with integer division. At 401x61 the message is
// 61/4 = 15 high, and the bar starts at 15 and is 30 high. The reason ends 2 above the panel's
// bottom: 61 - 15 - 2 = 44. The link starts 2 below the bar, at 47, and is centred: (401 - 120)/2
// = 140. The buttons end level with the bar, so their top is 45 - 24 = 21. At heights 50 and 61
// the detail line is left no height.
TEST_F(PanelTest, LaysOutItsParts) {
  // The two lines share the label area above the bar; a reason takes the
  // bar's place and the room below it; the notes link lies below the bar.
  const struct {
    int width, height;
    Box message, detail, bar, reason, notes, launch, quit;
  } cases[] = {
      {300, 100, {0, 0, 300, 25}, {0, 25, 300, 20}, {10, 45, 280, 30}, {10, 45, 280, 53}, {90, 77, 120, 21},
       {20, 51, 110, 24}, {170, 51, 110, 24}},
      {300, 50, {0, 0, 300, 12}, {0, 12, 300, 0}, {10, 12, 280, 25}, {10, 12, 280, 36}, {90, 39, 120, 9},
       {20, 13, 110, 24}, {170, 13, 110, 24}},
      {401, 61, {0, 0, 401, 15}, {0, 15, 401, 0}, {10, 15, 381, 30}, {10, 15, 381, 44}, {140, 47, 120, 12},
       {45, 21, 110, 24}, {245, 21, 110, 24}},
  };
  for (const auto& c : cases) {
    UpdaterPanel panel("main", {}, {});
    panel.setBounds(0, 0, c.width, c.height);
    EXPECT_TRUE(BoxOf(panel.Message()) == c.message) << c.width << "x" << c.height;
    EXPECT_TRUE(BoxOf(panel.Detail()) == c.detail) << c.width << "x" << c.height;
    EXPECT_TRUE(BoxOf(panel.Bar()) == c.bar) << c.width << "x" << c.height;
    EXPECT_TRUE(BoxOf(panel.Reason()) == c.reason) << c.width << "x" << c.height;
    EXPECT_TRUE(BoxOf(panel.NotesLink()) == c.notes) << c.width << "x" << c.height;
    EXPECT_TRUE(BoxOf(panel.LaunchButton()) == c.launch) << c.width << "x" << c.height;
    EXPECT_TRUE(BoxOf(panel.QuitButton()) == c.quit) << c.width << "x" << c.height;
  }
}

TEST_F(PanelTest, ButtonsAppearOnlyWithTheInstallerChoice) {
  int launches = 0;
  int quits = 0;
  UpdaterPanel panel("main", [&] { ++launches; }, [&] { ++quits; });
  EXPECT_EQ(panel.getName(), "main");
  EXPECT_TRUE(panel.Bar().isVisible());
  EXPECT_FALSE(panel.LaunchButton().isVisible());
  EXPECT_FALSE(panel.QuitButton().isVisible());
  // The second pass shows that asking for the choice again changes nothing.
  for (int i = 0; i < 2; ++i) {
    panel.showInstallerChoice();
    EXPECT_FALSE(panel.Bar().isVisible());
    EXPECT_TRUE(panel.LaunchButton().isVisible());
    EXPECT_TRUE(panel.QuitButton().isVisible());
  }
  panel.buttonClicked(&panel.LaunchButton());
  panel.buttonClicked(&panel.QuitButton());
  panel.buttonClicked(&panel.QuitButton());
  EXPECT_EQ(launches, 1);
  EXPECT_EQ(quits, 2);

  // With empty callbacks a click must be harmless, so a panel can be built without handlers, as
  // the layout test does.
  UpdaterPanel silent("main", {}, {});
  silent.buttonClicked(&silent.LaunchButton());
  silent.buttonClicked(&silent.QuitButton());

  panel.setMessage("Downloading latest version...");
  EXPECT_EQ(panel.Message().getText(), "Downloading latest version...");
}

TEST_F(PanelTest, AReasonReplacesTheBarAndTheNotesLink) {
  int opened = 0;
  UpdaterPanel panel("main", {}, {}, [&] { ++opened; });
  EXPECT_FALSE(panel.Reason().isVisible());
  EXPECT_FALSE(panel.NotesLink().isVisible()) << "shown only for a release with notes";
  panel.showNotesLink(true);
  EXPECT_TRUE(panel.NotesLink().isVisible());
  EXPECT_EQ(panel.NotesLink().getButtonText(), "What's new");
  panel.buttonClicked(&panel.NotesLink());
  EXPECT_EQ(opened, 1);
  panel.showReason("The download was damaged.");
  EXPECT_FALSE(panel.Bar().isVisible());
  EXPECT_FALSE(panel.NotesLink().isVisible());
  EXPECT_TRUE(panel.Reason().isVisible());
  EXPECT_EQ(panel.Reason().getText(), "The download was damaged.");
  // Showing a reason must not bring up the installer choice.
  EXPECT_FALSE(panel.LaunchButton().isVisible());
  // A wait for a busy server shows its reason until the download goes on.
  panel.showProgress();
  // The link comes back without a second showNotesLink call, so the panel has to remember that the
  // release has notes while the reason hides them.
  EXPECT_TRUE(panel.Bar().isVisible());
  EXPECT_TRUE(panel.NotesLink().isVisible());
  EXPECT_FALSE(panel.Reason().isVisible());
  panel.setDetail("Bars Product 2.0.1");
  EXPECT_EQ(panel.Detail().getText(), "Bars Product 2.0.1");
}

// Given texts, the bar shows the fullest that fits its width at the
// smallest size the look and feel draws; the percentage without.
TEST_F(PanelTest, TheBarShowsTheFullestTextThatFits) {
  UpdaterLookAndFeel look;
  double value = 0.45;
  ProgressBarView bar(value);
  bar.setLookAndFeel(&look);
  const juce::String full = juce::String::fromUTF8("45% \xc2\xb7 5.3 of 11.7 MB \xc2\xb7 13 s left");
  const juce::StringArray texts = {full, "45% left", "45%"};
  // At width 10 not even the shortest text has room, yet it is still shown: the last entry is the
  // fallback, not an empty bar.
  const struct {
    int width;
    juce::String shown;
  } cases[] = {{280, full}, {90, "45% left"}, {40, "45%"}, {10, "45%"}};
  for (const auto& c : cases) {
    bar.setBounds(0, 0, c.width, 30);
    bar.SetTexts(texts);
    bar.Update();
    EXPECT_EQ(bar.Text(), c.shown) << c.width;
  }
  // Clearing the texts returns the bar to its own percentage, read afresh from value at the next
  // Update.
  bar.SetTexts({});
  value = 0.5;
  bar.Update();
  EXPECT_EQ(bar.Text(), "50%");
  bar.setLookAndFeel(nullptr);
}

// The bar has no timer of its own: it shows what it was last updated to,
// and asks for a repaint only when a picture of it would differ.
TEST_F(PanelTest, TheBarRepaintsOnlyWhenItsPictureChanges) {
  UpdaterLookAndFeel look;
  double value = 0.0;
  ProgressBarView bar(value);
  bar.setLookAndFeel(&look);
  bar.setBounds(0, 0, 200, 20);
  // One bar goes through the steps in order, so each expected change is relative to the step
  // before; reordering rows breaks them. The fill is the value times 200, rounded down: 0.004
  // gives 0.8, so 0 columns, and 0.006 gives 1.2, so 1. Going from 1.0 to 1.5 counts as a change
  // although the fill stays at 200, while 1.5 to 2.0 does not.
  const struct {
    double value;
    bool changed;
    int filled;  // blue columns
  } steps[] = {
      {0.0, false, 0},    {0.002, false, 0}, {0.004, false, 0},        {0.006, true, 1},
      {0.0061, false, 1}, {0.5, true, 100},  {0.5001, false, 100},     {0.502, false, 100},
      {0.505, true, 101}, {1.0, true, 200},  {1.5, true, 200},         {2.0, false, 200},
      {-1.0, true, 0},    {-2.0, false, 0},  {std::nan(""), false, 0}, {0.25, true, 50},
  };
  for (const auto& step : steps) {
    value = step.value;
    EXPECT_EQ(bar.Update(), step.changed) << step.value;
    const juce::Image image = bar.createComponentSnapshot(bar.getLocalBounds());
    int filled = 0;
    for (int x = 0; x < 200; ++x) {
      // Only exact matches count, so a pixel covered by text would be missed; row 1 lies near the
      // top edge, away from the middle.
      filled += image.getPixelAt(x, 1) == juce::Colour(UpdaterLookAndFeel::kProgressColour) ? 1 : 0;
    }
    EXPECT_EQ(filled, step.filled) << step.value;
  }
  bar.setLookAndFeel(nullptr);
}

TEST_F(PanelTest, DrawsTheProgressBarClampedAndWithoutAnimation) {
  UpdaterLookAndFeel look;
  double value = 0.0;
  juce::ProgressBar bar(value);
  bar.setLookAndFeel(&look);
  const juce::Colour background = bar.findColour(juce::ProgressBar::backgroundColourId);
  const juce::Colour blue(UpdaterLookAndFeel::kProgressColour);
  EXPECT_EQ(bar.findColour(juce::ProgressBar::foregroundColourId), blue);

  // Out-of-range values clamp to an empty or full bar and NaN draws as empty. Part columns are
  // dropped: 0.333 * 200 = 66.6 fills 66.
  const struct {
    double progress;
    int filled;  // columns of the 200-pixel bar drawn blue
  } cases[] = {{-1.0, 0}, {std::nan(""), 0}, {0.0, 0}, {0.5, 100}, {0.333, 66}, {1.0, 200}, {1.5, 200}};
  for (const auto& c : cases) {
    juce::Image image(juce::Image::ARGB, 200, 20, true);
    juce::Graphics g(image);
    // The empty text keeps glyphs out of row 10, the middle row that is compared below.
    look.drawProgressBar(g, bar, 200, 20, c.progress, "");
    for (int x = 0; x < 200; ++x) {
      const juce::Colour expected = x < c.filled ? blue : background;
      // Checking the colour at each x also proves that the fill is one solid run from the left,
      // which a count of blue pixels would not. ASSERT stops at the first wrong pixel instead of
      // reporting up to 200.
      ASSERT_EQ(image.getPixelAt(x, 10).getARGB(), expected.getARGB()) << "progress " << c.progress << " at x " << x;
    }
  }
  // The bar does not own the look and feel, so it is detached before the two go out of scope.
  bar.setLookAndFeel(nullptr);
}

}  // namespace
}  // namespace Vintrel::Updater
