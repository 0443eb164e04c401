#pragma once
// One headless GL and gfx context for a whole benchmark program, made on first use.
#include <memory>

#include "gfx/gpu_context.h"
#include "platform/gl_context.h"

namespace qvbench {

struct HeadlessGpu {
    std::unique_ptr<platform::GlContext> gl;
    std::unique_ptr<gfx::GpuContext> gpu;
};

// Its gpu is null (with a message on stderr) when no context can be made.
HeadlessGpu& SharedHeadlessGpu();

} // namespace qvbench
