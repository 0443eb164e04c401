/*
 * Runs a plug-in as a program of its own: it opens an audio device and MIDI ports by the names
 * kept in the settings and feeds both into one wrapper around the plug-in. ChangeAudio turns the
 * settings into a running stream; from then on the driver calls AudioCallback, which goes through
 * RunCallback and the block cutter to the plug-in. Stopping fades the sound, detaches the host
 * from the callback and closes the device on a worker thread, and no new stream opens until that
 * worker is done. Incoming MIDI is queued from the library's thread, while outgoing MIDI is
 * drained by a sender thread that shares midiOutLock_ with port changes. CheckAudioStream notices
 * a stream that died, and the next successful ChangeAudio revives audio first and then MIDI.
 */
#include "app/app_host.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* kAudioSettingsMessage = "Please check the audio settings";
constexpr const char* kAudioStoppedMessage =
    "Audio stopped: the audio device or the JACK server went away.\nPlease check the audio settings and "
    "press Apply";
constexpr const char* kStreamLostText = "the audio stream stopped: its device or server went away";
// Serves both as the first entry of the port lists and as the stored setting for no port, so the
// two must stay the same text.
constexpr const char* kOff = "off";
constexpr std::chrono::milliseconds kMidiSendPeriod{1};

// A MIDI client of a JACK server that went away cannot be closed: libjack crashes in its close. It is
// kept unclosed, where the leak checker still reaches it, until the process ends.
template <typename Client> void KeepUnclosed(std::unique_ptr<Client> client) {
    // The vector is allocated and never deleted, because a static object would be destroyed at
    // exit and would run the very closes this avoids.
    static auto* kept = new std::vector<std::unique_ptr<Client>>();
    if (client != nullptr) {
        kept->push_back(std::move(client));
    }
}

} // namespace

const char* AudioDriverName(std::uint32_t driver) {
    switch (driver) {
    case kDriverJack:
        return "JACK";
    case kDriverAlsa:
        return "ALSA";
    default:
        return "";
    }
}

// The wrapper binds to *plugin_, so plugin_ has to stay declared before wrapper_ in the class.
AppHost::AppHost(std::unique_ptr<qvf::PluginBase> plugin, Backends backends)
    : plugin_(std::move(plugin)), backends_(std::move(backends)), wrapper_(*plugin_) {
}

AppHost::~AppHost() {
    // Set first: it keeps StopAudio from building a fresh device object for a host that is going
    // away, and makes MidiCallback ignore late messages.
    exiting_ = true;
    StopAudio();
    if (midiIn_ != nullptr) {
        midiIn_->CancelCallback();
    }
    senderStop_ = true;
    // The sender uses midiOut_ and wrapper_, so it must have ended before either is torn down.
    if (sender_.joinable()) {
        sender_.join();
    }
    // Moving the clients out leaves both pointers null, so the close and resets below do nothing
    // for clients of a lost server.
    if (midiLost_) {
        KeepUnclosed(std::move(midiIn_));
        KeepUnclosed(std::move(midiOut_));
    }
    if (midiOut_ != nullptr) {
        midiOut_->ClosePort();
    }
    plugin_->SetMidiOutput(nullptr);
    midiOut_.reset();
    midiIn_.reset();
    // A teardown still running keeps its record alive; its stream can no longer reach the plug-in.
    pending_.reset();
    device_.reset();
    lifetime_.reset();
    plugin_.reset();
}

void AppHost::Message(const std::string& text, const std::string& title) {
    if (showMessage) {
        showMessage(text, title);
    } else {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
}

// Prepares everything except the stream, which only ChangeAudio starts. Failures of the driver or
// MIDI steps are not passed on; the program then runs without that part.
bool AppHost::Init() {
    if (!LoadSettings()) {
        return false;
    }
    SelectDriver();
    ProbeAudio();
    InitMidi();
    ProbeMidi();
    // Published before the input port opens, so the first message already meets the channel
    // filter.
    PublishMidiInputChannel();
    OpenMidiPort(MidiDirection::Input, settings.midiInputPort);
    OpenMidiPort(MidiDirection::Output, settings.midiOutputPort);
    // Re-announce every parameter, as after a host's reset.
    for (int i = 0; i < plugin_->NParams(); ++i) {
        plugin_->OnParamChange(i);
    }
    return true;
}

bool AppHost::LoadSettings() {
    // The settings are written back right after reading, whatever the read gave.
    ReadSettingsFile(settingsPath, settings);
    SaveSettings();
    return true;
}

void AppHost::SaveSettings() {
    if (settingsPath.empty()) {
        return;
    }
    // The program runs on with the values in memory; the user hears of it once on stderr.
    const std::string error = WriteSettingsFile(settingsPath, settings);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
    }
}

// ---------------------------------------------------------------------------------------------------
// Audio

void HostAudioErrorCallback(const std::string& text) {
    std::fprintf(stderr, "\nerrorCallback: %s\n\n", text.c_str());
}

// True does not promise a device: with I/O disabled or no backend, device_ stays null, so callers
// must test it themselves. False means an unknown driver number or a backend that made nothing.
bool AppHost::MakeDeviceObject() {
    device_.reset();
    if (IoDisabled() || !backends_.makeAudio) {
        return true;
    }
    if (settings.driver != kDriverJack && settings.driver != kDriverAlsa) {
        return false;
    }
    device_ = backends_.makeAudio(settings.driver);
    if (device_ == nullptr) {
        return false;
    }
    device_->SetErrorCallback(&HostAudioErrorCallback);
    return true;
}

bool AppHost::SelectDriver() {
    // While an earlier teardown is still running, the driver is not switched and no second device
    // object is made.
    if (!StopAudio()) {
        return false;
    }
    return MakeDeviceObject();
}

// Sorts the device ids into inputs and outputs; a duplex device lands in both lists.
void AppHost::ProbeAudio() {
    inputIds_.clear();
    outputIds_.clear();
    if (device_ == nullptr) {
        return;
    }
    for (const std::uint32_t id : device_->DeviceIds()) {
        const AudioDeviceInfo info = device_->GetDeviceInfo(id);
        if (info.inputChannels > 0) {
            inputIds_.push_back(id);
        }
        if (info.outputChannels > 0) {
            outputIds_.push_back(id);
        }
        // Earlier defaults stay when this probe finds none.
        if (info.isDefaultInput) {
            defaultInput_ = id;
        }
        if (info.isDefaultOutput) {
            defaultOutput_ = id;
        }
    }
}

std::string AppHost::GetAudioDeviceName(std::uint32_t id) {
    if (device_ == nullptr) {
        return {};
    }
    const std::string name = device_->GetDeviceInfo(id).name;
    // Keeps what follows the first colon: "Vendor:Card" gives "Card", "Vendor: Card" gives " Card"
    // with its space, and a name without a colon stays whole. The settings store names in this
    // shortened form.
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::optional<std::uint32_t> AppHost::FindAudioDevice(const std::string& name) {
    if (device_ == nullptr) {
        return std::nullopt;
    }
    // Devices are matched by name; if two share a shortened name, the first one listed wins.
    for (const std::uint32_t id : device_->DeviceIds()) {
        if (GetAudioDeviceName(id) == name) {
            return id;
        }
    }
    return std::nullopt;
}

// Picks a rate both devices support where one exists, and never returns 0. With an output listing
// 44100 and 48000 that prefers 48000, and an input offering and preferring only 44100, 48000 fails
// on the input and 44100 is chosen.
std::uint32_t AppHost::PickSampleRate(std::uint32_t inputId, std::uint32_t outputId) {
    const std::uint32_t stored = settings.sampleRate;
    if (device_ == nullptr) {
        return stored != 0 ? stored : kDefaultSampleRate;
    }
    const AudioDeviceInfo in = device_->GetDeviceInfo(inputId);
    const AudioDeviceInfo out = device_->GetDeviceInfo(outputId);
    // The input has a say only if the plug-in takes input and the device has input channels.
    const bool inputCounts = plugin_->MaxInputs() > 0 && in.inputChannels > 0;
    const auto supports = [](const AudioDeviceInfo& d, std::uint32_t rate) {
        return std::find(d.sampleRates.begin(), d.sampleRates.end(), rate) != d.sampleRates.end();
    };
    for (const std::uint32_t candidate : {out.preferredSampleRate, in.preferredSampleRate, stored}) {
        if (candidate != 0 && supports(out, candidate) && (!inputCounts || supports(in, candidate))) {
            return candidate;
        }
    }
    // None of the preferred or stored rates fits, so the first output rate the input shares is
    // taken.
    for (const std::uint32_t rate : out.sampleRates) {
        if (rate != 0 && (!inputCounts || supports(in, rate))) {
            return rate;
        }
    }
    // No rate is known to suit both sides. The output's preference is tried unchecked, and
    // OpenStream decides whether it works.
    for (const std::uint32_t rate : {out.preferredSampleRate, stored}) {
        if (rate != 0) {
            return rate;
        }
    }
    return kDefaultSampleRate;
}

// Applies the settings: stops the old stream, resolves device names to ids, falls back to default
// devices, settles the rate and starts a new stream. False means no stream was started, except
// with I/O disabled, where it returns true without doing anything.
bool AppHost::ChangeAudio() {
    if (IoDisabled()) {
        return true;
    }
    if (!StopAudio()) {
        return false;
    }
    // After a loss the device object is made anew, since StopAudio leaves the old one in place
    // when its stream is already closed.
    if (audioLost_ && MakeDeviceObject()) {
        ProbeAudio(); // the server that came back lists its devices anew
    }
    if (device_ == nullptr) {
        return false;
    }
    std::optional<std::uint32_t> inputId = FindAudioDevice(settings.inputDevice);
    std::optional<std::uint32_t> outputId = FindAudioDevice(settings.outputDevice);
    bool failed = false;
    bool inputReset = false;
    // A stored device that is gone is replaced by the default, and the setting is rewritten to
    // match so that the file names what is really used.
    if (!inputId) {
        if (defaultInput_) {
            inputId = defaultInput_;
            if (!inputIds_.empty()) {
                settings.inputDevice = GetAudioDeviceName(*inputId);
            }
            inputReset = true;
        } else {
            failed = true;
        }
    }
    if (!outputId) {
        if (defaultOutput_) {
            outputId = defaultOutput_;
            if (!outputIds_.empty()) {
                settings.outputDevice = GetAudioDeviceName(*outputId);
            }
            // This save also covers an input name rewritten just above.
            SaveSettings();
        } else {
            failed = true;
            if (inputReset) {
                SaveSettings();
            }
        }
    } else if (inputReset) {
        SaveSettings();
    }
    if (failed) {
        Message(kAudioSettingsMessage, "Error");
    }
    if (!inputId || !outputId) {
        return false;
    }
    const std::uint32_t rate = PickSampleRate(*inputId, *outputId);
    // PickSampleRate may overrule the stored rate; the file is touched only when it does.
    if (rate != settings.sampleRate) {
        settings.sampleRate = rate;
        SaveSettings();
    }
    // Devices that are there but refuse to run (busy, or another driver's left-over default) leave
    // the program silent, so the user hears of it as of a missing device.
    if (!OpenAudioStream(*inputId, *outputId, rate, settings.bufferSize)) {
        Message(kAudioSettingsMessage, "Error");
        return false;
    }
    audioLost_ = false;
    // Only a running stream shows the server is back; MIDI clients made before would find no ports.
    if (midiLost_) {
        ReopenMidi();
    }
    return true;
}

bool AppHost::CheckAudioStream() {
    std::string text;
    // Errors reported from the library's own threads are printed first, so they come out ahead of
    // the line about the lost stream.
    while (device_ != nullptr && device_->TakeReportedError(text)) {
        HostAudioErrorCallback(text);
    }
    // streamStarted_ is true only between a successful start and a stop by the host, so a stream
    // stopped on purpose is not taken for a lost one.
    if (!streamStarted_ || device_ == nullptr || device_->StreamState() == AudioStreamState::Running) {
        return false;
    }
    // Cleared so that the loss is reported once; the next frame's call returns false.
    streamStarted_ = false;
    audioLost_ = true;
    HostAudioErrorCallback(kStreamLostText);
    // One client on the JACK server is enough to mark both as lost, because ReopenMidi replaces
    // them as a pair.
    if (settings.driver == kDriverJack && midiIn_ != nullptr && midiOut_ != nullptr &&
        (midiIn_->OnJackServer() || midiOut_->OnJackServer())) {
        midiLost_ = true;
        midiInConnected_ = false;
        // The sender reads midiOutOpen_ under this lock; once it is false, nothing more is sent to
        // the dead client.
        std::lock_guard<std::mutex> lock(midiOutLock_);
        midiOutOpen_ = false;
    }
    Message(kAudioStoppedMessage, "Error");
    return true;
}

// Sets up host and plug-in for a new stream, opens it with as many inputs as the device accepts,
// and starts it. The plug-in and the counters can be reset here without locking because StopAudio
// has made sure no callback reaches the host.
bool AppHost::OpenAudioStream(std::uint32_t inputId, std::uint32_t outputId, std::uint32_t rate,
                              std::uint32_t frames) {
    if (!StopAudio() || device_ == nullptr) {
        return false;
    }
    const int pluginInputs = plugin_->MaxInputs();
    const int pluginOutputs = plugin_->MaxOutputs();
    // Each stream gets its own lifetime record; the previous one may still belong to a teardown
    // that is finishing.
    lifetime_ = std::make_shared<AudioCallbackLifetime>();
    lifetime_->host = this;
    lifetime_->outputChannels = std::uint32_t(pluginOutputs);

    const AudioStreamChannels output{outputId, std::uint32_t(pluginOutputs), 0};
    AudioStreamChannels input{inputId, std::uint32_t(pluginInputs), 0};

    framesProcessed_ = 0;
    // Zero makes the first callback fade in.
    fadeState_ = 0;
    sampleRate_ = rate;
    audioEnding_ = false;
    audioDone_ = false;
    openedInputs_ = 0;
    openedOutputs_ = 0;
    // The plug-in is prepared for the cutter's fixed block size, not for the driver's buffer size,
    // which may differ.
    plugin_->SetSampleRateAndBlockSize(double(rate), BlockCutter::kBlock);
    plugin_->Reset();

    const auto open = [&](const AudioStreamChannels* in) {
        // Set again for each attempt, since a failed one may have altered it.
        streamBufferSize_ = frames; // the API may change it
        return device_->OpenStream(output, in, rate, streamBufferSize_, &AppHost::AudioCallback,
                                   lifetime_.get(), kStreamName);
    };
    // An attempt that failed may still have left the stream open, and it must be closed before the
    // next try.
    const auto closeUnlessClosed = [&] {
        if (device_->StreamState() != AudioStreamState::Closed) {
            device_->CloseStream();
        }
    };
    // The ladder: every plug-in input, then one input channel, then output only.
    int inputsOpened = pluginInputs;
    // A plug-in with 2 inputs tries 2, then 1, then none; one with 1 input tries 1, then none; one
    // without inputs gets a single output-only attempt.
    bool ok = open(pluginInputs > 0 ? &input : nullptr);
    if (!ok && pluginInputs >= 2) {
        closeUnlessClosed();
        input.channels = 1;
        ok = open(&input);
        inputsOpened = 1;
    }
    if (!ok) {
        if (pluginInputs == 0) {
            return false;
        }
        closeUnlessClosed();
        ok = open(nullptr);
        inputsOpened = 0;
        if (!ok) {
            return false;
        }
    }
    openedInputs_ = inputsOpened;
    openedOutputs_ = pluginOutputs;
    // The cutter and the plug-in must know the channels and buffer size really obtained before the
    // stream starts, because the first callback uses them at once.
    cutter_.Prepare(pluginInputs, pluginOutputs, openedInputs_, openedOutputs_, streamBufferSize_);
    plugin_->SetChannelConnections(openedInputs_, openedOutputs_);

    // After a failed start the stream is still open but streamStarted_ stays false; the next
    // StopAudio closes it.
    if (!device_->StartStream()) {
        return false;
    }
    streamStarted_ = true;
    activeSettings = settings;
    return true;
}

// Takes the record by value, so the device and the callback's user data stay alive until this
// thread ends, even if the host is gone.
void AudioTeardownWorker(std::shared_ptr<AudioTeardown> record) {
    AudioDevice& device = *record->device;
    if (device.StreamState() == AudioStreamState::Running) {
        device.StopStream();
    }
    device.CloseStream();
    // A stream that would not close loses its device object here, on the worker, rather than later
    // on the UI thread.
    if (device.StreamState() != AudioStreamState::Closed) {
        record->device.reset();
    }
    // Must come last: once it is set, the UI thread may touch the record's device.
    record->done = true;
}

// Call only once the teardown is done; makes the host ready to open a stream again.
void AppHost::ReleaseFinishedTeardown() {
    // Reset explicitly, because the worker may still hold the record for a moment and would
    // otherwise keep the old device alive next to the new one.
    pending_->device.reset();
    pending_.reset();
    // The device object went with the stream; the driver gets a fresh one and a fresh device list.
    if (!exiting_ && MakeDeviceObject()) {
        ProbeAudio();
    }
}

// Stops in three steps: let the callback fade out, cut the host off from the callback, then close
// the device on a worker. Both waits are bounded, so a hanging driver costs the UI thread a
// limited time; the teardown is then parked in pending_ and later calls return false until it is
// done.
bool AppHost::StopAudio() {
    if (pending_ != nullptr) {
        if (!pending_->done) {
            return false;
        }
        ReleaseFinishedTeardown();
    }
    // Marks the stop as the host's own, so CheckAudioStream does not report it as a loss.
    streamStarted_ = false;
    if (device_ == nullptr || device_->StreamState() == AudioStreamState::Closed) {
        return true;
    }
    if (device_->StreamState() == AudioStreamState::Running) {
        // The next callback fades its buffer out and sets audioDone_. If no callback comes, the
        // loop gives up after fadeSteps steps.
        audioEnding_ = true;
        for (int i = 0; i < stopTimings.fadeSteps && !audioDone_; ++i) {
            std::this_thread::sleep_for(stopTimings.step);
        }
    }
    if (lifetime_ != nullptr) {
        // AudioCallback holds this lock while it runs the host, so taking it waits for a buffer in
        // progress. After that, callbacks find no host and play silence.
        std::lock_guard<std::mutex> lock(lifetime_->lock);
        lifetime_->host = nullptr;
    }
    auto record = std::make_shared<AudioTeardown>();
    record->lifetime = std::move(lifetime_);
    record->device = std::move(device_);
    std::thread worker(AudioTeardownWorker, record); // throws std::system_error when no thread starts
    for (int i = 0; i < stopTimings.teardownSteps && !record->done; ++i) {
        std::this_thread::sleep_for(stopTimings.step);
    }
    if (!record->done) {
        // The worker keeps its own reference to the record, so it can be detached; the next
        // StopAudio checks whether it has finished.
        pending_ = std::move(record);
        worker.detach();
        return false;
    }
    worker.join();
    pending_ = std::move(record);
    ReleaseFinishedTeardown();
    return true;
}

int AppHost::AudioCallback(double* output, double* input, std::uint32_t frames, void* userData) {
    auto* lifetime = static_cast<AudioCallbackLifetime*>(userData);
    // Only tries the lock, so the audio thread never waits for the UI thread. Failing to get it
    // means the host is being detached, and 2 aborts the stream.
    std::unique_lock<std::mutex> lock(lifetime->lock, std::try_to_lock);
    if (!lock.owns_lock() || lifetime->host == nullptr) {
        if (output != nullptr) {
            std::fill(output, output + std::size_t(frames) * lifetime->outputChannels, 0.0);
        }
        return 2;
    }
    // The lock stays held for the whole call, which keeps the host attached until the buffer is
    // finished.
    return lifetime->host->RunCallback(output, input, frames);
}

int AppHost::RunCallback(double* output, double* input, std::uint32_t frames) {
    // Read once, so the input fade, the output fade and the done flag agree even if StopAudio sets
    // it during this buffer.
    const bool ending = audioEnding_.load(std::memory_order_acquire);
    // Fades in on the first buffer and out on the last; if one buffer is both, the fade-out
    // applies.
    const bool fade = fadeState_ == 0 || ending;
    // After the fade-out the stream may keep calling until it is stopped; it gets silence and the
    // plug-in is no longer run.
    if (audioDone_.load(std::memory_order_relaxed)) {
        std::fill(output, output + std::size_t(frames) * std::size_t(openedOutputs_), 0.0);
    } else {
        if (fade && input != nullptr) {
            ApplyBufferFade(input, openedInputs_, frames, ending);
        }
        cutter_.Run(input, output, frames, [this](double** ins, double** outs, int n) {
            wrapper_.Process(ins, outs, n);
            framesProcessed_.fetch_add(std::uint64_t(n), std::memory_order_relaxed);
        });
        if (fade) {
            ApplyBufferFade(output, openedOutputs_, frames, ending);
        }
        // Set after the output is written, because StopAudio stops waiting as soon as it sees it.
        if (ending) {
            audioDone_.store(true, std::memory_order_release);
        }
    }
    fadeState_ = 1;
    return 0;
}

void ApplyBufferFade(double* buffer, int channels, std::uint32_t frames, bool fadeOut) {
    if (buffer == nullptr || frames == 0) {
        return;
    }
    const double n = double(frames);
    for (int c = 0; c < channels; ++c) {
        double* channel = buffer + std::size_t(c) * frames;
        for (std::uint32_t j = 0; j < frames; ++j) {
            // With 4 frames a fade-in gives 0, 0.25, 0.5, 0.75 and a fade-out 0.75, 0.5, 0.25, 0,
            // so the silent end is exact.
            channel[j] *= fadeOut ? (n - 1.0 - double(j)) / n : double(j) / n;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// MIDI

bool AppHost::InitMidi() {
    // With I/O disabled or a backend not set, this succeeds without clients, so later code must
    // check for null.
    if (IoDisabled() || !backends_.makeMidiInput || !backends_.makeMidiOutput) {
        return true;
    }
    std::string error;
    midiIn_.reset();
    midiInConnected_ = false;
    midiIn_ = backends_.makeMidiInput(&error);
    if (midiIn_ == nullptr) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    {
        // On a reopen the sender thread is already running and may be using the output client.
        std::lock_guard<std::mutex> lock(midiOutLock_);
        midiOut_.reset();
        midiOutOpen_ = false;
        midiOut_ = backends_.makeMidiOutput(&error);
    }
    if (midiOut_ == nullptr) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    midiIn_->SetCallback(&AppHost::MidiCallback, this);
    midiIn_->IgnoreTypes(false, true, false);
    plugin_->SetMidiOutput(&wrapper_);
    // The sender is started once and survives ReopenMidi; it sees the new client through midiOut_.
    if (!sender_.joinable()) {
        senderStop_ = false;
        sender_ = std::thread([this] { SendMidiOutput(); });
    }
    return true;
}

void AppHost::ReopenMidi() {
    midiLost_ = false;
    // The old clients hang on a server that is gone: new ones, on the ports the settings name.
    if (midiIn_ != nullptr) {
        // Cuts the old input off from the host before the client is put away.
        midiIn_->CancelCallback();
    }
    KeepUnclosed(std::move(midiIn_));
    {
        std::lock_guard<std::mutex> lock(midiOutLock_);
        midiOutOpen_ = false;
        // The move leaves midiOut_ null, so the reset in InitMidi does not destroy, and thereby
        // close, the old client.
        KeepUnclosed(std::move(midiOut_));
    }
    if (!InitMidi()) {
        return;
    }
    // Grows only when both new clients exist.
    ++midiGeneration_;
    ProbeMidi();
    OpenMidiPort(MidiDirection::Input, settings.midiInputPort);
    OpenMidiPort(MidiDirection::Output, settings.midiOutputPort);
}

void AppHost::SendMidiOutput() {
    std::array<qvf::MidiMessage, 64> batch;
    while (!senderStop_.load(std::memory_order_acquire)) {
        // Drained even while no port is open; those messages are dropped below instead of piling
        // up and going out late.
        const int n = wrapper_.DrainOutgoing(batch.data(), int(batch.size()));
        if (n > 0) {
            std::lock_guard<std::mutex> lock(midiOutLock_);
            for (int i = 0; i < n && midiOutOpen_ && midiOut_ != nullptr; ++i) {
                const std::uint8_t bytes[3] = {batch[std::size_t(i)].status, batch[std::size_t(i)].data1,
                                               batch[std::size_t(i)].data2};
                midiOut_->SendMessage(bytes, 3);
            }
        }
        // A full batch suggests more is waiting, so it loops at once. With 100 messages queued it
        // takes 64, then 36, then sleeps.
        if (n < int(batch.size())) {
            std::this_thread::sleep_for(kMidiSendPeriod);
        }
    }
}

void AppHost::ProbeMidi() {
    if (!HasMidiClients()) {
        return;
    }
    // Entry 0 is "off", so port i of the library stands at index i + 1, the numbering
    // GetMidiPortIndex returns.
    midiInputNames_.assign(1, kOff);
    for (unsigned i = 0; i < midiIn_->PortCount(); ++i) {
        midiInputNames_.push_back(midiIn_->PortName(i));
    }
    midiOutputNames_.assign(1, kOff);
    for (unsigned i = 0; i < midiOut_->PortCount(); ++i) {
        midiOutputNames_.push_back(midiOut_->PortName(i));
    }
}

// Returns 0 for "off", the port number plus one for a match, and -1 for an unknown name. It asks
// the client directly, so ports that appeared since the last ProbeMidi are found too.
int AppHost::GetMidiPortIndex(MidiDirection direction, const std::string& name) {
    if (name == kOff) {
        return 0;
    }
    const unsigned count = direction == MidiDirection::Input ? (midiIn_ ? midiIn_->PortCount() : 0)
                                                             : (midiOut_ ? midiOut_->PortCount() : 0);
    for (unsigned i = 0; i < count; ++i) {
        const std::string port =
            direction == MidiDirection::Input ? midiIn_->PortName(i) : midiOut_->PortName(i);
        if (port == name) {
            return int(i) + 1;
        }
    }
    return -1;
}

// Connects the named port, or disconnects for "off". True only means the client exists; whether
// the port really opened is told by MidiPortConnected.
bool AppHost::OpenMidiPort(MidiDirection direction, const std::string& name) {
    const bool input = direction == MidiDirection::Input;
    if ((input && midiIn_ == nullptr) || (!input && midiOut_ == nullptr)) {
        return false;
    }
    int position = GetMidiPortIndex(direction, name);
    // A port that is gone turns the setting to "off", and this is saved.
    if (position < 0) {
        (input ? settings.midiInputPort : settings.midiOutputPort) = kOff;
        SaveSettings();
        position = 0;
    }
    if (input) {
        midiIn_->ClosePort();
        midiInConnected_ = position > 0 && midiIn_->OpenPort(unsigned(position - 1), "RtMidi Input");
        return true;
    }
    // Held across close and open, so the sender cannot send into a port that is being changed.
    std::lock_guard<std::mutex> lock(midiOutLock_);
    midiOut_->ClosePort();
    midiOutOpen_ = position > 0 && midiOut_->OpenPort(unsigned(position - 1), "RtMidi Output");
    return true;
}

void AppHost::MidiCallback(const std::uint8_t* bytes, std::size_t size, void* userData) {
    auto* host = static_cast<AppHost*>(userData);
    if (size == 0 || bytes == nullptr || host->exiting_.load(std::memory_order_relaxed)) {
        return;
    }
    if (size <= 3) {
        const std::uint8_t status = bytes[0];
        const std::uint32_t channel = host->midiInputChannel_.load(std::memory_order_relaxed);
        // Channel 0 lets everything through. Status 0x93 has low bits 3 and so is channel 4: it
        // passes when the setting is 0 or 4. From 0xF0 up a status carries no channel and is not
        // filtered.
        if (channel != 0 && status < 0xF0 && std::uint32_t(status & 0x0F) + 1 != channel) {
            return;
        }
        qvf::MidiMessage message;
        message.status = status;
        // One- and two-byte messages get zeros for the missing data bytes.
        message.data1 = size > 1 ? bytes[1] : 0;
        message.data2 = size > 2 ? bytes[2] : 0;
        host->wrapper_.AddMidiMsg(message); // a full queue drops it
        return;
    }
    host->wrapper_.AddSysEx(bytes, size); // longer than 512 bytes: dropped
}
