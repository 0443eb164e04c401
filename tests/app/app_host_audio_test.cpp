/*
 * Drives AppHost against a fake audio system, from choosing devices and a sample rate through
 * opening, running and stopping a stream. Each test sets up the fake's devices and failure
 * switches, builds a host around a probe plug-in, and then reads back what the fake recorded, what
 * the plug-in saw and what the settings file says. Some tests let the fake's driver thread make
 * the callbacks; others turn it off and call the device by hand, so that the number of frames is
 * exact. What the driver thread records is shared with the test and is read under the system's
 * lock.
 */
#include "app/app_host.h"
#include "app/host_settings.h"
#include "tests/app/fake_devices.h"

#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Holds the fakes a host runs on and the observers the tests read. The folder path is initialised
// from the temp folder, so temp has to be declared before it.
struct AppHostAudio : ::testing::Test {
    void SetUp() override {
        system = std::make_shared<FakeAudioSystem>();
        // One card with two inputs and two outputs that is both the default input and the default
        // output. Tests that need another line-up replace the list before the host looks at it.
        system->devices = {Device("card: Duplex", 2, 2, {44100, 48000}, 48000, true, true)};
    }
    // The host goes first, while the fakes it was built on still exist.
    void TearDown() override { host.reset(); }
    // A host on the fakes with its settings file in the test's folder and short stop waits.
    AppHost& MakeHost(const std::string& channelIo = "2-2", bool withMidi = false) {
        auto plugin = std::make_unique<ProbePlugin>(channelIo);
        // The host owns the plug-in, so this pointer is good only until the host is reset or
        // replaced by another MakeHost call.
        probe = plugin.get();
        host = std::make_unique<AppHost>(std::move(plugin), FakeBackends(system, withMidi ? &midi : nullptr));
        host->settingsPath = folder / "settings.ini";
        // Polled until the event, so generous limits cost nothing unless a machine is busy.
        host->stopTimings = {1ms, 5000, 60000};
        // Messages are recorded as title, colon and text, which is why the tests expect strings
        // such as "Error: Please check the audio settings".
        host->showMessage = [this](const std::string& text, const std::string& title) {
            messages.push_back(title + ": " + text);
        };
        return *host;
    }
    std::string FileText() const { return ReadTextFile(folder / "settings.ini"); }
    void WaitForCallbacks(std::size_t n) {
        const bool made = WaitUntil(
            [&] {
                // The driver thread appends to the outputs, so their size is read under the same
                // lock.
                std::lock_guard<std::mutex> guard(system->lock);
                return system->outputs.size() >= n;
            },
            kEventLimit, 1ms);
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(made) << "the driver made no callbacks";
    }

    TempFolder temp{"qv_app_host"};
    const fs::path folder = temp.Path();
    std::shared_ptr<FakeAudioSystem> system;
    FakeMidiSystem midi;
    std::unique_ptr<AppHost> host;
    ProbePlugin* probe = nullptr;
    std::vector<std::string> messages;
};

TEST_F(AppHostAudio, FirstStartOpensTheDefaultDevicesAndRewritesTheSettings) {
    AppHost& h = MakeHost();
    ASSERT_TRUE(h.Init());
    // The stored name has no match, so the default card is opened. "card: Duplex" loses everything
    // up to the colon and is stored as " Duplex", with its leading blank.
    ASSERT_TRUE(h.ChangeAudio());
    // "Default Device" matches nothing: the defaults are used and their names stored.
    EXPECT_EQ(h.settings.inputDevice, " Duplex");
    EXPECT_EQ(h.settings.outputDevice, " Duplex");
    EXPECT_EQ(h.settings.sampleRate, 48000u);
    // Quoted, so the next start reads the blank back and finds the device again.
    EXPECT_NE(FileText().find("outdev=\" Duplex\"\n"), std::string::npos);
    EXPECT_NE(FileText().find("sr=48000"), std::string::npos);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(system->opens.back(), "in=2 out=2 rate=48000 frames=512");
    EXPECT_EQ(probe->resets, 1);
    // The device runs with 512 frames, yet the plug-in is told 64, the fixed block size it is
    // called with.
    EXPECT_EQ(probe->GetBlockSize(), 64);
    EXPECT_EQ(probe->GetSampleRate(), 48000.0);
    EXPECT_EQ(probe->announced.size(), 3u);
    // After a successful open the active settings match the stored ones, including the names and
    // rate filled in on the way.
    EXPECT_TRUE(HostSettingsEqual(h.activeSettings, h.settings));
}

TEST_F(AppHostAudio, MissingDevicesWithoutDefaultsAskTheUserToCheckTheSettings) {
    // The only device is not marked as a default, so there is nothing to fall back on. The failure
    // comes before any stream is tried, which the empty opens list confirms.
    system->devices = {Device("Other", 2, 2)};
    AppHost& h = MakeHost();
    h.Init();
    h.settings.inputDevice = "Gone";
    EXPECT_FALSE(h.ChangeAudio());
    EXPECT_EQ(messages, std::vector<std::string>{"Error: Please check the audio settings"});
    EXPECT_EQ(h.settings.inputDevice, "Gone"); // the names that were not found are kept
    EXPECT_TRUE(system->opens.empty());
}

TEST_F(AppHostAudio, AMissingInputIsReplacedByTheDefaultInput) {
    system->devices = {Device("Out", 0, 2, {48000}, 48000, false, true),
                       Device("Mic", 2, 0, {48000}, 48000, true)};
    AppHost& h = MakeHost();
    h.Init();
    h.settings.inputDevice = "Unplugged";
    h.settings.outputDevice = "Out";
    // The file written by Init is removed, so the text found below can only come from ChangeAudio
    // saving the replaced name.
    fs::remove(folder / "settings.ini");
    ASSERT_TRUE(h.ChangeAudio());
    EXPECT_EQ(h.settings.inputDevice, "Mic");
    EXPECT_NE(FileText().find("indev=Mic"), std::string::npos);
}

TEST_F(AppHostAudio, DeviceNamesDropTheDriverPrefixUpToTheFirstColon) {
    // The fake numbers its devices from 10, so these are 10, 11 and 12. Only the first colon
    // splits a name: "a:b:c" becomes "b:c".
    system->devices = {Device("word: second", 0, 2), Device("a:b:c", 0, 2), Device("plain", 0, 2)};
    AppHost& h = MakeHost();
    h.Init();
    EXPECT_EQ(h.GetAudioDeviceName(10), " second");
    EXPECT_EQ(h.GetAudioDeviceName(11), "b:c");
    EXPECT_EQ(h.GetAudioDeviceName(12), "plain");
    EXPECT_EQ(h.FindAudioDevice(" second"), 10u);
    // Lookup compares the whole shortened name, so leaving out the leading blank finds nothing.
    EXPECT_EQ(h.FindAudioDevice("second"), std::nullopt);
    EXPECT_EQ(h.OutputDeviceIds(), (std::vector<std::uint32_t>{10, 11, 12}));
    EXPECT_TRUE(h.InputDeviceIds().empty());
}

// The rules are tried in order: the output's preferred rate if the input has it, the input's
// preferred rate if the output has it, the stored rate if both have it, then the first output rate
// the input also has. With nothing shared the output's preference wins, and without one the stored
// rate or, if that is 0, 44100.
TEST_F(AppHostAudio, SampleRateChoice) {
    struct Case {
        AudioDeviceInfo in, out;
        std::uint32_t stored;
        std::string io;
        std::uint32_t expected;
    };
    // In the first case the output prefers 48000 and the input offers it, so 48000 beats the
    // stored 96000 before later rules are reached.
    const Case cases[] = {
        {Device("i", 2, 0, {44100, 48000}, 44100), Device("o", 0, 2, {44100, 48000}, 48000), 96000, "2-2",
         48000},
        // The output prefers a rate the input lacks: the input's preference.
        {Device("i", 2, 0, {44100}, 44100), Device("o", 0, 2, {44100, 96000}, 96000), 48000, "2-2", 44100},
        // Neither preference is shared: the stored rate.
        {Device("i", 2, 0, {32000, 88200}, 32000), Device("o", 0, 2, {88200, 96000}, 96000), 88200, "2-2",
         88200},
        // Nothing preferred is shared: the first output rate the input has.
        {Device("i", 2, 0, {22050, 88200}, 22050), Device("o", 0, 2, {96000, 88200}, 96000), 48000, "2-2",
         88200},
        // Nothing shared at all: the output's preference.
        {Device("i", 2, 0, {22050}, 22050), Device("o", 0, 2, {96000}, 96000), 48000, "2-2", 96000},
        // A plug-in without inputs ignores the input device.
        {Device("i", 2, 0, {22050}, 22050), Device("o", 0, 2, {96000}, 96000), 48000, "0-2", 96000},
        // An output that tells nothing: the stored rate, then 44100.
        {Device("i", 2, 0, {}, 0), Device("o", 0, 2, {}, 0), 32000, "2-2", 32000},
        {Device("i", 2, 0, {}, 0), Device("o", 0, 2, {}, 0), 0, "2-2", 44100},
    };
    // Each case gets a new host and a new device list, in which the input is device 10 and the
    // output 11.
    for (const Case& c : cases) {
        system->devices = {c.in, c.out};
        AppHost& h = MakeHost(c.io);
        h.SelectDriver();
        h.settings.sampleRate = c.stored;
        EXPECT_EQ(h.PickSampleRate(10, 11), c.expected) << c.out.preferredSampleRate << " " << c.stored;
    }
    // With no device object there are no rates to ask for, and a stored rate of 0 leaves 44100.
    host.reset();
    system->devices.clear();
    AppHost& none = MakeHost();
    none.settings.driver = 5; // no device object
    none.SelectDriver();
    none.settings.sampleRate = 0;
    EXPECT_EQ(none.PickSampleRate(0, 0), 44100u);
}

// An open that fails with two inputs is tried with one and then with none, always with both
// outputs and the same rate and buffer. A limit of 1 therefore stops at the second attempt, a
// limit of 0 at the third, and if everything is refused the call fails after three.
TEST_F(AppHostAudio, OpenRetriesWithOneInputThenWithoutInput) {
    struct Case {
        std::uint32_t maxInputs;
        bool refuseAll;
        bool opened;
        int inputs;
        std::vector<std::string> opens;
    };
    const Case cases[] = {
        {2, false, true, 2, {"in=2 out=2 rate=48000 frames=256"}},
        {1, false, true, 1, {"in=2 out=2 rate=48000 frames=256", "in=1 out=2 rate=48000 frames=256"}},
        {0,
         false,
         true,
         0,
         {"in=2 out=2 rate=48000 frames=256", "in=1 out=2 rate=48000 frames=256",
          "in=none out=2 rate=48000 frames=256"}},
        {2,
         true,
         false,
         0,
         {"in=2 out=2 rate=48000 frames=256", "in=1 out=2 rate=48000 frames=256",
          "in=none out=2 rate=48000 frames=256"}},
    };
    for (const Case& c : cases) {
        system->opens.clear();
        system->maxInputChannels = c.maxInputs;
        system->refuseOpen = c.refuseAll;
        system->driverThread = false;
        AppHost& h = MakeHost();
        h.SelectDriver();
        EXPECT_EQ(h.OpenAudioStream(10, 10, 48000, 256), c.opened);
        EXPECT_EQ(system->opens, c.opens);
        // The plug-in must be told how many inputs were really opened, not how many were asked
        // for. After a failed open neither count is checked.
        if (c.opened) {
            EXPECT_EQ(h.OpenedInputChannels(), c.inputs);
            EXPECT_EQ(probe->NInChansConnected(), c.inputs);
        }
    }
}

// The fake allows one input, so the open falls back from two channels to one. A constant 0.5 is
// then fed in by hand, and it must reach the plug-in unchanged.
TEST_F(AppHostAudio, TheSecondInputReadsSilenceWhenOnlyOneOpened) {
    system->maxInputChannels = 1;
    system->driverThread = false;
    AppHost& h = MakeHost();
    h.SelectDriver();
    ASSERT_TRUE(h.OpenAudioStream(10, 10, 48000, 64));
    auto* device = static_cast<FakeAudioDevice*>(h.Device());
    std::vector<double> out;
    device->Call(64, out, 0.5);
    device->Call(64, out, 0.5);
    EXPECT_EQ(probe->lastInput, 0.5);
    EXPECT_EQ(h.OpenedInputChannels(), 1);
}

// Device buffers are cut or gathered into blocks of 64 frames, and a remainder waits for later
// callbacks. With 100 frames the loop makes 82 calls, 8200 frames in all, which gives 128 blocks
// and leaves 8 frames over.
TEST_F(AppHostAudio, BlocksOf64FramesForAnyDeviceBuffer) {
    for (const std::uint32_t frames : {1u, 63u, 64u, 100u, 4096u}) {
        SCOPED_TRACE(frames);
        system->driverThread = false;
        // The fake overrides the 512 frames asked for below, and the host must report the size the
        // device really uses.
        system->forcedBufferFrames = frames;
        AppHost& h = MakeHost();
        h.SelectDriver();
        ASSERT_TRUE(h.OpenAudioStream(10, 10, 48000, 512));
        EXPECT_EQ(h.StreamBufferSize(), frames);
        auto* device = static_cast<FakeAudioDevice*>(h.Device());
        std::vector<double> out;
        std::uint32_t total = 0;
        while (total < 8192) {
            // A return value of 0 lets the stream go on, unlike the 2 expected from a callback
            // that aborts.
            EXPECT_EQ(device->Call(frames, out), 0);
            total += frames;
        }
        for (int n : probe->blocks) {
            ASSERT_EQ(n, 64);
        }
        EXPECT_EQ(h.FramesProcessed(), std::uint64_t(probe->blocks.size()) * 64);
        EXPECT_EQ(probe->blocks.size(), total / 64);
    }
}

TEST_F(AppHostAudio, FadesInOnTheFirstCallbackAndOutOnTheLast) {
    system->callbackFrames = 128;
    AppHost& h = MakeHost();
    h.SelectDriver();
    ASSERT_TRUE(h.OpenAudioStream(10, 10, 48000, 128));
    // Three callbacks guarantee a fade-in and at least one full-level buffer before the stop is
    // asked for.
    WaitForCallbacks(3);
    ASSERT_TRUE(h.StopAudio());
    std::lock_guard<std::mutex> guard(system->lock);
    const auto& outs = system->outputs;
    ASSERT_GE(outs.size(), 4u);
    // The probe's signal is a steady 1.0, so the output shows the gain itself. Over 128 frames the
    // fade-in starts at 0 and reaches 0.5 at frame 64; the next buffer is at full level.
    for (std::size_t j = 0; j < 128; ++j) {
        ASSERT_DOUBLE_EQ(outs[0][j], double(j) / 128.0) << j; // fade in
        ASSERT_EQ(outs[1][j], 1.0);
    }
    // The callback that saw the stop request fades out; every later one is silent until the host lets go.
    std::size_t last = 1;
    // The search starts after the fade-in. A fade-out buffer begins at 127/128 and ends at 0, so
    // it fails the full-level test at its first sample.
    while (last < outs.size() && outs[last][0] == 1.0 && outs[last][127] == 1.0) {
        ++last;
    }
    ASSERT_LT(last, outs.size());
    for (std::size_t j = 0; j < 128; ++j) {
        ASSERT_DOUBLE_EQ(outs[last][j], (127.0 - double(j)) / 128.0) << j;
    }
    for (std::size_t k = last + 1; k < outs.size(); ++k) {
        for (double v : outs[k]) {
            ASSERT_EQ(v, 0.0);
        }
    }
    EXPECT_EQ(system->objectsMade, 2); // the stopped stream's object went; a fresh one stands ready
    EXPECT_NE(h.Device(), nullptr);
}

TEST_F(AppHostAudio, ACallbackAfterTheHostLetGoIsSilentAndAborts) {
    // A new lifetime has no host, which is the state a late callback finds. The buffer starts at
    // 0.7 so that zeros prove it was written.
    AudioCallbackLifetime lifetime;
    lifetime.outputChannels = 2;
    std::vector<double> out(2 * 32, 0.7);
    EXPECT_EQ(AppHost::AudioCallback(out.data(), nullptr, 32, &lifetime), 2);
    for (double v : out) {
        ASSERT_EQ(v, 0.0);
    }
    // A callback that finds the lock taken does the same instead of waiting.
    lifetime.host = reinterpret_cast<AppHost*>(&lifetime);
    // Filled again, so the silence checked below must come from the second call.
    std::fill(out.begin(), out.end(), 0.7);
    std::lock_guard<std::mutex> held(lifetime.lock);
    // The call runs on another thread because a thread may not try a std::mutex it already holds.
    // The host pointer set above is no real host, so the callback has to give up on the lock
    // before using it.
    std::thread([&] { EXPECT_EQ(AppHost::AudioCallback(out.data(), nullptr, 32, &lifetime), 2); }).join();
    EXPECT_EQ(out[5], 0.0);
}

TEST_F(AppHostAudio, AStopThatHangsLeavesAPendingTeardownUntilTheDriverReturns) {
    AppHost& h = MakeHost();
    // Short limits make the stop give up quickly; the elapsed time below must still reach 30 ms.
    h.stopTimings = {1ms, 20, 30};
    h.SelectDriver();
    ASSERT_TRUE(h.OpenAudioStream(10, 10, 48000, 64));
    WaitForCallbacks(2);
    // The fake's stop now blocks until ReleaseStop, as a stuck driver would.
    system->hangStop = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(h.StopAudio());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_TRUE(h.TeardownPending());
    EXPECT_EQ(h.Device(), nullptr);
    // Until the worker ends every stop, driver change and open is refused at once.
    EXPECT_FALSE(h.StopAudio());
    EXPECT_FALSE(h.SelectDriver());
    EXPECT_FALSE(h.ChangeAudio());
    EXPECT_FALSE(h.OpenAudioStream(10, 10, 48000, 64));
    system->ReleaseStop();
    // The worker ends at some moment after the release, so StopAudio is repeated until it
    // succeeds. From then on a fresh device stands ready and streams open again.
    EXPECT_TRUE(WaitUntil([&] { return h.StopAudio(); }, kEventLimit, 1ms));
    EXPECT_FALSE(h.TeardownPending());
    ASSERT_NE(h.Device(), nullptr);
    EXPECT_TRUE(h.OpenAudioStream(10, 10, 48000, 64));
}

// An unknown driver number makes both SelectDriver and ChangeAudio fail, but it is not final:
// setting a valid number and selecting again brings a device back.
TEST_F(AppHostAudio, ADriverNumberOtherThanTheTwoLeavesNoDevice) {
    AppHost& h = MakeHost();
    h.settings.driver = 2;
    EXPECT_FALSE(h.SelectDriver());
    EXPECT_EQ(h.Device(), nullptr);
    EXPECT_FALSE(h.ChangeAudio());
    h.settings.driver = 1;
    EXPECT_TRUE(h.SelectDriver());
    EXPECT_NE(h.Device(), nullptr);
}

TEST_F(AppHostAudio, NoIoOpensNothingAndTouchesNoPort) {
    AppHost& h = MakeHost("2-2", true);
    midi.inputPorts = {"Keys"};
    // Set before Init, so neither an audio object nor a MIDI client is made even though a port
    // exists. Both calls still succeed and the settings file is still written.
    h.noIo = true;
    ASSERT_TRUE(h.Init());
    EXPECT_TRUE(h.ChangeAudio());
    EXPECT_EQ(h.Device(), nullptr);
    EXPECT_FALSE(h.HasMidiClients());
    EXPECT_EQ(system->objectsMade, 0);
    EXPECT_EQ(h.settings.midiInputPort, "off"); // construction value, written on the first start
    EXPECT_NE(FileText().find("indev=Default Device"), std::string::npos);
}

TEST_F(AppHostAudio, DevicesThatRefuseToOpenAskTheUserToCheckTheSettings) {
    system->refuseOpen = true;
    system->driverThread = false;
    AppHost& h = MakeHost();
    ASSERT_TRUE(h.Init());
    EXPECT_FALSE(h.ChangeAudio());
    // Unlike the missing-device case, the devices are found and opens are attempted; the user gets
    // the same message once they all fail.
    EXPECT_FALSE(system->opens.empty());
    EXPECT_EQ(messages, std::vector<std::string>{"Error: Please check the audio settings"});
}

// Here the stream fails to start rather than to open. The active settings must then keep their old
// 512 frames, although 1024 was requested and stored in the settings.
TEST_F(AppHostAudio, StartFailureKeepsTheActiveSettings) {
    system->refuseStart = true;
    system->driverThread = false;
    AppHost& h = MakeHost();
    h.SelectDriver();
    h.settings.bufferSize = 1024;
    EXPECT_FALSE(h.OpenAudioStream(10, 10, 48000, 1024));
    EXPECT_EQ(h.activeSettings.bufferSize, 512u);
}

} // namespace
