/*
 * Drives the preferences dialog against a host built on fake audio and MIDI systems. The tests
 * pick list positions with Choose, press buttons, and then compare the dialog's lists, the host's
 * settings and the fake's record of opened streams. A choice lands in the host's settings right
 * away, and MIDI choices also act right away, while a new buffer size reaches the stream through
 * Apply or OK. Cancel goes back to the snapshot taken when the dialog was built. The fixture's
 * stream of 2 inputs, 2 outputs, 48000 Hz and 512 frames is the baseline for the comparisons.
 */
#include "app/app_host.h"
#include "app/preferences_dialog.h"
#include "tests/app/fake_devices.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using D = PreferencesDialog;

struct Preferences : ::testing::Test {
    void SetUp() override {
        audio = std::make_shared<FakeAudioSystem>();
        audio->driverThread = false;
        // The devices differ in channel count and rates, so switching between them changes several
        // lists. Eight names 48000 twice on purpose: Commands checks what the rate list makes of
        // it.
        audio->devices = {Device("Main", 2, 2, {44100, 48000}, 48000, true, true),
                          Device("Eight", 8, 8, {48000, 96000, 48000}, 96000)};
        // With one port each way, position 0 in a MIDI list is "off" and position 1 is the port.
        midi.inputPorts = {"Keys"};
        midi.outputPorts = {"Synth"};
        auto plugin = std::make_unique<ProbePlugin>();
        host = std::make_unique<AppHost>(std::move(plugin), FakeBackends(audio, &midi));
        // Set before Init, so that settings are read and written in the temporary folder.
        host->settingsPath = folder / "settings.ini";
        host->stopTimings = {std::chrono::milliseconds(1), 5, 60000};
        host->Init();
        // From here on a stream is running, and the tests count further opens from this state.
        host->ChangeAudio();
    }
    // The host goes first, while the fake audio and MIDI systems it was given still exist.
    void TearDown() override { host.reset(); }
    // A missing file reads as an empty string, so a search in it simply finds nothing.
    std::string FileText() const {
        std::ifstream in(folder / "settings.ini");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    TempFolder temp{"qv_prefs"};
    const fs::path folder = temp.Path();
    std::shared_ptr<FakeAudioSystem> audio;
    FakeMidiSystem midi;
    std::unique_ptr<AppHost> host;
};

TEST_F(Preferences, ListsOpenFilledFromTheSettingsAndDevices) {
    D dialog(*host);
    struct Row {
        D::Item item;
        std::vector<std::string> items;
        int selection;
    };
    // Expected contents and selected position. Buffer position 6 is 512 and rate position 1 is
    // 48000. The left channel lists leave out the last channel, because the right one has to lie
    // above it: two channels give only "1" on the left.
    const Row rows[] = {
        {D::kDriver, {"JACK", "ALSA"}, 0},
        {D::kInputDevice, {"Main", "Eight"}, 0},
        {D::kOutputDevice, {"Main", "Eight"}, 0},
        {D::kBufferSize, {"32", "64", "96", "128", "192", "256", "512", "1024", "2048", "4096", "8192"}, 6},
        {D::kSampleRate, {"44100", "48000"}, 1},
        {D::kInputLeft, {"1"}, 0},
        {D::kInputRight, {"1", "2"}, 1},
        {D::kOutputLeft, {"1"}, 0},
        {D::kOutputRight, {"1", "2"}, 1},
        {D::kMidiInput, {"off", "Keys"}, 0},
        {D::kMidiOutput, {"off", "Synth"}, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(dialog.List(row.item).items, row.items) << row.item;
        EXPECT_EQ(dialog.List(row.item).selection, row.selection) << row.item;
    }
    // "all" and the 16 MIDI channels, so a position equals the channel number it stands for.
    EXPECT_EQ(dialog.List(D::kMidiInputChannel).Count(), 17);
    EXPECT_EQ(dialog.List(D::kMidiInputChannel).Text(0), "all");
    // With driver 0, JACK, the list shows rates but takes no choice.
    EXPECT_FALSE(dialog.List(D::kSampleRate).enabled);
    // Building the dialog takes the snapshot that Cancel later returns to.
    EXPECT_TRUE(HostSettingsEqual(host->dialogSnapshot, host->settings));
}

// The steps run in order on one dialog, so each starts from the settings the previous one left;
// reordering them changes the expected values.
TEST_F(Preferences, Commands) {
    struct Step {
        D::Item item;
        int position;
        std::function<void(const D&, const HostSettings&)> check;
    };
    const std::vector<Step> steps = {
        {D::kOutputDevice, 1,
         [](const D& d, const HostSettings& s) {
             EXPECT_EQ(s.outputDevice, "Eight");
             // Eight channels give 7 left choices, 1 to 7, and 8 right ones.
             EXPECT_EQ(d.List(D::kOutputLeft).Count(), 7);
             EXPECT_EQ(d.List(D::kOutputRight).Count(), 8);
             EXPECT_EQ(s.sampleRate, 48000u); // Main's input shares only 48000 with Eight
             // Main offers 44100 and 48000, Eight offers 48000, 96000 and 48000. Keeping Eight's
             // entries that Main shares leaves 48000 twice.
             EXPECT_EQ(d.List(D::kSampleRate).items, (std::vector<std::string>{"48000", "48000"}));
         }},
        {D::kOutputLeft, 4,
         [](const D& d, const HostSettings& s) {
             // Position 4 is channel 5, since channels count from 1. The right channel moves along
             // to 6, which is position 5 in its own list.
             EXPECT_EQ(s.outputChannelLeft, 5u);
             EXPECT_EQ(s.outputChannelRight, 6u);
             EXPECT_EQ(d.List(D::kOutputRight).selection, 5);
         }},
        {D::kOutputRight, 0,
         [](const D& d, const HostSettings& s) {
             // Position 0 asks for channel 1, which is below the left channel 5, so the right one
             // ends up at 6 again and the list shows it.
             EXPECT_EQ(s.outputChannelRight, 6u);
             EXPECT_EQ(d.List(D::kOutputRight).selection, 5);
         }},
        {D::kBufferSize, 3, [](const D&, const HostSettings& s) { EXPECT_EQ(s.bufferSize, 128u); }},
        {D::kMidiInputChannel, 3, [](const D&, const HostSettings& s) { EXPECT_EQ(s.midiInputChannel, 3u); }},
        {D::kMidiInput, 1, [](const D&, const HostSettings& s) { EXPECT_EQ(s.midiInputPort, "Keys"); }},
        {D::kInputDevice, 1,
         [](const D& d, const HostSettings& s) {
             EXPECT_EQ(s.inputDevice, "Eight");
             // The input pair starts at channel 1 here; the output channels chosen earlier have no
             // say in it.
             EXPECT_EQ(s.inputChannelLeft, 1u);
             EXPECT_EQ(d.List(D::kInputLeft).Count(), 7);
         }},
    };
    D dialog(*host);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.item);
        dialog.Choose(step.item, step.position);
        step.check(dialog, host->settings);
    }
    // The fake counts ports from 0 without the "off" row, so list position 1 is port 0. No button
    // was pressed before this check.
    EXPECT_EQ(midi.openInput, 0); // MIDI choices take effect at once
}

TEST_F(Preferences, SwitchingTheDriverBackAndForthListsEachDeviceOnce) {
    D dialog(*host);
    // Driver 1 is visited twice, so its device list is filled twice. If a refill added to the old
    // entries, Main and Eight would each appear again.
    dialog.Choose(D::kDriver, 1);
    dialog.Choose(D::kDriver, 0);
    dialog.Choose(D::kDriver, 1);
    EXPECT_EQ(dialog.List(D::kOutputDevice).items, (std::vector<std::string>{"Main", "Eight"}));
    EXPECT_EQ(host->settings.driver, 1u);
    EXPECT_EQ(host->settings.outputDevice, "Main");
}

// What the dialog found is what runs and what the file holds after a Cancel, also when the lists
// show the old values again by then: an Apply or a driver switch has touched the stream already.
TEST_F(Preferences, CancelRestoresTheSnapshotAndRestartsOnlyWhenSomethingChanged) {
    {
        // The fake records an entry per opened stream; an unchanged count proves that the running
        // stream was left alone.
        const std::size_t opens = audio->opens.size();
        D dialog(*host);
        dialog.Press(D::Button::Cancel);
        EXPECT_EQ(dialog.GetState(), D::State::EndedCancel);
        EXPECT_EQ(audio->opens.size(), opens); // nothing changed, nothing touched
    }
    {
        // Removes what earlier steps may have written, so that a file found below could only come
        // from this dialog.
        fs::remove(folder / "settings.ini");
        D dialog(*host);
        // Position 7 is 1024 frames, one step above the running 512.
        dialog.Choose(D::kBufferSize, 7);
        dialog.Press(D::Button::Cancel);
        EXPECT_EQ(host->settings.bufferSize, 512u);
        EXPECT_EQ(audio->opens.back(), "in=2 out=2 rate=48000 frames=512");
        EXPECT_FALSE(fs::exists(folder / "settings.ini"))
            << "a cancel without an Apply leaves the file unwritten";
    }
    // Apply has left a 1024-frame stream running. In the second round position 6 puts 512 back in
    // the settings, so they equal the snapshot again although the stream does not; Cancel must
    // still reopen it.
    for (const bool chooseBack : {false, true}) {
        D dialog(*host);
        dialog.Choose(D::kBufferSize, 7);
        dialog.Press(D::Button::Apply);
        EXPECT_EQ(audio->opens.back(), "in=2 out=2 rate=48000 frames=1024");
        if (chooseBack) {
            dialog.Choose(D::kBufferSize, 6);
        }
        dialog.Press(D::Button::Cancel);
        EXPECT_EQ(host->settings.bufferSize, 512u);
        EXPECT_EQ(audio->opens.back(), "in=2 out=2 rate=48000 frames=512") << chooseBack;
    }
    for (const bool chooseBack : {false, true}) {
        // Applying a driver without devices writes its choice to the file at once (the device falls
        // back to the default); a cancel writes the file back, so the next start opens what runs now.
        D dialog(*host);
        const std::vector<AudioDeviceInfo> devices = audio->devices;
        audio->devices.clear(); // the other driver lists none
        dialog.Choose(D::kDriver, 1);
        dialog.Press(D::Button::Apply);
        // Shows that the file really changed, which gives the driver=0 check after the Cancel its
        // meaning.
        ASSERT_NE(FileText().find("driver=1"), std::string::npos) << FileText();
        // The devices have to be back before Cancel, which needs one to reopen the old stream on.
        audio->devices = devices;
        if (chooseBack) {
            dialog.Choose(D::kDriver, 0); // the switch stops the stream
        }
        dialog.Press(D::Button::Cancel);
        // Stops the test before the pointer is used below if no device came back.
        ASSERT_NE(host->Device(), nullptr);
        EXPECT_EQ(host->Device()->StreamState(), AudioStreamState::Running) << chooseBack;
        EXPECT_EQ(audio->opens.back(), "in=2 out=2 rate=48000 frames=512") << chooseBack;
        // Compares what runs, not only what is set, with what the dialog found on opening.
        EXPECT_TRUE(HostSettingsEqual(host->activeSettings, host->dialogSnapshot)) << chooseBack;
        EXPECT_NE(FileText().find("driver=0"), std::string::npos) << FileText();
    }
}

TEST_F(Preferences, OkRestartsWhenTheSettingsDifferFromTheRunningStream) {
    // OK with unchanged settings must not interrupt the sound, so the number of opens has to stay
    // the same.
    const std::size_t opens = audio->opens.size();
    {
        D dialog(*host);
        dialog.Press(D::Button::Ok);
        EXPECT_EQ(dialog.GetState(), D::State::EndedOk);
        EXPECT_EQ(audio->opens.size(), opens);
    }
    D dialog(*host);
    // Position 5 is 256 frames, which differs from the running 512 and so calls for a restart.
    dialog.Choose(D::kBufferSize, 5);
    dialog.Press(D::Button::Ok);
    EXPECT_EQ(audio->opens.back(), "in=2 out=2 rate=48000 frames=256");
    dialog.Choose(D::kBufferSize, 1); // an ended dialog takes nothing
    EXPECT_EQ(host->settings.bufferSize, 256u);
}

TEST_F(Preferences, AStoredMidiPortThatIsGoneBecomesOff) {
    // Put in after the host's Init, so the dialog's constructor is what meets a name that the port
    // list, holding only Synth, does not have.
    host->settings.midiOutputPort = "Unplugged";
    D dialog(*host);
    // Here the stored name itself is replaced. A port lost with its server, or one that refuses to
    // open, keeps its name in the settings instead.
    EXPECT_EQ(host->settings.midiOutputPort, "off");
    EXPECT_EQ(dialog.List(D::kMidiOutput).selection, 0);
    EXPECT_TRUE(fs::exists(folder / "settings.ini"));
}

// The JACK server goes away under a running stream and comes back: the error line and the message
// once, the ports shown as off while they are gone (their names kept), and Apply reopens the audio and,
// once the server runs again, new MIDI clients on the ports the settings name.
TEST_F(Preferences, ALostServerIsReportedAndApplyReopensAudioAndMidi) {
    // Ties the fake MIDI ports to the JACK server, so losing the server takes them away together
    // with the audio.
    midi.onJack = true;
    std::vector<std::string> messages;
    host->showMessage = [&](const std::string& text, const std::string& title) {
        messages.push_back(title + ": " + text);
    };
    // Connects both ports through a dialog of its own and ends it, so the loss below hits working
    // connections.
    D before(*host);
    before.Choose(D::kMidiInput, 1);
    before.Choose(D::kMidiOutput, 1);
    before.Press(D::Button::Ok);
    ASSERT_TRUE(host->MidiPortConnected(MidiDirection::Input));
    EXPECT_FALSE(host->CheckAudioStream());
    {
        std::lock_guard<std::mutex> guard(audio->lock);
        audio->reportedError = "xrun";
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(host->CheckAudioStream()); // a report alone stops nothing
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nerrorCallback: xrun\n\n");
    EXPECT_TRUE(messages.empty());

    D open(*host); // open while the server goes
    ASSERT_EQ(open.List(D::kMidiInput).SelectedText(), "Keys");
    audio->serverGone = true;
    testing::internal::CaptureStderr();
    // The check returns true only on the call that finds the loss. The second call below returns
    // false, and a single message is expected for both.
    EXPECT_TRUE(host->CheckAudioStream());
    // An open dialog is told of the loss by this call, and its MIDI lists then follow the
    // connection state instead of the stored names.
    open.OnStreamLost();
    EXPECT_EQ(open.List(D::kMidiInput).SelectedText(), "off");
    EXPECT_FALSE(host->CheckAudioStream());
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stderrText.rfind("\nerrorCallback: ", 0), 0u) << stderrText;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Error: Audio stopped", 0), 0u) << messages[0];
    EXPECT_TRUE(host->AudioLost());
    EXPECT_FALSE(host->MidiPortConnected(MidiDirection::Input));
    EXPECT_FALSE(host->MidiPortConnected(MidiDirection::Output));

    // A dialog opened after the loss must show the same as the one that was open during it.
    D dialog(*host);
    EXPECT_EQ(dialog.List(D::kMidiInput).SelectedText(), "off");
    EXPECT_EQ(dialog.List(D::kMidiOutput).SelectedText(), "off");
    EXPECT_EQ(host->settings.midiInputPort, "Keys");
    // Baselines for the two Apply presses: the first must make no MIDI clients, the second must
    // replace the lost ones.
    const int clients = midi.clientsMade;
    const int objects = audio->objectsMade;

    // Still gone: Apply asks the user to check the settings and keeps the MIDI choices.
    dialog.Press(D::Button::Apply);
    EXPECT_EQ(messages.back(), "Error: Please check the audio settings");
    EXPECT_EQ(midi.clientsMade, clients);
    EXPECT_EQ(host->settings.midiInputPort, "Keys");

    audio->serverGone = false;
    dialog.Press(D::Button::Apply);
    EXPECT_FALSE(host->AudioLost());
    EXPECT_EQ(host->Device()->StreamState(), AudioStreamState::Running);
    EXPECT_GT(audio->objectsMade, objects) << "the device object of the lost server was kept";
    // One new client for input and one for output; each opens port 0, the only one in its list.
    EXPECT_EQ(midi.clientsMade, clients + 2);
    EXPECT_EQ(midi.openInput, 0);
    EXPECT_EQ(midi.openOutput, 0);
    EXPECT_TRUE(host->MidiPortConnected(MidiDirection::Input));
    EXPECT_EQ(dialog.List(D::kMidiInput).SelectedText(), "Keys");
    EXPECT_EQ(dialog.List(D::kMidiOutput).SelectedText(), "Synth");
    EXPECT_NE(midi.callback, nullptr); // the new input client calls the host
    EXPECT_FALSE(host->CheckAudioStream());
}

// OK after a loss reopens the audio even though the settings equal those of the lost stream.
TEST_F(Preferences, OkAfterALostStreamReopensIt) {
    audio->serverGone = true;
    // The host learns of the loss from this check, so it has to run while the server is still
    // gone.
    ASSERT_TRUE(host->CheckAudioStream());
    audio->serverGone = false;
    D dialog(*host);
    // Nothing was chosen, so a comparison of settings alone would see no reason to restart; the
    // recorded loss has to be the reason.
    dialog.Press(D::Button::Ok);
    EXPECT_FALSE(host->AudioLost());
    EXPECT_EQ(host->Device()->StreamState(), AudioStreamState::Running);
}

// A port that is listed but would not open shows as off, and its name stays in the settings.
TEST_F(Preferences, APortThatDidNotOpenIsNotShownAsChosen) {
    // The port stays in the list, and only opening it fails.
    midi.refuseOpen = true;
    D dialog(*host);
    dialog.Choose(D::kMidiInput, 1);
    EXPECT_FALSE(host->MidiPortConnected(MidiDirection::Input));
    // A new dialog has no memory of the choice, so "off" here comes from the connection state, not
    // from the stored name.
    D again(*host);
    EXPECT_EQ(again.List(D::kMidiInput).SelectedText(), "off");
    EXPECT_EQ(host->settings.midiInputPort, "Keys");
}

TEST(PreferencesWithoutDevices, NoIoLeavesTheListsEmptyButTheDialogOpens) {
    auto plugin = std::make_unique<ProbePlugin>();
    // Empty back ends: there is no audio or MIDI system to ask, so the device list stays empty and
    // the MIDI lists are missing.
    AppHost host(std::move(plugin), AppHost::Backends{});
    host.noIo = true;
    host.Init();
    D dialog(host);
    EXPECT_FALSE(dialog.HasMidiLists());
    EXPECT_EQ(dialog.List(D::kOutputDevice).Count(), 0);
    // The buffer sizes do not come from a device, so this list is filled and shows its selection
    // even here.
    EXPECT_EQ(dialog.List(D::kBufferSize).SelectedText(), "512");
    // An empty list has no position 0; the choice must do no harm, and OK must still end the
    // dialog.
    dialog.Choose(D::kOutputDevice, 0);
    dialog.Press(D::Button::Ok);
    EXPECT_EQ(dialog.GetState(), D::State::EndedOk);
}

} // namespace
