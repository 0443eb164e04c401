#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One row of the preset browser. Ids are a source prefix and a key ("i:", "b:", "c:", "f:", "u:"),
// compared as exact bytes; a "Getting Started" copy shares the id of the curated row it copies.
struct PresetRow {
    std::string id;
    std::string kind; // "instrument", "baseline", "curated", "factory" or "user"
    std::string name;
    std::string subtitle;
    std::string group;
    std::string patchJson; // what loading applies (baseline, curated and user rows)
    std::int32_t factoryIndex = -1;
    std::int32_t resonatorModel = -1;
    bool favorite = false;
    float heat = -1.0f; // 0..1 for rows whose patch it is computed from, else -1
};

// "Bloom 46% · Particles 20% · Buf 6.0s" of a patch text, or "Unreadable preset". Any thread.
std::string BuildPresetSubtitle(std::string_view patchJson);
