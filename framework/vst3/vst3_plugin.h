#pragma once

#include "framework/host_notifier.h"
#include "framework/midi_message.h"
#include "framework/plugin_base.h"
#include "framework/vst3/ref_counted.h"
#include "framework/vst3/vst3_abi.h"
#include "platform/mapped_memory.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace qvf::vst3 {

// Ids of the parameters the binding adds to the plug-in's own (whose ids are their indices).
inline constexpr v3_param_id kBypassParamId = 0x42797073; // 'Byps'
// Selects one of the plug-in's presets; present only when it has presets.
inline constexpr v3_param_id kProgramParamId = 0x50726F67; // 'Prog'
// Hidden parameters that carry MIDI controllers: controller 0..127, 128 channel pressure,
// 129 pitch bend, as VST3 hosts map them. Channels share one set: the plug-in ignores the channel.
inline constexpr v3_param_id kMidiParamBase = 0x4D430000; // 'MC' << 16
inline constexpr int kMidiParamCount = 130;
inline constexpr int kChannelPressureController = 128;
inline constexpr int kPitchBendController = 129;

// Component state: this header, then the plug-in's own chunk.
inline constexpr std::uint32_t kStateTag = 0x44425651; // "QVBD" as bytes in the stream
inline constexpr std::int32_t kStateVersion = 1;
inline constexpr std::int32_t kMaxStateBytes = 64 << 20;

class Vst3PlugView;

// One plug-in instance as a VST3 single-component object: component, processor and controller
// in one, over a format-free qvf::PluginBase that it owns.
// Mapped: its queues of timed events and parameter values come to about 90 KB.
class Vst3Plugin final : private HostNotifier, private MidiOutput, public MappedObject {
public:
    explicit Vst3Plugin(std::unique_ptr<PluginBase> plugin);
    Vst3Plugin(const Vst3Plugin&) = delete;
    Vst3Plugin& operator=(const Vst3Plugin&) = delete;

    // Answers a host's query for any interface the object implements (adds a reference).
    v3_result QueryInterface(const v3_tuid iid, void** object);
    std::uint32_t AddRef() { return refs_.Add(); }
    std::uint32_t Release();

    PluginBase& Plugin() { return *plugin_; }

    // UI thread, outside any host call: makes the component-handler calls that were held back
    // because the plug-in was inside a host call at the time. The run loop's timer calls it, and so
    // may an open editor's idle tick.
    void FlushDeferredHostCalls();

private:
    friend struct Vst3PluginVtables;
    friend class Vst3PlugView;

    struct TimedMidi {
        std::int32_t offset;
        MidiMessage message;
    };
    struct TimedParam {
        std::int32_t offset;
        std::int32_t index; // plug-in parameter index, or kBypassIndex
        double normalized;
    };
    static constexpr std::int32_t kBypassIndex = -1;
    static constexpr int kMaxTimedMidi = 2048;
    static constexpr int kMaxTimedParams = 4096;
    // Shortest slice a block is cut into at parameter and note times.
    static constexpr int kMinSliceFrames = 16;
    static constexpr double kBypassFadeSeconds = 0.01;
    static constexpr std::uint64_t kDeferredCallTimerMs = 20;

    // Marks the span of a host call into the controller or component during which the plug-in must
    // not call back into the host: the host may hold a lock there that its handler takes again.
    class HostCallScope {
    public:
        explicit HostCallScope(Vst3Plugin& plugin) : plugin_(plugin) { ++plugin_.hostCallDepth_; }
        ~HostCallScope() { --plugin_.hostCallDepth_; }
        HostCallScope(const HostCallScope&) = delete;
        HostCallScope& operator=(const HostCallScope&) = delete;

    private:
        Vst3Plugin& plugin_;
    };
    bool InsideHostCall() const { return hostCallDepth_ > 0; }

    // A state restore on the UI thread (setState, a program load) and process() on the audio thread
    // never run the plug-in at once: the restore raises restoring_ and waits for the block inside
    // process() at that moment, if any, to leave; a block that finds it raised stays out of the plug-in
    // (its notes only queue) and hands its values on to the next block. The audio thread never waits.
    class RestoreScope {
    public:
        explicit RestoreScope(Vst3Plugin& plugin);
        ~RestoreScope() { plugin_.restoring_.fetch_sub(1, std::memory_order_release); }
        RestoreScope(const RestoreScope&) = delete;
        RestoreScope& operator=(const RestoreScope&) = delete;

    private:
        Vst3Plugin& plugin_;
    };
    void DeferRestart(std::int32_t flags);

    ~Vst3Plugin() override;

    // HostNotifier (UI thread).
    void BeginEdit(int index) override;
    void PerformEdit(int index, double normalized) override;
    void EndEdit(int index) override;
    void SetDirty() override;
    void ParametersChanged() override;
    bool ResizeView(int width, int height) override;

    // MidiOutput (audio thread, inside process()): into the host's output event list.
    bool SendMidi(const MidiMessage& message) override;

    // IPluginBase, IComponent, IEditController, IMidiMapping: the host's UI (main) thread.
    v3_result Initialize(v3_funknown** context);
    v3_result Terminate();
    std::int32_t BusCount(std::int32_t mediaType, std::int32_t direction) const;
    v3_result BusInfo(std::int32_t mediaType, std::int32_t direction, std::int32_t index,
                      v3_bus_info* info) const;
    v3_result ActivateBus(std::int32_t mediaType, std::int32_t direction, std::int32_t index, bool state);
    v3_result SetActive(bool state);
    v3_result SetState(v3_bstream** stream);
    v3_result GetState(v3_bstream** stream);
    std::int32_t ParameterCount() const;
    v3_result ParameterInfo(std::int32_t index, v3_param_info* info) const;
    v3_result StringForValue(v3_param_id id, double normalized, v3_str_128 out) const;
    v3_result ValueForString(v3_param_id id, const std::int16_t* text, double* out) const;
    double NormalizedToPlain(v3_param_id id, double normalized) const;
    double PlainToNormalized(v3_param_id id, double plain) const;
    double GetNormalized(v3_param_id id) const;
    v3_result SetNormalized(v3_param_id id, double normalized);
    v3_result SetComponentHandler(v3_component_handler** handler);
    // IConnectionPoint::notify: a host's message, for the plug-in's OnHostMessage.
    v3_result Notify(v3_message** message);
    v3_result MidiControllerAssignment(std::int32_t bus, std::int16_t channel, std::int16_t controller,
                                       v3_param_id* id) const;
    // IAudioProcessor: set-up calls on the UI thread while inactive, Process on the audio thread.
    v3_result SetBusArrangements(const v3_speaker_arrangement* inputs, std::int32_t numInputs,
                                 const v3_speaker_arrangement* outputs, std::int32_t numOutputs);
    v3_result BusArrangement(std::int32_t direction, std::int32_t index, v3_speaker_arrangement* out) const;
    v3_result SetupProcessing(const v3_process_setup* setup);
    v3_result SetProcessing(bool state);
    v3_result Process(v3_process_data* data); // audio thread

    // The plug-in's own parameter with this id, or null for the binding's ids.
    Param* PluginParam(v3_param_id id) const;
    bool HasPrograms() const;
    int ProgramFor(double normalized) const;
    double NormalizedProgram(int program) const;
    bool HasInputBus() const { return plugin_->MaxInputs() > 0; }
    bool IsEffect() const { return plugin_->Config().type == PluginType::Effect; }
    bool LayoutSupported(int inputs, int outputs) const;
    // Sizes the scratch and resets the plug-in; false (and nothing prepared) when memory runs out.
    bool Prepare();
    void ReportParamsToHost(v3_param_changes** changes);
    // Audio thread helpers.
    void CollectParamChanges(v3_param_changes** changes, int frames);
    void CollectEvents(v3_event_list** events, int frames);
    void AddMidi(std::int32_t offset, const MidiMessage& message);
    void ApplyParam(const TimedParam& change);
    void ApplyPendingUiParams();
    void RenderSlice(int start, int frames, bool runPlugin, int connectedInputs, const TimeInfo& blockTime,
                     int blockOffset);

    RefCount refs_;
    std::unique_ptr<PluginBase> plugin_;
    InterfaceSlot<Vst3Plugin> component_;
    InterfaceSlot<Vst3Plugin> processor_;
    InterfaceSlot<Vst3Plugin> contextRequirements_;
    InterfaceSlot<Vst3Plugin> controller_;
    InterfaceSlot<Vst3Plugin> midiMapping_;
    InterfaceSlot<Vst3Plugin> unitInfo_;
    InterfaceSlot<Vst3Plugin> connectionPoint_;
    InterfaceSlot<Vst3Plugin> timerHandler_;

    ComPtr<v3_funknown> hostContext_;
    ComPtr<v3_component_handler> handler_;
    ComPtr<v3_component_handler2> handler2_;
    ComPtr<v3_run_loop> runLoop_; // the host's, when its context offers one
    // Component-handler calls held back until the plug-in is outside the host's calls (UI thread).
    int hostCallDepth_ = 0;
    Vst3PlugView* attachedView_ = nullptr; // the view that is attached, for resize requests
    int deferredViewWidth_ = 0, deferredViewHeight_ = 0; // a resize asked for inside a host call
    std::int32_t deferredRestartFlags_ = 0;
    bool deferredDirty_ = false;
    // After a program load the next process() also reports every parameter's value through the
    // output parameter changes, for hosts that offer no run loop to flush the deferred restart.
    std::atomic<bool> reportParamsToHost_{false};
    int initializeCount_ = 0;
    bool active_ = false;
    bool processing_ = false;
    v3_process_setup setup_{V3_REALTIME, V3_SAMPLE_32, 1024, 48000.0};
    int inputChannels_ = 0; // channels of the input bus arrangement
    bool inputBusActive_ = false;
    bool outputBusActive_ = true;

    // Parameters set through the controller are applied on the audio thread at the next block.
    std::unique_ptr<std::atomic<bool>[]> pendingUiParams_;
    std::atomic<bool> anyPendingUiParam_{false};
    std::atomic<double> bypass_{0.0};
    std::atomic<int> currentProgram_{0};
    std::array<std::atomic<double>, kMidiParamCount> midiParamValues_{};

    std::atomic<int> restoring_{0}; // restores running, which may overlap
    std::atomic<bool> insideProcess_{false};
    std::atomic<std::uint64_t> processEntries_{0};
    std::atomic<bool> programLoaded_{false};
    std::atomic<std::thread::id> processThread_{};
    bool skippingBlock_ = false; // audio thread: this block's values wait for the next one

    // Audio-thread state, sized in Prepare.
    std::array<std::vector<double>, 2> inScratch_;
    std::array<std::vector<double>, 2> outScratch_;
    v3_event_list** outputEvents_ = nullptr; // the current process() call's, else null
    int sliceOffset_ = 0;                    // where the running slice starts in the host block
    std::array<double*, 2> inPointers_{};
    std::array<double*, 2> outPointers_{};
    std::array<TimedMidi, kMaxTimedMidi> midi_{};
    int midiCount_ = 0;
    std::array<TimedParam, kMaxTimedParams> params_{};
    int paramCount_ = 0;
    double bypassMix_ = 0.0; // 0 = processed, 1 = dry
    bool releaseNotesOnResume_ = false;
};

} // namespace qvf::vst3
