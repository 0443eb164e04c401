#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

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
    // A file cut off inside its image data.
    const std::string path = (std::filesystem::temp_directory_path() / "qv_png_truncated_test.png").string();
    std::vector<unsigned char> noise(64 * 64 * 4);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = (unsigned char)(i * 2654435761u >> 13);
    ASSERT_EQ(platform::WritePng(path, 64, 64, noise.data(), 0), "");
    const auto size = std::filesystem::file_size(path);
    std::vector<unsigned char> bytes(size);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(bytes.data(), 1, size, f), size);
    std::fclose(f);
    std::filesystem::remove(path);
    error.clear();
    EXPECT_EQ(gfx::Image::MakeFromPNGData(bytes.data(), size / 2, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

} // namespace
