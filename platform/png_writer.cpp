#include "platform/png_writer.h"

#include "platform/files/file_ops.h"

#include <png.h>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {
// libpng reports through these instead of printing to stderr.
[[noreturn]] void PngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {
}

} // namespace

std::string WritePng(const std::string& path, int width, int height, const unsigned char* rgba,
                     size_t rowBytes) {
    if (!rgba || width <= 0 || height <= 0)
        return "nothing to write";
    if (rowBytes == 0)
        rowBytes = (size_t)width * 4;
    if (rowBytes < (size_t)width * 4)
        return "row bytes too small";
    // Written beside the target and renamed over it: a failed write leaves an older file whole, and a
    // name someone planted in a shared folder (a link) is replaced, never written through.
    const std::string temp = qvfs::TemporarySibling(path).string();
    int fd = -1;
    if (qvfs::CreateNewFile(temp, fd) != 0)
        return "cannot create " + path;
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        std::remove(temp.c_str());
        return "cannot create " + path;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(f);
        std::remove(temp.c_str());
        return "PNG encoder could not be made";
    }
    std::vector<png_bytep> rows((size_t)height);
    for (int y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(rgba + (size_t)y * rowBytes);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        std::remove(temp.c_str());
        return "PNG encoding failed for " + path;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // On the disk before the rename, so a power loss leaves the older file whole, never an empty one.
    const bool synced = std::fflush(f) == 0 && qvfs::SyncFile(fileno(f)) == 0;
    if (std::fclose(f) != 0 || !synced || qvfs::RenameFile(temp, path, true) != 0) {
        std::remove(temp.c_str());
        return "cannot finish writing " + path;
    }
    qvfs::SyncParentFolder(path);
    return "";
}

} // namespace platform
