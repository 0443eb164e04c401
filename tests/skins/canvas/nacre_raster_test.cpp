/*
 * Tests the small software rasteriser under the nacre mobile in the order in which a frame uses
 * it. EnsureNacreRaster sizes and clears the buffers, RasterNacreTriangle writes colour and depth
 * into a grid with q x q samples per pixel, and ResolveNacreRaster averages the samples into the
 * bitmap. The buffers live in NacreMobileState and are shared by these steps, so the same q has to
 * be passed to all of them.
 */
#include "skins/canvas/nacre_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Sample colours have alpha on top, then red, green and blue. The resolved bitmap keeps alpha on
// top but has red in the lowest byte.
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;

// Owns one set of buffers for a test. The constructor clears them, so a new Raster starts with no
// sample covered.
struct Raster {
    NacreMobileState buffers;
    int q;
    Raster(int width, int height, int samples) : q(samples) {
        EXPECT_TRUE(EnsureNacreRaster(buffers, width, height, q));
    }
    NacreRasterTarget Target() { return NacreSampleGrid(buffers, q); }
    // An axis-aligned rectangle in sample coordinates as two triangles of one winding.
    void Quad(float x0, float y0, float x1, float y1, float z, std::uint32_t colour) {
        const NacreRasterVertex a{x0, y0, z, colour}, b{x1, y0, z, colour}, c{x1, y1, z, colour},
            d{x0, y1, z, colour};
        // The two triangles share the diagonal from a to c. Samples on it are drawn twice, which
        // Covered does not notice because it counts samples and not writes.
        RasterNacreTriangle(Target(), a, b, c);
        RasterNacreTriangle(Target(), a, c, d);
    }
    int Covered() const {
        int n = 0;
        for (std::uint32_t c : buffers.rasterColour) {
            // Cleared samples have alpha 0 and the colours drawn here are opaque, so alpha tells
            // the two apart.
            n += (c >> 24) != 0 ? 1 : 0;
        }
        return n;
    }
    std::uint32_t Pixel(int x, int y) {
        // Resolves the bitmap anew on each call, so quads drawn since the last call are included.
        // The result is premultiplied.
        ResolveNacreRaster(buffers, q);
        return buffers.rasterBitmap[std::size_t(y * buffers.rasterWidth + x)];
    }
};

unsigned Alpha(std::uint32_t rgba) {
    return rgba >> 24;
}

TEST(NacreRasterTest, PackClampsAndTruncatesEachChannel) {
    struct Case {
        float r, g, b, a;
        std::uint32_t argb;
    };
    // Fractions are cut off, not rounded: 127.9 gives 7F and 254.99 gives FE. Out of range values
    // go to the nearer end, so 300 and infinity give FF and -5 gives 0; NaN gives 0.
    for (const Case& c :
         {Case{255, 255, 255, 255, 0xFFFFFFFF}, Case{300, -5, 127.9f, 255, 0xFFFF007F},
          Case{0.99f, 1.0f, 254.99f, 128, 0x800001FE}, Case{NAN, INFINITY, -INFINITY, NAN, 0x0000FF00}}) {
        EXPECT_EQ(PackArgbClamped(c.r, c.g, c.b, c.a), c.argb) << c.r;
    }
}

TEST(NacreRasterTest, CoverageOfSampleCentres) {
    struct Case {
        const char* name;
        float x0, y0, x1, y1; // sample coordinates in a 4 x 4 sample grid (2 x 2 pixels at q = 2)
        int covered;
        unsigned alphaPixel00;
    };
    // Sample centres lie at 0.5, 1.5, 2.5 and 3.5. Pixel (0, 0) owns the four samples below 2, so
    // two of them give 255 x 2 / 4 = 127 and one gives 63. The quad from (3, 3) covers just the
    // centre at (3.5, 3.5), which belongs to pixel (1, 1), so pixel (0, 0) stays empty.
    for (const Case& c : {
             Case{"one pixel exactly", 0, 0, 2, 2, 4, 255},
             Case{"edges through sample centres count", 0.5f, 0.5f, 1.5f, 1.5f, 4, 255},
             Case{"half a pixel", 0, 0, 1, 2, 2, 127},
             Case{"one sample of four", 0, 0, 1, 1, 1, 63},
             Case{"between sample centres", 0.6f, 0.6f, 1.4f, 1.4f, 0, 0},
             Case{"the whole grid and beyond", -3, -3, 9, 9, 16, 255},
             Case{"outside the grid", 5, 5, 9, 9, 0, 0},
             Case{"over the right and bottom edges", 3, 3, 40, 40, 1, 0},
             Case{"left of the grid", -9, 0, -0.01f, 4, 0, 0},
         }) {
        Raster r(2, 2, 2);
        r.Quad(c.x0, c.y0, c.x1, c.y1, 0.0f, kRed);
        EXPECT_EQ(r.Covered(), c.covered) << c.name;
        EXPECT_EQ(Alpha(r.Pixel(0, 0)), c.alphaPixel00) << c.name;
    }
}

TEST(NacreRasterTest, EmptyAndDegenerateTrianglesDrawNothing) {
    Raster r(4, 4, 3);
    // The line from a to b runs through the centres at 1.5, 2.5 and so on. Centres on an edge
    // count as covered, so the edge test alone would draw this flat triangle; it has to be turned
    // away for its lack of area.
    const NacreRasterVertex a{1, 1, 0, kRed}, b{8, 8, 0, kRed}, c{4.5f, 4.5f, 0, kRed};
    RasterNacreTriangle(r.Target(), a, b, c);                                       // collinear
    RasterNacreTriangle(r.Target(), a, a, a);                                       // a point
    RasterNacreTriangle(r.Target(), a, {1.002f, 1, 0, kRed}, {1, 1.004f, 0, kRed}); // area 8e-6
    RasterNacreTriangle(r.Target(), {NAN, 1, 0, kRed}, b, {1, 8, 0, kRed});
    RasterNacreTriangle(r.Target(), {INFINITY, 1, 0, kRed}, b, {1, 8, 0, kRed});
    EXPECT_EQ(r.Covered(), 0);
}

TEST(NacreRasterTest, BothWindingsCoverTheSameSamples) {
    Raster cw(8, 8, 2), ccw(8, 8, 2);
    const NacreRasterVertex a{1.3f, 0.7f, 0, kRed}, b{14.2f, 3.1f, 0, kRed}, c{5.5f, 13.9f, 0, kRed};
    RasterNacreTriangle(cw.Target(), a, b, c);
    // Swapping b and c reverses the winding. The whole colour buffers are compared, since equal
    // counts could still be different samples.
    RasterNacreTriangle(ccw.Target(), a, c, b);
    EXPECT_GT(cw.Covered(), 40);
    EXPECT_EQ(cw.buffers.rasterColour, ccw.buffers.rasterColour);
}

TEST(NacreRasterTest, TheNearerTriangleWinsAndTheFirstWinsTies) {
    struct Case {
        float firstZ, secondZ;
        std::uint32_t kept;
    };
    // The larger z is nearer. On a tie the first triangle stays, so the order of drawing decides
    // between surfaces at equal depth.
    for (const Case& c : {Case{0.0f, 0.5f, kBlue}, Case{0.5f, 0.0f, kRed}, Case{0.2f, 0.2f, kRed}}) {
        Raster r(2, 2, 2);
        r.Quad(0, 0, 4, 4, c.firstZ, kRed);
        r.Quad(0, 0, 4, 4, c.secondZ, kBlue);
        for (std::uint32_t s : r.buffers.rasterColour) {
            // Within one step of the flat colour: the perspective division may truncate 255 to 254.
            ASSERT_EQ(s & 0xFFFEFEFE, c.kept & 0xFFFEFEFE) << c.firstZ << " then " << c.secondZ;
        }
    }
}

TEST(NacreRasterTest, ColourIsInterpolatedWithPerspective) {
    // A strip from red at z = 0 to blue at z = 0.95: half way across the screen the nearer (blue)
    // end weighs twice as much (1 / (1.9 - 0.95) against 1 / 1.9).
    Raster r(64, 1, 1);
    // With q = 1 and a height of 1 a sample is a pixel, and index 32 is the middle of the strip.
    const NacreRasterVertex a{0, 0, 0.0f, kRed}, b{64, 0, 0.95f, kBlue}, c{64, 1, 0.95f, kBlue},
        d{0, 1, 0.0f, kRed};
    RasterNacreTriangle(r.Target(), a, b, c);
    RasterNacreTriangle(r.Target(), a, c, d);
    const std::uint32_t middle = r.buffers.rasterColour[32]; // centre 32.5: t = 0.508
    const float t = 32.5f / 64.0f;
    // The weights come to 0.259 and 0.535, so blue is about 172 and red about 83. Interpolating
    // without perspective would give 129 for blue.
    const float wr = (1 - t) / 1.9f, wb = t / 0.95f;
    EXPECT_NEAR(float(middle & 0xFF), 255.0f * wb / (wr + wb), 1.01f);
    EXPECT_NEAR(float((middle >> 16) & 0xFF), 255.0f * wr / (wr + wb), 1.01f);
    EXPECT_EQ(r.buffers.rasterColour[0] >> 24, 0xFFu);
}

TEST(NacreRasterTest, ResolvePremultipliesTheMeanOfTheCoveredSamples) {
    Raster r(1, 1, 3);
    r.Quad(0, 0, 1, 3, 0, 0xFFC86432);    // the first column of three samples
    // The row at 0.5 has centres at 1.5 and 2.5; the first lies on the quad's edge and counts,
    // which makes two samples.
    r.Quad(1.5f, 0, 3, 1, 0, 0xFF000000); // two more samples, black
    // 5 of 9 samples: alpha 141; red (3 x 200) / 5 = 120, premultiplied 120 x 141 / 255 = 66
    // (a sample may hold 199 for 200 after the perspective division, so within one).
    const std::uint32_t p = r.Pixel(0, 0);
    EXPECT_EQ(Alpha(p), 141u);
    EXPECT_NEAR(double(p & 0xFF), 66.0, 1.0);
    EXPECT_NEAR(double((p >> 8) & 0xFF), 33.0, 1.0);  // 100 x 3 / 5 = 60 -> 33
    EXPECT_NEAR(double((p >> 16) & 0xFF), 16.0, 1.0); // 50 x 3 / 5 = 30 -> 16
}

TEST(NacreRasterTest, EnsureSizesClearsAndKeepsTheBitmapAtOneSize) {
    NacreMobileState b;
    EXPECT_FALSE(EnsureNacreRaster(b, 0, 4, 2));
    EXPECT_FALSE(EnsureNacreRaster(b, 4, 4, 0));
    ASSERT_TRUE(EnsureNacreRaster(b, 5, 3, 3));
    EXPECT_EQ(b.rasterDepth.size(), 5u * 3u * 9u);
    EXPECT_EQ(b.rasterBitmap.size(), 15u);
    // Index 7 exists at both sizes, and shrinking a vector keeps its first elements. Reading 0
    // there later proves a real clear.
    b.rasterDepth[7] = 1.0f;
    const std::uint32_t* pixels = b.rasterBitmap.data();
    ASSERT_TRUE(EnsureNacreRaster(b, 5, 3, 2));
    EXPECT_EQ(b.rasterDepth.size(), 5u * 3u * 4u);
    EXPECT_EQ(b.rasterDepth[7], 0.0f) << "cleared every frame";
    EXPECT_EQ(b.rasterBitmap.data(), pixels) << "same size: the bitmap stays";
    ASSERT_TRUE(EnsureNacreRaster(b, 6, 3, 2));
    EXPECT_EQ(b.rasterWidth, 6);
    EXPECT_EQ(b.rasterBitmap.size(), 18u);
}

} // namespace
