#pragma once

#include "framework/byte_chunk.h"

namespace qvf {
class PluginBase;
}

// The host-visible chunk of a factory preset: a parameter block of its 71 values and, for an
// effect preset that carries a patch, an empty text block and the trailer naming the preset.
qvf::ByteChunk BuildFactoryPresetChunk(int index);
// Registers every factory preset of the current edition with the framework, in table order.
void RegisterFactoryPresets(qvf::PluginBase& plugin);
