/*
 * Keeps one headless GL context and one gfx context for the whole test program and compares drawn
 * surfaces with PNG references. A fixture's SetUp makes both current before the test body draws. A
 * comparison reads the surface back as unpremultiplied bytes, then either writes them as the
 * reference or draws the stored reference into a second surface and reads that back the same way,
 * so both sides have passed through the same conversion.
 */
#include "tests/gfx/render_test_support.h"

#include <cstdlib>
#include <filesystem>

#include "gfx/image.h"
#include "gfx/surface.h"
#include "platform/png_writer.h"

namespace qvtest {

namespace {
struct Shared {
    std::unique_ptr<platform::GlContext> gl;
    std::unique_ptr<gfx::GpuContext> gpu;
    std::string error;
};

Shared& Instance() {
    // Made once and never deleted, so the contexts are not torn down during static destruction. A
    // failed creation is kept as well: later tests see the same null context and the same error
    // text.
    static Shared* s = [] {
        auto* sh = new Shared();
        sh->gl = platform::GlContext::CreateHeadless(&sh->error);
        if (sh->gl)
            sh->gpu = gfx::GpuContext::Make(&sh->error);
        return sh;
    }();
    return *s;
}
} // namespace

gfx::GpuContext* SharedGpuContext() {
    Shared& s = Instance();
    // Repeated on every call, because code run since the last call may have made another context
    // current.
    if (s.gl)
        s.gl->MakeCurrent();
    if (s.gpu)
        s.gpu->MakeCurrent();
    return s.gpu.get();
}

void RenderTest::SetUp() {
    ctx_ = SharedGpuContext();
    // A fatal failure in SetUp makes gtest skip the test body, so tests can use ctx_ without
    // checking it.
    ASSERT_NE(ctx_, nullptr) << Instance().error;
}

std::shared_ptr<gfx::Surface> RenderTest::MakeSurface(int w, int h, gfx::ColorType ct) {
    return gfx::Surface::MakeRenderTarget(ctx_, gfx::ImageInfo::Make(w, h, ct));
}

std::vector<unsigned char> ReadRgba(gfx::Surface& surface) {
    std::vector<unsigned char> px((size_t)surface.Width() * surface.Height() * 4);
    surface.ReadPixels(gfx::ImageInfo::Make(surface.Width(), surface.Height(), gfx::ColorType::kRGBA_8888),
                       px.data(), 0);
    // Divides colour by alpha, adding a / 2 to round to nearest: colour 64 at alpha 128 gives
    // (16320 + 64) / 128 = 128. Alpha 0 is skipped to avoid dividing by zero, and 255 needs no
    // change. The cap at 255 covers a colour larger than its alpha.
    for (size_t i = 0; i < px.size(); i += 4) {
        const unsigned a = px[i + 3];
        if (a == 0 || a == 255)
            continue;
        for (int c = 0; c < 3; ++c)
            px[i + c] = (unsigned char)std::min(255u, (px[i + c] * 255u + a / 2) / a);
    }
    return px;
}

::testing::AssertionResult MatchesReference(gfx::Surface& surface, const std::string& directory,
                                            const std::string& name, CompareOptions options) {
    const std::string path = directory + "/" + name + ".png";
    const std::vector<unsigned char> actual = ReadRgba(surface);
    const int w = surface.Width(), h = surface.Height();
    const char* update = std::getenv("QV_UPDATE_REFERENCES");
    const bool exists = std::filesystem::exists(path);
    // An update run returns from this branch without comparing, so it succeeds whatever was drawn.
    if ((update && update[0] == '1') || !exists) {
        const std::string err = platform::WritePng(path, w, h, actual.data(), 0);
        if (!err.empty())
            return ::testing::AssertionFailure() << err;
        if (!exists && !(update && update[0] == '1'))
            return ::testing::AssertionFailure()
                   << "reference " << path << " was missing and has been written";
        return ::testing::AssertionSuccess();
    }
    std::string error;
    auto ref = gfx::Image::MakeFromPNGFile(path, &error);
    if (!ref)
        return ::testing::AssertionFailure() << error;
    if (ref->Width() != w || ref->Height() != h)
        return ::testing::AssertionFailure() << "reference size " << ref->Width() << "x" << ref->Height();
    // Decode the reference back to unpremultiplied bytes through a surface of the same size.
    auto tmp = surface.MakeSurface(gfx::ImageInfo::Make(w, h, gfx::kN32_ColorType));
    gfx::Paint p;
    // Replaces the pixels instead of blending, so translucent parts of the reference do not mix
    // with what the new surface held.
    p.blendMode = gfx::BlendMode::kSrc;
    tmp->GetCanvas()->DrawImage(ref.get(), 0, 0, {}, &p);
    const std::vector<unsigned char> expected = ReadRgba(*tmp);
    size_t bad = 0;
    int worst = 0;
    for (size_t i = 0; i < actual.size(); i += 4) {
        int d = 0;
        for (int c = 0; c < 4; ++c)
            d = std::max(d, std::abs((int)actual[i + c] - (int)expected[i + c]));
        // Colour channels of nearly transparent pixels carry little weight.
        if (actual[i + 3] < 8 && expected[i + 3] < 8)
            d = std::abs((int)actual[i + 3] - (int)expected[i + 3]);
        worst = std::max(worst, d);
        if (d > options.channelTolerance)
            ++bad;
    }
    // With the default options a 160x72 surface has 11520 pixels and may miss 46 of them (0.004 *
    // 11520 = 46.08); the 47th fails the test.
    const double fraction = (double)bad / ((double)w * h);
    if (fraction > options.allowedMismatch) {
        const std::string out = std::filesystem::temp_directory_path().string() + "/" + name + ".actual.png";
        platform::WritePng(out, w, h, actual.data(), 0);
        return ::testing::AssertionFailure()
               << name << ": " << bad << " pixels differ (worst " << worst << "); output written to " << out;
    }
    return ::testing::AssertionSuccess();
}

} // namespace qvtest
