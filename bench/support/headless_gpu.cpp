/*
 * Makes the process's one pair of contexts, trying gfx only once GL has succeeded.
 */
#include "bench/support/headless_gpu.h"

#include <cstdio>
#include <string>

namespace qvbench {

HeadlessGpu& SharedHeadlessGpu() {
    // Never deleted, so the contexts last until the process ends.
    static HeadlessGpu* h = [] {
        auto* c = new HeadlessGpu();
        std::string error;
        c->gl = platform::GlContext::CreateHeadless(&error);
        if (c->gl)
            c->gpu = gfx::GpuContext::Make(&error);
        if (!c->gpu)
            std::fprintf(stderr, "no GPU context: %s\n", error.c_str());
        return c;
    }();
    return *h;
}

} // namespace qvbench
