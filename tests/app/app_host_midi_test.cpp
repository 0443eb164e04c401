/*
 * Checks how AppHost lists, opens and filters MIDI ports and how messages travel between the ports
 * and the plug-in. Incoming messages are delivered through the fake, wait in queues and reach the
 * probe plug-in only when an audio block runs. The audio fake has no driver thread, so tests open
 * a stream with ChangeAudio and run that block themselves. Outgoing messages are sent on their own
 * and have to be waited for.
 */
#include "app/app_host.h"
#include "tests/app/fake_devices.h"

#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Two input ports and one output port stand beside a single default sound card. The host keeps
// using both fakes, so TearDown destroys it before they go.
struct AppHostMidi : ::testing::Test {
    void SetUp() override {
        audio = std::make_shared<FakeAudioSystem>();
        audio->driverThread = false;
        audio->devices = {Device("Card", 2, 2, {48000}, 48000, true, true)};
        midi.inputPorts = {"Keys 20:0", "Pads 24:0"};
        midi.outputPorts = {"Synth 128:0"};
    }
    void TearDown() override { host.reset(); }
    AppHost& MakeHost() {
        auto plugin = std::make_unique<ProbePlugin>();
        probe = plugin.get();
        host = std::make_unique<AppHost>(std::move(plugin), FakeBackends(audio, &midi));
        host->settingsPath = folder / "settings.ini";
        host->stopTimings = {std::chrono::milliseconds(1), 5, 60000}; // no driver thread: nothing to fade
        return *host;
    }
    // Runs one 64-frame block, which hands the queued messages to the plug-in.
    void RunBlock() {
        // Needs a successful ChangeAudio first, because the device is used without a check. 64
        // frames make exactly one plug-in block, so nothing is left over between calls.
        auto* device = static_cast<FakeAudioDevice*>(host->Device());
        std::vector<double> out;
        device->Call(64, out);
    }
    std::string FileText() const { return ReadTextFile(folder / "settings.ini"); }

    TempFolder temp{"qv_app_midi"};
    const fs::path folder = temp.Path();
    std::shared_ptr<FakeAudioSystem> audio;
    FakeMidiSystem midi;
    std::unique_ptr<AppHost> host;
    ProbePlugin* probe = nullptr;
};

TEST_F(AppHostMidi, StartUpOpensTheNamedPortsAndIgnoresClockAndTimeCode) {
    AppHost& h = MakeHost();
    h.settings.midiInputPort = "Pads 24:0";
    h.settings.midiOutputPort = "Synth 128:0";
    // Init reads the file, which does not exist yet, so the names above stay.
    ASSERT_TRUE(h.Init());
    EXPECT_EQ(h.MidiInputNames(), (std::vector<std::string>{"off", "Keys 20:0", "Pads 24:0"}));
    EXPECT_EQ(h.MidiOutputNames(), (std::vector<std::string>{"off", "Synth 128:0"}));
    // The host's list begins with "off", so its positions are one higher than the system's port
    // numbers: "Pads 24:0" is entry 2 in the list but port 1 here.
    EXPECT_EQ(midi.openInput, 1);
    EXPECT_EQ(midi.openOutput, 0);
    EXPECT_FALSE(midi.ignoreSysex);
    EXPECT_TRUE(midi.ignoreTime);
    EXPECT_FALSE(midi.ignoreSense);
}

// Names are compared exactly, including case: "off" gives 0, real ports count from 1 and an
// unknown name gives -1. Opening a missing port still succeeds, but it closes the input and stores
// "off".
TEST_F(AppHostMidi, PortIndexAndMissingPortsBecomeOff) {
    AppHost& h = MakeHost();
    h.Init();
    EXPECT_EQ(h.GetMidiPortIndex(MidiDirection::Input, "off"), 0);
    EXPECT_EQ(h.GetMidiPortIndex(MidiDirection::Input, "Pads 24:0"), 2);
    EXPECT_EQ(h.GetMidiPortIndex(MidiDirection::Input, "pads 24:0"), -1);
    EXPECT_EQ(h.GetMidiPortIndex(MidiDirection::Output, "Synth 128:0"), 1);

    h.settings.midiInputPort = "Unplugged";
    // Removing the file proves that the text checked below was written by OpenMidiPort.
    fs::remove(folder / "settings.ini");
    EXPECT_TRUE(h.OpenMidiPort(MidiDirection::Input, "Unplugged"));
    EXPECT_EQ(h.settings.midiInputPort, "off");
    EXPECT_EQ(midi.openInput, -1);
    EXPECT_NE(FileText().find("[midi]\nindev=off"), std::string::npos);

    EXPECT_TRUE(h.OpenMidiPort(MidiDirection::Input, "Keys 20:0"));
    EXPECT_EQ(midi.openInput, 0);
    EXPECT_TRUE(h.OpenMidiPort(MidiDirection::Input, "off")); // closes and opens none
    EXPECT_EQ(midi.openInput, -1);
}

// Setting 0 lets all channels through, while 1 to 16 match the status byte's low four bits plus
// one. With setting 3, 0x92 passes and 0x93 does not. Statuses from 0xF0 up carry no channel and
// pass whatever the setting.
TEST_F(AppHostMidi, TheInputChannelFiltersChannelMessagesOnly) {
    struct Case {
        std::uint32_t channel;
        std::vector<std::uint8_t> bytes;
        bool passes;
    };
    const Case cases[] = {
        {3, {0x92, 60, 100}, true}, {3, {0x93, 60, 100}, false}, {3, {0xF2, 1, 2}, true},
        {3, {0xFE}, true},          {0, {0x9F, 60, 1}, true},    {16, {0xBF, 7, 1}, true},
        {16, {0xB0, 7, 1}, false},  {1, {0xE0, 0, 64}, true},
    };
    AppHost& h = MakeHost();
    h.Init();
    h.ChangeAudio();
    for (const Case& c : cases) {
        probe->midi.clear();
        h.settings.midiInputChannel = c.channel;
        // The new channel is published before the message arrives, so each case is filtered by its
        // own setting.
        h.PublishMidiInputChannel();
        midi.Deliver(c.bytes);
        RunBlock();
        EXPECT_EQ(probe->midi.size(), c.passes ? 1u : 0u) << int(c.bytes[0]) << " on channel " << c.channel;
    }
}

// Channel messages of one or two bytes get zeros for the bytes they lack. A system exclusive
// message may have 512 bytes, but one of 513 is dropped without holding back the 4-byte one after
// it.
TEST_F(AppHostMidi, ShortMessagesFillMissingBytesAndLongOnesAreSysEx) {
    AppHost& h = MakeHost();
    h.Init();
    h.ChangeAudio();
    midi.Deliver({0xC1});
    midi.Deliver({0xD2, 33});
    std::vector<std::uint8_t> sysex(512, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    midi.Deliver(sysex);
    sysex.insert(sysex.begin() + 1, 0x22); // 513 bytes
    midi.Deliver(sysex);
    midi.Deliver({0xF0, 0x7E, 0x01, 0xF7});
    RunBlock();
    ASSERT_EQ(probe->midi.size(), 2u);
    EXPECT_EQ(probe->midi[0].status, 0xC1);
    EXPECT_EQ(probe->midi[0].data1, 0);
    EXPECT_EQ(probe->midi[0].data2, 0);
    EXPECT_EQ(probe->midi[1].data1, 33);
    EXPECT_EQ(probe->midi[1].data2, 0);
    EXPECT_EQ(probe->sysexSizes, (std::vector<int>{512, 4}));
}

TEST_F(AppHostMidi, FullQueuesDropWhatDoesNotFit) {
    AppHost& h = MakeHost();
    h.Init();
    h.ChangeAudio();
    // No block runs in between, so nothing leaves the queues while they fill. The counts 40 and 6
    // have to stay above the queue sizes for the test to mean anything.
    for (int i = 0; i < 40; ++i) {
        midi.Deliver({0x90, std::uint8_t(i), 100});
    }
    const std::vector<std::uint8_t> sysex = {0xF0, 1, 2, 3, 0xF7};
    for (int i = 0; i < 6; ++i) {
        midi.Deliver(sysex);
    }
    RunBlock();
    EXPECT_EQ(probe->midi.size(), std::size_t(StandaloneWrapper::kMidiQueueSize));
    // The note numbers count up from 0, so this last value shows that the oldest messages are kept
    // and the late ones dropped.
    EXPECT_EQ(probe->midi.back().data1, StandaloneWrapper::kMidiQueueSize - 1);
    EXPECT_EQ(probe->sysexSizes.size(), std::size_t(StandaloneWrapper::kSysExQueueSize));
}

// If the input client cannot be made, there are no clients at all: the name list is empty, without
// even "off", and opening a port fails.
TEST_F(AppHostMidi, AClientThatCannotBeMadeLeavesNoMidiLists) {
    midi.failInput = true;
    AppHost& h = MakeHost();
    EXPECT_FALSE(h.InitMidi());
    h.ProbeMidi();
    EXPECT_FALSE(h.HasMidiClients());
    EXPECT_TRUE(h.MidiInputNames().empty());
    EXPECT_FALSE(h.OpenMidiPort(MidiDirection::Input, "Keys 20:0"));
}

TEST_F(AppHostMidi, ThePluginsOutgoingMessagesReachTheOutputPort) {
    AppHost& h = MakeHost();
    h.settings.midiOutputPort = "Synth 128:0";
    h.Init();
    ASSERT_TRUE(h.Plugin().SendMidiMsg(qvf::MidiMessage::NoteOn(0, 1, 64, 90)));
    // The message leaves some time after SendMidiMsg returns, and the list is shared, hence the
    // lock. A timeout shows up in the size check below.
    WaitUntil(
        [&] {
            std::lock_guard<std::mutex> guard(midi.sentLock);
            return !midi.sent.empty();
        },
        kEventLimit, std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> guard(midi.sentLock);
    ASSERT_EQ(midi.sent.size(), 1u);
    // The channel counts from 0, so channel 1 gives status 0x91, followed by note 64 and velocity
    // 90.
    EXPECT_EQ(midi.sent[0], (std::vector<std::uint8_t>{0x91, 64, 90}));
}

TEST_F(AppHostMidi, ExitingIgnoresLateMessages) {
    AppHost& h = MakeHost();
    h.Init();
    // A call with no bytes and length 0 has to return without reading the message.
    AppHost::MidiCallback(nullptr, 0, &h);
    const std::uint8_t note[3] = {0x90, 60, 1};
    host.reset(); // the callback was cancelled; nothing may reach a destroyed host
    EXPECT_EQ(midi.callback, nullptr);
    (void)note;
}

} // namespace
