// The user's preset folder as anything may leave it: two preset files and the settings file, each
// any bytes. Listing, reading, favourites and custom scales never crash, and what reads as a preset
// is a patch that loads; custom scales are rising pitch classes from 0. Input: the three files, separated by lines "%%".
#include "content/patch.h"
#include "content/presets/preset_library.h"
#include "tests/fuzz/fuzz_support.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = qvfuzz::SplitParts(data, size, 3);
    const std::filesystem::path folder = qvfuzz::FreshFolder("presets");
    const char* names[] = {"First.json", "Second.json", "preset-settings.json"};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        qvfuzz::WriteBytes(folder / names[i], parts[i]);
    }
    PresetLibrary library(folder);
    for (const std::string& name : library.ListPresetNames()) {
        std::string json;
        if (library.ReadPreset(name, json)) {
            Patch patch;
            qvfuzz::Require(patch.LoadJsonText(json), "a preset read from the folder loads");
        }
    }
    for (const auto& scale : library.GetCustomScales()) {
        qvfuzz::Require(scale.size() >= 2 && scale.front() == 0, "a custom scale starts at its root");
        for (std::size_t i = 1; i < scale.size(); ++i) {
            qvfuzz::Require(scale[i] > scale[i - 1] && scale[i] <= 11, "a custom scale's pitch classes rise");
        }
    }
    qvfuzz::Require(std::isfinite(library.GetPreference("masterVolume", 1.0)), "a preference is finite");
    library.ToggleFavorite("u:First");
    library.GetHoldKey();
    return 0;
}
