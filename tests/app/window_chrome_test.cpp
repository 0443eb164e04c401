/*
 * Checks where presses land on the menu bar, the message box and the preferences view, by asking
 * each for its rectangles and pressing at their centres instead of at fixed coordinates. The menu
 * and the preferences view carry state from one press to the next, so the order of their steps
 * matters, while the message boxes are const and answer each press by itself. The preferences test
 * also sets up a host on fake devices, because choosing a row writes to the host's settings.
 */
#include "app/app_host.h"
#include "app/menu_bar.h"
#include "app/message_box.h"
#include "app/preferences_view.h"
#include "tests/app/fake_devices.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

// The chrome's hit testing, from its geometry, without drawing.
namespace {

gfx::Point Centre(const gfx::Rect& r) {
    return {r.CenterX(), r.CenterY()};
}

TEST(MenuBar, PressesOpenChooseAndDismiss) {
    MenuBar menu;
    const gfx::Point title = Centre(MenuBar::TitleRect());
    struct Step {
        gfx::Point at;
        MenuBar::Command command;
        bool openAfter;
    };
    // One menu runs through all the steps, so each row starts from the open or closed state the
    // row before it left. The last row presses the same point as the Quit row, but that press
    // closed the menu, so the point now gives kNone.
    const Step steps[] = {
        {title, MenuBar::kNone, true},
        {title, MenuBar::kNone, false}, // the title again closes it
        {title, MenuBar::kNone, true},
        {Centre(MenuBar::ItemRect(0)), MenuBar::kPreferences, false},
        {title, MenuBar::kNone, true},
        {{600, 400}, MenuBar::kNone, false}, // a press elsewhere dismisses
        {title, MenuBar::kNone, true},
        {Centre(MenuBar::ItemRect(1)), MenuBar::kQuit, false},
        {Centre(MenuBar::ItemRect(1)), MenuBar::kNone, false}, // a closed menu has no items
    };
    for (const Step& s : steps) {
        EXPECT_EQ(menu.Press(s.at.x, s.at.y), s.command);
        EXPECT_EQ(menu.IsOpen(), s.openAfter);
    }
    EXPECT_EQ(MenuBar::FileItems()[0].label, "Preferences...");
    EXPECT_EQ(MenuBar::FileItems()[0].shortcut, "Ctrl+,");
    EXPECT_EQ(MenuBar::FileItems()[1].label, "Quit");
}

TEST(MessageBox, ButtonsAndKeys) {
    const MessageBox ok("Error", "Please check the audio settings", MessageBox::Buttons::Ok);
    const MessageBox ask("Screenshot Saved", "Screenshot saved to:\n/tmp/x.png\n\nOpen it?",
                         MessageBox::Buttons::YesNo);
    // The text splits at each newline and keeps the blank line: the heading, the path, the empty
    // line and the question make four.
    EXPECT_EQ(ask.Lines().size(), 4u);
    const float w = 1280, h = 760;
    const gfx::Point okButton = Centre(ok.ButtonRect(0, w, h));
    EXPECT_EQ(ok.Press(okButton.x, okButton.y, w, h), MessageBox::Answer::Ok);
    EXPECT_EQ(ok.Press(5, 5, w, h), MessageBox::Answer::None);
    // The same key argument gives Ok on a one-button box and No on a Yes/No box, so the answer
    // depends on the button set.
    EXPECT_EQ(ok.Key(false), MessageBox::Answer::Ok);
    const gfx::Point yes = Centre(ask.ButtonRect(0, w, h));
    const gfx::Point no = Centre(ask.ButtonRect(1, w, h));
    EXPECT_EQ(ask.Press(yes.x, yes.y, w, h), MessageBox::Answer::Yes);
    EXPECT_EQ(ask.Press(no.x, no.y, w, h), MessageBox::Answer::No);
    EXPECT_EQ(ask.Key(true), MessageBox::Answer::Yes);
    EXPECT_EQ(ask.Key(false), MessageBox::Answer::No);
    EXPECT_TRUE(ok.PanelRect(w, h).Contains(okButton.x, okButton.y));
}

TEST(PreferencesView, PressesOpenAListChooseARowAndPressButtons) {
    TempFolder folder("qv_prefs_view");
    auto audio = std::make_shared<FakeAudioSystem>();
    audio->driverThread = false;
    audio->devices = {Device("Main", 2, 2, {48000}, 48000, true, true)};
    AppHost host(std::make_unique<ProbePlugin>(), FakeBackends(audio, nullptr));
    host.settingsPath = folder / "settings.ini";
    host.stopTimings = {std::chrono::milliseconds(1), 5, 60000};
    host.Init();
    // The dialog works on the host and the view on the dialog, so they are declared in that order
    // and destroyed in reverse.
    PreferencesDialog dialog(host);
    PreferencesView view(dialog);
    const float w = 1280, h = 784;

    // Every list and button lies inside the panel, and none overlaps another.
    const gfx::Rect panel = view.PanelRect(w, h);
    std::vector<gfx::Rect> placed;
    for (const auto& p : PreferencesView::ListPlaces()) {
        placed.push_back(view.ListRect(p.item, w, h));
    }
    for (const auto& b : PreferencesView::ButtonPlaces()) {
        placed.push_back(view.ButtonRect(b.button, w, h));
    }
    // The far corner is tested one pixel in, at right - 1 and bottom - 1, because the right and
    // bottom edges count as outside a rectangle. Starting j at i + 1 compares each pair once and
    // no rectangle with itself.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        EXPECT_TRUE(panel.Contains(placed[i].left, placed[i].top) &&
                    panel.Contains(placed[i].right - 1, placed[i].bottom - 1))
            << i;
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            EXPECT_FALSE(placed[i].Intersects(placed[j])) << i << " and " << j;
        }
    }

    const gfx::Point buffer = Centre(view.ListRect(PreferencesDialog::kBufferSize, w, h));
    view.Press(buffer.x, buffer.y, w, h);
    // This stops the test if the list stayed closed, since the row press below would then prove
    // nothing.
    ASSERT_EQ(view.OpenList(), PreferencesDialog::kBufferSize);
    view.Wheel(10); // to the top: row 0 is "32"
    const gfx::Point first = Centre(view.RowRect(0, w, h));
    view.Press(first.x, first.y, w, h);
    EXPECT_FALSE(view.ListOpen());
    // The choice reaches the host's settings at once, before the dialog ends, which gives the
    // cancel below something to undo.
    EXPECT_EQ(host.settings.bufferSize, 32u);

    // A disabled list does not open; Escape cancels and restores the snapshot.
    const gfx::Point rate = Centre(view.ListRect(PreferencesDialog::kSampleRate, w, h));
    view.Press(rate.x, rate.y, w, h);
    EXPECT_FALSE(view.ListOpen());
    view.Key(false, true);
    EXPECT_EQ(dialog.GetState(), PreferencesDialog::State::EndedCancel);
    // Cancelling brings back 512, the size from before the row press, in place of the 32 chosen
    // above.
    EXPECT_EQ(host.settings.bufferSize, 512u);
}

} // namespace
