// The exported entry of one VST3 bundle; QV_EFFECT_EDITION picks the edition it is built for.
#include "plugin/plugin_factory.h"

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
#if QV_EFFECT_EDITION
constexpr Edition kEdition = Edition::Effect;
#else
constexpr Edition kEdition = Edition::Instrument;
#endif
} // namespace

QV_EXPORT v3_plugin_factory** GetPluginFactory() {
    return GetPluginFactory(kEdition);
}

// Linux hosts call these around the library's use.
QV_EXPORT bool ModuleEntry(void*) {
    return InitDll();
}
QV_EXPORT bool ModuleExit() {
    return ExitDll();
}
