#pragma once

#include "framework/plugin_config.h"
#include "plugin/quorvel.h"

#include <memory>

// An instance as a host makes one, released the way a host releases it.
struct PluginDeleter {
    void operator()(Quorvel* q) const { delete q; }
};
using PluginPtr = std::unique_ptr<Quorvel, PluginDeleter>;

inline PluginPtr MakePlugin(Edition edition = Edition::Instrument, double rate = 48000.0, int block = 512) {
    qvf::InstanceInfo info;
    info.sampleRate = rate;
    info.blockSize = block;
    return PluginPtr(CreatePluginInstance(edition, info));
}
