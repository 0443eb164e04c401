// Patch JSON from a preset file or a host: loaded or refused; what loads writes out as text that
// loads again to the same document, and the preset normaliser's text is a patch that loads.
#include "content/patch.h"
#include "content/presets/preset_library.h"
#include "tests/fuzz/fuzz_support.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Patch patch;
    if (patch.LoadJsonText(text)) {
        const std::string written = patch.ToJsonText();
        Patch again;
        qvfuzz::Require(again.LoadJsonText(written), "a patch's own text loads");
        qvfuzz::Require(again.ToJsonText() == written, "a patch's text is stable through a reload");
    }
    std::string normalized;
    if (NormalizePatchJsonText(text, normalized)) {
        Patch fromPreset;
        qvfuzz::Require(fromPreset.LoadJsonText(normalized), "a normalised preset text loads");
    }
    return 0;
}
