/*
 * Runs one plug-in instance from construction to teardown. The constructor sets up the host side,
 * creates the engine, designs the clock once and starts the worker that keeps it current. OnReset
 * prepares engine, buffers and taps for a sample rate and block size, and has to come before a
 * block can sound. ProcessBlock then feeds the engine the due MIDI, the tempo and the transport,
 * routes the host input through RouteInput, renders, and copies the result to the taps and the
 * host. Parameter changes reach the engine through OnParamChange.
 */
#include "plugin/quorvel.h"

#include "engine/engine_api.h"
#include "engine/param_table.h"
#include "content/presets/edition_flag.h"
#include "framework/denormals.h"
#include "content/presets/factory_presets.h"
#include "content/scale_map.h"
#include "plugin/host_value_texts.h"
#include "plugin/state/factory_preset_chunks.h"
#include "plugin/protocol/editor_services.h"
#include "plugin/route_log.h"
#include "plugin/state/state_peek.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr float kResonatorLevel = 0.8f;
constexpr int kAllNotesOff = 123;

// Input level follower time constants.
constexpr double kFollowerAttackSeconds = 0.012;
constexpr double kFollowerReleaseSeconds = 0.045;

std::uint64_t SteadyNanoseconds() {
    // The steady clock does not jump when the system time is set, so differences between two
    // readings stay usable as durations.
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

} // namespace

qvf::PluginConfig MakePluginConfig(Edition edition) {
    const bool effect = edition == Edition::Effect;
    qvf::PluginConfig c;
    c.paramCount = param_count();
    c.presetCount = FactoryPresetCount();
    // Each pair reads inputs-outputs. The effect takes mono or stereo in; the instrument has a
    // stereo input too, which RouteInput can use as an exciter.
    c.channelIo = effect ? "1-2 2-2" : "2-2";
    c.pluginName = effect ? "Quorvel FX" : "Quorvel";
    c.productName = c.pluginName;
    c.makerName = "Hollowmere";
    c.vendorVersion = qvf::PackVersion(1, 4, 0);
    // Hosts tell plug-ins apart by these codes and look them up when a project opens, so the
    // editions need different ones and a changed code would orphan saved projects.
    c.uniqueId = effect ? qvf::FourCC("QrVF") : qvf::FourCC("QrVl");
    c.makerId = qvf::FourCC("HwMr");
    c.latency = 0;
    c.midiIn = true;
    c.midiOut = true;
    c.mpe = false;
    c.stateChunks = true;
    c.type = effect ? qvf::PluginType::Effect : qvf::PluginType::Instrument;
    c.hasEditor = true;
    c.editorWidth = editor_size::kDesignWidth;
    c.editorHeight = editor_size::kDesignHeight;
    c.editorMinWidth = editor_size::kMinWidth;
    c.editorMinHeight = 700;
    c.editorMaxWidth = editor_size::kMaxWidth;
    c.editorMaxHeight = editor_size::kMaxHeight;
    c.hostResize = true;
    return c;
}

namespace {
// The edition flag changes the preset count, so it is set before the configuration is built.
qvf::PluginConfig EditionConfig(Edition edition) {
    SetEffectEditionFlag(edition == Edition::Effect);
    return MakePluginConfig(edition);
}
} // namespace

Quorvel::Quorvel(const qvf::InstanceInfo& info, Edition edition)
    : qvf::PluginBase(info, EditionConfig(edition)), edition_(edition) {
    perfDiag_ = PerfDiagSwitchFromText(std::getenv("QV_PERF_DIAG"));
    // The effect edition starts in the vocal exciter mode, with half of the input sent to the
    // exciter and the dry signal at full level.
    if (edition_ == Edition::Effect) {
        exciterMode_ = kVocalExciterMode;
        inputSendLevel_ = 0.5f;
        inputDryLevel_ = 1.0f;
        inputCloudLevel_ = 1.0f;
    }

    TuningHost::Init(&tuningHost_);
    // A running MTS-ESP master retunes the host's notes; without one the plug-in's own tuning holds.
    TuningManager::AttachMtsEspClient(tuningHost_.manager);
    // Until a note has been played its entry holds its own number, so a release without an earlier
    // start goes to the untuned pitch.
    for (int note = 0; note < int(notePitch_.size()); ++note) {
        notePitch_[std::size_t(note)] = float(note);
    }

    SetEditorSizeLimits(editor_size::kMinWidth, editor_size::kMaxWidth, editor_size::kMinHeight,
                        editor_size::kMaxHeight);
    RegisterParams();

    engine_ = engine_create(GetSampleRate(), GetBlockSize());
    // OnReset compares its thread with this one to decide whether it may apply the hidden settings
    // at once.
    uiThread_ = std::this_thread::get_id();

    patch_.SetDirectClockApply(false);
    patch_.SetNumber("droneLevel", 0.5);
    if (edition_ == Edition::Effect) {
        patch_.SetNumber("exciterMode", exciterMode_);
    }
    // Stored before the first design, so that the load below already finds the patch's settings.
    clockSettings_.Store(patch_.GetClockSettings());

    // The first clock design runs on the constructing thread; the worker keeps it current.
    {
        ClockSettings settings;
        clockSettings_.TryLoad(settings);
        const double hostTempo = GetTimeInfo().tempo > 0.0 ? GetTimeInfo().tempo : 0.0;
        const ClockContext context = BuildClockContext(settings, engine_, hostTempo, GetSampleRate());
        // No worker may run while its engine pointer, stop flag and published values are being set
        // up; StartDesignWorker comes after this block.
        StopDesignWorker();
        worker_.engine = engine_;
        worker_.stop.store(false);
        const std::int32_t sequence = PublishDesignSnapshot(context, settings);
        ComputeClockDesign(engine_, context, settings);
        worker_.publishedContext = context;
        worker_.publishedSettings = settings;
        // Written last and with release order, so a thread that reads the number with acquire also
        // sees the context and settings stored before it.
        worker_.lastSequence.store(sequence, std::memory_order_release);
    }
    try {
        StartDesignWorker();

        engine_set_internal_exciter(engine_, true);
        engine_set_resonator_level(engine_, kResonatorLevel);
        PushAllParamsToEngine();
        engine_load_cc_map(engine_, "");
        // The engine gets a bare pointer to this instance, which EngineParamCallback casts back,
        // so the object has to stay at one address until the engine is destroyed.
        engine_set_param_callback(engine_, &Quorvel::EngineParamCallback, this);

        // Only the standalone program passes controllers other than all-notes-off on to the
        // engine; ProcessBlock tests this flag.
        forwardControllers_ = GetAPI() == qvf::HostApi::Standalone;
        RegisterFactoryPresets(*this);
    } catch (...) {
        // The destructor does not run for a half-built instance; a worker thread left running would
        // end the process when its thread object goes.
        StopDesignWorker();
        engine_destroy(engine_);
        engine_ = nullptr;
        TuningHost::Free(&tuningHost_);
        throw;
    }

    std::lock_guard<std::mutex> lock(stateMutex_);
    ResetParamBaseline();
}

Quorvel::~Quorvel() {
    CloseWindow(); // editor side: an open editor goes first
    // The worker was given the engine pointer, so it has to stop before the engine is destroyed.
    // The failure path of the constructor keeps the same order.
    StopDesignWorker();
    if (services_ != nullptr && services_->recorder != nullptr) {
        services_->recorder->Stop(std::string());
    }
    engine_destroy(engine_);
    engine_ = nullptr;
    TuningHost::Free(&tuningHost_);
}

namespace {
// A row number in the parameter table, so it has to change along with the table if rows move.
constexpr int kDelaySyncRow = 24;
} // namespace

void Quorvel::RegisterParams() {
    // The host sees each row's kind (a list of names, a switch, steps or a continuous value) and
    // reads its values as the plug-in's own knobs show them.
    const auto delaySynced = [this] { return ParamValueAt(kDelaySyncRow) >= 0.5; };
    for (int i = 0; i < param_count(); ++i) {
        const ParamSpec* spec = param_spec(i);
        qvf::Param* p = GetParam(i);
        // The order of the tests decides the kind: a row with labels becomes a list even if it is
        // also stepped, and the unit is looked at only when neither applies.
        if (const auto labels = HostValueLabels(i); !labels.empty()) {
            // List entries count from 0, so the default is shifted by the row's minimum: a default
            // of 3 in a row that starts at 1 selects entry 2.
            p->InitEnum(spec->label, int(spec->defaultValue - spec->min), labels);
        } else if (spec->stepped) {
            p->InitInt(spec->label, int(spec->defaultValue), int(spec->min), int(spec->max));
        } else if (std::strcmp(spec->unitKind, "boolean") == 0) {
            p->InitBool(spec->label, spec->defaultValue >= 0.5);
        } else if (std::strcmp(spec->unitKind, "milliseconds") == 0) {
            p->InitDouble(spec->label, spec->defaultValue, spec->min, spec->max, 0.1, "ms");
        } else {
            p->InitDouble(spec->label, spec->defaultValue, spec->min, spec->max, 0.001);
        }
        // Both directions read the delay sync switch when a text is asked for, not at
        // registration, so the texts follow the switch as it changes.
        p->SetTexts([i, delaySynced](double plain) { return HostValueText(i, plain, delaySynced()); },
                    [i, delaySynced](const std::string& text, double& plain) {
                        return HostValueFromText(i, text, delaySynced(), plain);
                    });
    }
    // Bloom starts silent for the host while the table keeps its musical default for presets.
    const ParamSpec* bloom = param_spec(param::kBloom);
    // Has to stay after the loop, which has just registered this parameter with the table's
    // default.
    GetParam(param::kBloom)->InitDouble(bloom->label, 0.0, bloom->min, bloom->max, 0.001);
}

int Quorvel::EngineParamCallback(void* context, int paramId, double plainValue) {
    auto* self = static_cast<Quorvel*>(context);
    // The engine reports its own parameter id, not a table row. An unknown id returns the negative
    // lookup result, and a known one is applied to the engine without touching the host parameter
    // or the patch.
    const int row = param_index_for_id(paramId);
    if (row < 0) {
        return row;
    }
    engine_apply_param(self->engine_, row, plainValue, &Quorvel::PartnerValue, self);
    return 0;
}

double Quorvel::PartnerValue(void* context, int row) {
    const auto* self = static_cast<const Quorvel*>(context);
    const qvf::Param* p = self->GetParam(row);
    // NaN tells the engine that there is no such row, since 0 could be a real value.
    return p != nullptr ? p->Value() : std::nan("");
}

void Quorvel::PushAllParamsToEngine() {
    if (engine_ == nullptr) {
        return;
    }
    for (int i = 0; i < NParams(); ++i) {
        // A parameter that ClaimClockSyncedParam takes is not applied directly. OnParamChange and
        // OnReset make the same test, so a change to this rule belongs in all three places.
        if (!ClaimClockSyncedParam(i)) {
            engine_apply_param(engine_, i, ParamValueAt(i), &Quorvel::PartnerValue, this);
        }
    }
}

void Quorvel::OnParamChange(int index) {
    // Changes that arrive before the engine exists are dropped; the constructor calls
    // PushAllParamsToEngine once it has created it.
    if (engine_ == nullptr || GetParam(index) == nullptr) {
        return;
    }
    if (!ClaimClockSyncedParam(index)) {
        engine_apply_param(engine_, index, ParamValueAt(index), &Quorvel::PartnerValue, this);
    }
}

void Quorvel::ProcessMidiMsg(const qvf::MidiMessage& message) { hostMidi_.Add(message); }

int Quorvel::EffectiveExciterMode() const {
    int k = exciterMode_;
    // With vocalSynth_ set, the vocal mode holds only while the engine has a voice available;
    // otherwise mode 1 stands in. A number outside 0 to 9, such as 12, also becomes 1.
    if (vocalSynth_ && k == kVocalExciterMode) {
        return engine_voice_available(engine_) ? k : 1;
    }
    return k >= 0 && k <= 9 ? k : 1;
}

void Quorvel::OnReset() {
    const double rate = GetSampleRate();
    const int block = GetBlockSize();
    mpe_.RequestReset();
    bench_.sampleRate.store(rate, std::memory_order_relaxed);
    benchTap_.Reconfigure(rate);
    analysisTap_.Reconfigure(rate);
    bench_.blockSize.store(block, std::memory_order_relaxed);
    lastAppliedDesignSequence_ = -1;

    if (rate != captureRing_.SampleRate() && services_ != nullptr) {
        services_->recorder->OnHostReset(); // editor side: a take ends before its ring changes rate
    }
    engine_prepare(engine_, rate, block);
    captureRing_.Reconfigure(rate);

    // Sized here so that rendering does not have to allocate them. The five buffers share one
    // size, which is why ProcessBlock can test outLeft_ alone.
    for (auto* buffer : {&exciterScratch_, &outLeft_, &outRight_, &dryLeft_, &dryRight_}) {
        buffer->assign(std::size_t(std::max(0, block)), 0.0f);
    }

    for (int i = 0; i < NParams(); ++i) {
        // The auto-player's rows are left out: the first reset seeds the player further down, and
        // ApplyHiddenSettings sends the turing rows.
        if (param_is_auto_timing(i) || param_is_auto_turing(i) || engine_ == nullptr || ClaimClockSyncedParam(i)) {
            continue;
        }
        engine_apply_param(engine_, i, ParamValueAt(i), &Quorvel::PartnerValue, this);
    }

    bool decoded = false;
    const std::string stateText = engine_ != nullptr ? GetStateJsonText() : std::string();
    if (!stateText.empty()) {
        decoded = PeekStateExciterModes(stateText, rate);
    }
    if (RouteLogEnabled()) {
        std::fprintf(stderr, "[QV-D4-ROUTE] OnReset pushed the patch from %d state bytes (%s), editor %s\n",
                     int(stateText.size()), decoded ? "applied" : "NOT DECODED",
                     editorHost_ != nullptr ? "OPEN" : "closed");
    }

    engine_set_exciter_mode(engine_, EffectiveExciterMode());
    engine_set_resonator_level(engine_, kResonatorLevel);
    engine_set_source_level(engine_, inputCloudLevel_);

    // The gains restart at 0, so after a reset the input fades in over one block instead of
    // jumping in.
    previousExciterGain_ = 0.0f;
    previousDryGain_ = 0.0f;
    inputLevelFollower_.store(0.0f, std::memory_order_relaxed);

    // A host may reset many times. The scale and the auto-player's seed belong to the first reset
    // only, so later ones do not undo what was set since.
    if (!firstResetDone_) {
        firstResetDone_ = true;
        TuningHost::SetNotesPerOctave(&tuningHost_, 12);
        engine_apply_scale(this, engine_, ScaleMap(48, 5, 2, 1));
        // The auto-player is seeded once per instance from the parameters.
        autoPlay_.rateSeconds = ParamValueAt(param::kAutoRateFree);
        autoPlay_.turingLength = auto_turing_length_steps(ParamValueAt(param::kAutoTuringLength));
        autoPlay_.turingLock = float(ParamValueAt(param::kAutoTuringLock));
        autoPlay_.turingGateLock = float(ParamValueAt(param::kAutoTuringGateLock));
        autoPlay_.turingRange = float(ParamValueAt(param::kAutoTuringRange));
        // The parameter is a density and the player wants its complement: a density of 0.8 gives a
        // rest probability of 0.2.
        autoPlay_.restProbability = 1.0f - float(ParamValueAt(param::kAutoTuringDensity));
        engine_apply_auto_settings(engine_, autoPlay_);
        engine_set_auto_enabled(engine_, false);
    }

    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (rate != patchSampleRate_) {
            patch_.SetSampleRate(rate);
            patchSampleRate_ = rate;
        }
        // HostOrPatchTempo is called directly because EffectiveTempo would try to take the lock
        // that is already held here.
        patch_.ApplyKeyToEngine(engine_, "rootNote", -1, HostOrPatchTempo(patch_));
    }
    // Hidden settings are UI-thread work; a reset on another thread leaves them to the next idle tick.
    if (std::this_thread::get_id() == uiThread_.load()) {
        ApplyHiddenSettings();
    } else {
        pendingHiddenSettings_.store(true);
    }
}

void Quorvel::RouteInput(double** inputs, int frames, const float*& exciter, const float*& dryL,
                         const float*& dryR) {
    // Null means "nothing to feed". Pointers that are set lead to member buffers which the next
    // block overwrites, so the caller has to use them within this block.
    exciter = dryL = dryR = nullptr;
    const int connected = NInChansConnected();
    const double* left = nullptr;
    const double* right = nullptr;
    if (inputs != nullptr && connected == 1) {
        // A single connected channel may be the second one. Both sides then point to it, and the
        // equal pointers mark the input as mono further down.
        const double* only = IsInputConnected(0) ? inputs[0] : inputs[1];
        left = right = only;
    } else if (inputs != nullptr && connected >= 2) {
        left = inputs[0];
        right = inputs[1];
        if (left == nullptr) {
            left = right;
        } else if (right == nullptr) {
            right = left;
        }
    }
    const bool hasSource = left != nullptr;
    const bool stereo = hasSource && left != right;

    // Input peak and the level follower, once a block.
    double peak = 0.0;
    if (hasSource) {
        for (int i = 0; i < frames; ++i) {
            const double x = stereo ? 0.5 * (left[i] + right[i]) : left[i];
            peak = std::max(peak, std::fabs(x));
        }
    }
    const double rate = GetSampleRate();
    const float follower = inputLevelFollower_.load(std::memory_order_relaxed);
    // The follower moves towards the block's peak by 1 - exp(-block time / t), so its speed does
    // not hang on the block size. A 10 ms block covers about 57% of the distance when the level
    // rises and about 20% when it falls.
    const double t = follower < peak ? kFollowerAttackSeconds : kFollowerReleaseSeconds;
    if (rate > 0.0) {
        inputLevelFollower_.store(follower + float((1.0 - std::exp(-(frames / rate) / t)) * (peak - follower)),
                                  std::memory_order_relaxed);
    }

    // Which exciter path the current modes select, and whether it takes the host input.
    int m = exciterMode_;
    const int r = int(ParamValueAt(param::kResonatorModel));
    // m is adjusted for routing only, and exciterMode_ keeps its value. The vocal mode with
    // vocalSynth_ set, outside the effect edition, counts as mode 0, as do modes from 7 up when
    // the resonator model is 6 or higher.
    if (edition_ != Edition::Effect && vocalSynth_ && m == kVocalExciterMode) {
        m = 0;
    }
    if (r >= 6 && m >= 7) {
        m = 0;
    }
    // The kind in the first slot: modes 7, 8 and 9 bring their own, and lower modes use the stored
    // slot while the resonator model is below 6. Otherwise it stays 0, which means empty.
    int a = 0;
    if (m == 7) {
        a = 3;
    } else if (m == 8) {
        a = 4;
    } else if (m == 9) {
        a = 10;
    } else if (r < 6 && m < 7) {
        a = slotAKind_;
    }
    const int slotB = slotBKind_;
    // The second slot counts beside a filled first slot, or with kind 10 in modes from 7 up. The
    // same kind in both slots counts once.
    int b = ((slotB == 10 && m >= 7) || a != 0) ? slotB : 0;
    if (b == a) {
        b = 0;
    }
    // Mode 2, model 0 and first slot 10 give a = 10 and e = 9, so the host input is wanted. With 3
    // in the first slot e is 0, and the input is wanted only if the second slot holds 10.
    const int e = a == 10 ? 9 : ((a != 0 && m < 7) ? 0 : m);
    bool wanted = (e == 6 || e == 9 || b == 10) && connected > 0;
    float target = wanted ? 1.0f : 0.0f;
    if (edition_ == Edition::Effect) {
        const float send = inputSendLevel_.load(std::memory_order_relaxed);
        // The effect edition scales the feed by its send level, while the instrument's feed is
        // either fully on or off.
        target = wanted && send > 0.0f ? send : 0.0f;
    }

    const float step = 1.0f / float(std::max(1, frames));
    // The test on the previous gain lets a feed that was just switched off run for one more block
    // and fade to 0, which avoids a click.
    if (target > 0.0f || previousExciterGain_ > 0.0f) {
        if (hasSource) {
            const float from = previousExciterGain_;
            for (int i = 0; i < frames; ++i) {
                const double x = stereo ? 0.5 * (left[i] + right[i]) : left[i];
                // The gain moves in a straight line and arrives at the target on the last frame:
                // from 0 to 1 over 4 frames it is 0.25, 0.5, 0.75 and 1.
                exciterScratch_[std::size_t(i)] = float(x) * (from + float(i + 1) * (target - from) * step);
            }
            previousExciterGain_ = target;
            exciter = exciterScratch_.data();
        } else {
            previousExciterGain_ = 0.0f;
        }
    }

    const float dryTarget = connected > 0 ? inputDryLevel_.load(std::memory_order_relaxed) : 0.0f;
    // The same ramp as for the exciter, but left and right stay apart here where the exciter takes
    // their average.
    if ((dryTarget > 0.0f || previousDryGain_ > 0.0f) && hasSource) {
        const float from = previousDryGain_;
        for (int i = 0; i < frames; ++i) {
            const float g = from + float(i + 1) * (dryTarget - from) * step;
            dryLeft_[std::size_t(i)] = float(left[i]) * g;
            dryRight_[std::size_t(i)] = float(right[i]) * g;
        }
        previousDryGain_ = dryTarget;
        dryL = dryLeft_.data();
        dryR = dryRight_.data();
    }
}

void Quorvel::RenderThroughEngine(double** inputs, double** outputs, int frames) {
    const float* exciter = nullptr;
    const float* dryL = nullptr;
    const float* dryR = nullptr;
    // Relies on ProcessBlock having checked that both outputs exist and that the block fits the
    // buffers.
    RouteInput(inputs, frames, exciter, dryL, dryR);

    engine_process(engine_, exciter, dryL, dryR, outLeft_.data(), outRight_.data(), frames);
    EmitMpeOutput(frames);

    analysisTap_.Write(outLeft_.data(), outRight_.data(), frames);
    benchTap_.Write(outLeft_.data(), outRight_.data(), frames);
    captureRing_.Write(outLeft_.data(), outRight_.data(), frames);

    for (int i = 0; i < frames; ++i) {
        outputs[0][i] = double(outLeft_[std::size_t(i)]);
        outputs[1][i] = double(outRight_[std::size_t(i)]);
    }
}

void Quorvel::ProcessBlock(double** inputs, double** outputs, int frames) {
    // Decaying tails run into denormal numbers, which are slow to compute on many processors.
    qvf::ScopedFlushDenormals flush;
    const bool standalone = GetAPI() == qvf::HostApi::Standalone;
    // Run 0 means that no bench is active. The id is read once, so the whole block is booked to
    // one run even if the id changes meanwhile.
    const std::uint64_t benchRun = bench_.runId.load(std::memory_order_acquire);
    const std::uint64_t benchStart = benchRun != 0 ? SteadyNanoseconds() : 0;
    if (benchRun != 0) {
        bench_.transportRunning.store(!standalone && GetTimeInfo().transportIsRunning ? 1 : 0,
                                      std::memory_order_relaxed);
    }
    const std::uint64_t perfStart = perfDiag_ ? SteadyNanoseconds() : 0;
    ++blockCounter_;
    const double rate = GetSampleRate();

    // Host MIDI due in this block, in order.
    while (!hostMidi_.Empty() && hostMidi_.Peek().offset <= frames) {
        // A reference into the queue, so msg must not be used after the Remove at the end of the
        // loop.
        const qvf::MidiMessage& msg = hostMidi_.Peek();
        bench_.midiReceived.store(1, std::memory_order_relaxed);
        if (benchRun != 0) {
            const auto kind = msg.GetKind();
            const bool noteOrPanic = kind == qvf::MidiMessage::Kind::NoteOn ||
                                     kind == qvf::MidiMessage::Kind::NoteOff ||
                                     (kind == qvf::MidiMessage::Kind::ControlChange && msg.ControlNumber() == kAllNotesOff);
            // The message's time is now plus its offset into the block: 240 frames at 48000 Hz add
            // 5 ms.
            const double seconds = double(SteadyNanoseconds()) * 1e-9 + (rate > 0.0 ? msg.offset / rate : 0.0);
            if (!midiMonitor_.Append({benchRun, msg.status, msg.data1, msg.data2, std::uint8_t(noteOrPanic ? 0 : 1),
                                      seconds})) {
                // A full monitor loses the record and counts the loss; the message itself is still
                // played below.
                bench_.midiMonitorOverflow.fetch_add(1, std::memory_order_relaxed);
            }
        }
        switch (msg.GetKind()) {
        case qvf::MidiMessage::Kind::NoteOn:
            // By MIDI convention a note-on with velocity 0 is a note-off, so it takes the release
            // branch.
            if (msg.Velocity() > 0) {
                // The release goes to the pitch the note started on, whatever the master does since.
                float pitch = float(msg.NoteNumber());
                TuningManager::MasterNotePitch(tuningHost_.manager, msg.NoteNumber(), pitch);
                notePitch_[std::size_t(msg.NoteNumber() & 127)] = pitch;
                engine_note_on(engine_, pitch, float(msg.Velocity()));
            } else {
                engine_note_off(engine_, notePitch_[std::size_t(msg.NoteNumber() & 127)]);
            }
            break;
        case qvf::MidiMessage::Kind::NoteOff:
            engine_note_off(engine_, notePitch_[std::size_t(msg.NoteNumber() & 127)]);
            break;
        case qvf::MidiMessage::Kind::ControlChange:
            // All-notes-off is obeyed in any case, so a host's panic works even where other
            // controllers are not forwarded.
            if (msg.ControlNumber() == kAllNotesOff) {
                engine_all_notes_off(engine_);
            } else if (forwardControllers_) {
                engine_midi_cc(engine_, msg.Channel(), msg.ControlNumber(), msg.ControlValue());
            }
            break;
        default: break;
        }
        hostMidi_.Remove();
    }
    hostMidi_.Flush(frames);

    const qvf::TimeInfo& time = GetTimeInfo();
    // Without a host tempo nothing is sent and the engine keeps the one it has. A negative song
    // position below is held back in the same way.
    if (!standalone && time.tempo > 0.0) {
        engine_set_tempo(engine_, float(time.tempo));
    }
    UpdateClock();
    if (time.ppqPos >= 0.0) {
        engine_set_host_ppq_position(engine_, time.ppqPos);
    }
    if (!standalone) {
        engine_set_host_playing(engine_, time.transportIsRunning);
    }

    const bool haveOutputs = outputs != nullptr && outputs[0] != nullptr && outputs[1] != nullptr;
    if (haveOutputs && frames > 0 && outLeft_.size() >= std::size_t(frames)) {
        RenderThroughEngine(inputs, outputs, frames);
    } else if (haveOutputs) {
        // No reset for this block size yet: silence, and neither the engine nor the taps are touched.
        for (int i = 0; i < frames; ++i) {
            outputs[0][i] = 0.0;
            outputs[1][i] = 0.0;
        }
    }

    if (perfDiag_) {
        const double micros = double(SteadyNanoseconds() - perfStart) * perfLog_.scale;
        // The write index keeps counting and the modulo picks the entry, so new durations
        // overwrite the oldest. Values too large for 32 bits are capped first, as converting them
        // would be undefined.
        perfLog_.durations[std::size_t(perfLog_.writeIndex % PerfDiagLog::kEntries)] =
            micros >= 4294967295.0 ? 4294967295u : std::uint32_t(micros);
        ++perfLog_.writeIndex;
        perfLog_.blockSize = frames;
        perfLog_.sampleRate = GetSampleRate();
        // An overrun is a block that took longer to compute than it lasts: 480 frames at 48000 Hz
        // allow 10000 microseconds.
        if (perfLog_.sampleRate > 0.0 && micros > 1e6 * frames / perfLog_.sampleRate) {
            perfLog_.overruns.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (benchRun != 0) {
        bench_.blockCount.fetch_add(1, std::memory_order_relaxed);
        const float micros = float(double(SteadyNanoseconds() - benchStart) * 0.001);
        if (rate > 0.0 && micros > 1e6 * frames / rate) {
            bench_.overrunCount.fetch_add(1, std::memory_order_relaxed);
        }
        bench_.blockSize.store(frames, std::memory_order_relaxed);
        benchLog_.Append({benchRun, micros, frames, rate}); // a full log drops silently
    }
}

Quorvel* CreatePluginInstance(Edition edition, const qvf::InstanceInfo& info) {
    static std::mutex creationLock;
    // Instances are built one at a time, because construction sets the shared edition flag and
    // then reads the preset count that depends on it. Two editions created together could
    // otherwise mix.
    std::lock_guard<std::mutex> lock(creationLock);
    // An exception must not cross into the caller, so a failed construction answers with null, and
    // the reason goes to stderr when the exception carries one.
    try {
        return new Quorvel(info, edition);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Quorvel: cannot create an instance: %s\n", error.what());
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}
