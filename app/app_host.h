#pragma once

#include "app/audio_device.h"
#include "app/block_cutter.h"
#include "app/host_settings.h"
#include "app/midi_client.h"
#include "app/standalone_wrapper.h"
#include "framework/plugin_base.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class AppHost;

// Shared by the host, a teardown record and (as user data) the running stream's callback, so a late
// callback always finds valid data. The host lets go of a stream by setting `host` to null.
struct AudioCallbackLifetime {
    std::mutex lock;
    AppHost* host = nullptr;
    std::uint32_t outputChannels = 0; // silences the output when no host is attached
};

// A stream being stopped and closed on a worker thread, so a driver that hangs cannot freeze the UI.
struct AudioTeardown {
    std::shared_ptr<AudioCallbackLifetime> lifetime;
    std::unique_ptr<AudioDevice> device;
    std::atomic<bool> done{false};
};

enum class MidiDirection { Input = 0, Output = 1 };

// The standalone's host: owns the plug-in, drives the audio device and the MIDI ports, and keeps the
// device settings. Every function runs on the UI thread unless it says otherwise.
class AppHost {
public:
    struct Backends {
        std::function<std::unique_ptr<AudioDevice>(std::uint32_t driver)> makeAudio;
        std::function<std::unique_ptr<MidiInputClient>(std::string* error)> makeMidiInput;
        std::function<std::unique_ptr<MidiOutputClient>(std::string* error)> makeMidiOutput;
    };
    // RtAudio and RtMidi.
    static Backends SystemBackends();

    struct StopTimings {
        std::chrono::milliseconds step{10};
        int fadeSteps = 100;     // waiting for the faded-out callback: 1000 ms
        int teardownSteps = 200; // waiting for the worker's stop and close: 2000 ms
    };

    static constexpr std::uint32_t kDefaultSampleRate = 44100;
    static constexpr const char* kStreamName = "Quorvel";

    AppHost(std::unique_ptr<qvf::PluginBase> plugin, Backends backends);
    ~AppHost();
    AppHost(const AppHost&) = delete;
    AppHost& operator=(const AppHost&) = delete;

    qvf::PluginBase& Plugin() { return *plugin_; }

    // Start-up: settings, driver, devices, MIDI clients and ports. Always true.
    bool Init();

    // Settings file.
    bool LoadSettings();
    void SaveSettings();

    // Audio devices and stream.
    bool SelectDriver();
    void ProbeAudio();
    std::string GetAudioDeviceName(std::uint32_t id);
    std::optional<std::uint32_t> FindAudioDevice(const std::string& name);
    std::uint32_t PickSampleRate(std::uint32_t inputId, std::uint32_t outputId);
    bool ChangeAudio();
    bool OpenAudioStream(std::uint32_t inputId, std::uint32_t outputId, std::uint32_t rate,
                         std::uint32_t frames);
    // False while an earlier stop has not finished.
    bool StopAudio();
    // Called every frame. Passes on the errors the library reported from its own threads, and finds a
    // running stream that stopped unasked (its device or the JACK server went away): the error line,
    // the window's message, and the next ChangeAudio reopens the devices and, where they lived on the
    // same server, the MIDI clients. True when it found the stream lost.
    bool CheckAudioStream();
    bool AudioLost() const { return audioLost_; }

    // MIDI.
    bool InitMidi();
    void ProbeMidi();
    int GetMidiPortIndex(MidiDirection direction, const std::string& name);
    bool OpenMidiPort(MidiDirection direction, const std::string& name);
    // A port of that direction is open on a live client.
    bool MidiPortConnected(MidiDirection direction) const {
        return direction == MidiDirection::Input ? midiInConnected_ : midiOutOpen_;
    }
    // Grows each time the MIDI clients are made anew, so a dialog knows to list their ports again.
    int MidiClientGeneration() const { return midiGeneration_; }
    // Copies the settings' MIDI input channel to where the MIDI thread reads it.
    void PublishMidiInputChannel() {
        midiInputChannel_.store(settings.midiInputChannel, std::memory_order_relaxed);
    }

    AudioDevice* Device() { return device_.get(); }
    const std::vector<std::uint32_t>& InputDeviceIds() const { return inputIds_; }
    const std::vector<std::uint32_t>& OutputDeviceIds() const { return outputIds_; }
    std::optional<std::uint32_t> DefaultInputDevice() const { return defaultInput_; }
    std::optional<std::uint32_t> DefaultOutputDevice() const { return defaultOutput_; }
    const std::vector<std::string>& MidiInputNames() const { return midiInputNames_; }
    const std::vector<std::string>& MidiOutputNames() const { return midiOutputNames_; }
    bool HasMidiClients() const { return midiIn_ != nullptr && midiOut_ != nullptr; }
    MidiInputClient* MidiInput() { return midiIn_.get(); }
    MidiOutputClient* MidiOutput() { return midiOut_.get(); }
    bool TeardownPending() const { return pending_ != nullptr; }

    std::uint32_t SampleRate() const { return sampleRate_; }
    std::uint32_t StreamBufferSize() const { return streamBufferSize_; }
    std::uint64_t FramesProcessed() const { return framesProcessed_.load(std::memory_order_relaxed); }
    int OpenedInputChannels() const { return openedInputs_; }
    int OpenedOutputChannels() const { return openedOutputs_; }
    int LatencyFrames() const { return cutter_.LatencyFrames(); }

    // Driver audio thread: the stream's callback; user data is the stream's AudioCallbackLifetime.
    static int AudioCallback(double* output, double* input, std::uint32_t frames, void* userData);
    // MIDI input thread.
    static void MidiCallback(const std::uint8_t* bytes, std::size_t size, void* userData);

    // The values the dialog edits and the file stores; the copy taken when the dialog opened; the copy
    // of the last started stream.
    HostSettings settings;
    HostSettings dialogSnapshot;
    HostSettings activeSettings;
    std::filesystem::path settingsPath;
    std::string screenshotPath;
    bool noIo = false;
    StopTimings stopTimings;
    // Shows a message box (text, title); set by the window, stderr until then.
    std::function<void(const std::string& text, const std::string& title)> showMessage;

private:
    int RunCallback(double* output, double* input, std::uint32_t frames);
    bool IoDisabled() const { return noIo || !screenshotPath.empty(); }
    bool MakeDeviceObject();
    void ReleaseFinishedTeardown();
    void ReopenMidi();
    void SendMidiOutput(); // MIDI sender thread
    void Message(const std::string& text, const std::string& title);

    std::unique_ptr<qvf::PluginBase> plugin_;
    Backends backends_;
    StandaloneWrapper wrapper_;
    std::shared_ptr<AudioCallbackLifetime> lifetime_;
    std::unique_ptr<AudioDevice> device_;
    std::shared_ptr<AudioTeardown> pending_;
    std::unique_ptr<MidiInputClient> midiIn_;
    std::unique_ptr<MidiOutputClient> midiOut_;

    std::uint32_t sampleRate_ = kDefaultSampleRate;
    std::atomic<std::uint64_t> framesProcessed_{0};
    std::uint32_t fadeState_ = 0;
    std::uint32_t streamBufferSize_ = 512;
    int openedInputs_ = 0;
    int openedOutputs_ = 0;
    BlockCutter cutter_;
    std::atomic<bool> exiting_{false};
    std::atomic<bool> audioEnding_{false};
    std::atomic<bool> audioDone_{false};
    std::atomic<std::uint32_t> midiInputChannel_{0};
    bool streamStarted_ = false; // started and not stopped by the host
    bool audioLost_ = false;
    bool midiLost_ = false; // the MIDI clients died with the JACK server
    bool midiInConnected_ = false;
    int midiGeneration_ = 0;

    std::optional<std::uint32_t> defaultInput_;
    std::optional<std::uint32_t> defaultOutput_;
    std::vector<std::uint32_t> inputIds_;
    std::vector<std::uint32_t> outputIds_;
    std::vector<std::string> midiInputNames_;
    std::vector<std::string> midiOutputNames_;

    // The plug-in's outgoing MIDI leaves the audio thread through the wrapper's queue; this thread
    // sends it, so the audio thread never calls into the MIDI library.
    std::mutex midiOutLock_; // the sender and the UI thread's port changes
    bool midiOutOpen_ = false;
    std::atomic<bool> senderStop_{false};
    std::thread sender_;
};

// Multiplies each channel (channel c starts at c x frames) by j / N, or (N - 1 - j) / N for a fade-out.
void ApplyBufferFade(double* buffer, int channels, std::uint32_t frames, bool fadeOut);
// Body of a teardown thread: stop, close, mark done.
void AudioTeardownWorker(std::shared_ptr<AudioTeardown> record);
// Installed on every device object: the library's asynchronous errors go to stderr.
void HostAudioErrorCallback(const std::string& text);
