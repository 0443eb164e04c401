#pragma once

#include "bridge/clock_settings.h"
#include "bridge/diagnostic_rings.h"
#include "bridge/editor_bridge.h"
#include "bridge/editor_size.h"
#include "bridge/host_clock.h"
#include "bridge/output_tap_ring.h"
#include "content/patch.h"
#include "content/tuning/tuning_manager.h"
#include "engine/auto_play_settings.h"
#include "engine/display_event_ring.h"
#include "framework/midi_queue.h"
#include "framework/plugin_base.h"
#include "platform/mapped_memory.h"
#include "plugin/output/mpe_output.h"
#include "plugin/state/side_band_record.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct QVWindowsBenchState;

struct Engine;
struct EditorHost;
struct EditorServices;
struct FactoryPreset;
struct MessageState;
enum class FilePurpose;

// The editor services of an instance over its capture ring (UI thread objects, made at construction).
std::shared_ptr<EditorServices> MakeSharedEditorServices(CaptureTapRing& captureRing);

enum class Edition { Instrument, Effect, Standalone };

// Exciter mode 6: the host input, or the sung voice when the vocal synth is on. The effect edition
// starts in it.
inline constexpr int kVocalExciterMode = 6;

// The framework configuration of an edition.
qvf::PluginConfig MakePluginConfig(Edition edition);

// The plug-in: one object per instance. It owns the engine and everything around it, turns host
// MIDI into engine notes, routes audio input, and runs the engine once per host block.
// Mapped: the instance holds its output rings inline, over a megabyte.
class alignas(64) Quorvel final : public qvf::PluginBase, public MappedObject {
public:
    // Throws std::system_error when the design worker cannot be started.
    Quorvel(const qvf::InstanceInfo& info, Edition edition);
    ~Quorvel() override;

    // Audio thread.
    void ProcessBlock(double** inputs, double** outputs, int frames) override;
    void ProcessMidiMsg(const qvf::MidiMessage& message) override;
    // Host's processing path, never concurrent with ProcessBlock.
    void OnReset() override;
    void OnParamChange(int index) override;
    bool SerializeState(qvf::ByteChunk& chunk) const override;
    int UnserializeState(const qvf::ByteChunk& chunk, int startPos) override;

    // State (host UI thread; the state mutex guards the patch and what the chunk carries beside it).
    Patch BuildStateJson() const;
    std::string GetStateJsonText() const;
    void RestoreStateJson(const char* bytes, int length);
    // The patch's JSON text, as RestoreStateJson; a text longer than a state load reads keeps the
    // current patch.
    void RestoreStatePatch(const Patch& patch);
    // Longest state JSON text a state load reads; a patch past it could be saved but never restored.
    static constexpr std::int32_t kMaxStateJsonBytes = 1 << 20;
    static bool FitsSavedState(const Patch& patch);
    int GetRestoredStateSize() const;
    SideBandRecord CollectSideBand() const;
    void ApplySideBand(const SideBandRecord& record);
    std::array<std::uint64_t, 2> CollectTouchedMask() const;
    void StoreAutoOverrides(int pattern, float lock, float probability, float fourth);
    void StoreAutoGate(float gate);
    void StoreAutoJitter(int jitter);
    void SetCurrentPresetName(const char* name);
    std::string GetCurrentPresetName() const;
    void PushEditorState();
    Patch CopyPatch() const;
    // Effect edition: the input cloud level and the restore of a factory preset named by a trailer.
    void SetInputCloudLevel(float level);
    std::vector<std::uint8_t> CopySavedStateLocked() const;
    // holdKey: the preset settings keep the current key and auto-player values.
    void ApplyFactoryInputRouting(int index, bool holdKey);
    void ApplyFactoryInputLevels(const FactoryPreset& preset);

    // Audio thread: the engine's notes of this block as MPE MIDI to the host.
    void EmitMpeOutput(int frames);

    void PushAllParamsToEngine();
    bool ClaimClockSyncedParam(int index);
    void UpdateClock(); // audio thread, once a block
    void StoreClockSettings(const ClockSettings& settings); // UI thread
    std::int32_t PublishDesignSnapshot(const ClockContext& context, const ClockSettings& settings);
    void ApplyClockSyncedParams(const ClockContext& context, std::int32_t designSequence);
    ClockParamSnapshot TakeClockParamSnapshot() const;
    void StopDesignWorker(); // idempotent
    std::int32_t DesignSequence() const { return worker_.lastSequence.load(std::memory_order_acquire); }
    // The newest snapshot handed to the worker; equal to DesignSequence() once the worker has caught up.
    std::int32_t PublishedDesignSequence() const { return worker_.sequence.load(std::memory_order_acquire); }

    Edition GetEdition() const { return edition_; }
    Engine* GetEngine() const { return engine_; }
    bool PerfDiagEnabled() const { return perfDiag_; }
    std::uint64_t BlockCount() const { return blockCounter_; }
    std::uint64_t MidiDropCount() const { return hostMidi_.DroppedCount(); }
    const AutoPlaySettings& GetAutoPlaySettings() const { return autoPlay_; }

    // Rings from the audio thread to their readers (editor analysis, Signal Bench, recorder).
    AnalysisTapRing& AnalysisTap() { return analysisTap_; }
    AnalysisTapRing& BenchTap() { return benchTap_; }
    CaptureTapRing& CaptureRing() { return captureRing_; }
    BenchCounters& Bench() { return bench_; }
    // The Signal Bench's working state while it exists (UI thread); null before the first run.
    std::shared_ptr<QVWindowsBenchState> BenchState() const { return benchState_; }
    void SetBenchState(std::shared_ptr<QVWindowsBenchState> state) { benchState_ = std::move(state); }
    BenchBlockLog& BenchLog() { return benchLog_; }
    MidiMonitorRing& MidiMonitor() { return midiMonitor_; }

    // Editor side: window, bridge, values by name, messages, status topics and readouts (UI thread).
    bool HasEditor() const override { return true; }
    void* OpenWindow(void* parent) override;
    void CloseWindow() override;
    int EditorFileDescriptor() const override;
    void OnEditorEvents() override;
    void OnIdle() override;
    void OnUIClose() override;
    void OnParentWindowResize(int width, int height) override;
    // The editor's own resize (design units): the host's view follows at the screen scale.
    bool EditorResizeFromUI(int width, int height, bool needsPlatformResize) override;
    // "Quorvel.setValueByName" {name, value, slot} and "Quorvel.showOverlay" {index, argument}.
    bool OnHostMessage(const char* id, const qvf::HostMessage& message) override;
    void SetScreenScale(float scale) override;
    float GetScreenScale() const { return screenScale_; }
    int EditorWidth() const override { return editorWidth_; }
    int EditorHeight() const override { return editorHeight_; }
    bool EditorOpened() const;
    bool ConstrainEditorResize(int& width, int& height) const override;
    void OnParamChangeUI(int index);
    void DrainEngineParamChanges();
    EditorHost* GetEditorHost() const { return editorHost_; }
    double ParamValueAt(int index) const;

    double GetValueByName(const char* name, int slot);
    bool SetValueByName(const char* name, double value, int slot);
    double GetHiddenValue(const char* name);
    bool SetHiddenValue(const char* name, double value);
    std::string GetPatchStringByName(const char* name) const;
    bool SetPatchStringByName(const char* name, const std::string& text);
    bool SetPatchJsonByName(const char* name, const std::string& json);
    std::vector<float> GetAutoOctaveList();
    void ApplyHiddenSettings();
    double HostTempo() const;
    double EffectiveTempo() const;
    void SetHostDirty();

    bool HandleEditorMessage(const char* name, const std::string& payload);
    bool ApplyPresetJson(const std::string& json, const std::string& presetName, bool keepTuning);
    MessageState& GetMessageState();
    void PublishStateToEditor();
    std::string BuildEditorStatus(const char* topic);

    double GetEngineReadout(int which, int arg);
    ActiveNoteList GetActiveNotes() const;
    bool ReadVoiceTelemetry(float* buffer, int words, int* passage, int* lyricId);
    SyllableDisplay GetVoiceSyllableDisplay();
    static void SetAnalysisActive(EditorHost* host, bool active);
    static AnalysisFrame PullAnalysisFrame(EditorHost* host, FrameContext* frame, const void* view);

    // The preset library, recorder, file dialogs and shell behind the messages; replaced by tests.
    void InstallEditorServices(EditorServices services);
    EditorServices& Services();

private:
    struct PerfDiagLog {
        static constexpr int kEntries = 4096;
        double scale = 0.001;
        std::uint64_t writeIndex = 0;
        std::array<std::uint32_t, kEntries> durations{};
        std::atomic<std::uint64_t> overruns{0};
        double sampleRate = 0.0;
        std::int32_t blockSize = 0;
    };

    // The design worker recomputes the clock design off the audio thread.
    struct DesignWorker {
        std::array<std::atomic<double>, DesignSnapshot::kValueCount> snapshot{};
        std::atomic<std::int32_t> sequence{0}; // odd while the audio side writes the snapshot
        ClockContext publishedContext{};
        ClockSettings publishedSettings{};
        std::atomic<std::int32_t> lastSequence{0}; // written by the worker, read by any thread
        Engine* engine = nullptr;
        std::atomic<bool> stop{false};
        std::atomic<bool> busy{false};
        std::atomic<std::int32_t> audioSide{0};
        std::thread thread;
    };

    static int EngineParamCallback(void* context, int paramId, double plainValue);
    static double PartnerValue(void* context, int row);

    void RegisterParams();
    void ResetParamBaseline(); // caller holds the state mutex
    double HostOrPatchTempo(const Patch& patch) const;
    void RunDesignWorker();
    void StartDesignWorker();
    void RenderThroughEngine(double** inputs, double** outputs, int frames);
    void RouteInput(double** inputs, int frames, const float*& exciter, const float*& dryL, const float*& dryR);
    int EffectiveExciterMode() const;
    // Applies a state text to the engine and takes its exciter modes; false when it does not decode.
    bool PeekStateExciterModes(const std::string& text, double sampleRate);

    Edition edition_;
    EditorHost* editorHost_ = nullptr;
    SharedClockSettings clockSettings_;
    DesignWorker worker_;
    std::atomic<std::int32_t> clockDirtyBits_{0};
    std::int32_t lastAppliedDesignSequence_ = -1;

    BenchCounters bench_;
    std::shared_ptr<QVWindowsBenchState> benchState_;
    BenchBlockLog benchLog_;
    MidiMonitorRing midiMonitor_;
    AnalysisTapRing benchTap_;

    std::atomic<std::thread::id> uiThread_; // moved by the idle tick, read by a reset on any thread
    std::atomic<bool> pendingHiddenSettings_{false};
    bool forwardControllers_ = false;

    Engine* engine_ = nullptr;
    // Set on the UI thread, read by the audio thread once a block.
    std::atomic<std::int32_t> exciterMode_{0};
    std::atomic<std::int32_t> slotBKind_{0};
    std::atomic<std::int32_t> slotAKind_{0};
    std::atomic<bool> vocalSynth_{false};
    std::string currentPresetName_;
    mutable std::mutex stateMutex_;
    Patch patch_;
    double patchSampleRate_ = 0.0;
    std::vector<std::uint8_t> restoredStateBytes_;
    // Auto-play values restored from older states and carried forward on every save.
    struct AutoOverrides {
        bool present = false;
        std::int32_t pattern = 0;
        float probability = 1.0f;
        float fourth = 0.25f;
        bool gatePresent = false;
        float gate = 0.6f;
        bool jitterPresent = false;
        std::int32_t jitter = 18;
    } autoOverrides_;
    std::array<double, 71> paramBaseline_{};
    mutable std::array<std::uint64_t, 2> touchedMask_{};

    // Effect edition: set on the UI thread, read by the audio thread once a block.
    std::atomic<float> inputSendLevel_{0.0f};
    std::atomic<float> inputDryLevel_{0.0f};
    std::atomic<float> inputCloudLevel_{1.0f};
    float previousExciterGain_ = 0.0f;
    float previousDryGain_ = 0.0f;
    // Written by the audio thread once a block, read by the editor.
    std::atomic<float> inputLevelFollower_{0.0f};

    bool perfDiag_ = false;
    PerfDiagLog perfLog_;

    qvf::MidiQueue hostMidi_{512};
    std::uint64_t blockCounter_ = 0;

    std::vector<float> exciterScratch_;
    std::vector<float> outLeft_;
    std::vector<float> outRight_;
    std::vector<float> dryLeft_;
    std::vector<float> dryRight_;

    AnalysisTapRing analysisTap_;
    CaptureTapRing captureRing_;

    TuningHost tuningHost_;
    std::array<float, 128> notePitch_{}; // audio thread: the pitch each host note started on
    MpeOutput mpe_;
    std::array<DisplayEvent, 256> engineEvents_{};

    AutoPlaySettings autoPlay_{};
    bool firstResetDone_ = false;

    // Editor side.
    std::optional<bool> HandleRecordingMessage(const char* name, const std::string& payload);
    std::optional<bool> HandleSoundMessage(const char* name, const std::string& payload);
    std::optional<bool> HandleTuningMessage(const char* name, const std::string& payload);
    std::optional<bool> HandlePresetMessage(const char* name, const std::string& payload);
    bool LibraryResult(bool ok);
    bool PathChosen(FilePurpose purpose, const std::string& path);
    bool PatchKeyWrite(const char* name, double value, int slot);
    void GestureParam(int index, double plainValue);
    void GestureFromPatch(const Patch& patch, int index);
    float screenScale_ = 0.0f;
    int editorWidth_ = editor_size::kDesignWidth;
    int editorHeight_ = editor_size::kDesignHeight;
    bool editorOpened_ = false; // guarded by the state mutex
    std::shared_ptr<MessageState> messageState_;
    std::shared_ptr<EditorServices> services_ = MakeSharedEditorServices(captureRing_);
};

// Creates an instance; returns null (never throws) when construction fails.
Quorvel* CreatePluginInstance(Edition edition, const qvf::InstanceInfo& info);
