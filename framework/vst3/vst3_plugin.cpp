/*
 * Presents one plug-in object to a VST3 host as component, processor, edit controller and several
 * smaller interfaces, all sharing one reference count. Host calls enter through static function
 * tables, recover the owning instance and run its method. Parameter values set by the controller
 * are stored at once and flagged, and a later block passes them to the plug-in. A block gathers
 * automation and MIDI into lists sorted by offset, cuts itself at those times, renders the slices
 * into double scratch buffers and copies them out. State and preset restores silence blocks while
 * they run, and notifications raised inside a host call are postponed.
 */
#include "framework/vst3/vst3_plugin.h"

#include "framework/vst3/vst3_plug_view.h"

#include "framework/byte_chunk.h"
#include "framework/vst3/utf16.h"

#include <malloc.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace qvf::vst3 {

namespace {

constexpr std::uint32_t kInfiniteTail = 0xFFFFFFFFu;
constexpr int kMidiChannels = 16;
constexpr int kAllNotesOff = 123;
// Four 4-byte fields: tag at 0, version at 4, flags at 8 and chunk length at 12. GetState writes
// them in this order and SetState reads them at these offsets, so a new field means changing this
// size, both methods and the version together.
constexpr std::int32_t kStateHeaderBytes = 16;
constexpr std::int32_t kProgramListId = 1;
constexpr std::int32_t kStateReadBlock = 1 << 16;
// SetupProcessing refuses anything above these two limits before Prepare allocates. At 65536
// frames a scratch channel of doubles takes 512 KiB, and there are four of them.
constexpr double kMaxSampleRate = 1.0e6;
constexpr std::int32_t kMaxBlockFrames = 1 << 16;
// Insertion sort by offset: stable, no allocation, linear on the already-ordered lists hosts send.
template <class Item> void SortByOffset(Item* items, int count) {
    for (int i = 1; i < count; ++i) {
        const Item item = items[i];
        int j = i;
        // The comparison is strict, so items with equal offsets keep their order: a note-off
        // followed by a note-on at the same sample must not swap, and of two values for one
        // parameter the later one has to win. Offsets 0, 64, 32 become 0, 32, 64 with a single
        // move.
        for (; j > 0 && items[j - 1].offset > item.offset; --j) {
            items[j] = items[j - 1];
        }
        items[j] = item;
    }
}

// A host message's attribute list as the plug-in reads it.
class AttributeReader final : public HostMessage {
public:
    // The list is borrowed and may be null, in which case each getter returns false. The reader
    // must not outlive the message that owns the list.
    explicit AttributeReader(v3_attribute_list** list) : list_(list) {}
    bool GetInt(const char* key, std::int64_t& value) const override {
        // The host writes into a local, and the caller's variable changes only on success, so a
        // default set before the call survives a missing key. The other two getters follow the
        // same rule.
        std::int64_t v = 0;
        if (list_ == nullptr || key == nullptr || v3_cpp_obj(list_)->get_int(list_, key, &v) != V3_OK) {
            return false;
        }
        value = v;
        return true;
    }
    bool GetFloat(const char* key, double& value) const override {
        double v = 0.0;
        if (list_ == nullptr || key == nullptr || v3_cpp_obj(list_)->get_float(list_, key, &v) != V3_OK) {
            return false;
        }
        value = v;
        return true;
    }
    bool GetString(const char* key, std::string& value) const override {
        // The host call takes the size in bytes, hence sizeof: 1024 UTF-16 units are 2048 bytes.
        // The last unit is forced to zero below, so at most 1023 units of text come through.
        std::int16_t text[kMaxMessageText] = {};
        if (list_ == nullptr || key == nullptr ||
            v3_cpp_obj(list_)->get_string(list_, key, text, sizeof(text)) != V3_OK) {
            return false;
        }
        text[kMaxMessageText - 1] = 0; // a host that filled the buffer without a terminator
        value = Utf16ToUtf8(text, kMaxMessageText);
        return true;
    }

private:
    static constexpr std::size_t kMaxMessageText = 1024;
    v3_attribute_list** list_;
};

// Tells the host which context fields to fill. They match what TimeInfoFrom reads under a validity
// flag, plus the playing state; reading a further optional field there means adding its flag here
// too.
constexpr std::uint32_t kContextRequirements = V3_PROCESS_CTX_NEED_PROJECT_TIME | V3_PROCESS_CTX_NEED_TEMPO |
                                               V3_PROCESS_CTX_NEED_TIME_SIG |
                                               V3_PROCESS_CTX_NEED_TRANSPORT_STATE;

// An arrangement is a bit mask with one bit for each speaker, so left plus right has two bits set
// and counts as 2 channels, and an empty arrangement counts as 0.
int ChannelCount(v3_speaker_arrangement arrangement) {
    return std::popcount(arrangement);
}

// The inverse of ChannelCount for the widths used here: 1 gives mono, and any other count is
// reported as stereo.
v3_speaker_arrangement ArrangementFor(int channels) {
    return channels == 1 ? v3_speaker_arrangement(V3_SPEAKER_M)
                         : v3_speaker_arrangement(V3_SPEAKER_L | V3_SPEAKER_R);
}

// The range is half open: the id kMidiParamBase + kMidiParamCount is already outside. Callers
// subtract kMidiParamBase and index midiParamValues_ with the result, so this test has to come
// first.
bool IsMidiParam(v3_param_id id) {
    return id >= kMidiParamBase && id < kMidiParamBase + kMidiParamCount;
}

// Steps of a hidden controller parameter: a bend has fourteen bits, the others seven.
int MidiParamSteps(int controller) {
    return controller == kPitchBendController ? 16383 : 127;
}

std::uint8_t MidiByte(double normalized) {
    // Needs a finite value, because clamp lets a NaN through and rounding one has no defined
    // result; the callers filter first. 0.5 gives 63.5, which rounds to 64.
    return std::uint8_t(std::lround(std::clamp(normalized, 0.0, 1.0) * 127.0));
}

// Turns a hidden parameter's value back into the MIDI message it stands for. The status bytes
// carry no channel bits, so the message goes out on the first channel. A bend is split into two
// 7-bit halves, low half first: 0.5 * 16383 = 8191.5 rounds to 8192, giving 0 and 64, the MIDI
// centre position.
MidiMessage MessageForMidiParam(int controller, double value) {
    if (controller == kPitchBendController) {
        const int bend = int(std::lround(std::clamp(value, 0.0, 1.0) * 16383.0));
        return {0, 0xE0, std::uint8_t(bend & 0x7F), std::uint8_t(bend >> 7)};
    }
    if (controller == kChannelPressureController) {
        return {0, 0xD0, MidiByte(value), 0};
    }
    return {0, 0xB0, std::uint8_t(controller), MidiByte(value)};
}

TimeInfo TimeInfoFrom(const v3_process_context* ctx) {
    TimeInfo t;
    if (ctx == nullptr) {
        return t;
    }
    // A field is taken only when the host marks it valid and the number is usable; otherwise the
    // default from TimeInfo stays. RenderSlice multiplies by the tempo, so a NaN here would spread
    // into the position of later slices.
    if ((ctx->state & V3_PROCESS_CTX_TEMPO_VALID) && std::isfinite(ctx->bpm) && ctx->bpm > 0.0) {
        t.tempo = ctx->bpm;
    }
    if ((ctx->state & V3_PROCESS_CTX_PROJECT_TIME_VALID) && std::isfinite(ctx->project_time_quarters)) {
        t.ppqPos = ctx->project_time_quarters;
    }
    t.samplePos = double(ctx->project_time_in_samples);
    if ((ctx->state & V3_PROCESS_CTX_TIME_SIG_VALID) && ctx->time_sig_numerator > 0 &&
        ctx->time_sig_denom > 0) {
        t.numerator = ctx->time_sig_numerator;
        t.denominator = ctx->time_sig_denom;
    }
    t.transportIsRunning = (ctx->state & V3_PROCESS_CTX_PLAYING) != 0;
    return t;
}

// Copies a host channel into the double scratch; a missing channel reads as silence.
template <typename T> void CopyChannelIn(const T* in, int start, int frames, double* out) {
    if (in == nullptr) {
        std::fill(out, out + frames, 0.0);
    } else {
        std::copy(in + start, in + start + frames, out);
    }
}

void CopyIn(const v3_audio_bus_buffers& bus, int channel, bool is64, int start, int frames, double* out) {
    // The 32-bit and 64-bit channel pointers of a VST3 bus share a union, so testing one for null
    // covers both formats. The host's data is read from start, while the scratch is written from
    // its beginning, because the scratch holds one chunk and not the whole block.
    if (channel >= bus.num_channels || bus.channel_buffers_32 == nullptr) {
        std::fill(out, out + frames, 0.0);
    } else if (is64) {
        CopyChannelIn(bus.channel_buffers_64[channel], start, frames, out);
    } else {
        CopyChannelIn(bus.channel_buffers_32[channel], start, frames, out);
    }
}

// Copies processed audio to the host; non-finite samples never reach the host. Returns true when any
// sample is non-zero.
template <typename T> bool CopyOut(const double* in, T* out, int frames) {
    bool sound = false;
    for (int i = 0; i < frames; ++i) {
        // A NaN or infinity becomes 0.0 before both the write and the sound test, so a channel
        // made up of such samples counts as silent, in line with what was written.
        const double x = std::isfinite(in[i]) ? in[i] : 0.0;
        out[i] = T(x);
        sound = sound || x != 0.0;
    }
    return sound;
}

// One host output channel of a chunk: the plug-in's output on the first two, silence beyond. A missing
// channel buffer is skipped. Returns true when any sample is non-zero.
template <typename T>
bool WriteOutputChannel(T* const* channels, int ch, const double* from, int start, int frames) {
    T* out = channels[ch];
    if (out == nullptr) {
        return false;
    }
    if (ch < 2) {
        return CopyOut(from, out + start, frames);
    }
    std::fill(out + start, out + start + frames, T(0));
    return false;
}

// The silence flags of every channel of a bus.
std::uint64_t AllChannels(int channels) {
    channels = std::clamp(channels, 0, 64);
    // Shifting a 64-bit value by 64 is undefined, so the full set is handled apart. Two channels
    // give (1 << 2) - 1 = 3, one bit for each channel.
    return channels >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << channels) - 1;
}

} // namespace

// The function tables the host calls through; each forwards to the owning object.
struct Vst3PluginVtables {
    // The host's self pointer is the address of one of the instance's interface slots, each of
    // which pairs a function table with its owner. This step gets from any slot back to the same
    // Vst3Plugin.
    static Vst3Plugin* Self(void* self) { return OwnerOf<Vst3Plugin>(self); }

    static v3_result V3_API QueryInterface(void* self, const v3_tuid iid, void** obj) {
        return Self(self)->QueryInterface(iid, obj);
    }
    static std::uint32_t V3_API Ref(void* self) { return Self(self)->AddRef(); }
    static std::uint32_t V3_API Unref(void* self) { return Self(self)->Release(); }
    static v3_result V3_API Initialize(void* self, v3_funknown** context) {
        return Self(self)->Initialize(context);
    }
    static v3_result V3_API Terminate(void* self) { return Self(self)->Terminate(); }

    // Shared by the tables below, so whichever interface the host holds, queries and reference
    // counting reach the same object and the same counter.
    static constexpr v3_funknown kUnknown = {&QueryInterface, &Ref, &Unref};
    static constexpr v3_plugin_base kBase = {&Initialize, &Terminate};

    // IComponent
    static v3_result V3_API ControllerClassId(void*, v3_tuid) { return V3_NOT_IMPLEMENTED; }
    static v3_result V3_API SetIoMode(void*, std::int32_t) { return V3_NOT_IMPLEMENTED; }
    static std::int32_t V3_API BusCount(void* self, std::int32_t type, std::int32_t dir) {
        return Self(self)->BusCount(type, dir);
    }
    static v3_result V3_API BusInfo(void* self, std::int32_t type, std::int32_t dir, std::int32_t idx,
                                    v3_bus_info* info) {
        return Self(self)->BusInfo(type, dir, idx, info);
    }
    static v3_result V3_API RoutingInfo(void*, v3_routing_info*, v3_routing_info*) {
        return V3_NOT_IMPLEMENTED;
    }
    static v3_result V3_API ActivateBus(void* self, std::int32_t type, std::int32_t dir, std::int32_t idx,
                                        v3_bool state) {
        return Self(self)->ActivateBus(type, dir, idx, state != 0);
    }
    static v3_result V3_API SetActive(void* self, v3_bool state) { return Self(self)->SetActive(state != 0); }
    static v3_result V3_API SetState(void* self, v3_bstream** stream) { return Self(self)->SetState(stream); }
    static v3_result V3_API GetState(void* self, v3_bstream** stream) { return Self(self)->GetState(stream); }

    // The host finds functions by position, so the order of the initialisers must match the ABI
    // struct exactly. Swapping two entries with the same signature, such as SetState and GetState,
    // would compile and then call the wrong one.
    static constexpr v3_component_cpp kComponent = {kUnknown,
                                                    kBase,
                                                    {&ControllerClassId, &SetIoMode, &BusCount, &BusInfo,
                                                     &RoutingInfo, &ActivateBus, &SetActive, &SetState,
                                                     &GetState}};

    // IAudioProcessor
    static v3_result V3_API SetArrangements(void* self, v3_speaker_arrangement* in, std::int32_t nIn,
                                            v3_speaker_arrangement* out, std::int32_t nOut) {
        return Self(self)->SetBusArrangements(in, nIn, out, nOut);
    }
    static v3_result V3_API GetArrangement(void* self, std::int32_t dir, std::int32_t idx,
                                           v3_speaker_arrangement* a) {
        return Self(self)->BusArrangement(dir, idx, a);
    }
    static v3_result V3_API CanProcessSampleSize(void*, std::int32_t size) {
        return size == V3_SAMPLE_32 || size == V3_SAMPLE_64 ? V3_OK : V3_FALSE;
    }
    static std::uint32_t V3_API Latency(void* self) {
        // The result is unsigned: without the lower bound a latency of -1 would reach the host as
        // 4294967295 samples.
        return std::uint32_t(std::max(0, Self(self)->plugin_->Config().latency));
    }
    static v3_result V3_API SetupProcessing(void* self, v3_process_setup* setup) {
        return Self(self)->SetupProcessing(setup);
    }
    static v3_result V3_API SetProcessing(void* self, v3_bool state) {
        return Self(self)->SetProcessing(state != 0);
    }
    static v3_result V3_API Process(void* self, v3_process_data* data) { return Self(self)->Process(data); }
    // An infinite tail asks the host to keep calling process after the input has gone silent,
    // whatever the plug-in is still sounding.
    static std::uint32_t V3_API TailSamples(void*) { return kInfiniteTail; }

    static constexpr v3_audio_processor_cpp kProcessor = {kUnknown,
                                                          {&SetArrangements, &GetArrangement,
                                                           &CanProcessSampleSize, &Latency, &SetupProcessing,
                                                           &SetProcessing, &Process, &TailSamples}};

    static std::uint32_t V3_API ContextRequirements(void*) { return kContextRequirements; }
    static constexpr v3_process_context_requirements_cpp kContextRequirementsTable = {kUnknown,
                                                                                      {&ContextRequirements}};

    // IEditController
    static v3_result V3_API SetComponentState(void*, v3_bstream**) {
        return V3_OK;
    } // one object: already applied
    static v3_result V3_API ControllerSetState(void*, v3_bstream**) { return V3_OK; }
    static v3_result V3_API ControllerGetState(void*, v3_bstream**) { return V3_OK; }
    static std::int32_t V3_API ParamCount(void* self) { return Self(self)->ParameterCount(); }
    static v3_result V3_API ParamInfo(void* self, std::int32_t idx, v3_param_info* info) {
        return Self(self)->ParameterInfo(idx, info);
    }
    static v3_result V3_API StringForValue(void* self, v3_param_id id, double v, v3_str_128 out) {
        return Self(self)->StringForValue(id, v, out);
    }
    static v3_result V3_API ValueForString(void* self, v3_param_id id, std::int16_t* text, double* out) {
        return Self(self)->ValueForString(id, text, out);
    }
    static double V3_API ToPlain(void* self, v3_param_id id, double v) {
        return Self(self)->NormalizedToPlain(id, v);
    }
    static double V3_API ToNormalized(void* self, v3_param_id id, double v) {
        return Self(self)->PlainToNormalized(id, v);
    }
    static double V3_API GetNormalized(void* self, v3_param_id id) { return Self(self)->GetNormalized(id); }
    static v3_result V3_API SetNormalized(void* self, v3_param_id id, double v) {
        return Self(self)->SetNormalized(id, v);
    }
    static v3_result V3_API SetHandler(void* self, v3_component_handler** handler) {
        return Self(self)->SetComponentHandler(handler);
    }
    static v3_plugin_view** V3_API CreateView(void* self, const char* name) {
        // Any view name other than "editor", null included, gets no view. Create returns the view
        // with one reference that belongs to the host.
        return name != nullptr && std::strcmp(name, "editor") == 0 ? Vst3PlugView::Create(*Self(self)) : nullptr;
    }

    static constexpr v3_edit_controller_cpp kController = {
        kUnknown,
        kBase,
        {&SetComponentState, &ControllerSetState, &ControllerGetState, &ParamCount, &ParamInfo,
         &StringForValue, &ValueForString, &ToPlain, &ToNormalized, &GetNormalized, &SetNormalized,
         &SetHandler, &CreateView}};

    // IMidiMapping
    static v3_result V3_API MidiAssignment(void* self, std::int32_t bus, std::int16_t channel,
                                           std::int16_t cc, v3_param_id* id) {
        return Self(self)->MidiControllerAssignment(bus, channel, cc, id);
    }
    static constexpr v3_midi_mapping_cpp kMidiMapping = {kUnknown, {&MidiAssignment}};

    // IUnitInfo: one root unit; the plug-in's presets, when it has any, are its program list.
    static std::int32_t V3_API UnitCount(void*) { return 1; }
    static v3_result V3_API UnitInfo(void* self, std::int32_t idx, v3_unit_info* info) {
        if (idx != 0 || info == nullptr) {
            return V3_INVALID_ARG;
        }
        info->id = 0;
        info->parent_unit_id = -1;
        CopyUtf8ToUtf16("Root", info->name);
        // Links the root unit to the single program list, whose id ProgramListInfo reports and
        // ProgramName checks. -1 means the unit has no list.
        info->program_list_id = Self(self)->HasPrograms() ? kProgramListId : -1;
        return V3_OK;
    }
    static std::int32_t V3_API ProgramListCount(void* self) { return Self(self)->HasPrograms() ? 1 : 0; }
    static v3_result V3_API ProgramListInfo(void* self, std::int32_t idx, v3_program_list_info* info) {
        if (idx != 0 || info == nullptr || !Self(self)->HasPrograms()) {
            return V3_INVALID_ARG;
        }
        info->id = kProgramListId;
        CopyUtf8ToUtf16("Factory Presets", info->name);
        info->programCount = Self(self)->plugin_->NPresets();
        return V3_OK;
    }
    static v3_result V3_API ProgramName(void* self, std::int32_t list, std::int32_t program,
                                        v3_str_128 name) {
        const PluginBase& plugin = *Self(self)->plugin_;
        if (list != kProgramListId || program < 0 || program >= plugin.NPresets() || name == nullptr) {
            return V3_INVALID_ARG;
        }
        CopyUtf8ToUtf16(plugin.GetPresetName(program), name, 128);
        return V3_OK;
    }
    static v3_result V3_API ProgramInfo(void*, std::int32_t, std::int32_t, const char*, v3_str_128) {
        return V3_FALSE;
    }
    static v3_result V3_API HasPitchNames(void*, std::int32_t, std::int32_t) { return V3_FALSE; }
    static v3_result V3_API PitchName(void*, std::int32_t, std::int32_t, std::int16_t, v3_str_128) {
        return V3_FALSE;
    }
    static std::int32_t V3_API SelectedUnit(void*) { return 0; }
    static v3_result V3_API SelectUnit(void*, std::int32_t id) { return id == 0 ? V3_OK : V3_INVALID_ARG; }
    static v3_result V3_API UnitByBus(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                      std::int32_t* unit) {
        if (unit == nullptr) {
            return V3_INVALID_ARG;
        }
        *unit = 0;
        return V3_OK;
    }
    static v3_result V3_API SetProgramData(void*, std::int32_t, std::int32_t, v3_bstream**) {
        return V3_NOT_IMPLEMENTED;
    }
    static constexpr v3_unit_information_cpp kUnitInfo = {
        kUnknown,
        {&UnitCount, &UnitInfo, &ProgramListCount, &ProgramListInfo, &ProgramName, &ProgramInfo,
         &HasPitchNames, &PitchName, &SelectedUnit, &SelectUnit, &UnitByBus, &SetProgramData}};

    // IConnectionPoint: component and controller are one object, so there is nothing to exchange.
    static v3_result V3_API Connect(void*, v3_connection_point** other) {
        return other != nullptr ? V3_OK : V3_INVALID_ARG;
    }
    static v3_result V3_API Disconnect(void*, v3_connection_point**) { return V3_OK; }
    // A host's own message (the other side never sends any) goes to the plug-in.
    static v3_result V3_API Notify(void* self, v3_message** message) {
        return message != nullptr ? Self(self)->Notify(message) : V3_INVALID_ARG;
    }
    static constexpr v3_connection_point_cpp kConnectionPoint = {kUnknown, {&Connect, &Disconnect, &Notify}};

    // ITimerHandler of the host's run loop (UI thread).
    static void V3_API OnTimer(void* self) { Self(self)->FlushDeferredHostCalls(); }
    static constexpr v3_timer_handler_cpp kTimerHandler = {kUnknown, {&OnTimer}};
};

// Each slot receives its function table and this pointer here, and the host later holds the
// addresses of those slots. The object must therefore stay where it was created until its last
// reference is released.
Vst3Plugin::Vst3Plugin(std::unique_ptr<PluginBase> plugin)
    : plugin_(std::move(plugin)), component_{&Vst3PluginVtables::kComponent, this},
      processor_{&Vst3PluginVtables::kProcessor, this},
      contextRequirements_{&Vst3PluginVtables::kContextRequirementsTable, this},
      controller_{&Vst3PluginVtables::kController, this},
      midiMapping_{&Vst3PluginVtables::kMidiMapping, this}, unitInfo_{&Vst3PluginVtables::kUnitInfo, this},
      connectionPoint_{&Vst3PluginVtables::kConnectionPoint, this},
      timerHandler_{&Vst3PluginVtables::kTimerHandler, this} {
    // One flag for each plug-in parameter, with at least one element for a plug-in that has none.
    // The flags start out false, so nothing is pending before the first change.
    pendingUiParams_ = std::make_unique<std::atomic<bool>[]>(std::size_t(std::max(1, plugin_->NParams())));
    plugin_->SetMidiOutput(this);
    inputChannels_ = plugin_->MaxInputs();
    // Agrees with the default BusInfo reports: an effect's main input starts active, while an
    // instrument's side input stays off until the host calls ActivateBus.
    inputBusActive_ = IsEffect();
    for (auto& value : midiParamValues_) {
        value.store(0.0);
    }
    // The bend parameter rests in the middle, 0.5, as its default in ParameterInfo does. Zero
    // would mean bent fully down.
    midiParamValues_[kPitchBendController].store(0.5);
    // Comes last, so that a notification raised by the plug-in finds the flags and parameter
    // values above already set up.
    plugin_->SetHostNotifier(this);
}

Vst3Plugin::~Vst3Plugin() {
    // Members are destroyed after this body, so the plug-in still exists here. Detaching first
    // keeps a notification raised during its own destruction from reaching a half-destroyed
    // object.
    plugin_->SetHostNotifier(nullptr);
}

std::uint32_t Vst3Plugin::Release() {
    // The count is kept in a local because after the delete no member may be touched; the trim and
    // the return below use none.
    const std::uint32_t left = refs_.Release();
    if (left == 0) {
        delete this;
#ifdef __GLIBC__
        // An instance frees megabytes in blocks too small for mappings of their own; handed back now, they
        // do not stay in the heap as a high-water mark when a host removes many instances in a row.
        malloc_trim(0);
#endif
    }
    return left;
}

v3_result Vst3Plugin::QueryInterface(const v3_tuid iid, void** object) {
    if (object == nullptr) {
        return V3_INVALID_ARG;
    }
    InterfaceSlot<Vst3Plugin>* slot = nullptr;
    // The base interfaces resolve to the component slot. A host compares objects by their FUnknown
    // pointer, so that query has to give the same address whichever interface it was made through.
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_base_iid) ||
        v3_tuid_match(iid, v3_component_iid)) {
        slot = &component_;
    } else if (v3_tuid_match(iid, v3_audio_processor_iid)) {
        slot = &processor_;
    } else if (v3_tuid_match(iid, v3_process_context_requirements_iid)) {
        slot = &contextRequirements_;
    } else if (v3_tuid_match(iid, v3_edit_controller_iid)) {
        slot = &controller_;
    } else if (v3_tuid_match(iid, v3_midi_mapping_iid)) {
        slot = &midiMapping_;
    } else if (v3_tuid_match(iid, v3_unit_information_iid)) {
        slot = &unitInfo_;
    } else if (v3_tuid_match(iid, v3_connection_point_iid)) {
        slot = &connectionPoint_;
    } else if (v3_tuid_match(iid, v3_timer_handler_iid)) {
        slot = &timerHandler_;
    }
    if (slot == nullptr) {
        *object = nullptr;
        return V3_NO_INTERFACE;
    }
    // The returned pointer carries its own reference, which the host gives back with release. The
    // unknown-interface path above leaves the count alone and clears the output.
    AddRef();
    *object = slot;
    return V3_OK;
}

// HostNotifier: the plug-in's own gestures and changes, forwarded to the host. Inside a host call
// they wait for FlushDeferredHostCalls; an edit made there reaches the host as changed values.

void Vst3Plugin::BeginEdit(int index) {
    // Inside a host call the gesture itself is not passed on. Begin, perform and end each raise
    // the same flag, so a whole gesture shrinks to one request to reread the values.
    if (InsideHostCall()) {
        DeferRestart(V3_RESTART_PARAM_VALUES_CHANGED);
    } else if (handler_) {
        handler_->begin_edit(handler_.Get(), v3_param_id(index));
    }
}

void Vst3Plugin::PerformEdit(int index, double normalized) {
    if (InsideHostCall()) {
        DeferRestart(V3_RESTART_PARAM_VALUES_CHANGED);
    } else if (handler_) {
        handler_->perform_edit(handler_.Get(), v3_param_id(index), normalized);
    }
}

void Vst3Plugin::EndEdit(int index) {
    if (InsideHostCall()) {
        DeferRestart(V3_RESTART_PARAM_VALUES_CHANGED);
    } else if (handler_) {
        handler_->end_edit(handler_.Get(), v3_param_id(index));
    }
}

void Vst3Plugin::SetDirty() {
    if (InsideHostCall()) {
        deferredDirty_ = true;
    } else if (handler2_) {
        handler2_->set_dirty(handler2_.Get(), 1);
    }
}

void Vst3Plugin::ParametersChanged() {
    // Uses the same path for both cases: the flags are recorded first, then sent at once when no
    // host call is running. Otherwise they wait for a later flush.
    DeferRestart(V3_RESTART_PARAM_VALUES_CHANGED | V3_RESTART_PARAM_TITLES_CHANGED);
    if (!InsideHostCall()) {
        FlushDeferredHostCalls();
    }
}

void Vst3Plugin::DeferRestart(std::int32_t flags) {
    // Flags are combined, not queued: ten edits within one host call still lead to a single
    // restart_component call carrying the union of their reasons.
    deferredRestartFlags_ |= flags;
}

bool Vst3Plugin::ResizeView(int width, int height) {
    if (attachedView_ == nullptr) {
        return false;
    }
    if (InsideHostCall()) {
        // Only the latest size is kept, so two requests in one host call end in one resize. The
        // true returned here means the request was accepted, not that the host has agreed to it.
        deferredViewWidth_ = width; // the run loop's timer asks once the host call is over
        deferredViewHeight_ = height;
        return true;
    }
    return attachedView_->AskHostToResize(width, height);
}

void Vst3Plugin::FlushDeferredHostCalls() {
    if (InsideHostCall()) {
        return;
    }
    // Cleared before the calls: the host may call back into the plug-in from its handler.
    const std::int32_t flags = std::exchange(deferredRestartFlags_, 0);
    const bool dirty = std::exchange(deferredDirty_, false);
    const int viewWidth = std::exchange(deferredViewWidth_, 0);
    const int viewHeight = std::exchange(deferredViewHeight_, 0);
    // A width of zero means no resize is waiting. The view is tested again because it may have
    // been detached since the request was stored.
    if (viewWidth > 0 && attachedView_ != nullptr) {
        attachedView_->AskHostToResize(viewWidth, viewHeight);
    }
    if (flags != 0 && handler_) {
        handler_->restart_component(handler_.Get(), flags);
    }
    if (dirty && handler2_) {
        handler2_->set_dirty(handler2_.Get(), 1);
    }
}

void Vst3Plugin::ReportParamsToHost(v3_param_changes** changes) {
    // With no output list the test stops before the exchange, so the request stays set for a later
    // block that has one. The acquire pairs with the release store in SetNormalized, which makes
    // the restored program's number visible here.
    if (changes == nullptr || !reportParamsToHost_.exchange(false, std::memory_order_acquire)) {
        return;
    }
    v3_param_changes* list = v3_cpp_obj(changes);
    const auto report = [&](v3_param_id id, double normalized) {
        std::int32_t queueIndex = 0;
        std::int32_t pointIndex = 0;
        // The host may decline a queue for an id, in which case that value is skipped. Each value
        // is a single point at offset 0, the start of the block.
        if (v3_param_value_queue** queue = list->add_param_data(changes, &id, &queueIndex)) {
            v3_cpp_obj(queue)->add_point(queue, 0, normalized, &pointIndex);
        }
    };
    for (int i = 0; i < plugin_->NParams(); ++i) {
        report(v3_param_id(i), plugin_->GetParam(i)->GetNormalized());
    }
    if (HasPrograms()) {
        report(kProgramParamId, NormalizedProgram(currentProgram_.load(std::memory_order_relaxed)));
    }
}

// Lifecycle.

v3_result Vst3Plugin::Initialize(v3_funknown** context) {
    // Hosts that treat the one object as component and controller may initialise it twice.
    if (initializeCount_++ > 0) {
        // Each call still counts, and Terminate does its work on the call that brings the count
        // back to zero. Two initialisations therefore need two terminations.
        return V3_OK;
    }
    hostContext_ = ComPtr<v3_funknown>::Share(context);
    runLoop_ = ComPtr<v3_run_loop>::Query(context, v3_run_loop_iid);
    // The address of the timer slot serves as the interface pointer. If registration fails the run
    // loop is dropped, so a non-null runLoop_ means the timer is registered, which is what
    // Terminate relies on when it unregisters.
    if (runLoop_ &&
        runLoop_->register_timer(runLoop_.Get(), reinterpret_cast<v3_timer_handler**>(&timerHandler_),
                                 kDeferredCallTimerMs) != V3_OK) {
        runLoop_.Reset();
    }
    return V3_OK;
}

v3_result Vst3Plugin::Terminate() {
    if (initializeCount_ == 0) {
        return V3_FALSE;
    }
    if (--initializeCount_ > 0) {
        return V3_OK;
    }
    if (active_) {
        SetActive(false);
    }
    // The timer has to be unregistered while the run loop is still held. Otherwise the host could
    // go on calling a slot inside an object that it is about to release.
    if (runLoop_) {
        runLoop_->unregister_timer(runLoop_.Get(), reinterpret_cast<v3_timer_handler**>(&timerHandler_));
        runLoop_.Reset();
    }
    // What is still postponed is discarded, since the handlers that would receive it are released
    // next.
    deferredRestartFlags_ = 0;
    deferredDirty_ = false;
    handler2_.Reset();
    handler_.Reset();
    hostContext_.Reset();
    return V3_OK;
}

// Buses: one audio input when the channel I/O text has inputs (main for an effect, a side input for
// an instrument), one stereo output, one event input and one event output.

std::int32_t Vst3Plugin::BusCount(std::int32_t mediaType, std::int32_t direction) const {
    if (mediaType == V3_AUDIO) {
        return direction == V3_INPUT ? (HasInputBus() ? 1 : 0) : (direction == V3_OUTPUT ? 1 : 0);
    }
    if (mediaType == V3_EVENT) {
        const PluginConfig& c = plugin_->Config();
        return direction == V3_INPUT ? (c.midiIn ? 1 : 0)
                                     : (direction == V3_OUTPUT ? (c.midiOut ? 1 : 0) : 0);
    }
    return 0;
}

v3_result Vst3Plugin::BusInfo(std::int32_t mediaType, std::int32_t direction, std::int32_t index,
                              v3_bus_info* info) const {
    // Each kind of bus exists at most once, so the index must be 0. The comparison with the count
    // then catches a bus that does not exist at all, where the count is 0.
    if (info == nullptr || index != 0 || index >= BusCount(mediaType, direction)) {
        return V3_INVALID_ARG;
    }
    std::memset(info, 0, sizeof(*info));
    info->media_type = mediaType;
    info->direction = direction;
    info->bus_type = V3_MAIN;
    info->flags = V3_DEFAULT_ACTIVE;
    if (mediaType == V3_AUDIO && direction == V3_INPUT) {
        info->channel_count = inputChannels_;
        if (IsEffect()) {
            CopyUtf8ToUtf16("Input", info->bus_name);
        } else {
            info->bus_type = V3_AUX;
            info->flags = 0;
            CopyUtf8ToUtf16("Side Input", info->bus_name);
        }
    } else if (mediaType == V3_AUDIO) {
        info->channel_count = 2;
        CopyUtf8ToUtf16("Output", info->bus_name);
    } else {
        info->channel_count = kMidiChannels;
        CopyUtf8ToUtf16(direction == V3_INPUT ? "MIDI In" : "MIDI Out", info->bus_name);
    }
    return V3_OK;
}

v3_result Vst3Plugin::ActivateBus(std::int32_t mediaType, std::int32_t direction, std::int32_t index,
                                  bool state) {
    // A missing bus is refused as in BusInfo. Event buses are accepted without recording anything;
    // audio buses store the state, and Process reads the input's state to decide how many inputs
    // are connected.
    if (index != 0 || index >= BusCount(mediaType, direction)) {
        return V3_INVALID_ARG;
    }
    if (mediaType == V3_AUDIO) {
        (direction == V3_INPUT ? inputBusActive_ : outputBusActive_) = state;
    }
    return V3_OK;
}

bool Vst3Plugin::LayoutSupported(int inputs, int outputs) const {
    const auto& layouts = plugin_->ChannelLayouts();
    return std::any_of(layouts.begin(), layouts.end(),
                       [&](const ChannelLayout& l) { return l.inputs == inputs && l.outputs == outputs; });
}

v3_result Vst3Plugin::SetBusArrangements(const v3_speaker_arrangement* inputs, std::int32_t numInputs,
                                         const v3_speaker_arrangement* outputs, std::int32_t numOutputs) {
    // The arrangement can change only while inactive, and the host must describe exactly the buses
    // BusCount reports. A refusal leaves inputChannels_ as it was.
    if (active_ || numOutputs != 1 || outputs == nullptr || numInputs != (HasInputBus() ? 1 : 0) ||
        (numInputs > 0 && inputs == nullptr)) {
        return V3_FALSE;
    }
    const int in = numInputs > 0 ? ChannelCount(inputs[0]) : 0;
    // Without an input bus the host names no input, so the plug-in's own maximum stands in to let
    // the pair match a declared layout. With a bus, a stereo-to-stereo request is looked up as 2
    // and 2.
    if (!LayoutSupported(HasInputBus() ? in : plugin_->MaxInputs(), ChannelCount(outputs[0]))) {
        return V3_FALSE;
    }
    if (HasInputBus()) {
        inputChannels_ = in;
    }
    return V3_OK;
}

v3_result Vst3Plugin::BusArrangement(std::int32_t direction, std::int32_t index,
                                     v3_speaker_arrangement* out) const {
    if (out == nullptr || index != 0 || index >= BusCount(V3_AUDIO, direction)) {
        return V3_INVALID_ARG;
    }
    *out = ArrangementFor(direction == V3_INPUT ? inputChannels_ : 2);
    return V3_OK;
}

v3_result Vst3Plugin::SetupProcessing(const v3_process_setup* setup) {
    // Rejects bad numbers before anything is stored. The sample rate is later a divisor in
    // RenderSlice and the block size is the step of the chunk loop in Process, so neither may be
    // zero, negative or not finite.
    if (setup == nullptr || !std::isfinite(setup->sample_rate) || setup->sample_rate <= 0.0 ||
        setup->sample_rate > kMaxSampleRate || setup->max_block_size <= 0 ||
        setup->max_block_size > kMaxBlockFrames ||
        (setup->symbolic_sample_size != V3_SAMPLE_32 && setup->symbolic_sample_size != V3_SAMPLE_64)) {
        return V3_INVALID_ARG;
    }
    if (processing_) {
        return V3_FALSE;
    }
    HostCallScope scope(*this);
    setup_ = *setup;
    // While inactive, the setup is just stored and SetActive(true) prepares with it later. An
    // active instance is prepared again on the spot, because its scratch buffers must fit the new
    // block size.
    if (active_ && !Prepare()) {
        active_ = false; // a later setupProcessing and setActive(true) try again
        return V3_NOMEM;
    }
    return V3_OK;
}

bool Vst3Plugin::Prepare() {
    // No exception crosses into the host: a set-up that runs out of memory is refused, and the
    // instance stays inactive until a later set-up succeeds.
    try {
        // The scratch buffers get exactly max_block_size frames, and Process cuts longer blocks
        // into chunks of that size. Allocating here keeps these buffers from growing on the audio
        // thread.
        const int block = setup_.max_block_size;
        plugin_->SetSampleRateAndBlockSize(setup_.sample_rate, block);
        for (int ch = 0; ch < 2; ++ch) {
            inScratch_[std::size_t(ch)].assign(std::size_t(block), 0.0);
            outScratch_[std::size_t(ch)].assign(std::size_t(block), 0.0);
        }
        plugin_->Reset();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: cannot prepare for %.0f Hz, %d frames: %s\n",
                     plugin_->Config().pluginName.c_str(), setup_.sample_rate, setup_.max_block_size,
                     error.what());
        return false;
    } catch (...) {
        return false;
    }
    // The fade position jumps to the current bypass state, so a freshly prepared instance starts
    // fully processed or fully dry and does not fade in from an old position.
    bypassMix_ = bypass_.load() >= 0.5 ? 1.0 : 0.0;
    releaseNotesOnResume_ = false;
    return true;
}

v3_result Vst3Plugin::SetActive(bool state) {
    HostCallScope scope(*this);
    // Preparation happens only on the change from inactive to active. A repeated activation keeps
    // the running state, and a failed one leaves active_ false.
    if (state && !active_ && !Prepare()) {
        return V3_NOMEM;
    }
    if (!state) {
        processing_ = false;
    }
    active_ = state;
    return V3_OK;
}

v3_result Vst3Plugin::SetProcessing(bool state) {
    if (state && !active_) {
        return V3_FALSE;
    }
    // This flag guards SetupProcessing against changes in mid-stream and is cleared when the
    // instance is deactivated. Process itself looks at active_, not at this flag.
    processing_ = state;
    return V3_OK;
}

// State: a small header carrying the bypass, then the plug-in chunk.

v3_result Vst3Plugin::GetState(v3_bstream** stream) {
    if (stream == nullptr) {
        return V3_INVALID_ARG;
    }
    ByteChunk state;
    // The limit leaves room for the header, so the complete stream stays within kMaxStateBytes,
    // the size at which SetState stops accepting. A chunk that is too large is refused here and
    // not written in a form that could not be loaded.
    if (!plugin_->SerializeState(state) || state.Size() > kMaxStateBytes - kStateHeaderBytes) {
        return V3_FALSE;
    }
    ByteChunk out;
    out.Put(kStateTag);
    out.Put(kStateVersion);
    out.Put(std::int32_t(bypass_.load() >= 0.5 ? 1 : 0));
    out.Put(std::int32_t(state.Size()));
    out.PutBytes(state.Data(), std::size_t(state.Size()));

    v3_bstream* io = v3_cpp_obj(stream);
    std::int32_t done = 0;
    // A stream may take fewer bytes than offered, so the rest is offered again from where it
    // stopped. A write that reports success but no progress counts as failure; without that test
    // the loop would not end.
    while (done < out.Size()) {
        std::int32_t written = 0;
        auto* from = const_cast<std::uint8_t*>(out.Data() + done);
        if (io->write(stream, from, out.Size() - done, &written) != V3_OK || written <= 0) {
            return V3_FALSE;
        }
        done += written;
    }
    return V3_OK;
}

v3_result Vst3Plugin::SetState(v3_bstream** stream) {
    if (stream == nullptr) {
        return V3_INVALID_ARG;
    }
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(kStateReadBlock));
    v3_bstream* io = v3_cpp_obj(stream);
    for (;;) {
        std::int32_t got = 0;
        const v3_result r = io->read(stream, block.data(), kStateReadBlock, &got);
        if (got > 0) {
            bytes.insert(bytes.end(), block.begin(), block.begin() + std::min(got, kStateReadBlock));
        }
        // Checked after each block, so an endless or oversized stream is given up after at most
        // one read of 65536 bytes beyond the limit.
        if (bytes.size() > std::size_t(kMaxStateBytes)) {
            return V3_FALSE;
        }
        // A short read does not end the loop; an error or an empty read does. Bytes delivered
        // together with an error have already been kept, and the header checks below decide
        // whether the data is complete.
        if (r != V3_OK || got <= 0) {
            break;
        }
    }

    // Everything is checked before anything changes: a refused state leaves the instance as it was.
    const ByteChunk all(bytes.data(), bytes.size());
    std::uint32_t tag = 0;
    std::int32_t version = 0;
    std::int32_t flags = 0;
    std::int32_t length = 0;
    all.Get(&tag, 0);
    bool bypass = bypass_.load() >= 0.5;
    ByteChunk chunk;
    if (tag == kStateTag) {
        // The length comes from the stream, so it is checked for a negative value and against the
        // bytes actually present before a pointer is formed from it. With a length of 100, the
        // data must hold at least 116 bytes.
        if (all.Get(&version, 4) < 0 || all.Get(&flags, 8) < 0 || all.Get(&length, 12) < 0 ||
            version != kStateVersion || length < 0 || !all.Fits(kStateHeaderBytes, std::size_t(length))) {
            return V3_FALSE;
        }
        chunk = ByteChunk(bytes.data() + kStateHeaderBytes, std::size_t(length));
        bypass = (flags & 1) != 0;
    } else {
        chunk = all; // a bare plug-in chunk (a preset written by the plug-in itself)
    }
    if (chunk.Size() == 0) {
        return V3_FALSE;
    }
    // From here on changes are made. The first scope marks a host call, so notifications from the
    // plug-in are postponed; the second waits for a running block to finish and silences later
    // ones while the plug-in's state is replaced.
    HostCallScope scope(*this);
    RestoreScope restore(*this);
    try {
        if (plugin_->UnserializeState(chunk, 0) < 0) {
            return V3_FALSE;
        }
    } catch (...) {
        return V3_NOMEM; // the plug-in keeps running on what it had restored
    }
    // Stored only after the plug-in has accepted its chunk. For a bare chunk, which has no flags,
    // this writes back the bypass state read earlier.
    bypass_.store(bypass ? 1.0 : 0.0);
    return V3_OK;
}

// Parameters: the plug-in's, then bypass, then the hidden MIDI controller parameters.

bool Vst3Plugin::HasPrograms() const {
    return plugin_->NPresets() > 0;
}

std::int32_t Vst3Plugin::ParameterCount() const {
    // The extra parameters follow the plug-in's own by index. With 10 parameters and some presets,
    // bypass is index 10, the program is 11 and the MIDI controllers start at 12. ParameterInfo
    // must use the same layout.
    return plugin_->NParams() + 1 + (HasPrograms() ? 1 : 0) + kMidiParamCount;
}

int Vst3Plugin::ProgramFor(double normalized) const {
    // Maps 0..1 onto the preset numbers and rounds to the nearest: with 5 presets the last is 4,
    // so 0.4 * 4 = 1.6 selects preset 2. Values that are not finite select preset 0, as does any
    // value when there are no presets.
    const int last = std::max(0, plugin_->NPresets() - 1);
    return int(std::lround(std::clamp(std::isfinite(normalized) ? normalized : 0.0, 0.0, 1.0) * last));
}

double Vst3Plugin::NormalizedProgram(int program) const {
    const int last = plugin_->NPresets() - 1;
    // The inverse of ProgramFor: with 5 presets, preset 3 gives 0.75, which maps back to 3. A
    // single preset would divide by zero, so it reports 0.
    return last > 0 ? std::clamp(double(program) / last, 0.0, 1.0) : 0.0;
}

v3_result Vst3Plugin::ParameterInfo(std::int32_t index, v3_param_info* info) const {
    if (info == nullptr || index < 0 || index >= ParameterCount()) {
        return V3_INVALID_ARG;
    }
    std::memset(info, 0, sizeof(*info));
    info->unit_id = 0;
    const int n = plugin_->NParams();
    if (index < n) {
        const Param* p = plugin_->GetParam(index);
        info->param_id = v3_param_id(index);
        CopyUtf8ToUtf16(p->Name(), info->title);
        CopyUtf8ToUtf16(p->Name(), info->short_title);
        CopyUtf8ToUtf16(p->Unit(), info->units);
        info->step_count = p->StepCount();
        info->default_normalised_value = p->ToNormalized(p->Default());
        info->flags = V3_PARAM_CAN_AUTOMATE | (p->GetType() == Param::Type::Enum ? V3_PARAM_IS_LIST : 0);
    } else if (index == n) {
        info->param_id = kBypassParamId;
        CopyUtf8ToUtf16("Bypass", info->title);
        CopyUtf8ToUtf16("Bypass", info->short_title);
        info->step_count = 1;
        info->default_normalised_value = 0.0;
        info->flags = V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_BYPASS;
    } else if (HasPrograms() && index == n + 1) {
        info->param_id = kProgramParamId;
        CopyUtf8ToUtf16("Program", info->title);
        CopyUtf8ToUtf16("Program", info->short_title);
        info->step_count = plugin_->NPresets() - 1;
        info->default_normalised_value = 0.0;
        info->flags = V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_LIST | V3_PARAM_PROGRAM_CHANGE;
    } else {
        // Removes the plug-in parameters, bypass and the optional program entry from the index.
        // With 10 parameters and presets, index 19 is controller 19 - 10 - 1 - 1 = 7. The id
        // depends on the controller alone, so it stays the same when the number of parameters
        // changes.
        const int controller = index - n - 1 - (HasPrograms() ? 1 : 0);
        info->param_id = kMidiParamBase + v3_param_id(controller);
        char title[32];
        if (controller == kPitchBendController) {
            std::snprintf(title, sizeof(title), "MIDI Pitch Bend");
        } else if (controller == kChannelPressureController) {
            std::snprintf(title, sizeof(title), "MIDI Channel Pressure");
        } else {
            std::snprintf(title, sizeof(title), "MIDI CC %d", controller);
        }
        CopyUtf8ToUtf16(title, info->title);
        CopyUtf8ToUtf16(title, info->short_title);
        info->step_count = MidiParamSteps(controller);
        info->default_normalised_value = controller == kPitchBendController ? 0.5 : 0.0;
        // Hidden and not offered for automation: these parameters exist so that
        // MidiControllerAssignment has an id to give for each controller.
        info->flags = V3_PARAM_IS_HIDDEN;
    }
    return V3_OK;
}

v3_result Vst3Plugin::StringForValue(v3_param_id id, double normalized, v3_str_128 out) const {
    if (out == nullptr || !std::isfinite(normalized)) {
        return V3_INVALID_ARG;
    }
    char text[64];
    if (id == kBypassParamId) {
        std::snprintf(text, sizeof(text), "%s", normalized >= 0.5 ? "On" : "Off");
    } else if (id == kProgramParamId && HasPrograms()) {
        std::snprintf(text, sizeof(text), "%s", plugin_->GetPresetName(ProgramFor(normalized)).c_str());
    } else if (IsMidiParam(id)) {
        const int steps = MidiParamSteps(int(id - kMidiParamBase));
        std::snprintf(text, sizeof(text), "%ld", std::lround(std::clamp(normalized, 0.0, 1.0) * steps));
    } else if (const Param* p = plugin_->GetParam(int(id))) {
        std::snprintf(text, sizeof(text), "%s", p->DisplayText(p->FromNormalized(normalized)).c_str());
    } else {
        return V3_INVALID_ARG;
    }
    CopyUtf8ToUtf16(text, out, 128);
    return V3_OK;
}

v3_result Vst3Plugin::ValueForString(v3_param_id id, const std::int16_t* input, double* out) const {
    if (input == nullptr || out == nullptr) {
        return V3_INVALID_ARG;
    }
    const std::string text = Utf16ToUtf8(input, 128);
    const bool on = text == "On" || text == "on";
    const bool off = text == "Off" || text == "off";
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // A number at the start of the text is enough, so "12 dB" counts as 12. The end pointer tells
    // a real zero from text with no number in it, and "inf" or "nan", which strtod accepts, are
    // refused.
    const bool isNumber = !text.empty() && end != text.c_str() && std::isfinite(number);

    if (id == kBypassParamId) {
        if (!on && !off && !isNumber) {
            return V3_FALSE;
        }
        *out = on || (isNumber && number >= 0.5) ? 1.0 : 0.0;
        return V3_OK;
    }
    if (id == kProgramParamId && HasPrograms()) {
        for (int i = 0; i < plugin_->NPresets(); ++i) {
            if (plugin_->GetPresetName(i) == text) {
                *out = NormalizedProgram(i);
                return V3_OK;
            }
        }
        return V3_FALSE;
    }
    if (IsMidiParam(id)) {
        if (!isNumber) {
            return V3_FALSE;
        }
        // The text is in controller units, as StringForValue prints it: "64" for a 7-bit
        // controller gives 64 / 127, about 0.504. Larger numbers stop at 1.
        const int steps = MidiParamSteps(int(id - kMidiParamBase));
        *out = std::clamp(number / steps, 0.0, 1.0);
        return V3_OK;
    }
    const Param* p = plugin_->GetParam(int(id));
    if (p == nullptr) {
        return V3_INVALID_ARG;
    }
    // The parameter's own parser gets the first say. If it declines, enum labels, on/off words and
    // finally a bare number are tried in that order, and each plain value is normalised by the
    // parameter itself.
    if (double plain = 0.0; p->Parse(text, plain)) {
        *out = p->ToNormalized(plain);
        return V3_OK;
    }
    if (p->GetType() == Param::Type::Enum) {
        const auto& labels = p->EnumLabels();
        const auto it = std::find(labels.begin(), labels.end(), text);
        if (it != labels.end()) {
            *out = p->ToNormalized(double(it - labels.begin()));
            return V3_OK;
        }
    }
    if (p->GetType() == Param::Type::Bool && (on || off)) {
        *out = on ? 1.0 : 0.0;
        return V3_OK;
    }
    if (!isNumber) {
        return V3_FALSE;
    }
    *out = p->ToNormalized(number);
    return V3_OK;
}

Param* Vst3Plugin::PluginParam(v3_param_id id) const {
    // Ids of plug-in parameters equal their index. Ids are unsigned, so one comparison covers the
    // range, and null tells the callers to go on to bypass, program and MIDI ids.
    return id < v3_param_id(plugin_->NParams()) ? plugin_->GetParam(int(id)) : nullptr;
}

double Vst3Plugin::NormalizedToPlain(v3_param_id id, double normalized) const {
    if (const Param* p = PluginParam(id)) {
        return p->FromNormalized(normalized);
    }
    if (id == kBypassParamId) {
        return normalized >= 0.5 ? 1.0 : 0.0;
    }
    if (id == kProgramParamId) {
        return ProgramFor(normalized);
    }
    return std::isfinite(normalized) ? std::clamp(normalized, 0.0, 1.0) : 0.0;
}

double Vst3Plugin::PlainToNormalized(v3_param_id id, double plain) const {
    if (const Param* p = PluginParam(id)) {
        return p->ToNormalized(plain);
    }
    if (id == kBypassParamId) {
        return plain >= 0.5 ? 1.0 : 0.0;
    }
    if (id == kProgramParamId) {
        return std::isfinite(plain) ? NormalizedProgram(int(std::lround(plain))) : 0.0;
    }
    return std::isfinite(plain) ? std::clamp(plain, 0.0, 1.0) : 0.0;
}

double Vst3Plugin::GetNormalized(v3_param_id id) const {
    if (const Param* p = PluginParam(id)) {
        return p->GetNormalized();
    }
    if (id == kBypassParamId) {
        return bypass_.load();
    }
    if (id == kProgramParamId) {
        return NormalizedProgram(currentProgram_.load());
    }
    if (IsMidiParam(id)) {
        return midiParamValues_[id - kMidiParamBase].load();
    }
    return 0.0;
}

v3_result Vst3Plugin::SetNormalized(v3_param_id id, double normalized) {
    if (!std::isfinite(normalized)) {
        return V3_INVALID_ARG;
    }
    normalized = std::clamp(normalized, 0.0, 1.0);
    HostCallScope scope(*this);
    if (Param* p = PluginParam(id)) {
        // The value shows at once; the engine hears it on the audio thread at the next block. A value the
        // parameter already holds (the host echoing one the plug-in reported) is not applied again.
        const double before = p->Value();
        p->SetNormalized(normalized);
        if (p->Value() != before) {
            // The order matters: the parameter's own flag is set first, then the shared one with
            // release. A block that sees the shared flag is then certain to see this parameter's
            // flag as well.
            pendingUiParams_[id].store(true, std::memory_order_relaxed);
            anyPendingUiParam_.store(true, std::memory_order_release);
        }
        return V3_OK;
    }
    if (id == kBypassParamId) {
        bypass_.store(normalized >= 0.5 ? 1.0 : 0.0);
        return V3_OK;
    }
    if (id == kProgramParamId && HasPrograms()) {
        // Loading a preset parses its chunk, so it happens here on the UI thread, never in process().
        // A host's choice loads once, the current program included (a fresh instance's first program
        // would otherwise never load). The host learns the new values after this call; a host that
        // hands that report back to us must not reload the program, which would throw away the user's
        // edits and report again, block after block.
        const int program = ProgramFor(normalized);
        // Both conditions are needed. The program number alone would skip the first load of
        // program 0, and the loaded flag alone would not notice a change of program.
        if (program == currentProgram_.load() && programLoaded_.load()) {
            return V3_OK;
        }
        RestoreScope restore(*this);
        try {
            if (!plugin_->RestorePreset(program)) {
                return V3_FALSE;
            }
        } catch (...) {
            return V3_NOMEM;
        }
        // Recorded only after a successful restore, so a failed load can be tried again. The new
        // values reach the host in two ways: a postponed restart request, and a list of points
        // that the next block with an output list sends.
        currentProgram_.store(program);
        programLoaded_.store(true);
        DeferRestart(V3_RESTART_PARAM_VALUES_CHANGED);
        reportParamsToHost_.store(true, std::memory_order_release);
        return V3_OK;
    }
    if (IsMidiParam(id)) {
        // Just stores the value for GetNormalized to return. The MIDI message for the plug-in is
        // made in CollectParamChanges, when the change arrives with a block.
        midiParamValues_[id - kMidiParamBase].store(normalized);
        return V3_OK;
    }
    return V3_INVALID_ARG;
}

v3_result Vst3Plugin::SetComponentHandler(v3_component_handler** handler) {
    handler_ = ComPtr<v3_component_handler>::Share(handler);
    // The second interface is optional and serves SetDirty. When the host lacks it, SetDirty has
    // nobody to tell and does nothing.
    handler2_ = ComPtr<v3_component_handler2>::Query(handler, v3_component_handler2_iid);
    return V3_OK;
}

v3_result Vst3Plugin::Notify(v3_message** message) {
    const char* id = v3_cpp_obj(message)->get_message_id(message);
    if (id == nullptr) {
        return V3_INVALID_ARG;
    }
    // The list is the message's own: borrowed for the call, not released.
    const AttributeReader attributes(v3_cpp_obj(message)->get_attributes(message));
    // Changes the plug-in makes while handling the message are postponed, so the host is not
    // called back in the middle of its own call.
    HostCallScope scope(*this);
    return plugin_->OnHostMessage(id, attributes) ? V3_OK : V3_FALSE;
}

v3_result Vst3Plugin::MidiControllerAssignment(std::int32_t bus, std::int16_t channel,
                                               std::int16_t controller, v3_param_id* id) const {
    // The channel is checked but does not affect the id: all 16 channels share one parameter per
    // controller. That fits MessageForMidiParam, which has no channel to put into its message.
    if (id == nullptr || bus != 0 || channel < 0 || channel >= kMidiChannels || controller < 0 ||
        controller >= kMidiParamCount) {
        return V3_FALSE;
    }
    *id = kMidiParamBase + v3_param_id(controller);
    return V3_OK;
}

// Processing.

void Vst3Plugin::AddMidi(std::int32_t offset, const MidiMessage& message) {
    if (midiCount_ >= kMaxTimedMidi) {
        return; // a full list drops the event
    }
    midi_[std::size_t(midiCount_++)] = {offset, message};
}

void Vst3Plugin::CollectParamChanges(v3_param_changes** changes, int frames) {
    if (changes == nullptr) {
        return;
    }
    v3_param_changes* list = v3_cpp_obj(changes);
    const std::int32_t queues = list->get_param_count(changes);
    const int lastFrame = std::max(0, frames - 1);
    for (std::int32_t q = 0; q < queues; ++q) {
        v3_param_value_queue** queue = list->get_param_data(changes, q);
        if (queue == nullptr) {
            continue;
        }
        v3_param_value_queue* points = v3_cpp_obj(queue);
        const v3_param_id id = points->get_param_id(queue);
        // Three cases come out of this: a plug-in parameter sets index, a MIDI controller sets
        // controller to 0 or more, and bypass keeps both starting values. The loop below tells
        // MIDI from the rest by the sign of controller.
        int index = kBypassIndex;
        int controller = -1;
        if (id < v3_param_id(plugin_->NParams())) {
            index = int(id);
        } else if (IsMidiParam(id)) {
            controller = int(id - kMidiParamBase);
        } else if (id != kBypassParamId) {
            continue; // unknown ids, and program changes (the controller loads those off the audio thread)
        }
        const std::int32_t count = points->get_point_count(queue);
        for (std::int32_t i = 0; i < count; ++i) {
            std::int32_t offset = 0;
            double value = 0.0;
            if (points->get_point(queue, i, &offset, &value) != V3_OK || !std::isfinite(value)) {
                continue;
            }
            value = std::clamp(value, 0.0, 1.0);
            // Keeps a point inside the block even if the host places it outside. In a block of 256
            // frames, offset 300 becomes 255; in a block without frames everything lands at 0.
            offset = std::clamp(offset, 0, lastFrame);
            if (controller >= 0) {
                midiParamValues_[std::size_t(controller)].store(value, std::memory_order_relaxed);
                AddMidi(offset, MessageForMidiParam(controller, value));
            } else if (paramCount_ < kMaxTimedParams) {
                params_[std::size_t(paramCount_++)] = {offset, index, value};
            } else {
                ApplyParam({offset, index, value}); // too many points: it still lands, at block start
            }
        }
    }
}

void Vst3Plugin::CollectEvents(v3_event_list** events, int frames) {
    if (events == nullptr) {
        return;
    }
    v3_event_list* list = v3_cpp_obj(events);
    const std::uint32_t count = list->get_event_count(events);
    const int lastFrame = std::max(0, frames - 1);
    for (std::uint32_t i = 0; i < count; ++i) {
        v3_event e{};
        if (list->get_event(events, std::int32_t(i), &e) != V3_OK) {
            continue;
        }
        const std::int32_t offset = std::clamp(e.sample_offset, 0, lastFrame);
        switch (e.type) {
        case V3_EVENT_NOTE_ON: {
            if (e.note_on.pitch < 0 || e.note_on.pitch > 127) {
                break;
            }
            const float v = std::isfinite(e.note_on.velocity) ? e.note_on.velocity : 0.0f;
            std::uint8_t velocity = MidiByte(v);
            // In MIDI a note-on with velocity 0 means note-off. A velocity of 0.003 gives 0.381,
            // which rounds to 0, so it is raised to 1; a velocity of exactly 0 stays 0.
            if (v > 0.0f && velocity == 0) {
                velocity = 1; // a very soft note is still a note, not a release
            }
            AddMidi(offset, MidiMessage::NoteOn(0, e.note_on.channel, e.note_on.pitch, velocity));
            break;
        }
        case V3_EVENT_NOTE_OFF:
            if (e.note_off.pitch >= 0 && e.note_off.pitch <= 127) {
                const float v = std::isfinite(e.note_off.velocity) ? e.note_off.velocity : 0.0f;
                AddMidi(offset, MidiMessage::NoteOff(0, e.note_off.channel, e.note_off.pitch, MidiByte(v)));
            }
            break;
        case V3_EVENT_POLY_PRESSURE:
            if (e.poly_pressure.pitch >= 0 && e.poly_pressure.pitch <= 127 &&
                std::isfinite(e.poly_pressure.pressure)) {
                AddMidi(offset, {0, std::uint8_t(0xA0 | (e.poly_pressure.channel & 0x0F)),
                                 std::uint8_t(e.poly_pressure.pitch), MidiByte(e.poly_pressure.pressure)});
            }
            break;
        default:
            break; // data, chords, scales and note expression are not used
        }
    }
}

void Vst3Plugin::ApplyParam(const TimedParam& change) {
    if (change.index == kBypassIndex) {
        bypass_.store(change.normalized >= 0.5 ? 1.0 : 0.0, std::memory_order_relaxed);
    } else if (skippingBlock_) {
        // The value shows at once; the plug-in hears a change at the next block, as a UI change. An
        // echo of the value it holds changes nothing, as in SetParameterFromHost.
        Param* param = plugin_->GetParam(change.index);
        if (param != nullptr && std::isfinite(change.normalized)) {
            const double before = param->Value();
            param->SetNormalized(change.normalized);
            if (param->Value() != before) {
                pendingUiParams_[std::size_t(change.index)].store(true, std::memory_order_relaxed);
                anyPendingUiParam_.store(true, std::memory_order_release);
            }
        }
    } else {
        plugin_->SetParameterFromHost(change.index, change.normalized);
    }
}

void Vst3Plugin::ApplyPendingUiParams() {
    // The shared flag is cleared before the scan. A change flagged while the scan runs sets it
    // again, so it is picked up in this pass or the next one and not lost. Blocks with nothing
    // pending cost a single exchange.
    if (!anyPendingUiParam_.exchange(false, std::memory_order_acquire)) {
        return;
    }
    for (int i = 0; i < plugin_->NParams(); ++i) {
        if (pendingUiParams_[std::size_t(i)].exchange(false, std::memory_order_relaxed)) {
            plugin_->OnParamChange(i);
        }
    }
}

// Renders frames [start, start + frames) of the scratch buffers, then mixes in bypass. The two
// positions differ: start counts from the chunk, blockOffset from the host's block. If the second
// chunk begins at 512, a slice at 600 has start 88 and blockOffset 600.
void Vst3Plugin::RenderSlice(int start, int frames, bool runPlugin, int connectedInputs,
                             const TimeInfo& blockTime, int blockOffset) {
    if (runPlugin) {
        TimeInfo t = blockTime;
        if (blockOffset > 0) {
            // The host gives the time of the block's first sample, so later slices move it
            // forward. At 120 beats a minute and 48000 Hz, an offset of 24000 frames is 0.5
            // seconds, which adds one quarter note.
            const double seconds = blockOffset / setup_.sample_rate;
            if (t.ppqPos >= 0.0 && t.tempo > 0.0) {
                t.ppqPos += seconds * t.tempo / 60.0;
            }
            if (t.samplePos >= 0.0) {
                t.samplePos += blockOffset;
            }
        }
        plugin_->SetTimeInfo(t);
        for (int ch = 0; ch < 2; ++ch) {
            inPointers_[std::size_t(ch)] =
                ch < connectedInputs ? inScratch_[std::size_t(ch)].data() + start : nullptr;
            outPointers_[std::size_t(ch)] = outScratch_[std::size_t(ch)].data() + start;
        }
        plugin_->ProcessBlock(inPointers_.data(), outPointers_.data(), frames);
    } else {
        for (auto& out : outScratch_) {
            std::fill(out.begin() + start, out.begin() + start + frames, 0.0);
        }
    }

    // Bypass fades between the processed signal and the dry input (silence for an instrument).
    const double target = bypass_.load(std::memory_order_relaxed) >= 0.5 ? 1.0 : 0.0;
    // The common case, no bypass and no fade under way, leaves the plug-in's output untouched.
    // Exact comparison works because the min and max below land precisely on 0.0 or 1.0.
    if (bypassMix_ == 0.0 && target == 0.0) {
        return;
    }
    // The amount the mix moves per sample. A fade of 480 samples steps by 1/480; the lower bound
    // of one sample keeps the step at 1 or less.
    const double step = 1.0 / std::max(1.0, kBypassFadeSeconds * setup_.sample_rate);
    const bool dry = IsEffect() && connectedInputs > 0;
    double* left = outScratch_[0].data() + start;
    double* right = outScratch_[1].data() + start;
    const double* inLeft = inScratch_[0].data() + start;
    // A mono input feeds both sides of the dry signal, so a bypassed mono-to-stereo effect sounds
    // on the left and the right.
    const double* inRight = connectedInputs > 1 ? inScratch_[1].data() + start : inLeft;
    for (int i = 0; i < frames; ++i) {
        // The position is a member, so a fade runs on across slices and blocks, and switching
        // bypass back halfway turns it around from where it stands without a jump.
        bypassMix_ =
            target > bypassMix_ ? std::min(target, bypassMix_ + step) : std::max(target, bypassMix_ - step);
        left[i] = left[i] * (1.0 - bypassMix_) + (dry ? inLeft[i] * bypassMix_ : 0.0);
        right[i] = right[i] * (1.0 - bypassMix_) + (dry ? inRight[i] * bypassMix_ : 0.0);
    }
}

Vst3Plugin::RestoreScope::RestoreScope(Vst3Plugin& plugin) : plugin_(plugin) {
    plugin_.restoring_.fetch_add(1, std::memory_order_seq_cst);
    // A block that enters after this count has seen the flag and stays silent, so only the block
    // inside now is waited for: a host calling process() back to back leaves no gap to catch.
    const std::uint64_t entries = plugin_.processEntries_.load(std::memory_order_seq_cst);
    // A host that restores from inside its own process() call on the audio thread is not waited for.
    while (plugin_.insideProcess_.load(std::memory_order_seq_cst) &&
           plugin_.processEntries_.load(std::memory_order_seq_cst) == entries &&
           plugin_.processThread_.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
        std::this_thread::yield();
    }
}

v3_result Vst3Plugin::Process(v3_process_data* data) {
    if (data == nullptr) {
        return V3_INVALID_ARG;
    }
    const int frames = std::max(0, data->nframes);
    // Stored before insideProcess_, so that a RestoreScope which sees a block inside compares
    // against that block's thread.
    processThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    insideProcess_.store(true, std::memory_order_seq_cst);
    // Counted before restoring_ is read below, while RestoreScope raises restoring_ before it
    // reads this count. With both sides in one total order, either the block sees the restore and
    // stays silent, or the restore sees the block and waits for it.
    processEntries_.fetch_add(1, std::memory_order_seq_cst);
    struct LeaveOnExit {
        std::atomic<bool>& inside;
        ~LeaveOnExit() { inside.store(false, std::memory_order_release); }
    } leave{insideProcess_};
    // While a restore runs, this block is a flush whose values wait for the next block.
    skippingBlock_ = restoring_.load(std::memory_order_seq_cst) > 0;
    if (!skippingBlock_) {
        // Earlier controller changes go first, so automation in this block has the last word.
        // While a restore runs they stay flagged for a later block.
        ApplyPendingUiParams();
    }
    paramCount_ = 0;
    midiCount_ = 0;
    // Controller messages are collected before notes. Since the sort keeps equal offsets in order,
    // a bend or pedal change at the same sample as a note reaches the plug-in first.
    CollectParamChanges(data->input_params, frames);
    CollectEvents(data->input_events, frames);
    ReportParamsToHost(data->output_params);
    outputEvents_ = data->output_events;
    sliceOffset_ = 0;
    // The event list belongs to the host for the length of this call. Clearing the pointer on each
    // way out makes a later SendMidi return false instead of writing to a list that is gone.
    struct ClearOnExit {
        v3_event_list**& events;
        ~ClearOnExit() { events = nullptr; }
    } clearOutputEvents{outputEvents_};
    SortByOffset(params_.data(), paramCount_);
    SortByOffset(midi_.data(), midiCount_);

    const bool is64 = data->symbolic_sample_size == V3_SAMPLE_64;
    v3_audio_bus_buffers* out = data->num_output_buses > 0 ? data->outputs : nullptr;
    const bool haveOutputs = out != nullptr && out->num_channels > 0 && out->channel_buffers_32 != nullptr;

    if (frames == 0 || !haveOutputs || !active_ || skippingBlock_) {
        // A flush: parameters land, MIDI waits in the plug-in's queue for the next block.
        for (int i = 0; i < paramCount_; ++i) {
            ApplyParam(params_[std::size_t(i)]);
        }
        for (int i = 0; i < midiCount_ && active_; ++i) {
            MidiMessage m = midi_[std::size_t(i)].message;
            // Nothing is rendered here, so the original offsets would refer to frames that have
            // passed; the messages move to the start of what comes next. An inactive instance gets
            // no MIDI, as the loop condition ends at once.
            m.offset = 0;
            plugin_->ProcessMidiMsg(m);
        }
        if (haveOutputs) {
            for (int ch = 0; ch < out->num_channels; ++ch) {
                if (is64 && out->channel_buffers_64[ch] != nullptr) {
                    std::fill(out->channel_buffers_64[ch], out->channel_buffers_64[ch] + frames, 0.0);
                } else if (!is64 && out->channel_buffers_32[ch] != nullptr) {
                    std::fill(out->channel_buffers_32[ch], out->channel_buffers_32[ch] + frames, 0.0f);
                }
            }
            out->channel_silence_bitset = AllChannels(out->num_channels);
        }
        return V3_OK;
    }

    const TimeInfo blockTime = TimeInfoFrom(data->ctx);
    const v3_audio_bus_buffers* in = data->num_input_buses > 0 ? data->inputs : nullptr;
    int connectedInputs = 0;
    if (HasInputBus() && inputBusActive_ && in != nullptr && in->channel_buffers_32 != nullptr) {
        // Limited by what the host connected, by the agreed arrangement and by the two scratch
        // channels. Channels beyond this count reach the plug-in as null pointers.
        connectedInputs = std::clamp(std::min(in->num_channels, inputChannels_), 0, 2);
    }
    plugin_->SetChannelConnections(connectedInputs, 2);

    const int maxBlock = setup_.max_block_size;
    std::uint64_t sounding = 0;
    int pi = 0;
    int mi = 0;
    // A host may send more frames than it announced, but the scratch buffers hold only
    // max_block_size. With 512, a block of 1200 frames runs as 512, 512 and 176.
    for (int chunkStart = 0; chunkStart < frames; chunkStart += maxBlock) {
        const int chunkFrames = std::min(maxBlock, frames - chunkStart);
        const int chunkEnd = chunkStart + chunkFrames;
        for (int ch = 0; ch < 2; ++ch) {
            if (ch < connectedInputs) {
                // A chunk's input is copied before that chunk's output is written. This lets a
                // host use the same buffers for input and output, because later chunks have not
                // been overwritten yet.
                CopyIn(*in, ch, is64, chunkStart, chunkFrames, inScratch_[std::size_t(ch)].data());
            }
        }

        // Cut the chunk at parameter and note times so that they land on their sample.
        int at = chunkStart;
        while (at < chunkEnd) {
            int end = chunkEnd;
            for (int j = pi; j < paramCount_; ++j) {
                if (params_[std::size_t(j)].offset > at) {
                    end = std::min(end, params_[std::size_t(j)].offset);
                    break;
                }
            }
            for (int j = mi; j < midiCount_; ++j) {
                if (midi_[std::size_t(j)].offset > at) {
                    end = std::min(end, midi_[std::size_t(j)].offset);
                    break;
                }
            }
            // Sets a lower limit on slice length, so dense automation does not break the block
            // into single samples. With a minimum of 16 and events at 100 and 105, the slice from
            // 100 runs to 116: the parameter at 105 applies at 100, while a note at 105 keeps an
            // offset of 5 within the slice.
            end = std::max(end, std::min(chunkEnd, at + kMinSliceFrames));
            while (pi < paramCount_ && params_[std::size_t(pi)].offset < end) {
                ApplyParam(params_[std::size_t(pi++)]);
            }

            const bool bypassed = bypass_.load(std::memory_order_relaxed) >= 0.5;
            // The plug-in rests only once the fade to dry is complete. While fading out it still
            // has to supply sound, and as soon as bypass is released it runs again, before the
            // fade back begins.
            const bool runPlugin = !(bypassed && bypassMix_ >= 1.0);
            if (runPlugin && releaseNotesOnResume_) {
                // Notes released while bypassed never reached the plug-in.
                for (int ch = 0; ch < kMidiChannels; ++ch) {
                    plugin_->ProcessMidiMsg(MidiMessage::ControlChange(0, ch, kAllNotesOff, 0));
                }
                releaseNotesOnResume_ = false;
            }
            for (; mi < midiCount_ && midi_[std::size_t(mi)].offset < end; ++mi) {
                if (runPlugin) {
                    MidiMessage m = midi_[std::size_t(mi)].message;
                    m.offset = std::max(0, midi_[std::size_t(mi)].offset - at);
                    plugin_->ProcessMidiMsg(m);
                } else {
                    // The messages skipped here may include note-offs. Remembering that some were
                    // skipped makes the first slice after bypass send all-notes-off on all 16
                    // channels, so that no note hangs.
                    releaseNotesOnResume_ = true;
                }
            }
            // Set before rendering, because the plug-in may call SendMidi from inside its block,
            // and those offsets count from the start of the slice.
            sliceOffset_ = at;
            RenderSlice(at - chunkStart, end - at, runPlugin, connectedInputs, blockTime, at);
            at = end;
        }

        for (int ch = 0; ch < out->num_channels && ch < 64; ++ch) {
            const double* from = outScratch_[std::size_t(std::min(ch, 1))].data();
            const bool sound =
                is64 ? WriteOutputChannel(out->channel_buffers_64, ch, from, chunkStart, chunkFrames)
                     : WriteOutputChannel(out->channel_buffers_32, ch, from, chunkStart, chunkFrames);
            if (sound) {
                sounding |= std::uint64_t(1) << ch;
            }
        }
    }
    // A set bit tells the host that a channel is silent. With two channels, all is 3; if only the
    // left one sounded, sounding is 1 and the result is 2. The bits gather over all chunks, so one
    // sounding chunk is enough to clear a channel's flag.
    out->channel_silence_bitset = AllChannels(out->num_channels) & ~sounding;
    return V3_OK;
}

bool Vst3Plugin::SendMidi(const MidiMessage& m) {
    // Events can be handed over only during process, while the host's list is set. A false result
    // also covers message kinds with no case below and events the host refuses.
    if (outputEvents_ == nullptr) {
        return false;
    }
    v3_event e{};
    e.bus_index = 0;
    // Converts from the slice to the host's block: offset 5 in a slice that starts at 100 becomes
    // 105.
    e.sample_offset = sliceOffset_ + m.offset;
    const std::int16_t channel = std::int16_t(m.Channel());
    switch (m.GetKind()) {
    case MidiMessage::Kind::NoteOn:
        e.type = V3_EVENT_NOTE_ON;
        e.note_on.channel = channel;
        e.note_on.pitch = std::int16_t(m.NoteNumber());
        e.note_on.velocity = float(m.Velocity()) / 127.0f;
        e.note_on.note_id = -1;
        break;
    case MidiMessage::Kind::NoteOff:
        e.type = V3_EVENT_NOTE_OFF;
        e.note_off.channel = channel;
        e.note_off.pitch = std::int16_t(m.NoteNumber());
        e.note_off.velocity = float(m.Velocity()) / 127.0f;
        e.note_off.note_id = -1;
        break;
    case MidiMessage::Kind::ControlChange:
    case MidiMessage::Kind::PitchWheel: {
        // Controllers and bends travel as legacy MIDI events, a bend under its controller number.
        const bool bend = m.GetKind() == MidiMessage::Kind::PitchWheel;
        e.type = V3_EVENT_LEGACY_MIDI_CC_OUT;
        e.midi_cc_out.cc_number = std::uint8_t(bend ? kPitchBendController : m.ControlNumber());
        e.midi_cc_out.channel = std::int8_t(channel);
        // Carries a controller's value, or the low seven bits of a bend, whose high seven bits go
        // in value2. A centred bend of 8192 is sent as 0 and 64.
        e.midi_cc_out.value = std::int8_t(bend ? (m.data1 & 0x7F) : m.ControlValue());
        e.midi_cc_out.value2 = std::int8_t(bend ? (m.data2 & 0x7F) : 0);
        break;
    }
    default:
        return false;
    }
    v3_event_list* list = v3_cpp_obj(outputEvents_);
    return list->add_event(outputEvents_, &e) == V3_OK;
}

} // namespace qvf::vst3
