#pragma once

#include "framework/vst3/vst3_factory.h"
#include "plugin/quorvel.h"

// The VST3 identity of each edition and the module entry behind the bundles' exported symbols
// (GetPluginFactory, ModuleEntry and ModuleExit, defined in vst3_entry.cpp).

// Maker id and the two fixed words of the class ids.
inline constexpr std::uint32_t kClassIdWord0 = 0xF2AEE70D;
inline constexpr std::uint32_t kClassIdWord1 = 0x00DE4F4E;

// The factory record and class of an edition (the standalone has none; it gets the instrument's).
qvf::vst3::FactoryDescription MakeFactoryDescription(Edition edition);

// The edition's factory, add-referenced for the caller; the same object until its last release.
v3_plugin_factory** GetPluginFactory(Edition edition);

// Library load and unload as the host announces them. Any thread; balanced calls.
bool InitDll();
bool ExitDll();
