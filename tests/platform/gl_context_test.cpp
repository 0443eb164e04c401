/*
 * Checks that a GL context can be made without a display and that it offers the core profile at
 * version 3.3 or later.
 */
#include <gtest/gtest.h>

#include "gfx/gl_api.h"
#include "platform/gl_context.h"

namespace {

TEST(GlContextTest, HeadlessContextIsCoreThreeThreeWithoutADisplay) {
    std::string error;
    auto ctx = platform::GlContext::CreateHeadless(&error);
    ASSERT_TRUE(ctx) << error;
    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // Version 3.3 becomes 33 and 4.6 becomes 46.
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    EXPECT_FALSE(ctx->Renderer().empty());
}

} // namespace
