#pragma once
// Headless rendering for the drawing tests: a surfaceless GL context, a gfx context, and comparison
// of a surface with a small reference PNG. Set QV_UPDATE_REFERENCES=1 to rewrite the references.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/gpu_context.h"
#include "gfx/surface.h"
#include "platform/gl_context.h"

namespace qvtest {

// One GL and gfx context for the whole test program (made on first use, on the main thread).
gfx::GpuContext* SharedGpuContext();

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override;
    std::shared_ptr<gfx::Surface> MakeSurface(int w, int h, gfx::ColorType ct = gfx::kN32_ColorType);
    gfx::GpuContext* ctx_ = nullptr;
};

// Unpremultiplied RGBA 8888 rows, top first.
std::vector<unsigned char> ReadRgba(gfx::Surface& surface);

struct CompareOptions {
    int channelTolerance = 24;      // a pixel matches when every channel is this close
    double allowedMismatch = 0.004; // fraction of pixels that may miss
};

// Compares the surface with <directory>/<name>.png; writes the reference when asked to or when it
// is missing (the test then fails, so a missing file is noticed).
::testing::AssertionResult MatchesReference(gfx::Surface& surface, const std::string& directory,
                                            const std::string& name, CompareOptions options = {});

} // namespace qvtest
