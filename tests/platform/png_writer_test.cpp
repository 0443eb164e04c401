/*
 * Checks the PNG writer together with the decoder, through files in the system's temporary folder.
 * The writer returns an error text that is empty on success; the decoder returns null and fills in
 * the error string. Besides the plain round trip, the tests cover a symlink at the target, bad
 * paths and sizes, and damaged input.
 */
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

// Screenshots go to a shared folder under predictable names: a link planted there is replaced by the
// picture, and the file it points at is left alone.
TEST(PngWriterTest, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    const auto folder = std::filesystem::temp_directory_path() / "qv_png_link_test";
    // Clears what an interrupted run may have left, since create_symlink fails when the name is
    // taken.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto victim = folder / "victim.txt";
    { std::FILE* f = std::fopen(victim.c_str(), "wb"); std::fputs("keep me", f); std::fclose(f); }
    const auto target = folder / "shot.png";
    std::filesystem::create_symlink(victim, target);
    const unsigned char px[4] = {1, 2, 3, 255};
    ASSERT_EQ(platform::WritePng(target.string(), 1, 1, px, 0), "");
    // The text "keep me" is 7 bytes long; a picture written through the link would have changed
    // the size.
    EXPECT_EQ(std::filesystem::file_size(victim), 7u);
    // symlink_status looks at the name itself, where status would follow a link and report the
    // file behind it.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target)));
    std::string error;
    EXPECT_TRUE(gfx::Image::MakeFromPNGFile(target.string(), &error)) << error;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++files;
    }
    // The two are the victim and the finished picture.
    EXPECT_EQ(files, 2) << "no temporary file is left behind";
    std::filesystem::remove_all(folder);
}

TEST(PngWriterTest, ReportsFailuresAsText) {
    const unsigned char px[4] = {};
    EXPECT_NE(platform::WritePng("/nonexistent-dir/x.png", 1, 1, px, 0), "");
    EXPECT_NE(platform::WritePng("/tmp/x.png", 0, 1, px, 0), "");
    std::string error;
    // Stops right after the name of the first chunk, so the header's contents are missing.
    const unsigned char junk[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                    0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    EXPECT_EQ(gfx::Image::MakeFromPNGData(junk, sizeof junk, &error), nullptr);
    EXPECT_FALSE(error.empty());
    // A file cut off inside its image data.
    const std::string path = (std::filesystem::temp_directory_path() / "qv_png_truncated_test.png").string();
    // Noise hardly compresses, so the image data makes up nearly the whole file and a cut at the
    // middle falls inside it.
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
    // Emptied so that the last check sees a message from this decode and not the one left by the
    // junk above.
    error.clear();
    EXPECT_EQ(gfx::Image::MakeFromPNGData(bytes.data(), size / 2, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

} // namespace
