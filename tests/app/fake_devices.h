/*
 * Replaces the sound card, the MIDI ports and the plug-in around AppHost with versions a test can
 * steer and inspect. FakeBackends wraps the two system records in the factories the host calls;
 * the devices and clients made there read their orders from those records and write back what the
 * host did. Audio flows from a driver thread, or from a test using Call, through the host's
 * callback. The audio record is shared by ownership, while the MIDI record is only pointed to and
 * must outlive the backends and their clients.
 */
#pragma once

#include "app/app_host.h"
#include "app/audio_device.h"
#include "app/midi_client.h"
#include "framework/plugin_base.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A sound card the test controls. The state lives in a shared record, so it stays visible after the
// host hands its device object to a teardown thread.
struct FakeAudioSystem {
    std::vector<AudioDeviceInfo> devices;
    std::uint32_t maxInputChannels = 64; // an open asking for more input channels fails
    bool refuseOpen = false;
    bool refuseStart = false;
    std::uint32_t forcedBufferFrames = 0; // the size the "driver" picks instead of the request
    // Read once when the driver thread begins, so it has to be set before StartStream.
    std::uint32_t callbackFrames = 0;     // the driver thread's buffer; 0 uses the opened size
    bool driverThread = true;             // a started stream calls back every millisecond
    std::atomic<bool> hangStop{false};    // StopStream blocks until released
    std::atomic<int> objectsMade{0};
    // The server went away: running streams close on their own, as the library closes them, and
    // nothing opens or lists until it is back.
    std::atomic<bool> serverGone{false};
    std::string reportedError; // reported "from the library's thread", taken by the UI thread
    // Guards opens, outputs, results and reportedError where the device touches them, and goes
    // with the wait on released.
    std::mutex lock;
    std::condition_variable released;
    std::vector<std::string> opens;           // "in=<channels or none> out=<channels> rate=<r> frames=<f>"
    std::vector<std::vector<double>> outputs; // output of each driver callback, channel 0
    std::vector<int> results;                 // the callback's return values

    // Clearing the flag under the lock keeps the change from slipping between StopStream's check
    // and its wait; setting hangStop to false directly would leave a waiter asleep.
    void ReleaseStop() {
        std::lock_guard<std::mutex> guard(lock);
        hangStop = false;
        released.notify_all();
    }
};

// The stream goes from Closed to Stopped on open, to Running on start, and back through StopStream
// and CloseStream. Channel counts, callback and buffer size are stored by OpenStream before the
// driver thread exists, so Drive reads them without a lock.
class FakeAudioDevice final : public AudioDevice {
public:
    explicit FakeAudioDevice(std::shared_ptr<FakeAudioSystem> system) : system_(std::move(system)) {
        ++system_->objectsMade;
    }
    // The thread uses this object's members, and destroying a joinable std::thread would end the
    // process.
    ~FakeAudioDevice() override { JoinDriver(); }

    std::vector<std::uint32_t> DeviceIds() override {
        std::vector<std::uint32_t> ids;
        for (std::uint32_t i = 0; !system_->serverGone && i < system_->devices.size(); ++i) {
            ids.push_back(i + 10); // ids are not positions
        }
        return ids;
    }
    AudioDeviceInfo GetDeviceInfo(std::uint32_t id) override {
        // Testing id >= 10 first keeps the unsigned subtraction from wrapping. With two devices,
        // id 11 gives the second and id 12 an empty record.
        return id >= 10 && id - 10 < system_->devices.size() ? system_->devices[id - 10] : AudioDeviceInfo{};
    }
    bool OpenStream(const AudioStreamChannels& output, const AudioStreamChannels* input, std::uint32_t rate,
                    std::uint32_t& frames, AudioCallback callback, void* userData,
                    const std::string&) override {
        {
            std::lock_guard<std::mutex> guard(system_->lock);
            // Logged before any refusal and before frames is changed, so opens lists failed
            // attempts too, with the size that was asked for.
            system_->opens.push_back("in=" + (input ? std::to_string(input->channels) : std::string("none")) +
                                     " out=" + std::to_string(output.channels) +
                                     " rate=" + std::to_string(rate) + " frames=" + std::to_string(frames));
        }
        if (system_->refuseOpen || system_->serverGone ||
            (input != nullptr && input->channels > system_->maxInputChannels)) {
            state_ = AudioStreamState::Stopped; // a failed open may leave a half-open stream behind
            return false;
        }
        // frames works both ways: a request for 512 with a forced size of 256 hands 256 back to
        // the caller.
        if (system_->forcedBufferFrames != 0) {
            frames = system_->forcedBufferFrames;
        }
        frames_ = frames;
        inputs_ = input ? input->channels : 0;
        outputs_ = output.channels;
        callback_ = callback;
        user_ = userData;
        state_ = AudioStreamState::Stopped;
        return true;
    }
    // Fails without a callback, that is before a successful open or after CloseStream. An earlier
    // driver thread must have been joined by then, because assigning over a joinable std::thread
    // ends the process.
    bool StartStream() override {
        if (system_->refuseStart || callback_ == nullptr) {
            return false;
        }
        state_ = AudioStreamState::Running;
        if (system_->driverThread) {
            // Set before the thread starts, or Drive could find it false and leave at once.
            run_ = true;
            driver_ = std::thread([this] { Drive(); });
        }
        return true;
    }
    bool StopStream() override {
        {
            std::unique_lock<std::mutex> guard(system_->lock);
            system_->released.wait(guard, [this] { return !system_->hangStop; });
        }
        // Joined after the guard is gone: Drive takes the same lock to store its output, so
        // joining while holding it would deadlock.
        JoinDriver();
        state_ = AudioStreamState::Stopped;
        return true;
    }
    void CloseStream() override {
        JoinDriver();
        state_ = AudioStreamState::Closed;
        // Cleared only after the join, so a running Drive doesn't find a null callback.
        callback_ = nullptr;
    }
    // The loss of the server is noticed here, when the host asks, and not at the moment serverGone
    // is set. The thread is told to end but not joined; that is left to StopStream, CloseStream or
    // the destructor.
    AudioStreamState StreamState() override {
        if (system_->serverGone && state_ != AudioStreamState::Closed) {
            run_ = false;
            state_ = AudioStreamState::Closed;
        }
        return state_;
    }
    void SetErrorCallback(AudioErrorCallback) override {}
    bool TakeReportedError(std::string& text) override {
        std::lock_guard<std::mutex> guard(system_->lock);
        if (system_->reportedError.empty()) {
            return false;
        }
        // Taking the text empties it, so one report is delivered once.
        text = std::exchange(system_->reportedError, std::string());
        return true;
    }

    // One callback on the calling thread, as the driver would make it. Input holds `inputValue`.
    int Call(std::uint32_t frames, std::vector<double>& output, double inputValue = 0.5) {
        std::vector<double> input(std::size_t(frames) * inputs_, inputValue);
        // The fill value makes samples the callback left unwritten stand out from silence.
        output.assign(std::size_t(frames) * outputs_, -9.0);
        // With no input channels the callback gets a null input, as an output-only stream would.
        return callback_(output.data(), inputs_ ? input.data() : nullptr, frames, user_);
    }

private:
    void Drive() {
        const std::uint32_t frames = system_->callbackFrames ? system_->callbackFrames : frames_;
        std::vector<double> output;
        while (run_) {
            const int result = Call(frames, output);
            {
                std::lock_guard<std::mutex> guard(system_->lock);
                // Buffers are planar, so the first frames samples are channel 0: for 64 frames and
                // two channels, samples 0 to 63 of 128.
                system_->outputs.emplace_back(output.begin(), output.begin() + frames);
                system_->results.push_back(result);
            }
            // A result of 2 ends the calls after it has been recorded; state_ is left as it was.
            if (result == 2) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void JoinDriver() {
        run_ = false;
        // A callback that stops its own stream gets here on the driver thread, which can't join
        // itself; clearing run_ then ends the loop once that callback returns.
        if (driver_.joinable() && driver_.get_id() != std::this_thread::get_id()) {
            driver_.join();
        }
    }

    std::shared_ptr<FakeAudioSystem> system_;
    std::atomic<AudioStreamState> state_{AudioStreamState::Closed};
    std::uint32_t frames_ = 0;
    std::uint32_t inputs_ = 0;
    std::uint32_t outputs_ = 0;
    AudioCallback callback_ = nullptr;
    void* user_ = nullptr;
    std::atomic<bool> run_{false};
    std::thread driver_;
};

// MIDI ports the test names; the input callback is called by the test as the MIDI thread would.
struct FakeMidiSystem {
    std::vector<std::string> inputPorts;
    std::vector<std::string> outputPorts;
    // The fail flags make the factory return no client and an error text, whereas refuseOpen lets
    // the input client exist and makes its OpenPort fail.
    bool failInput = false;
    bool failOutput = false;
    int openInput = -1; // the open port, -1 for none
    int openOutput = -1;
    MidiInputCallback callback = nullptr;
    void* userData = nullptr;
    bool ignoreSysex = true, ignoreTime = true, ignoreSense = true;
    bool onJack = false; // the clients die with the audio server
    bool refuseOpen = false;
    // Inputs and outputs are counted together.
    int clientsMade = 0;
    std::vector<std::vector<std::uint8_t>> sent;
    std::mutex sentLock;

    // Runs the callback on the calling thread and drops the bytes when none is set. Neither the
    // open port nor the ignore flags are consulted, so a test decides itself what gets through.
    void Deliver(std::vector<std::uint8_t> bytes) {
        if (callback != nullptr) {
            callback(bytes.data(), bytes.size(), userData);
        }
    }
};

class FakeMidiInput final : public MidiInputClient {
public:
    explicit FakeMidiInput(FakeMidiSystem& s) : s_(s) { ++s_.clientsMade; }
    bool OnJackServer() override { return s_.onJack; }
    unsigned PortCount() override { return unsigned(s_.inputPorts.size()); }
    std::string PortName(unsigned p) override { return p < s_.inputPorts.size() ? s_.inputPorts[p] : ""; }
    bool OpenPort(unsigned p, const std::string&) override {
        if (s_.refuseOpen) {
            return false;
        }
        // The number isn't checked against the port list; it is recorded as given.
        s_.openInput = int(p);
        return true;
    }
    void ClosePort() override { s_.openInput = -1; }
    void SetCallback(MidiInputCallback callback, void* userData) override {
        s_.callback = callback;
        s_.userData = userData;
    }
    // userData stays, but Deliver does nothing without a callback.
    void CancelCallback() override { s_.callback = nullptr; }
    void IgnoreTypes(bool sysex, bool time, bool sense) override {
        s_.ignoreSysex = sysex;
        s_.ignoreTime = time;
        s_.ignoreSense = sense;
    }

private:
    FakeMidiSystem& s_;
};

class FakeMidiOutput final : public MidiOutputClient {
public:
    explicit FakeMidiOutput(FakeMidiSystem& s) : s_(s) { ++s_.clientsMade; }
    bool OnJackServer() override { return s_.onJack; }
    unsigned PortCount() override { return unsigned(s_.outputPorts.size()); }
    std::string PortName(unsigned p) override { return p < s_.outputPorts.size() ? s_.outputPorts[p] : ""; }
    bool OpenPort(unsigned p, const std::string&) override {
        s_.openOutput = int(p);
        return true;
    }
    void ClosePort() override { s_.openOutput = -1; }
    void SendMessage(const std::uint8_t* bytes, std::size_t size) override {
        std::lock_guard<std::mutex> guard(s_.sentLock);
        // Copies the bytes, so the caller's buffer may be reused; each call adds one entry.
        s_.sent.emplace_back(bytes, bytes + size);
    }

private:
    FakeMidiSystem& s_;
};

// A plug-in that shows what the host hands it: block lengths, MIDI, SysEx sizes; its output is a
// constant so fades are easy to read.
class ProbePlugin final : public qvf::PluginBase {
public:
    // Static because the constructor calls it to build the base class, before this object's own
    // members exist.
    static qvf::PluginConfig Config(const std::string& channelIo) {
        qvf::PluginConfig c;
        c.channelIo = channelIo;
        c.paramCount = 3;
        return c;
    }
    explicit ProbePlugin(const std::string& channelIo = "2-2")
        : qvf::PluginBase(qvf::InstanceInfo{qvf::HostApi::Standalone, 44100.0, 64}, Config(channelIo)) {
        // Room for 65536 blocks, so recording a length doesn't allocate on the audio thread until
        // that many have run.
        blocks.reserve(1 << 16);
    }

    void ProcessBlock(double** inputs, double** outputs, int frames) override {
        blocks.push_back(frames);
        // -1.0 marks a block that came without an input buffer, which silence at 0.0 would not
        // show.
        lastInput = inputs != nullptr && inputs[0] != nullptr ? inputs[0][0] : -1.0;
        for (int c = 0; c < MaxOutputs() && outputs != nullptr; ++c) {
            for (int i = 0; i < frames; ++i) {
                // With a constant 1.0 the heard sample equals the gain applied after the plug-in:
                // 0.25 means a fade a quarter of the way up.
                outputs[c][i] = 1.0;
            }
        }
    }
    void ProcessMidiMsg(const qvf::MidiMessage& m) override { midi.push_back(m); }
    void ProcessSysEx(const std::uint8_t*, int size, int) override { sysexSizes.push_back(size); }
    void OnReset() override { ++resets; }
    void OnParamChange(int index) override { announced.push_back(index); }

    std::vector<int> blocks;
    std::vector<qvf::MidiMessage> midi;
    std::vector<int> sysexSizes;
    std::vector<int> announced;
    double lastInput = 0.0;
    int resets = 0;
};

// Backends on the fakes.
inline AppHost::Backends FakeBackends(std::shared_ptr<FakeAudioSystem> audio, FakeMidiSystem* midi) {
    AppHost::Backends b;
    b.makeAudio = [audio](std::uint32_t driver) -> std::unique_ptr<AudioDevice> {
        // Drivers 0 and 1 exist and lead to the same fake card; higher numbers give no device.
        if (driver > 1) {
            return nullptr;
        }
        return std::make_unique<FakeAudioDevice>(audio);
    };
    if (midi != nullptr) {
        b.makeMidiInput = [midi](std::string* error) -> std::unique_ptr<MidiInputClient> {
            if (midi->failInput) {
                *error = "no sequencer";
                return nullptr;
            }
            return std::make_unique<FakeMidiInput>(*midi);
        };
        b.makeMidiOutput = [midi](std::string* error) -> std::unique_ptr<MidiOutputClient> {
            if (midi->failOutput) {
                *error = "no sequencer";
                return nullptr;
            }
            return std::make_unique<FakeMidiOutput>(*midi);
        };
    }
    return b;
}

// By default a device offers 44100 and 48000, prefers 48000 and is the default for neither
// direction, so a test that needs a default device has to say so.
inline AudioDeviceInfo Device(const std::string& name, std::uint32_t in, std::uint32_t out,
                              std::vector<std::uint32_t> rates = {44100, 48000},
                              std::uint32_t preferred = 48000, bool defaultIn = false,
                              bool defaultOut = false) {
    AudioDeviceInfo d;
    d.name = name;
    d.inputChannels = in;
    d.outputChannels = out;
    d.sampleRates = std::move(rates);
    d.preferredSampleRate = preferred;
    d.isDefaultInput = defaultIn;
    d.isDefaultOutput = defaultOut;
    return d;
}
