// PNG files (skin thumbnails, images a user points at): decoded to a sane size or refused.
#include "gfx/image.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto image = gfx::Image::MakeFromPNGData(data, size, &error);
    if (image) {
        qvfuzz::Require(image->Width() > 0 && image->Height() > 0, "a decoded image has a size");
    } else {
        qvfuzz::Require(!error.empty(), "a refusal says why");
    }
    return 0;
}
