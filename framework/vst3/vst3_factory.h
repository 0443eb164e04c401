#pragma once

#include "framework/plugin_base.h"
#include "framework/vst3/class_id.h"
#include "framework/vst3/vst3_abi.h"

#include <memory>
#include <string>

namespace qvf::vst3 {

// Makes the plug-in object of a new instance; returns null when it cannot (never throws).
using PluginCreator = std::unique_ptr<PluginBase> (*)(const InstanceInfo& info);

// What a bundle's factory tells the host: the factory record and its one audio-module class.
struct FactoryDescription {
    std::string vendor;
    std::string url;
    std::string email;
    std::int32_t flags = 16; // Unicode

    ClassId classId{};
    std::int32_t cardinality = 0x7FFFFFFF;
    std::string category = "Audio Module Class";
    std::string name;
    std::uint32_t classFlags = 0;
    std::string subCategories;
    std::string classVendor; // empty: the factory's vendor applies
    std::string version;
    std::string sdkVersion;

    PluginCreator create = nullptr;
};

// The bundle's factory (interfaces 1, 2 and 3). The first call makes it; every call adds a
// reference for the caller and returns the same object until the last reference is released.
// Any thread.
v3_plugin_factory** AcquireFactory(const FactoryDescription& description);

} // namespace qvf::vst3
