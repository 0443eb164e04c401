/*
 * Writes each factory preset in the block layout that the state loader reads, and hands the
 * resulting chunks to the framework one per table row.
 */
#include "plugin/state/factory_preset_chunks.h"

#include "content/presets/factory_presets.h"
#include "editions/fx/effect_edition.h"
#include "framework/plugin_base.h"

qvf::ByteChunk BuildFactoryPresetChunk(int index) {
    const FactoryPreset& preset = GetFactoryPreset(index);
    qvf::ByteChunk chunk;
    chunk.PutBytes("QVPH", 4);
    chunk.Put(std::int32_t(1));
    chunk.Put(std::int32_t(kFactoryParamCount));
    for (float v : preset.values) {
        chunk.Put(double(v));
    }
    if (IsEffectEdition() && preset.patchJson != nullptr) {
        chunk.PutBytes("QVES", 4);
        // Version 1 and length 0: the loader accepts this as a text block that is present but
        // empty, and only with an empty text does it look for the trailer behind it.
        chunk.Put(std::int32_t(1));
        chunk.Put(std::int32_t(0));
        chunk.Put(kEffectTrailerMagic);
        chunk.Put(std::int32_t(index));
    }
    return chunk;
}

void RegisterFactoryPresets(qvf::PluginBase& plugin) {
    for (int i = 0; i < FactoryPresetCount(); ++i) {
        plugin.MakePresetFromChunk(GetFactoryPreset(i).name, BuildFactoryPresetChunk(i));
    }
}
