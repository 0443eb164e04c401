#include <gtest/gtest.h>

#include <filesystem>

#include "gfx/image.h"
#include "platform/png_writer.h"

namespace {

TEST(PngWriterTest, WritesWhatTheDecoderReadsBack) {
    const std::string path = (std::filesystem::temp_directory_path() / "qv_png_writer_test.png").string();
    const unsigned char px[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 255};
    ASSERT_EQ(platform::WritePng(path, 2, 2, px, 0), "");
    std::string error;
    auto img = gfx::Image::MakeFromPNGFile(path, &error);
    ASSERT_TRUE(img) << error;
    EXPECT_EQ(img->Width(), 2);
    EXPECT_EQ(img->Height(), 2);
    std::filesystem::remove(path);
}

TEST(PngWriterTest, ReportsFailuresAsText) {
    const unsigned char px[4] = {};
    EXPECT_NE(platform::WritePng("/nonexistent-dir/x.png", 1, 1, px, 0), "");
    EXPECT_NE(platform::WritePng("/tmp/x.png", 0, 1, px, 0), "");
    std::string error;
    const unsigned char junk[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                    0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    EXPECT_EQ(gfx::Image::MakeFromPNGData(junk, sizeof junk, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

} // namespace
