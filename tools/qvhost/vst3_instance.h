#pragma once

#include "framework/vst3/ref_counted.h"
#include "framework/vst3/vst3_abi.h"
#include "tools/qvhost/host_objects.h"
#include "tools/qvhost/vst3_module.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvhost {

struct BusRecord {
    std::int32_t mediaType = 0;
    std::int32_t direction = 0;
    std::int32_t index = 0;
    std::string name;
    std::int32_t channels = 0;
    std::int32_t busType = 0;
    std::uint32_t flags = 0;
};

struct ParamRecord {
    v3_param_id id = 0;
    std::string title;
    std::string shortTitle;
    std::string units;
    std::int32_t stepCount = 0;
    double defaultNormalized = 0.0;
    std::int32_t unitId = 0;
    std::int32_t flags = 0;
};

// One plug-in instance driven as a host drives it: created, initialised, given a component handler,
// then set up, activated and processed block by block. The destructor winds it down in order.
class Vst3Instance {
public:
    static std::unique_ptr<Vst3Instance> Create(Vst3Module& module, int classIndex, std::string& error);
    ~Vst3Instance();
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;

    std::vector<BusRecord> Buses() const;
    std::vector<ParamRecord> Params() const;
    // The parameter with this title (exact, else ignoring case); empty when none has it.
    std::optional<ParamRecord> FindParam(const std::string& title) const;

    // setupProcessing, setActive(true), setProcessing(true).
    bool Start(double sampleRate, int maxBlock, std::int32_t sampleSize, std::int32_t processMode,
               std::string& error);
    // setProcessing(false), setActive(false); safe to call when not started.
    void Stop();
    bool Started() const { return started_; }

    // One block. inputs and outputs are channel arrays of float* (32-bit) or double* (64-bit) as
    // started; inputs may be null. Input changes and events are consumed, outputs cleared first.
    v3_result Process(int frames, void** inputs, int inChannels, void** outputs, int outChannels,
                      v3_process_context* context);
    std::uint64_t OutputSilenceFlags() const { return outputSilence_; }

    // setParamNormalized on the controller, as a host's UI thread calls it.
    v3_result SetParamNormalized(v3_param_id id, double normalized);

    // The message to the controller's IConnectionPoint::notify; its answer, or V3_NO_INTERFACE.
    v3_result Notify(HostMessage& message);

    bool SaveState(std::vector<std::uint8_t>& bytes, std::string& error);
    bool LoadState(const std::vector<std::uint8_t>& bytes, std::string& error);

    qvf::vst3::ComPtr<v3_component> component;
    qvf::vst3::ComPtr<v3_audio_processor> processor;
    qvf::vst3::ComPtr<v3_edit_controller> controller;
    qvf::vst3::ComPtr<v3_midi_mapping> midiMapping;
    bool separateController = false;

    ComponentHandler handler;
    ParameterChanges inputChanges;
    ParameterChanges outputChanges;
    EventList inputEvents;
    EventList outputEvents;

private:
    Vst3Instance() = default;

    bool started_ = false;
    std::int32_t sampleSize_ = V3_SAMPLE_32;
    std::int32_t processMode_ = V3_OFFLINE;
    std::uint64_t outputSilence_ = 0;
};

} // namespace qvhost
