#pragma once

#include "framework/byte_chunk.h"
#include "framework/host_message.h"
#include "framework/host_notifier.h"
#include "framework/midi_message.h"
#include "framework/midi_output.h"
#include "framework/param.h"
#include "framework/plugin_config.h"
#include "framework/time_info.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace qvf {

// The framework side of a plug-in: configuration, parameters, presets, host time and the calls a
// format binding (or the standalone) makes. A plug-in derives from it and overrides the hooks.
class PluginBase {
public:
    PluginBase(const InstanceInfo& info, const PluginConfig& config);
    virtual ~PluginBase() = default;
    PluginBase(const PluginBase&) = delete;
    PluginBase& operator=(const PluginBase&) = delete;

    // Hooks for the plug-in.
    // Audio thread: inputs and outputs are arrays of channel pointers; unconnected inputs may be null.
    virtual void ProcessBlock(double** inputs, double** outputs, int frames) = 0;
    // Audio thread: host MIDI arriving before its block.
    virtual void ProcessMidiMsg(const MidiMessage& message) { (void)message; }
    // Audio thread: a whole SysEx message (F0 .. F7) arriving before its block; ignored by default.
    virtual void ProcessSysEx(const std::uint8_t* data, int size, int offset) {
        (void)data;
        (void)size;
        (void)offset;
    }
    // Sample rate or block size changed, processing about to start.
    virtual void OnReset() {}
    // A host parameter moved (any thread the host uses for automation).
    virtual void OnParamChange(int index) { (void)index; }
    virtual bool SerializeState(ByteChunk& chunk) const { (void)chunk; return false; }
    // Returns the position after the state, or -1 when the chunk is refused.
    virtual int UnserializeState(const ByteChunk& chunk, int startPos) { (void)chunk; return startPos; }
    virtual void OnIdle() {}
    virtual void OnUIOpen() {}
    virtual void OnUIClose() {}
    // The editor window, for format bindings that show one. A plug-in without an editor keeps the
    // defaults. UI thread.
    virtual bool HasEditor() const { return false; }
    // Opens the editor inside the host's parent window; returns its native window or null.
    virtual void* OpenWindow(void* parent) { (void)parent; return nullptr; }
    virtual void CloseWindow() {}
    // The editor's size in physical pixels, and the host's resizes of it.
    virtual int EditorWidth() const { return 0; }
    virtual int EditorHeight() const { return 0; }
    virtual void OnParentWindowResize(int width, int height) { (void)width, (void)height; }
    virtual void SetScreenScale(float scale) { (void)scale; }
    // The editor window's connection (readable when its events wait, -1 without one) and the
    // handling of those events, for a host's run loop.
    virtual int EditorFileDescriptor() const { return -1; }
    virtual void OnEditorEvents() {}
    // Clamps a physical size into the editor's limits; true when it was inside them already.
    virtual bool ConstrainEditorResize(int& width, int& height) const { (void)width, (void)height; return true; }
    // The editor asks for a new size in design units; a plug-in whose host view must follow asks
    // its host when needsPlatformResize is set. True when the size is taken.
    virtual bool EditorResizeFromUI(int width, int height, bool needsPlatformResize) {
        (void)width, (void)height, (void)needsPlatformResize;
        return true;
    }

    // A message from the host outside the parameters (a test host sets hidden values and opens
    // overlays this way); true when the plug-in knew the message and did it. UI thread.
    virtual bool OnHostMessage(const char* id, const HostMessage& message) {
        (void)id, (void)message;
        return false;
    }

    // Calls from the host side.
    void SetSampleRateAndBlockSize(double sampleRate, int blockSize);
    void Reset() { OnReset(); }
    // Audio thread.
    void SetTimeInfo(const TimeInfo& info) {
        timeInfo_ = info;
        hostTempo_.store(info.tempo, std::memory_order_relaxed);
    }
    void SetChannelConnections(int connectedInputs, int connectedOutputs);
    // A host value for parameter index (normalised); updates the value and runs OnParamChange.
    void SetParameterFromHost(int index, double normalized);
    void SetHostNotifier(HostNotifier* notifier) { notifier_ = notifier; }
    void SetMidiOutput(MidiOutput* output) { midiOutput_ = output; }
    // Audio thread, from inside ProcessBlock: false without an output or when the host refused it.
    bool SendMidiMsg(const MidiMessage& message) { return midiOutput_ != nullptr && midiOutput_->SendMidi(message); }

    // Parameters.
    int NParams() const { return int(params_.size()); }
    Param* GetParam(int index) { return index >= 0 && index < NParams() ? params_[std::size_t(index)].get() : nullptr; }
    const Param* GetParam(int index) const {
        return index >= 0 && index < NParams() ? params_[std::size_t(index)].get() : nullptr;
    }

    // Presets made from state chunks.
    void MakePresetFromChunk(const std::string& name, const ByteChunk& chunk);
    int NPresets() const { return int(presets_.size()); }
    const std::string& GetPresetName(int index) const { return presets_[std::size_t(index)].name; }
    const ByteChunk& GetPresetChunk(int index) const { return presets_[std::size_t(index)].chunk; }
    bool RestorePreset(int index);

    // Editor delegate: gestures from the editor reach the host through the notifier.
    void BeginInformHostOfParamChange(int index);
    void SendParameterValueFromUI(int index, double normalized);
    void EndInformHostOfParamChange(int index);
    // UI thread: tells the host a parameter's current value that the plug-in changed itself (a MIDI
    // controller moved it), without applying it again.
    void InformHostOfParamChange(int index);
    void InformHostOfParameterDetailsChange();
    // UI thread: asks the host to give the editor's view this physical size; false when it cannot.
    bool ResizeHostView(int width, int height) {
        return notifier_ != nullptr && width > 0 && height > 0 && notifier_->ResizeView(width, height);
    }
    void DirtyParametersFromUI();

    void SetEditorSizeLimits(int minWidth, int maxWidth, int minHeight, int maxHeight);
    int EditorMinWidth() const { return config_.editorMinWidth; }
    int EditorMaxWidth() const { return config_.editorMaxWidth; }
    int EditorMinHeight() const { return config_.editorMinHeight; }
    int EditorMaxHeight() const { return config_.editorMaxHeight; }

    // State of the host connection.
    const PluginConfig& Config() const { return config_; }
    HostApi GetAPI() const { return api_; }
    double GetSampleRate() const { return sampleRate_; }
    int GetBlockSize() const { return blockSize_; }
    // Audio thread: the current block's transport.
    const TimeInfo& GetTimeInfo() const { return timeInfo_; }
    // Any thread: the host tempo of the latest block (0 or less when the host gives none).
    double GetTempo() const { return hostTempo_.load(std::memory_order_relaxed); }
    int NInChansConnected() const { return connectedInputs_; }
    int NOutChansConnected() const { return connectedOutputs_; }
    bool IsInputConnected(int channel) const { return channel >= 0 && channel < connectedInputs_; }
    const std::vector<ChannelLayout>& ChannelLayouts() const { return layouts_; }
    int MaxInputs() const;
    int MaxOutputs() const;

private:
    struct Preset {
        std::string name;
        ByteChunk chunk;
    };

    PluginConfig config_;
    HostApi api_;
    std::vector<ChannelLayout> layouts_;
    std::vector<std::unique_ptr<Param>> params_;
    std::vector<Preset> presets_;
    HostNotifier* notifier_ = nullptr;
    MidiOutput* midiOutput_ = nullptr;
    TimeInfo timeInfo_{};
    std::atomic<double> hostTempo_{0.0};
    double sampleRate_ = 48000.0;
    int blockSize_ = 512;
    int connectedInputs_ = 0;
    int connectedOutputs_ = 2;
};

} // namespace qvf
