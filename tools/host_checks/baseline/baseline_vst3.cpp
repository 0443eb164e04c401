// A VST3 instrument of the plug-in framework with the instrument's parameters and no engine: it
// plays silence. Cycled by a host's add/remove check beside the real bundle, it shows what the
// host's own hosting of a VST3 costs.
#include "engine/param_table.h"
#include "plugin/plugin_factory.h"

#include <algorithm>

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

qvf::PluginConfig BaselineConfig() {
    qvf::PluginConfig c = MakePluginConfig(Edition::Instrument);
    c.pluginName = "Quorvel Baseline";
    c.productName = c.pluginName;
    c.uniqueId = qvf::FourCC("QrVb");
    c.presetCount = 0;
    c.hasEditor = false;
    return c;
}

class Baseline final : public qvf::PluginBase {
public:
    explicit Baseline(const qvf::InstanceInfo& info) : qvf::PluginBase(info, BaselineConfig()) {
        for (int i = 0; i < param_count(); ++i) {
            const ParamSpec* spec = param_spec(i);
            GetParam(i)->InitDouble(spec->label, spec->defaultValue, spec->min, spec->max, 0.001);
        }
    }
    void ProcessBlock(double** inputs, double** outputs, int frames) override {
        (void)inputs;
        for (int c = 0; c < NOutChansConnected(); ++c) {
            std::fill(outputs[c], outputs[c] + frames, 0.0);
        }
    }
};

std::unique_ptr<qvf::PluginBase> CreateBaseline(const qvf::InstanceInfo& info) {
    return std::make_unique<Baseline>(info);
}

} // namespace

QV_EXPORT v3_plugin_factory** GetPluginFactory() {
    qvf::vst3::FactoryDescription d = MakeFactoryDescription(Edition::Instrument);
    d.name = "Quorvel Baseline";
    d.classId =
        qvf::vst3::MakeClassId(kClassIdWord0, kClassIdWord1, qvf::FourCC("HwMr"), qvf::FourCC("QrVb"));
    d.create = &CreateBaseline;
    return qvf::vst3::AcquireFactory(d);
}
QV_EXPORT bool ModuleEntry(void*) {
    return InitDll();
}
QV_EXPORT bool ModuleExit() {
    return ExitDll();
}
