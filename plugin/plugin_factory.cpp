/*
 * Describes each edition to the VST3 host and counts the users of the loaded module. The
 * description draws its names and ids from the edition's plug-in config and picks the matching
 * create function, while InitDll and ExitDll keep the count that decides when shared fonts are
 * released.
 */
#include "plugin/plugin_factory.h"

#include "bridge/app_identity.h"
#include "gfx/font.h"

#include <atomic>

namespace {

constexpr std::uint32_t kSimpleModeSupported = 2;

std::atomic<int> gModuleUsers{0};

template <Edition E> std::unique_ptr<qvf::PluginBase> CreateInstance(const qvf::InstanceInfo& info) {
    return std::unique_ptr<qvf::PluginBase>(CreatePluginInstance(E, info));
}

} // namespace

qvf::vst3::FactoryDescription MakeFactoryDescription(Edition edition) {
    const bool effect = edition == Edition::Effect;
    const qvf::PluginConfig config = MakePluginConfig(edition);
    qvf::vst3::FactoryDescription d;
    d.vendor = config.makerName;
    d.url = AppWebsiteUrl();
    d.email = "support@hollowmere.example";
    d.flags = 16;
    // Maker and unique id form half of the class id, so changing either makes hosts see a
    // different plug-in.
    d.classId = qvf::vst3::MakeClassId(kClassIdWord0, kClassIdWord1, config.makerId, config.uniqueId);
    d.cardinality = 0x7FFFFFFF;
    d.category = "Audio Module Class";
    d.name = config.pluginName;
    d.classFlags = kSimpleModeSupported;
    d.subCategories = effect ? "Fx" : "Instrument|Synth";
    d.version = AppVersionString();
    d.sdkVersion = "VST 3.8.0";
    d.create = effect ? &CreateInstance<Edition::Effect> : &CreateInstance<Edition::Instrument>;
    return d;
}

v3_plugin_factory** GetPluginFactory(Edition edition) {
    return qvf::vst3::AcquireFactory(MakeFactoryDescription(edition));
}

bool InitDll() {
    gModuleUsers.fetch_add(1);
    return true;
}

bool ExitDll() {
    int users = gModuleUsers.load();
    // A failed exchange reloads users and tries again. Stopping at zero keeps an extra exit from
    // driving the count negative; afterwards users holds the count before this exit, so 1 marks
    // the last.
    while (users > 0 && !gModuleUsers.compare_exchange_weak(users, users - 1)) {
    }
    if (users == 1) {
        // The last exit: every instance and view is gone, so what the module made for text goes too.
        gfx::FontManager::Release();
    }
    return users > 0;
}
