/*
 * Carries one VST3 plug-in object through its life: made from a factory class, described, started,
 * fed audio blocks, saved or restored, and taken apart. Create gathers the component, its
 * processor and its controller, which the other methods call directly. Start has to succeed before
 * Process, which uses the sample size and mode that Start recorded. The caller fills the public
 * input queues before a block and reads the output queues after it. A plug-in without a controller
 * is still accepted, so the parameter methods check for one.
 */
#include "tools/qvhost/vst3_instance.h"

#include "framework/vst3/utf16.h"

#include <algorithm>
#include <cctype>

namespace qvhost {

using qvf::vst3::ComPtr;

namespace {

// The cast matters: std::tolower is undefined for the negative values that plain char can give for
// non-ASCII bytes of a UTF-8 title.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

} // namespace

// On failure the half-built p runs the destructor, so its members must match what has been done so
// far. The instance keeps no hold on module, whose library contains the plug-in's code, so the
// module has to outlive it.
std::unique_ptr<Vst3Instance> Vst3Instance::Create(Vst3Module& module, int classIndex, std::string& error) {
    if (classIndex < 0 || classIndex >= int(module.Classes().size())) {
        error = "no such plug-in class";
        return nullptr;
    }
    std::unique_ptr<Vst3Instance> p(new Vst3Instance());
    const ClassRecord& cls = module.Classes()[std::size_t(classIndex)];
    void* object = nullptr;
    v3_plugin_factory** factory = module.Factory();
    const v3_result made = v3_cpp_obj(factory)->create_instance(factory, cls.id, v3_component_iid, &object);
    if (made != V3_OK || object == nullptr) {
        error = "the factory could not create \"" + cls.name + "\": " + ResultText(made);
        return nullptr;
    }
    p->component = ComPtr<v3_component>::Adopt(static_cast<v3_component**>(object));
    if (v3_cpp_obj_initialize(p->component.Get(), module.Host().Unknown()) != V3_OK) {
        error = "\"" + cls.name + "\" refused to initialise";
        // Dropped here so the destructor does not call terminate on a component whose initialise
        // failed.
        p->component = {};
        return nullptr;
    }
    p->processor = ComPtr<v3_audio_processor>::Query(p->component.Get(), v3_audio_processor_iid);
    if (!p->processor) {
        error = "\"" + cls.name + "\" has no audio processor";
        return nullptr;
    }
    // One object may implement both component and controller; the query then succeeds,
    // separateController stays false and the destructor terminates that object once, through the
    // component.
    p->controller = ComPtr<v3_edit_controller>::Query(p->component.Get(), v3_edit_controller_iid);
    if (!p->controller) {
        // A controller of its own class, created and initialised beside the component.
        v3_tuid controllerId{};
        if (p->component->get_controller_class_id(p->component.Get(), controllerId) == V3_OK &&
            v3_cpp_obj(factory)->create_instance(factory, controllerId, v3_edit_controller_iid, &object) ==
                V3_OK &&
            object != nullptr) {
            p->controller = ComPtr<v3_edit_controller>::Adopt(static_cast<v3_edit_controller**>(object));
            p->separateController = true;
            v3_cpp_obj_initialize(p->controller.Get(), module.Host().Unknown());
        }
    }
    if (p->controller) {
        p->controller->set_component_handler(p->controller.Get(), p->handler.Interface());
        p->midiMapping = ComPtr<v3_midi_mapping>::Query(p->controller.Get(), v3_midi_mapping_iid);
    }
    return p;
}

v3_result Vst3Instance::Notify(HostMessage& message) {
    auto point = ComPtr<v3_connection_point>::Query(controller.Get(), v3_connection_point_iid);
    if (!point) {
        return V3_NO_INTERFACE;
    }
    return point->notify(point.Get(), message.Interface());
}

// Processing stops first, then the controller lets go of handler, a member that is about to
// disappear. Only a separate controller is terminated on its own. The other interfaces are
// released before the component is terminated, and its own pointer goes last because terminate is
// called through it.
Vst3Instance::~Vst3Instance() {
    Stop();
    if (controller) {
        controller->set_component_handler(controller.Get(), nullptr);
        if (separateController) {
            v3_cpp_obj_terminate(controller.Get());
        }
    }
    midiMapping.Reset();
    controller.Reset();
    processor.Reset();
    if (component) {
        v3_cpp_obj_terminate(component.Get());
    }
    component.Reset();
}

std::vector<BusRecord> Vst3Instance::Buses() const {
    std::vector<BusRecord> buses;
    for (std::int32_t type : {V3_AUDIO, V3_EVENT}) {
        for (std::int32_t dir : {V3_INPUT, V3_OUTPUT}) {
            const std::int32_t n = component->get_bus_count(component.Get(), type, dir);
            for (std::int32_t i = 0; i < n; ++i) {
                v3_bus_info info{};
                if (component->get_bus_info(component.Get(), type, dir, i, &info) != V3_OK) {
                    continue;
                }
                buses.push_back({type, dir, i, qvf::vst3::Utf16ToUtf8(info.bus_name, 128), info.channel_count,
                                 info.bus_type, info.flags});
            }
        }
    }
    return buses;
}

std::vector<ParamRecord> Vst3Instance::Params() const {
    std::vector<ParamRecord> params;
    if (!controller) {
        return params;
    }
    const std::int32_t n = controller->get_parameter_count(controller.Get());
    for (std::int32_t i = 0; i < n; ++i) {
        v3_param_info info{};
        if (controller->get_parameter_info(controller.Get(), i, &info) != V3_OK) {
            continue;
        }
        params.push_back({info.param_id, qvf::vst3::Utf16ToUtf8(info.title, 128),
                          qvf::vst3::Utf16ToUtf8(info.short_title, 128),
                          qvf::vst3::Utf16ToUtf8(info.units, 128), info.step_count,
                          info.default_normalised_value, info.unit_id, info.flags});
    }
    return params;
}

// Two passes let an exact match win over an earlier loose one: with "gain" listed before "Gain", a
// search for "Gain" gives the second. Params asks the plug-in again on each call.
std::optional<ParamRecord> Vst3Instance::FindParam(const std::string& title) const {
    const std::vector<ParamRecord> params = Params();
    for (const auto& p : params) {
        if (p.title == title) {
            return p;
        }
    }
    for (const auto& p : params) {
        if (Lower(p.title) == Lower(title)) {
            return p;
        }
    }
    return std::nullopt;
}

bool Vst3Instance::Start(double sampleRate, int maxBlock, std::int32_t sampleSize, std::int32_t processMode,
                         std::string& error) {
    // VST3 allows setup only while inactive, so a running instance is stopped before it is set up
    // again.
    Stop();
    InsidePluginCall inside(handler);
    if (processor->can_process_sample_size(processor.Get(), sampleSize) != V3_OK) {
        error = std::string("the plug-in cannot process ") + (sampleSize == V3_SAMPLE_64 ? "64" : "32") +
                "-bit samples";
        return false;
    }
    v3_process_setup setup{processMode, sampleSize, maxBlock, sampleRate};
    const v3_result r = processor->setup_processing(processor.Get(), &setup);
    if (r != V3_OK) {
        error = "the plug-in refused to set up for " + std::to_string(int(sampleRate)) + " Hz and blocks of " +
                std::to_string(maxBlock) + " frames: " + ResultText(r);
        return false;
    }
    if (const v3_result a = component->set_active(component.Get(), 1); a != V3_OK) {
        error = "the plug-in could not be activated: " + ResultText(a);
        return false;
    }
    // Some plug-ins answer setProcessing with "not implemented"; that is allowed.
    const v3_result p = processor->set_processing(processor.Get(), 1);
    if (p != V3_OK && p != V3_NOT_IMPLEMENTED) {
        // started_ is still false here, so a later Stop would do nothing; the activation has to be
        // undone on the spot.
        component->set_active(component.Get(), 0);
        error = "the plug-in could not start processing: " + ResultText(p);
        return false;
    }
    sampleSize_ = sampleSize;
    processMode_ = processMode;
    started_ = true;
    return true;
}

void Vst3Instance::Stop() {
    if (!started_) {
        return;
    }
    InsidePluginCall inside(handler);
    processor->set_processing(processor.Get(), 0);
    component->set_active(component.Get(), 0);
    started_ = false;
}

// At most one audio bus each way is passed, the plug-in's first. If the plug-in has an input bus,
// one is passed even when inputs is null; null outputs pass no output bus.
v3_result Vst3Instance::Process(int frames, void** inputs, int inChannels, void** outputs, int outChannels,
                                v3_process_context* context) {
    v3_audio_bus_buffers in{};
    in.num_channels = inChannels;
    // The 32-bit field carries 64-bit channel pointers too; symbolic_sample_size tells the plug-in
    // how to read them.
    in.channel_buffers_32 = reinterpret_cast<float**>(inputs);
    v3_audio_bus_buffers out{};
    out.num_channels = outChannels;
    out.channel_buffers_32 = reinterpret_cast<float**>(outputs);

    outputChanges.Clear();
    outputEvents.Clear();
    const bool hasInputBus = component->get_bus_count(component.Get(), V3_AUDIO, V3_INPUT) > 0;
    v3_process_data data{};
    data.process_mode = processMode_;
    data.symbolic_sample_size = sampleSize_;
    data.nframes = frames;
    data.num_input_buses = hasInputBus ? 1 : 0;
    data.num_output_buses = outputs != nullptr ? 1 : 0;
    data.inputs = hasInputBus ? &in : nullptr;
    data.outputs = outputs != nullptr ? &out : nullptr;
    data.input_params = inputChanges.Interface();
    data.output_params = outputChanges.Interface();
    data.input_events = inputEvents.Interface();
    data.output_events = outputEvents.Interface();
    data.ctx = context;
    const v3_result r = processor->process(processor.Get(), &data);
    // Zero when no output was passed or the plug-in left the flags alone, since out starts zeroed.
    outputSilence_ = out.channel_silence_bitset;
    // Cleared even when process failed, so no change or event is sent twice. The output queues
    // stay filled until the next block.
    inputChanges.Clear();
    inputEvents.Clear();
    return r;
}

// Tells the controller only. Nothing goes into inputChanges, so a caller who wants the value in
// the next block's changes has to queue it there as well.
v3_result Vst3Instance::SetParamNormalized(v3_param_id id, double normalized) {
    if (!controller) {
        return V3_NOT_INITIALIZED;
    }
    InsidePluginCall inside(handler);
    return controller->set_parameter_normalised(controller.Get(), id, normalized);
}

bool Vst3Instance::SaveState(std::vector<std::uint8_t>& bytes, std::string& error) {
    MemoryStream stream;
    const v3_result r = component->get_state(component.Get(), stream.Interface());
    if (r != V3_OK) {
        error = "the plug-in could not save its state: " + ResultText(r);
        return false;
    }
    bytes = stream.Bytes();
    return true;
}

bool Vst3Instance::LoadState(const std::vector<std::uint8_t>& bytes, std::string& error) {
    MemoryStream stream(bytes);
    InsidePluginCall inside(handler);
    const v3_result r = component->set_state(component.Get(), stream.Interface());
    if (r != V3_OK) {
        error = "the plug-in refused the state: " + ResultText(r);
        return false;
    }
    if (controller) {
        // The component has read the stream forward, so it goes back to the start for the
        // controller, which gets the same bytes to bring its parameter values in line. A refused
        // state never reaches it.
        stream.Rewind();
        controller->set_component_state(controller.Get(), stream.Interface());
    }
    return true;
}

} // namespace qvhost
